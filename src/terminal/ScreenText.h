// The screen as text, the way a user reads it: display cells converted to
// UTF-8. Serves kovax-cli render and the stream tests.
#pragma once

#include "terminal/ThaiText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

class Terminal;

// One stored byte as UTF-8: TIS-620 Thai, DEC special graphics (charset 1)
// and the frame bytes 0x80-0x95 as line drawing, control bytes as control
// pictures, other bytes 0x80-0xA0 as U+FFFD.
void AppendCellUtf8(std::string& out, uint8_t byte, uint8_t charset);
uint32_t CellCodePoint(uint8_t byte, uint8_t charset);
// Line-drawing character of a frame byte 0x80-0x95 (U+FFFD for others).
uint32_t FrameCodePoint(uint8_t byte);

// A row's display cells in order (base, then its stacked marks; compensating
// blanks included) up to the screen's last column, trailing blanks cut.
std::string RowText(const uint8_t* chars, const uint8_t* charsets, int rowBytes, int columns,
                    const PackingRules& rules);

struct RenderOptions {
    bool history = false;  // scroll-back lines first, oldest first
    bool cells = false;    // a line per byte with a rendition other than 0x0070 or a charset other than 0
};

// Bytes with C escapes (\r \n \t \e \\ and \xHH outside 0x20-0x7E), no quotes.
std::string EscapeBytes(std::string_view bytes);

// What kovax-cli render prints: screen rows, status line, cells, cursor.
std::string RenderScreenText(const Terminal& terminal, const RenderOptions& options);

}  // namespace lv
