// Colours of a rendition: palette, attribute colours, bold and reverse.
#pragma once

#include "config/ConfigRecord.h"

#include <cstdint>

namespace lv {

// A colour value red + 256 x green + 65536 x blue.
using ColourRef = uint32_t;

inline constexpr uint16_t kBlankRendition = 0x0070;

inline constexpr uint8_t kBoldFlag = 0x01, kUnderlineFlag = 0x02, kReverseFlag = 0x04, kBlinkFlag = 0x08,
                         kNoColourFlag = 0x80;

struct CellColourPair {
    ColourRef foreground;
    ColourRef background;
};

// The palette index of a host colour number 0-7.
int PaletteIndexOfColour(int colourNumber);

ColourRef PaletteColour(const ConfigRecord& record, int index);

// The palette indices a rendition is drawn with (before turning into colours).
struct CellColourIndices {
    int foreground;
    int background;
};
CellColourIndices CellColourIndicesOf(uint16_t rendition, const ConfigRecord& record);

CellColourPair CellColours(uint16_t rendition, const ConfigRecord& record);

inline int RedOf(ColourRef c) { return c & 0xFF; }
inline int GreenOf(ColourRef c) { return (c >> 8) & 0xFF; }
inline int BlueOf(ColourRef c) { return (c >> 16) & 0xFF; }

}  // namespace lv
