// Print screen: the rows of the screen to a printer, with DEC special
// graphics replaced by the product's frame characters.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lv {

// Where the printed bytes go. The caller sets the print mode to Auto and sets
// the printer up before PrintScreenRows, and restores both afterwards.
class PrinterOutput {
public:
    virtual ~PrinterOutput() = default;
    virtual bool PutByte(uint8_t byte) = 0;  // false: the printer refused it
    virtual void Flush() = 0;
};

// One screen row: its bytes and, position for position, their charset bytes
// (1 = DEC special graphics).
struct PrintRow {
    std::span<const uint8_t> chars;
    std::span<const uint8_t> charsets;
};

// How display columns are counted along a row.
struct PrintPacking {
    int columns = 80;
    uint8_t charSet = 0;  // 0: Thai packing applies; 1, 2: one byte, one column
    bool compensateSpace = false;
    int spaceAmount = 1;
    bool compensateFrame = false;
};

// The byte sent for b in a DEC special graphics cell.
uint8_t DecGraphicsPrintByte(uint8_t b);

// Each row up to `columns` display columns, then CR LF and a flush. Stops at
// the first refused byte and returns false.
bool PrintScreenRows(std::span<const PrintRow> rows, const PrintPacking& packing, PrinterOutput& printer);

}  // namespace lv
