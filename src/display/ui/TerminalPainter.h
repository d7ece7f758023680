// Paints the screen buffer: the row walk of the terminal's packing, colours
// by CellColours, marks over their base cell, compensating blanks, line
// sizes, underline, line drawing, the status line and the caret. It only
// reads the terminal; it never moves its cursor.
#pragma once

#include "display/ui/TerminalFonts.h"
#include "terminal/Figure.h"

#include <QImage>

#include <functional>
#include <utility>
#include <vector>

#include <QColor>
#include <QRect>

class QPainter;

namespace lv {

class Terminal;
struct ConfigRecord;

// Where the text area lies in the widget.
struct PaintArea {
    int textTop = 0;
    int textBottom = 0;  // the writeable status line is painted from here down
    int textRight = 0;
    int cellWidth = 8;
    int cellHeight = 16;
    bool statusLineShown = false;
};

enum class CaretShape { Hidden = 0, Underline = 1, Block = 3 };

QColor ToQColor(uint32_t colourRef);

class TerminalPainter {
public:
    explicit TerminalPainter(TerminalFonts& fonts) : m_fonts(fonts) {}

    // The display columns of a ring line shown selected (reverse flipped);
    // empty when not set. The selection is never stored in the buffer.
    std::function<std::pair<int, int>(int ringLine)> highlight;

    void setLargeScreen(bool large) { m_largeScreen = large; }
    bool largeScreen() const { return m_largeScreen; }

    // The font set of a charset for the terminal's width and character set option.
    int FontSetFor(const Terminal& terminal, int charset) const;
    // Cell size of the current (text) set.
    int CellWidth(const Terminal& terminal);
    int CellHeight(const Terminal& terminal);

    // Window rows first .. first + count - 1 (clipped to winRows), moved down
    // by yOffset pixels (smooth scrolling draws the picture on its way).
    void PaintRows(QPainter& p, const Terminal& t, const PaintArea& a, int first, int count, int yOffset = 0);
    void PaintStatusLine(QPainter& p, const Terminal& t, const PaintArea& a);
    // One ring line (or blank when ringLine is -1) at a pixel row.
    void PaintRingLine(QPainter& p, const Terminal& t, const PaintArea& a, int ringLine, int y);
    // Everything: the background, every window row and the status line.
    void PaintWindow(QPainter& p, const Terminal& t, const PaintArea& a, QSize size);
    void PaintCaret(QPainter& p, const Terminal& t, const PaintArea& a, CaretShape shape);

    // The caret's rectangle, empty when it is outside the window.
    QRect CaretRect(const Terminal& t, const PaintArea& a, CaretShape shape) const;

private:
    void PaintLine(QPainter& p, const Terminal& t, const PaintArea& a, const uint8_t* chars, const uint8_t* charsets,
                   const uint16_t* renditions, uint8_t lineAttr, int y, int ringLine);

    TerminalFonts& m_fonts;
    bool m_largeScreen = true;
};

// The whole screen (every row, and the status line when it is writeable)
// as an image, with the figures drawn over it.
QImage RenderScreenImage(const Terminal& t, TerminalFonts& fonts, bool largeScreen,
                         const std::vector<Figure>& figures = {});

}  // namespace lv
