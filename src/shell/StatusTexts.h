// The seven texts of the status bar, composed from the session's state.
#pragma once

#include "config/ConfigRecord.h"

#include <cstdint>
#include <string>

namespace lv {

inline constexpr int kStatusItemCount = 7;

// Item 0: the host's insert mode.
std::string StatusInsertText(bool insertMode);

// Item 1: column and row, 1-based, three digits each. On the status line the
// row is 25 and the column is the status line's caret column.
std::string StatusCursorText(int caretCol, int hScroll, int cursorRow, bool statusLineActive, int statusCaretCol);

// Item 2: "COM1:9600 NONE 8 1" or "TCP/IP:host".
std::string StatusLineText(const ConfigRecord& record);

// The baud rate of a baudIndex (0-8); the last one for an index out of range.
uint32_t BaudRate(uint8_t baudIndex);

// Item 3: the print mode.
std::string StatusPrinterText(uint8_t printMode);

// Item 4: capture on or off.
std::string StatusLogText(bool captureOn);

// A local date and time, injected by the caller.
struct LocalTime {
    int year = 0;   // e.g. 2026
    int month = 1;  // 1-12
    int day = 1;
    int hour = 0, minute = 0, second = 0;
};

// Item 5: "18-Dec-26".
std::string StatusDateText(const LocalTime& t);
// Item 6: "14:05:09".
std::string StatusTimeText(const LocalTime& t);

}  // namespace lv
