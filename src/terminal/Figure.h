// Figures and pictures the host draws over the text area. The interpreter
// collects them; the painter draws them and drops them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv {

enum class FigureType : int32_t {
    Point = 1,
    Line = 2,
    Rectangle = 3,
    FilledRectangle = 4,
    Text = 5,
    Circle = 6,
    FilledSector = 7,
    Picture = 8,
};

// A received bitmap, checked: every offset below lies inside data.
struct Picture {
    std::vector<uint8_t> data;  // bitmap header, colour table and bits (the file without its 14-byte header)
    int32_t width = 0;
    int32_t height = 0;        // rows, always positive
    bool topDown = false;      // rows stored top row first
    uint16_t bitCount = 0;     // 1, 4, 8, 16, 24 or 32
    uint32_t compression = 0;  // info header field; 0 plain, 3 bit fields (others are not drawn)
    uint32_t headerSize = 0;   // 12 core, else info
    uint32_t colourTableOffset = 0;
    uint32_t colourEntries = 0;    // 0 above 8 bits; a pixel index past the table is colour 0
    uint32_t colourEntrySize = 4;  // 3 for the core header: blue, green, red[, 0]
    uint32_t bitsOffset = 0;       // into data
    uint32_t stride = 0;           // bytes per row, a multiple of 4
};

struct Figure {
    FigureType type = FigureType::Point;
    int32_t anchorLine = 0;  // topLine when the command arrived
    int32_t colour = 7;      // palette index 0-15
    int32_t x = 0, y = 0;    // pixels: first point or centre
    int32_t x2 = 0, y2 = 0;  // second point, or start and end angle in degrees (sector)
    int32_t radius = 0;
    std::string text;  // Text
    Picture picture;   // Picture
};

}  // namespace lv
