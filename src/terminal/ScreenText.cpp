// Screen rows as UTF-8 text for kovax-cli render and the stream tests.
#include "terminal/ScreenText.h"
#include "config/Utf8.h"

#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"

#include <cstdio>

namespace lv {

namespace {

// DEC special graphics 0x5F-0x7E.
constexpr uint16_t kDecGraphics[32] = {
    0x0020, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,  // _ ` a b c d e f
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,  // g h i j k l m n
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,  // o p q r s t u v
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,  // w x y z { | } ~
};

}  // namespace

uint32_t FrameCodePoint(uint8_t byte) {
    // Single lines first (the codes the screen printer sends for DEC graphics), then double.
    static constexpr uint16_t kFrames[22] = {
        0x250C, 0x2510, 0x2514, 0x2518, 0x2502, 0x2500, 0x251C, 0x2524, 0x2534, 0x252C, 0x253C,
        0x2554, 0x2557, 0x255A, 0x255D, 0x2551, 0x2550, 0x2560, 0x2563, 0x2569, 0x2566, 0x256C,
    };
    // The range test guards the 22-entry table: 0x80 gives U+250C, 0x95 the last entry U+256C.
    return IsFrameByte(byte) ? kFrames[byte - 0x80] : 0xFFFD;
}

// The order of the tests matters: the graphics set overlaps ASCII from 0x5F to 0x7E, so it is
// looked up before the plain ASCII case.
uint32_t CellCodePoint(uint8_t b, uint8_t charset) {
    // Control bytes show as their control picture, so a stored 0x1B becomes U+241B.
    if (b < 0x20) return 0x2400 + b;
    if (b == 0x7F) return 0x2421;
    // For example q, 0x71, is entry 18 and becomes U+2500, the horizontal line.
    if (charset == 1 && b >= 0x5F && b <= 0x7E) return kDecGraphics[b - 0x5F];
    if (b < 0x80) return b;
    if (IsFrameByte(b)) return FrameCodePoint(b);
    // Thai keeps its order in Unicode, so one offset is enough: 0xA1 gives U+0E01 and 0xFB gives
    // U+0E5B.
    if (b >= 0xA1 && b <= 0xFB) return 0x0E01 + (b - 0xA1);
    return 0xFFFD;
}

void AppendCellUtf8(std::string& out, uint8_t byte, uint8_t charset) { AppendUtf8(out, CellCodePoint(byte, charset)); }

std::string RowText(const uint8_t* chars, const uint8_t* charsets, int rowBytes, int columns,
                    const PackingRules& rules) {
    std::string out;
    std::size_t kept = 0;  // length up to the last non-blank cell
    RowCells cells(chars, rowBytes, rules);
    DisplayCell cell;
    // A row stores three bytes per column, so cells may go on past the right edge; those are not
    // shown.
    while (cells.Next(cell) && cell.column < columns) {
        // A compensating blank takes up a column but does not move kept, so at the end of a row it
        // is cut like a space.
        if (cell.blank) {
            out += ' ';
            continue;
        }
        for (int i = cell.base; i <= cell.base + cell.marks; ++i) AppendCellUtf8(out, chars[i], charsets[i]);
        // A space that carries marks is visible and counts as text. kept is taken after a whole
        // cell, so the final resize cannot split a UTF-8 sequence.
        if (!(cell.marks == 0 && chars[cell.base] == ' ')) kept = out.size();
    }
    out.resize(kept);
    return out;
}

std::string EscapeBytes(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte such as 0xA1 would be negative and index
        // kHex out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case 0x1B: out += "\\e"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    return out;
}

std::string RenderScreenText(const Terminal& terminal, const RenderOptions& options) {
    // The const overload is chosen here, so rendering does not drop the fast path or the cached
    // line flags as the other screen() does.
    const ScreenBuffer& s = terminal.screen();
    const PackingRules rules = terminal.packingRules();
    const int rowBytes = s.RowBytes();
    std::string out;
    auto line = [&](const char* prefix, const uint8_t* chars, const uint8_t* sets) {
        out += prefix;
        out += RowText(chars, sets, rowBytes, s.columns, rules);
        out += '\n';
    };
    if (options.history) {
        const int count = s.HistoryLines();
        for (int i = 0; i < count; ++i) {
            const int ring = (s.OldestLine() + i) % s.ringLines;
            line("history: ", s.Chars(ring), s.Charsets(ring));
        }
    }
    for (int row = 0; row < s.rows; ++row) line("", s.Chars(s.LineIndex(row)), s.Charsets(s.LineIndex(row)));
    const bool writeable = terminal.config().statusLine == 2;
    if (writeable) line("status: ", s.statusChars.data(), s.statusCharsets.data());
    if (options.cells) {
        char buf[96];
        auto cells = [&](const char* rowName, const uint8_t* sets, const uint16_t* rends) {
            // Goes through every stored byte, including those past the last display column that
            // RowText leaves out. Bytes with the default rendition and charset 0 are skipped to
            // keep the list short.
            for (int i = 0; i < rowBytes; ++i) {
                if (rends[i] == kDefaultRendition && sets[i] == 0) continue;
                std::snprintf(buf, sizeof buf, "cell %s %d rendition=0x%04X charset=%u\n", rowName, i, rends[i],
                              static_cast<unsigned>(sets[i]));
                out += buf;
            }
        };
        for (int row = 0; row < s.rows; ++row) {
            const int ring = s.LineIndex(row);
            // Cells are named by screen row, not ring line, so the output does not depend on where
            // the ring stands. The temporary string lives until the call returns.
            cells(std::to_string(row).c_str(), s.Charsets(ring), s.Renditions(ring));
        }
        if (writeable) cells("status", s.statusCharsets.data(), s.statusRenditions.data());
    }
    char buf[96];
    // Exactly one cursor line ends the output. The byte column comes before the caret column, and
    // the two differ when marks are stacked or the view is scrolled sideways.
    if (s.statusLineActive)
        std::snprintf(buf, sizeof buf, "cursor status %d %d\n", s.statusCol, s.statusCaretCol);
    else
        std::snprintf(buf, sizeof buf, "cursor %d %d %d\n", s.cursorRow, s.cursorCol, s.caretCol);
    out += buf;
    return out;
}

}  // namespace lv
