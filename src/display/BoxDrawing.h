// Line-drawing and block characters as lines and rectangles of a cell, so
// that frames join across cells whatever the font.
#pragma once

#include <vector>

namespace lv {

struct CellLine {
    int x0, y0, x1, y1;  // inclusive end points, horizontal or vertical
};

struct CellBlock {
    int x, y, width, height;
    int shade;  // 4 = solid; 1-3 = light, medium, dark shade
};

struct CellShape {
    std::vector<CellLine> lines;
    std::vector<CellBlock> blocks;
    int lineWidth = 1;
};

// True when the code point is drawn as a shape; shape is then filled for a
// cell of width x height pixels with its top left at (0, 0).
bool CellShapeOf(char32_t codePoint, int width, int height, CellShape& shape);

}  // namespace lv
