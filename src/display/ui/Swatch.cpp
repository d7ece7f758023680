// Colour swatches and the attribute previews.
#include "display/ui/Swatch.h"

#include "config/ConfigRecord.h"

#include <QPainter>

namespace lv {

// Draws a button as a plain filled box whose colours and optional word are set by SetColours,
// which also asks for the repaint that shows them. The drawing replaces QPushButton's own, so the
// pressed and focused states have to be shown here.
QColor PaletteColour(const PaletteEntry& entry) { return QColor(entry.red, entry.green, entry.blue); }

Swatch::Swatch(QWidget* parent, const QString& objectName, QSize size) : QPushButton(parent) {
    setObjectName(objectName);
    setFixedSize(size);
    // The Tab key can reach the swatch, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
}

void Swatch::SetColours(QColor background, QColor text, const QString& word) {
    m_background = background;
    m_text = text;
    m_word = word;
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect box = rect().adjusted(0, 0, -1, -1);
    // The frame turns white while the button is held down.
    painter.setPen(isDown() ? Qt::white : Qt::black);
    painter.setBrush(m_background);
    painter.drawRect(box);
    if (!m_word.isEmpty()) {
        painter.setPen(m_text);
        painter.drawText(box, Qt::AlignCenter, m_word);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(2, 2, -2, -2));
    }
}

}  // namespace lv
