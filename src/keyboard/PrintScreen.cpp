// Print screen row walk.
#include "keyboard/PrintScreen.h"

namespace lv {
namespace {

// Thai stacking figures by TIS byte, as the painter's row walk uses them.
bool Combining(uint8_t b) { return b == 0xD1 || (b >= 0xD4 && b <= 0xDA) || (b >= 0xE7 && b <= 0xEE); }

int Level(uint8_t b) {
    if (b <= 0x1F || b == 0x7E || b == 0x7F || (b >= 0x8B && b <= 0xA0) || (b >= 0xDB && b <= 0xDE) ||
        b >= 0xFC)
        return 0;
    if (b >= 0xA1 && b <= 0xCE) return 1;
    if (b == 0xD1 || (b >= 0xD4 && b <= 0xDA) || b == 0xED) return 2;
    if ((b >= 0xE7 && b <= 0xEC) || b == 0xEE) return 3;
    return 4;
}

}  // namespace

uint8_t DecGraphicsPrintByte(uint8_t b) {
    switch (b) {
    case 0x6A: return 0x83;
    case 0x6B: return 0x81;
    case 0x6C: return 0x80;
    case 0x6D: return 0x82;
    case 0x6E: return 0x8A;
    case 0x6F: case 0x70: case 0x71: case 0x72: case 0x73: return 0x85;
    case 0x74: return 0x86;
    case 0x75: return 0x87;
    case 0x76: return 0x88;
    case 0x77: return 0x89;
    case 0x78: return 0x84;
    default: return b;
    }
}

bool PrintScreenRows(std::span<const PrintRow> rows, const PrintPacking& packing, PrinterOutput& printer) {
    const bool thai = packing.charSet == 0;
    for (const PrintRow& row : rows) {
        int column = 0;
        int spaceRun = 0;
        bool resyncPending = false;
        for (std::size_t i = 0; i < row.chars.size() && column < packing.columns; ++i) {
            const uint8_t b = row.chars[i];
            bool spacing = true;
            if (thai) {
                spacing = !Combining(b);
                if (b == ' ') {
                    if (++spaceRun >= packing.spaceAmount) resyncPending = true;
                } else {
                    spaceRun = 0;
                }
                if (b >= 0x80 || resyncPending) {
                    const bool fill = (resyncPending && packing.compensateSpace) ||
                                      (b >= 0x80 && b <= 0x95 && packing.compensateFrame);
                    if (fill) {
                        // The painter would draw blanks here; the count just jumps.
                        while (column < static_cast<int>(i) && column < packing.columns) ++column;
                        resyncPending = false;
                        spacing = true;
                    }
                    if (i == 0 || Level(row.chars[i - 1]) == 0 || Level(b) <= Level(row.chars[i - 1]))
                        spacing = true;
                }
                if (!spacing && column > 0) --column;
                if (column >= packing.columns) break;
            }
            const bool graphics = i < row.charsets.size() && row.charsets[i] == 1;
            const uint8_t out = graphics && b >= 0x60 && b <= 0x7F ? DecGraphicsPrintByte(b) : b;
            if (!printer.PutByte(out)) return false;
            ++column;
        }
        if (!printer.PutByte('\r') || !printer.PutByte('\n')) return false;
        printer.Flush();
    }
    return true;
}

}  // namespace lv
