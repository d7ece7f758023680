// The indicator lamps, drawn by hand.
#include "display/ui/IndicatorBar.h"

#include "display/ui/BarFont.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace lv {

// Paints a row of lamps from an array of on/off states. SetIndicator stores a state and asks for a
// repaint of that lamp alone, and paintEvent draws from the array. Widths come from label lengths
// times one character width, so sizing, lamp positions and drawing agree as long as the font is
// fixed-pitch.
static_assert(IndicatorBar::kLampCount <= 10, "the bar takes at most 10 lamps");

// The blanks are part of the lamp's width: five characters each, so 105 pixels in all at 7 per
// character.
const char* const IndicatorBar::kLabels[kLampCount] = {" CON ", " SEL ", " MAC "};

IndicatorBar::IndicatorBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OnOffBar"));
    setFont(BarFont());
    // Must be known before sizeHint is called below, which multiplies by it.
    m_charWidth = QFontMetrics(font()).averageCharWidth();
    setFixedSize(sizeHint());
}

QSize IndicatorBar::sizeHint() const {
    int characters = 0;
    for (const char* label : kLabels) characters += static_cast<int>(std::strlen(label));
    return {characters * m_charWidth, kHeight};
}

QRect IndicatorBar::LampRect(int lamp) const {
    int before = 0;
    for (int i = 0; i < lamp; ++i) before += static_cast<int>(std::strlen(kLabels[i]));
    return {before * m_charWidth, 0, static_cast<int>(std::strlen(kLabels[lamp])) * m_charWidth, kHeight};
}

// For a bar 105 wide, a client width of 800 gives 695, while 250 would give 145 and is held at
// 192.
int IndicatorBar::LeftEdge(int clientWidth, int barWidth) { return std::max(kMinLeft, clientWidth - barWidth); }

void IndicatorBar::PlaceAtTopRight(int clientWidth) { move(LeftEdge(clientWidth, width()), 0); }

void IndicatorBar::SetIndicator(int lamp, int state) {
    // An unknown lamp number is ignored; any state other than 0 is stored as 1.
    if (lamp < 0 || lamp >= kLampCount) return;
    m_states[lamp] = state ? 1 : 0;
    update(LampRect(lamp));
}

void IndicatorBar::DrawLamp(QPainter& painter, int lamp) {
    bool on = m_states[lamp] != 0;
    QRect cell = LampRect(lamp);
    painter.fillRect(cell, on ? QColor(0, 255, 0) : QColor(255, 0, 0));
    painter.setPen(on ? QColor(0, 0, 0) : QColor(255, 255, 255));
    QFontMetrics metrics(font());
    // Centres the text line in the bar and steps down to its baseline: height 14 and ascent 11
    // give (22 - 14) / 2 + 11 = 15.
    int y = (kHeight - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(cell.left(), y, QString::fromLatin1(kLabels[lamp]));
}

void IndicatorBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
    for (int i = 0; i < kLampCount; ++i) DrawLamp(painter, i);
}

}  // namespace lv
