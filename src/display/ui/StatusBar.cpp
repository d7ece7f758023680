// The status bar, drawn by hand: a white-framed gray box per field, the text
// in the field's colour on light gray.
#include "display/ui/StatusBar.h"

#include "display/ui/BarFont.h"

#include <QPaintEvent>
#include <algorithm>
#include <QPainter>

namespace lv {

// Keeps seven texts and a rectangle for each, and paints them as a row of framed boxes. Measure
// derives the rectangles and the bar height from the current font and texts, so it must run after
// a change of either that affects the layout; PlaceAtBottom then uses that height to set the bar
// against the parent's lower edge. SetStatusText stores a new text and repaints one box, or lays
// out the whole row again when the text does not fit.
const StatusBar::Field StatusBar::kFields[kFieldCount] = {
    {kCentre, 3, "INS", QColor(0, 0, 0)},
    {kCentre, 9, "001:001", QColor(0, 0, 0)},
    {kLeft, 21, "COM1:9600 N 8 1", QColor(255, 0, 0)},
    {kLeft, 17, "Normal Print", QColor(0, 0, 0)},
    {kCentre, 9, "LOG:OFF", QColor(0, 0, 0)},
    {kCentre, 9, "13-Aug-94", QColor(0, 0, 0)},
    {kCentre, 8, "13:52:00", QColor(0, 0, 255)},
};

static_assert(StatusBar::kFieldCount <= 10, "the bar takes at most 10 fields");

namespace {
const QColor kLightGray(192, 192, 192);
}

StatusBar::StatusBar(QWidget* parent, bool large) : QWidget(parent), m_large(large) {
    setObjectName(QStringLiteral("Statusbar"));
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The texts and the font must be in place before Measure reads them, and PlaceAtBottom needs
    // the height Measure sets.
    for (int i = 0; i < kFieldCount; ++i) m_texts[i] = QString::fromLatin1(kFields[i].initialText);
    setFont(BarFont(m_large));
    Measure();
    PlaceAtBottom();
}

int StatusBar::Margin() const { return std::max(3, m_charWidth); }

// Lays the fields out from left to right without gaps. With a digit and average character of 8
// pixels, the 3-character field is 24 + 2 * 8 = 40 wide and starts at x = 2, so the next one
// starts at 42.
void StatusBar::Measure() {
    QFontMetrics metrics(font());
    m_charWidth = metrics.averageCharWidth();
    // One pixel above and one below the text are left for the frame.
    m_height = metrics.height() + 2;
    // Digits are the widest common characters of the texts; a field is as
    // wide as its characters in them, or its text, and a margin each side.
    const int digit = std::max(m_charWidth, metrics.horizontalAdvance(QLatin1Char('0')));
    int x = m_charWidth / 4;
    for (int i = 0; i < kFieldCount; ++i) {
        int content = std::max(kFields[i].width * digit, metrics.horizontalAdvance(m_texts[i]));
        int width = content + 2 * Margin();
        m_rects[i] = QRect(x, 0, width, m_height);
        x += width;
    }
    setFixedHeight(m_height);
}

void StatusBar::SetStatusFont(bool large) {
    m_large = large;
    SetStatusFont(BarFont(large));
}

// Leaves m_large alone, so LargeFont() still tells the last size chosen through the other
// overload.
void StatusBar::SetStatusFont(const QFont& newFont) {
    setFont(newFont);
    Measure();
    PlaceAtBottom();
    update();
}

// Nothing here follows the parent's size, so this has to be called again after the parent is
// resized. Without a parent it does nothing.
void StatusBar::PlaceAtBottom() {
    if (QWidget* parent = parentWidget()) setGeometry(0, parent->height() - m_height, parent->width(), m_height);
}

QSize StatusBar::sizeHint() const { return {m_rects[kFieldCount - 1].right() + 1, m_height}; }

// An unknown field number is ignored. A field does not shrink with its text at once; it keeps its
// width until the next Measure.
void StatusBar::SetStatusText(int field, const QString& text) {
    if (field < 0 || field >= kFieldCount) return;
    m_texts[field] = text.left(kMaxText);
    if (QFontMetrics(font()).horizontalAdvance(m_texts[field]) > m_rects[field].width() - 2 * Margin()) {
        Measure();  // a longer text widens its field and moves the ones after it
        update();
        return;
    }
    update(m_rects[field]);
}

QString StatusBar::StatusText(int field) const {
    return field >= 0 && field < kFieldCount ? m_texts[field] : QString();
}

void StatusBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), kLightGray);
    QFontMetrics metrics(font());
    const int margin = Margin();
    for (int i = 0; i < kFieldCount; ++i) {
        QRect box = m_rects[i];
        if (!box.intersects(event->rect())) continue;
        painter.setPen(Qt::white);
        painter.setBrush(kLightGray);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, hence the -1.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        int width = metrics.horizontalAdvance(m_texts[i]);
        int x = box.left() + margin;
        if (kFields[i].alignment == kCentre) x = box.left() + (box.width() - width) / 2;
        // QRect::right() is the last pixel inside the box, so + 1 gives the edge to measure from.
        if (kFields[i].alignment == kRight) x = box.right() + 1 - margin - width;
        painter.save();
        painter.setClipRect(box.adjusted(1, 1, -1, -1), Qt::IntersectClip);  // never into the next field
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(kLightGray);
        painter.setPen(kFields[i].colour);
        painter.drawText(x, 1 + metrics.ascent(), m_texts[i]);
        painter.restore();
    }
}

}  // namespace lv
