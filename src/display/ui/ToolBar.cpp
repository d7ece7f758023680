// The tool bar and its tip window, drawn by hand.
#include "display/ui/ToolBar.h"

#include "config/Commands.h"
#include "display/ui/BarFont.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace lv {

// Each slot of this table is one button, and its index ties the bar together: ButtonAt turns an x
// into it, m_states chooses which of the slot's three pictures paintEvent draws, and a release
// emits the slot's command. Tips take a second path, in which a mouse move records the pointer and
// starts the timer, TipTimeout looks up the button under the last recorded point, and ShowTip
// places and fills the tip window. The tip window reports a pointer over itself, and the bar
// answers by hiding it.
const ToolBar::Button ToolBar::kButtons[kButtonCount] = {
    {{1, 2, 3}, "save", cmd::Save},
    {{4, 5, 6}, "load", cmd::Load},
    {{7, 8, 9}, "normal select", cmd::Select},
    {{10, 11, 12}, "block select", cmd::BlockSelect},
    {{13, 14, 15}, "copy", cmd::Copy},
    {{16, 17, 18}, "paste", cmd::Paste},
    {{19, 20, 21}, "help", cmd::Content},
};

// The bar takes at most 20 buttons.
static_assert(ToolBar::kButtonCount <= 20);

QtTipTimer::QtTipTimer() : m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (onTimeout) onTimeout();
    });
}

QtTipTimer::~QtTipTimer() = default;
void QtTipTimer::Start(int milliseconds) { m_timer->start(milliseconds); }
void QtTipTimer::Stop() { m_timer->stop(); }
bool QtTipTimer::IsActive() const { return m_timer->isActive(); }

ToolTipWindow::ToolTipWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Toolstip"));
    setFont(BarFont());
    setMouseTracking(true);
    setGeometry(0, 0, 0, 0);
    show();
}

// The width is an estimate from the average character: "save" at 7 pixels a character gets (4 + 1)
// * 7 = 35, and the extra character is the margin that paintEvent halves on the left.
void ToolTipWindow::ShowText(const QString& text, QPoint at) {
    m_text = text;
    QFontMetrics metrics(font());
    int c = metrics.averageCharWidth();
    setGeometry(at.x(), at.y(), (static_cast<int>(text.size()) + 1) * c, metrics.height());
    raise();
    repaint();
}

void ToolTipWindow::Clear() {
    m_text.clear();
    // The window stays shown at size zero, so ShowText needs no show() and just gives it a new
    // geometry.
    setGeometry(0, 0, 0, 0);
}

void ToolTipWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 0));
    painter.setPen(Qt::black);
    QFontMetrics metrics(font());
    painter.drawText(metrics.averageCharWidth() / 2, metrics.ascent(), m_text);
}

void ToolTipWindow::mouseMoveEvent(QMouseEvent*) { emit pointerEntered(); }
void ToolTipWindow::enterEvent(QEnterEvent*) { emit pointerEntered(); }

ToolBar::ToolBar(QWidget* mainWindow, std::unique_ptr<TipTimer> timer)
    : QWidget(mainWindow), m_timer(timer ? std::move(timer) : std::make_unique<QtTipTimer>()) {
    setObjectName(QStringLiteral("Toolsbar"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A child widget is clipped to its parent, so the tip belongs to the main window to be seen
    // below the 22-pixel bar.
    m_tip = new ToolTipWindow(mainWindow ? mainWindow : this);
    m_timer->onTimeout = [this] { TipTimeout(); };
    connect(m_tip, &ToolTipWindow::pointerEntered, this, &ToolBar::HideTip);
    setFixedHeight(kButtonHeight);
}

ToolBar::~ToolBar() {
    // The callback captures this bar, so it is cut before the members go. m_tip reads null if the
    // main window has already deleted the tip.
    m_timer->onTimeout = nullptr;
    if (m_tip && m_tip->parent() != this) m_tip->Clear();
}

QSize ToolBar::sizeHint() const { return {kButtonCount * kButtonWidth, kButtonHeight}; }

int ToolBar::ButtonAt(int x) {
    // The test for negative x is needed because -5 / 24 is 0 in C++, which would name the first
    // button. With seven buttons, 167 gives 6 and 168 gives -1.
    if (x < 0 || x >= kButtonCount * kButtonWidth) return -1;
    return x / kButtonWidth;
}

void ToolBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
    qreal ratio = devicePixelRatioF();
    for (int i = 0; i < kButtonCount; ++i) {
        QPixmap picture = BarPicture(kButtons[i].pictures[m_states[i]], ratio);
        painter.drawPixmap(QRect(i * kButtonWidth, 0, kButtonWidth, kButtonHeight), picture);
    }
}

void ToolBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    int button = ButtonAt(event->position().toPoint().x());
    m_pressed = button;
    // A button in state 2 keeps its picture, and the release ignores it because its state is not
    // 1.
    if (button >= 0 && m_states[button] == 0) {
        m_states[button] = 1;
        update(button * kButtonWidth, 0, kButtonWidth, kButtonHeight);
    }
}

// Qt keeps the mouse with the widget that took the press, so the release
// arrives here wherever it happens.
void ToolBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    int button = m_pressed;
    m_pressed = -1;
    if (button < 0 || m_states[button] != 1) return;
    m_states[button] = 0;
    update(button * kButtonWidth, 0, kButtonWidth, kButtonHeight);
    emit commandTriggered(kButtons[button].command);
}

void ToolBar::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position().toPoint();
    m_pointerInside = rect().contains(m_pointer);
    // Further moves do not restart a running timer, so the delay counts from the first move and
    // the tip goes to the button under the pointer when it ends.
    if (!m_timer->IsActive()) m_timer->Start(kTipDelay);
}

void ToolBar::leaveEvent(QEvent*) {
    m_pointerInside = false;
    HideTip();
}

void ToolBar::TipTimeout() {
    m_timer->Stop();
    // Leaving the bar does not stop the timer, so a timeout can still come with the pointer
    // elsewhere.
    if (!m_pointerInside) return;
    int button = ButtonAt(m_pointer.x());
    if (button >= 0 && button != m_shownTip) ShowTip(button);
}

void ToolBar::ShowTip(int button) {
    if (button < 0 || button >= kButtonCount) return;
    m_shownTip = button;
    // 22 * 5 / 4 is 27 in integers, which puts the tip 5 pixels below the bar.
    QPoint at(button * kButtonWidth, kButtonHeight * 5 / 4);
    if (m_tip->parentWidget() != this) at = mapTo(m_tip->parentWidget(), at);
    m_tip->ShowText(QString::fromLatin1(kButtons[button].tip), at);
}

void ToolBar::HideTip() {
    m_shownTip = -1;
    if (m_tip) m_tip->Clear();
}

}  // namespace lv
