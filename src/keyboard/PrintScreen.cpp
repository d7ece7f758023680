// Print screen row walk.
#include "keyboard/PrintScreen.h"

#include "terminal/ThaiText.h"

namespace lv {

// Turns screen rows into printer bytes. PrintScreenRows asks a CellPacker for the display column
// of each byte, sends graphics cells through DecGraphicsPrintByte and passes the result to the
// PrinterOutput. The map changes only 0x6A-0x78, with the five codes 0x6F-0x73 sharing 0x85.
uint8_t DecGraphicsPrintByte(uint8_t b) {
    switch (b) {
    case 0x6A: return 0x83;
    case 0x6B: return 0x81;
    case 0x6C: return 0x80;
    case 0x6D: return 0x82;
    case 0x6E: return 0x8A;
    case 0x6F:
    case 0x70:
    case 0x71:
    case 0x72:
    case 0x73: return 0x85;
    case 0x74: return 0x86;
    case 0x75: return 0x87;
    case 0x76: return 0x88;
    case 0x77: return 0x89;
    case 0x78: return 0x84;
    default: return b;
    }
}

bool PrintScreenRows(std::span<const PrintRow> rows, const PrintPacking& packing, PrinterOutput& printer) {
    // Columns are counted by the painter's own packing; its blanks are not printed.
    PackingRules rules;
    rules.thaiPacking = packing.charSet == 0;
    rules.compensateSpace = packing.compensateSpace;
    rules.compensateFrame = packing.compensateFrame;
    rules.spaceAmount = packing.spaceAmount;
    CellPacker packer(rules);
    for (const PrintRow& row : rows) {
        packer.Reset();
        for (std::size_t i = 0; i < row.chars.size(); ++i) {
            const uint8_t b = row.chars[i];
            const Placement place = packer.Place(row.chars.data(), static_cast<int>(i));
            // With 80 columns the row ends at the first unstacked byte placed at column 80; a
            // stacked byte does not end it.
            if (!place.stacked && place.column >= packing.columns) break;
            // Bytes beyond the end of a shorter charsets span print as ordinary text.
            const bool graphics = i < row.charsets.size() && row.charsets[i] == 1;
            const uint8_t out = graphics && b >= 0x60 && b <= 0x7F ? DecGraphicsPrintByte(b) : b;
            if (!printer.PutByte(out)) return false;
        }
        if (!printer.PutByte('\r') || !printer.PutByte('\n')) return false;
        printer.Flush();
    }
    return true;
}

}  // namespace lv
