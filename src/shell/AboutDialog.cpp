// The About box and its logo, drawn stretched to the logo button.
#include "shell/AboutDialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {
namespace {

// The owner-drawn logo button: the picture fills its client area.
class LogoButton final : public QPushButton {
public:
    explicit LogoButton(QWidget* parent) : QPushButton(parent) {
        setObjectName("3801");
        setFlat(true);
        // Without this the picture would join the Tab order; the keyboard stays with the dialog's
        // real button, Cancel.
        setFocusPolicy(Qt::NoFocus);
        setMinimumSize(240, 120);
    }

protected:
    // The base class is not called, so no button frame or pressed look is drawn. Every position
    // comes from the current rect, which keeps the picture in proportion at any size.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF r = rect();
        QLinearGradient sky(r.topLeft(), r.bottomLeft());
        sky.setColorAt(0, QColor(0, 40, 110));
        sky.setColorAt(1, QColor(0, 120, 150));
        p.fillRect(r, sky);
        // A terminal screen with a Thai syllable on it.
        QRectF screen(r.width() * 0.06, r.height() * 0.14, r.width() * 0.36, r.height() * 0.72);
        p.setPen(QPen(QColor(200, 220, 255), 2));
        p.setBrush(QColor(0, 0, 0));
        p.drawRoundedRect(screen, 6, 6);
        QFont thai("Tlwg Mono");
        // At the minimum size of 240 by 120 the screen is 86.4 high, and 0.55 of that is cut to 47
        // pixels.
        thai.setPixelSize(int(screen.height() * 0.55));
        p.setFont(thai);
        p.setPen(QColor(255, 255, 0));
        p.drawText(screen, Qt::AlignCenter, QString::fromUtf8("\u0E01\u0E34\u0E48"));
        QFont name = font();
        name.setPixelSize(int(r.height() * 0.22));
        name.setBold(true);
        p.setFont(name);
        p.setPen(Qt::white);
        // The name gets what is left beside the screen, less a gap of 8: at a width of 240 it
        // starts at 108.8 and is 131.2 wide.
        p.drawText(QRectF(screen.right() + 8, r.top(), r.right() - screen.right() - 8, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, "Lanvista");
    }
};

}  // namespace

// Needs the dialog's final size, and leaves the dialog where it is without a parent. A parent
// frame from 100 to 899 has its middle at 499, so a dialog 300 wide goes to 349.
void CenterOverParent(QWidget* parent, QWidget* dialog) {
    if (!parent) return;
    QRect p = parent->frameGeometry();
    QSize d = dialog->size();
    dialog->move((p.left() + p.right()) / 2 - d.width() / 2, (p.top() + p.bottom()) / 2 - d.height() / 2);
}

AboutDialog::AboutDialog(bool splash, QWidget* parent) : QDialog(parent), m_splash(splash) {
    setObjectName("ABOUTDIALOG");
    setWindowTitle("About Lanvista");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new LogoButton(this));
    auto* name = new QLabel("Lanvista  Emulator (32 Bit)", this);
    layout->addWidget(name);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel("Version", this));
    auto* version = new QLabel("1.0", this);
    version->setObjectName("3802");
    versionRow->addWidget(version);
    versionRow->addStretch();
    layout->addLayout(versionRow);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // The layout must settle the size first, as the centring below reads it.
    adjustSize();
    CenterOverParent(parent, this);
    // Only the splash form closes by itself: the timer fires once a second, and the tick that
    // brings the count to 2 closes it.
    if (splash) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (++m_ticks >= 2) close();
        });
        m_timer.start(1000);
    }
}

}  // namespace lv
