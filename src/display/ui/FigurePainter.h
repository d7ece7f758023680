// Draws the host's figures and pictures over the text area.
#pragma once

#include "display/ui/TerminalPainter.h"
#include "terminal/Figure.h"

#include <QImage>

class QPainter;

namespace lv {

class Terminal;
struct ScreenBuffer;

// The picture's pixels as an image (null when the record is unusable).
QImage PictureToImage(const Picture& picture);

// Lines a figure is displaced by: position of viewTop minus that of its
// anchor line, counted from the oldest line.
int FigureLineOffset(const ScreenBuffer& screen, int anchorLine);

// Paints one figure, clipped to the text area, placed relative to the line
// it was drawn on. Returns the widget rectangle it may have touched.
QRect DrawFigure(QPainter& p, const Terminal& t, const PaintArea& a, const Figure& f, const QFont& font);

}  // namespace lv
