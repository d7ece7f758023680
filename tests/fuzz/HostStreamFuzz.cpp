// The host stream through the interpreter under a configuration taken from the
// input: the buffer's invariants hold after every piece, and the stream fed
// in pieces of any size gives exactly what it gives byte by byte.
#include "FuzzSupport.h"
#include "terminal/RecordingTerminalHost.h"

#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"

#include <algorithm>
#include <span>

namespace {

// Runs after each piece on both terminals. The cursor and status columns are bounded by RowBytes,
// the width of a stored row, while the caret is bounded by the visible columns.
void CheckInvariants(const lv::Terminal& t) {
    const lv::ScreenBuffer& s = t.screen();
    FUZZ_CHECK(s.rows == 24 || s.rows == 25);
    FUZZ_CHECK(s.columns == 80 || s.columns == 132 || s.columns == 160);
    // With 24 rows the ring needs at least 72 lines, and may not exceed the history limit by more
    // than one screen.
    FUZZ_CHECK(s.ringLines >= 3 * s.rows && s.ringLines <= s.historyLimit + s.rows);
    FUZZ_CHECK(s.chars.size() == static_cast<std::size_t>(s.ringLines) * static_cast<std::size_t>(s.RowBytes()));
    FUZZ_CHECK(s.cursorCol >= 0 && s.cursorCol < s.RowBytes());
    FUZZ_CHECK(s.statusCol >= 0 && s.statusCol < s.RowBytes());
    FUZZ_CHECK(s.cursorRow >= 0 && s.cursorRow < s.rows);
    FUZZ_CHECK(0 <= s.marginTop && s.marginTop <= s.marginBottom && s.marginBottom < s.rows);
    FUZZ_CHECK(s.lastLine == s.LineIndex(s.rows - 1));
    // The upper bound is inclusive: with 80 columns the caret may stand at 80, just past the last
    // cell.
    FUZZ_CHECK(s.caretCol + s.hScroll >= 0 && s.caretCol + s.hScroll <= s.columns);
    FUZZ_CHECK(s.viewTop >= 0 && s.viewTop < s.ringLines);
}

// Compares contents and positions that must not depend on how the stream was cut. viewTop, hScroll
// and statusCol are left out, so a difference in those alone does not stop the run.
bool SameState(const lv::Terminal& a, const lv::Terminal& b) {
    const lv::ScreenBuffer& x = a.screen();
    const lv::ScreenBuffer& y = b.screen();
    return x.chars == y.chars && x.charsets == y.charsets && x.renditions == y.renditions &&
           x.lineAttrs == y.lineAttrs && x.statusChars == y.statusChars && x.statusRenditions == y.statusRenditions &&
           x.cursorRow == y.cursorRow && x.cursorCol == y.cursorCol && x.caretCol == y.caretCol &&
           x.marginTop == y.marginTop && x.marginBottom == y.marginBottom && x.lastLine == y.lastLine &&
           x.rendition == y.rendition && x.rows == y.rows && x.columns == y.columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t config = input.Byte();
    const uint8_t piece = input.Byte();
    const std::string_view stream = input.Rest();

    // Spreads one byte over the settings, with shared bits. For 37 (binary 00100101) terminalId is
    // 1, controlBits 1, statusLine 4 % 3 = 1, charSet 1, thaiCode 0 and autoWrap 1; wrapping is
    // off only when bits 4 and 5 are both set.
    auto makeRecord = [config] {
        auto r = lv::NewConfigRecord();
        lv::SetConfigDefaults(*r);
        r->terminalId = static_cast<uint8_t>(config % 4);
        r->controlBits = static_cast<uint8_t>((config >> 2) & 1);
        r->statusLine = static_cast<uint8_t>((config >> 3) % 3);
        r->charSet = static_cast<uint8_t>((config >> 5) % 3);
        r->thaiCode = static_cast<uint8_t>((config >> 7) & 1);
        r->autoWrap = static_cast<uint8_t>((config & 0x30) != 0x30);
        return r;
    };
    // Two records and two hosts with equal contents, so nothing one terminal changes there can
    // reach the other and hide a difference.
    auto ra = makeRecord(), rb = makeRecord();
    lv::test::RecordingTerminalHost ha, hb;
    ha.readableFiles.insert("x");
    hb.readableFiles.insert("x");
    lv::Terminal bulk(*ra, ha), bytes(*rb, hb);
    FUZZ_CHECK(bulk.Start());
    FUZZ_CHECK(bytes.Start());
    if (piece & 0x80) {
        bulk.SetWindowGeometry(8, 16, 40, 10);
        bytes.SetWindowGeometry(8, 16, 40, 10);
    }

    // The low seven bits give steps from 1 to 4700 bytes: 3 gives 1 + 3 * 37 = 112. The top bit
    // was used above for the window geometry.
    const std::size_t step = 1 + static_cast<std::size_t>(piece & 0x7F) * 37;
    const auto* all = reinterpret_cast<const uint8_t*>(stream.data());
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const std::size_t n = std::min(step, stream.size() - at);
        bulk.InterpretBytes(std::span<const uint8_t>(all + at, n));
        // Both terminals must have taken the same n bytes before the comparison; in the middle of
        // a piece their states may differ.
        for (std::size_t i = 0; i < n; ++i) bytes.InterpretByte(all[at + i]);
        CheckInvariants(bulk);
        CheckInvariants(bytes);
        FUZZ_CHECK(SameState(bulk, bytes));
        FUZZ_CHECK(ha.replies == hb.replies);
        FUZZ_CHECK(ha.printed == hb.printed);
        FUZZ_CHECK(ha.events == hb.events);
        // Taken from both after each piece, so the two terminals go into the next one on equal
        // terms.
        bulk.TakeFigures();
        bytes.TakeFigures();
    }
    return 0;
}
