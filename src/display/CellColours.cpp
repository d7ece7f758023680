// Rendition to colours.
#include "display/CellColours.h"

namespace lv {
namespace {

constexpr int kColourToPalette[8] = {0, 10, 11, 14, 9, 12, 13, 7};

}  // namespace

int PaletteIndexOfColour(int colourNumber) { return kColourToPalette[colourNumber & 7]; }

ColourRef PaletteColour(const ConfigRecord& record, int index) {
    const PaletteEntry& e = record.palette[index & 15];
    return e.red + 256u * e.green + 65536u * e.blue;
}

CellColourIndices CellColourIndicesOf(uint16_t rendition, const ConfigRecord& record) {
    const auto colour = static_cast<uint8_t>(rendition & 0xFF);
    const auto flags = static_cast<uint8_t>(rendition >> 8);
    if (record.mapToColor) {
        // The low four flag bits (bold, underline, reverse, blink) together pick one of 16 colour
        // pairs, so bold and reverse are not applied separately on this path.
        const AttrColor& a = record.attrColors[flags & 0x0F];
        return {static_cast<int>(a.foreground & 15), static_cast<int>(a.background & 15)};
    }
    int fg = PaletteIndexOfColour((colour >> 4) & 7);
    int bg = PaletteIndexOfColour(colour & 7);
    // Bold changes the foreground alone: indices 0 and 7 go up by 8, the rest, which the table
    // puts at 9 to 14, go down by 8. Host colour 1 is index 10, and index 2 in bold.
    if (flags & kBoldFlag) fg = (fg == 0 || fg == 7) ? fg + 8 : fg - 8;
    if (flags & kReverseFlag) return {bg, fg};
    return {fg, bg};
}

CellColourPair CellColours(uint16_t rendition, const ConfigRecord& record) {
    CellColourIndices i = CellColourIndicesOf(rendition, record);
    return {PaletteColour(record, i.foreground), PaletteColour(record, i.background)};
}

}  // namespace lv
