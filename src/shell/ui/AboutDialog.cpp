// The About box and its logo, drawn stretched to the logo button.
#include "shell/ui/AboutDialog.h"

#include "display/ui/TerminalFonts.h"

#include <QGlyphRun>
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
    // The button takes no focus, so the Tab order and Enter stay with the dialog's other controls.
    // The minimum size gives the layout something to work with, as the picture is scaled to
    // whatever size results.
    explicit LogoButton(QWidget* parent) : QPushButton(parent) {
        setObjectName("3801");
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        setMinimumSize(240, 120);
    }

private:
    // DrawSyllable changes this object's pixel size at each paint, so the button has one of its
    // own.
    TerminalFonts m_fonts;

public:
protected:
    // KO KAI with SARA I and MAI EK, the marks placed over their base as the
    // terminal places them (a shaped string would set them beside it).
    void DrawSyllable(QPainter& p, const QRectF& screen) {
        // The size must be set before the cell metrics below are read. On a button 120 high the
        // drawn screen is 86.4 high, and 86.4 * 0.55 gives 47 pixels; the floor of 8 covers a very
        // small button.
        m_fonts.SetPixelSize(std::max(8, int(screen.height() * 0.55)));
        const uint8_t bytes[] = {0xA1, 0xD4, 0xE8};
        const int cw = m_fonts.CellWidth(0), ch = m_fonts.CellHeight(0);
        // Glyph positions lie on the baseline: half a cell up from the centre is the top of the
        // cell, and the ascent brings it down to the baseline.
        const QPointF origin(screen.center().x() - cw / 2.0, screen.center().y() - ch / 2.0 + m_fonts.Ascent(0));
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (uint8_t b : bytes) {
            const TerminalFonts::Glyph& g = m_fonts.GlyphOf(0, b, 0);
            // Index 0 is a font's missing glyph. Skipping it before either list grows keeps
            // indexes and positions the same length, as the glyph run needs.
            if (!g.index) continue;
            indexes.push_back(g.index);
            // A stacking tone is raised according to the vowel in bytes[1]. The raise is negated
            // below because y grows downwards.
            const qreal raise = IsStackingTone(b) ? m_fonts.StackRaise(0, b, bytes[1]) : 0;
            positions.push_back(origin + QPointF(b == bytes[0] ? 0 : g.markOffset, -raise));
        }
        QGlyphRun run;
        run.setRawFont(m_fonts.RawFont(0));
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        p.setPen(QColor(255, 255, 0));
        p.drawGlyphRun(QPointF(0, 0), run);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF r = rect();
        QLinearGradient sky(r.topLeft(), r.bottomLeft());
        sky.setColorAt(0, QColor(0, 40, 110));
        sky.setColorAt(1, QColor(0, 120, 150));
        // The base class does not paint here, so the whole rectangle has to be covered first.
        p.fillRect(r, sky);
        // A terminal screen with a Thai syllable on it.
        QRectF screen(r.width() * 0.06, r.height() * 0.14, r.width() * 0.36, r.height() * 0.72);
        p.setPen(QPen(QColor(200, 220, 255), 2));
        p.setBrush(QColor(0, 0, 0));
        p.drawRoundedRect(screen, 6, 6);
        DrawSyllable(p, screen);
        QFont name = font();
        name.setPixelSize(int(r.height() * 0.22));
        name.setBold(true);
        p.setFont(name);
        // DrawSyllable leaves a yellow pen behind, so the pen is set again for the name.
        p.setPen(Qt::white);
        p.drawText(QRectF(screen.right() + 8, r.top(), r.right() - screen.right() - 8, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, "Lanvista");
    }
};

}  // namespace

// Reads the dialog's present size, so callers adjust the size first. A parent spanning x 100 to
// 899 and a dialog 300 wide give 999 / 2 - 150 = 349. Without a parent the dialog stays where it
// is.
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
    // Must precede the centring, which works from the final size.
    adjustSize();
    CenterOverParent(parent, this);
    if (splash) {
        // The count reaches 2 at the second timeout, about two seconds after the start. The timer
        // is a member, so it ends with the dialog.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (++m_ticks >= 2) close();
        });
        m_timer.start(1000);
    }
}

}  // namespace lv
