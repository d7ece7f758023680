// Status bar texts; every format is fixed-width where the bar expects it.
#include "shell/StatusTexts.h"

#include <cstdio>
#include <iterator>

namespace lv {
namespace {

constexpr uint32_t kBaudRates[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The leading blanks add to the one in the format: odd parity reads "9600  ODD".
constexpr const char* kParityTexts[] = {"NONE", " ODD", " EVEN"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The arguments go straight to snprintf, so their types must match the format; text beyond 127
// characters is cut off.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

std::string StatusInsertText(bool insertMode) { return insertMode ? "Ins" : "Ovr"; }

std::string StatusCursorText(int caretCol, int hScroll, int cursorRow, bool statusLineActive, int statusCaretCol) {
    // The scroll offset is added in both cases: caret column 4 with hScroll 10 shows as 015.
    int col = (statusLineActive ? statusCaretCol : caretCol) + 1 + hScroll;
    int row = statusLineActive ? 25 : cursorRow + 1;
    return Format("%03d:%03d", col, row);
}

uint32_t BaudRate(uint8_t baudIndex) {
    // Index 4 gives 9600; 9 or more falls back to the last entry, 115200.
    return kBaudRates[baudIndex < std::size(kBaudRates) ? baudIndex : std::size(kBaudRates) - 1];
}

std::string StatusLineText(const ConfigRecord& r) {
    if (r.medium == kTelnet) return "TCP/IP:" + FieldText(r.tcpHost);
    if (r.medium == kSsh) return "SSH:" + FieldText(r.tcpHost);
    // An unknown parity value reads as NONE, which keeps the index inside the table.
    const char* parity = kParityTexts[r.parity < 3 ? r.parity : 0];
    // serialPort counts from 0, and dataBits and stopBits are flags: port 0, baud index 4, parity
    // 0, dataBits 1 and stopBits 0 give "COM1:9600 NONE 8 1". The cast matches %lu, as uint32_t
    // may be narrower.
    return Format("COM%d:%lu %s %d %d", r.serialPort + 1, static_cast<unsigned long>(BaudRate(r.baudIndex)), parity,
                  r.dataBits ? 8 : 7, r.stopBits ? 2 : 1);
}

std::string StatusPrinterText(uint8_t printMode) {
    switch (printMode) {
    case kPrintAuto: return "Auto Printer     ";
    case kPrintController: return "Control Printer  ";
    default: return Format("Normal Printer%c ", ' ');
    }
}

// The blank after ON keeps both texts the same width.
std::string StatusLogText(bool captureOn) { return Format("LOG:%s", captureOn ? "ON " : "OFF"); }

std::string StatusDateText(const LocalTime& t) {
    // A month outside 1-12 shows as Jan instead of reading past the table.
    int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
    return Format("%02d-%s-%02d", t.day, kMonths[month], t.year % 100);
}

std::string StatusTimeText(const LocalTime& t) { return Format("%02d:%02d:%02d", t.hour, t.minute, t.second); }

}  // namespace lv
