// Random host streams under every terminal ID and mode: the buffer's
// invariants hold after every batch, whatever arrives. Run with the
// sanitizers this also finds writes past a plane.
#include "RecordingTerminalHost.h"

#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Bytes a host sends, weighted towards what starts and fills sequences.
std::string RandomChunk(std::mt19937& random) {
    // Drives terminals with pseudo-random host streams in two tests. The first feeds one terminal
    // per configuration and checks its screen buffer against fixed bounds after each chunk. The
    // second gives the same bytes to two terminals, one byte at a time and in batches, and
    // compares their screens, parser state and host calls. Fatal assertions inside a helper
    // function leave just that helper, so the caller asks HasFatalFailure before it goes on. Each
    // configuration seeds its own generator, so a failing one starts from the same seed on the
    // next run.
    static const char* kPieces[] = {"\x1b[",
                                    "\x1b",
                                    "\x9b",
                                    "\x90",
                                    "\x9c",
                                    "\x1b\\",
                                    ";",
                                    "?",
                                    "$",
                                    "#",
                                    "(",
                                    ")",
                                    "\r",
                                    "\n",
                                    "\t",
                                    "\b",
                                    "\x0e",
                                    "\x0f",
                                    "\x07",
                                    "  ",
                                    "\xa1\xd4\xe8",
                                    "\xee",
                                    "\x1b[?98;",
                                    "\x1b[?97;",
                                    "\x1b[?99h",
                                    "\x1b[?3h",
                                    "\x1b[?3l",
                                    "\x1b[1$}",
                                    "\x1b[0$}",
                                    "\x1b[2$~",
                                    "\x1b[5i",
                                    "\x1b[4i",
                                    "\x1b[4h",
                                    "BM",
                                    "\x1bH",
                                    "\x88",
                                    "\x1b[3g",
                                    "\x1b[g",
                                    "\x1b[X",
                                    "\x1b[@",
                                    "\x1b[P",
                                    "\x1b"
                                    "7",
                                    "\x1b"
                                    "8"};
    std::string out;
    const int n = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
        switch (random() % 4) {
        case 0: out += kPieces[random() % (sizeof kPieces / sizeof *kPieces)]; break;
        // Half the numbers are below 30, plausible as parameters; the others go up to 99999, far
        // beyond any row or column.
        case 1: out += std::to_string(random() % (random() % 2 ? 30 : 100000)); break;
        case 2: out += static_cast<char>(random() % 256); break;
        // 0x40 to 0x7E, the range of the bytes that end a control sequence.
        default: out += static_cast<char>(0x40 + random() % 0x3F); break;
        }
    }
    return out;
}

// Reads the buffer without changing it, so it can run between any two chunks. The order matters:
// the plane sizes are asserted before the loop at the end reads whole rows, and a failed assertion
// returns before a row outside the planes is touched.
void ExpectInvariants(const lv::Terminal& t, const std::string& where) {
    const lv::ScreenBuffer& s = t.screen();
    ASSERT_TRUE(s.rows == 24 || s.rows == 25) << where;
    ASSERT_TRUE(s.columns == 80 || s.columns == 132 || s.columns == 160) << where;
    // The ring holds at least three screens, 72 lines for 24 rows, and at most the history limit
    // plus one screen.
    ASSERT_GE(s.ringLines, 3 * s.rows) << where;
    ASSERT_LE(s.ringLines, s.historyLimit + s.rows) << where;
    // The plane must have exactly ringLines times RowBytes bytes, or the row of the last ring line
    // would reach past its end.
    ASSERT_EQ(s.chars.size(), static_cast<std::size_t>(s.ringLines) * static_cast<std::size_t>(s.RowBytes())) << where;
    ASSERT_EQ(s.statusChars.size(), static_cast<std::size_t>(s.RowBytes())) << where;
    ASSERT_GE(s.cursorCol, 0) << where;
    // Bounded by the bytes of a row, not by its columns: Thai marks take bytes without taking
    // columns, so a byte position can exceed the caret column.
    ASSERT_LT(s.cursorCol, s.RowBytes()) << where;
    ASSERT_GE(s.statusCol, 0) << where;
    ASSERT_LT(s.statusCol, s.RowBytes()) << where;
    ASSERT_GE(s.cursorRow, 0) << where;
    ASSERT_LT(s.cursorRow, s.rows) << where;
    ASSERT_LE(0, s.marginTop) << where;
    ASSERT_LE(s.marginTop, s.marginBottom) << where;
    ASSERT_LT(s.marginBottom, s.rows) << where;
    ASSERT_EQ(s.lastLine, s.LineIndex(s.rows - 1)) << where;
    // caretCol is relative to the horizontal scroll, so the sum is the column on the full row. It
    // may equal columns, one past the last.
    ASSERT_GE(s.caretCol + s.hScroll, 0) << where;
    ASSERT_LE(s.caretCol + s.hScroll, s.columns) << where;
    ASSERT_GE(s.viewTop, 0) << where;
    ASSERT_LT(s.viewTop, s.ringLines) << where;
    // A line the terminal takes for plain text must be plain text.
    ASSERT_EQ(s.lineHigh.size(), static_cast<std::size_t>(s.ringLines)) << where;
    // Line -1 stands for the status line, which has its own plane and flag, so one loop body
    // serves both.
    for (int line = -1; line < s.ringLines; ++line) {
        const bool known = line < 0 ? s.statusHigh == 0 : s.lineHigh[static_cast<std::size_t>(line)] == 0;
        // Only a zero flag is a promise. A set flag on a line without high bytes is allowed, so
        // flagged lines are skipped.
        if (!known) continue;
        const uint8_t* row = line < 0 ? s.statusChars.data() : s.Chars(line);
        ASSERT_TRUE(std::none_of(row, row + s.RowBytes(), [](uint8_t b) { return b >= 0x80; }))
            << where << " line " << line;
    }
}

// Derives the settings from config with different divisors, so that they vary against each other
// within 16 runs. For config 9: terminalId 1, controlBits 0, statusLine 0, charSet 1, thaiCode 1,
// autoWrap 1, tabWidth 8.
TEST(RandomStreams, InvariantsHoldUnderEveryConfiguration) {
    for (int config = 0; config < 16; ++config) {
        std::mt19937 random(static_cast<unsigned>(100 + config));
        auto record = lv::NewConfigRecord();
        lv::SetConfigDefaults(*record);
        record->terminalId = static_cast<uint8_t>(config % 4);
        record->controlBits = static_cast<uint8_t>((config / 4) % 2);
        record->statusLine = static_cast<uint8_t>(config % 3);
        record->charSet = static_cast<uint8_t>((config / 2) % 3);
        record->thaiCode = static_cast<uint8_t>((config / 8) % 2);
        record->autoWrap = static_cast<uint8_t>(config % 5 != 0);
        record->tabWidth = static_cast<uint8_t>(config % 7 == 0 ? 0 : 8);
        lv::test::RecordingTerminalHost host;
        host.readableFiles.insert("x");
        lv::Terminal t(*record, host);
        ASSERT_TRUE(t.Start());
        // A window of 40 columns by 10 rows is smaller than the smallest screen, 80 by 24, so it
        // cannot show all of it at once.
        if (config % 3 == 1) t.SetWindowGeometry(8, 16, 40, 10);
        bool hold = false;
        for (int chunk = 0; chunk < 3000; ++chunk) {
            const std::string bytes = RandomChunk(random);
            // Odd chunks go in as a batch, even ones byte by byte, into the same terminal, so each
            // way must leave a state the other can continue from.
            if (chunk % 2)
                t.InterpretBytes(
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            else
                for (char c : bytes) t.InterpretByte(static_cast<uint8_t>(c));
            // Seven of 400 values call the terminal from outside the stream, about once in 57
            // chunks, so this can also happen in the middle of an unfinished sequence.
            switch (random() % 400) {
            case 0: t.ResetTerminal(); break;
            case 1: t.ResizeRows(static_cast<int>(random() % 2)); break;
            case 2: t.SwitchScreen(1 + static_cast<int>(random() % 3), hold); break;
            case 3: t.RecodeScreen(random() % 2); break;
            // The remainder keeps the argument within 0 to ringLines - 1, the range asserted for
            // viewTop.
            case 4: t.SetViewTop(static_cast<int>(random() % static_cast<unsigned>(t.screen().ringLines))); break;
            case 5: t.ShowCursorLine(true); break;
            case 6: t.TakeFigures(); break;
            default: break;
            }
            ExpectInvariants(t, "config " + std::to_string(config) + " chunk " + std::to_string(chunk));
            if (::testing::Test::HasFatalFailure()) return;
            if (host.replies.size() > 100000) host.replies.clear();
            if (host.printed.size() > 100000) host.printed.clear();
            if (host.events.size() > 10000) host.events.clear();
        }
    }
}

// Host output as it mostly comes: words with single and double spaces, lines
// longer than the screen, Thai with marks, frame bytes, and the sequences that
// paint and move between them, cut anywhere.
std::string RandomText(std::mt19937& random) {
    static const char* kWords[] = {"the", "host", "line,", "output", "12345", "x", "a.out", "--", "~"};
    static const char* kThai[] = {"\xa1", "\xa1\xd4", "\xa1\xd4\xe8", "\xbb\xe8", "\xca\xd3", "\xe0\xa1",
                                  "\xd4", "\xe8",     "\xd1\xe9",     "\xb9\xd8", "\xee"};
    // Three entries are cut short (\x1b[2;4; and \x1b[ and \x1b), so the next piece completes them
    // or breaks them off.
    static const char* kSequences[] = {"\x1b[0m",   "\x1b[1;33m", "\x1b[7m",  "\x1b[m",   "\x1b[K",    "\x1b[1K",
                                       "\x1b[2J",   "\x1b[4h",    "\x1b[4l",  "\x1b[?7l", "\x1b[?7h",  "\x1b[2@",
                                       "\x1b[3P",   "\x1b[5X",    "\x1b[1$}", "\x1b[0$}", "\x1b[?25l", "\x1b[>1;2m",
                                       "\x1b[1 q",  "\x1b[3;5r",  "\x1b(0",   "\x1b(B",   "\x0e",      "\x0f",
                                       "\x1b[2;4;", "\x1b[",      "\x1b",     "\x1b[5n"};
    std::string out;
    const int n = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < n; ++i) {
        switch (random() % 12) {
        case 0:
        case 1:
        case 2: out += kWords[random() % (sizeof kWords / sizeof *kWords)]; break;
        case 3: out += random() % 3 ? " " : "  "; break;
        case 4: out += kThai[random() % (sizeof kThai / sizeof *kThai)]; break;
        case 5: out += kSequences[random() % (sizeof kSequences / sizeof *kSequences)]; break;
        case 6:
            // Rows 1 to 26 and columns 1 to 170 reach past the largest screen, 25 by 160, so
            // positions off the screen are covered too.
            out += "\x1b[" + std::to_string(1 + random() % 26) + ";" + std::to_string(1 + random() % 170) +
                   (random() % 2 ? "H" : "f");
            break;
        case 7: out += random() % 2 ? "\r\n" : (random() % 2 ? "\b" : "\t"); break;
        // 50 to 169 copies of one letter: longer than an 80-column row in most draws and at times
        // longer than 160, so the text reaches the right edge.
        case 8: out += std::string(50 + random() % 120, static_cast<char>('a' + random() % 26)); break;
        case 9: out += static_cast<char>(0x80 + random() % 0x16); break;  // frame bytes
        case 10: out += static_cast<char>(random() % 256); break;
        default: out += static_cast<char>(0x20 + random() % 0x5F); break;
        }
    }
    return out;
}

// Forwards to a recorder and counts every call, queries too.
class CountingHost final : public lv::TerminalHost {
public:
    lv::test::RecordingTerminalHost record;
    // Raised before the call is passed on, once per host call. The recorder logs no queries, so
    // its lists alone could not show where a batch has to stop.
    int calls = 0;

    void SendReply(std::string_view bytes) override { ++calls, record.SendReply(bytes); }
    bool PrintBytes(std::span<const uint8_t> bytes) override { return ++calls, record.PrintBytes(bytes); }
    void PrintCursorLine() override { ++calls, record.PrintCursorLine(); }
    void ApplyPrintSettings() override { ++calls, record.ApplyPrintSettings(); }
    void ApplyDisplaySettings() override { ++calls, record.ApplyDisplaySettings(); }
    void ScreenGeometryChanged() override { ++calls, record.ScreenGeometryChanged(); }
    void IndicatorsChanged() override { ++calls, record.IndicatorsChanged(); }
    void RingBell(lv::BellReason reason) override { ++calls, record.RingBell(reason); }
    int TransferState() const override {
        // The query is const in the interface, yet it must count as a call, hence the cast; the
        // hosts used here are not const objects.
        ++const_cast<CountingHost*>(this)->calls;
        return record.transferState;
    }
    void OpenReceiveWindow() override { ++calls, record.OpenReceiveWindow(); }
    void SetSendFileText(const std::string& name) override { ++calls, record.SetSendFileText(name); }
    void OpenSendWindow() override { ++calls, record.OpenSendWindow(); }
    void EndProgram() override { ++calls, record.EndProgram(); }
    void SaveConfiguration() override { ++calls, record.SaveConfiguration(); }
    bool FileReadable(const std::string& name) override { return ++calls, record.FileReadable(name); }
};

// Everything a byte can change that the screen, the painter or the session sees.
void ExpectSameState(const lv::Terminal& a, const CountingHost& ha, const lv::Terminal& b, const CountingHost& hb,
                     bool wholeRing, const std::string& where) {
    // Sizes and topLine come first: the loop takes line numbers from x and reads both buffers with
    // them, so a difference has to end the check before that.
    const lv::ScreenBuffer& x = a.screen();
    const lv::ScreenBuffer& y = b.screen();
    ASSERT_EQ(x.columns, y.columns) << where;
    ASSERT_EQ(x.rows, y.rows) << where;
    ASSERT_EQ(x.ringLines, y.ringLines) << where;
    ASSERT_EQ(x.topLine, y.topLine) << where;
    // With wholeRing each ring line is compared at its raw index, history included; without it
    // just the visible rows, mapped through LineIndex.
    for (int row = 0; row < (wholeRing ? x.ringLines : x.rows); ++row) {
        const int line = wholeRing ? row : x.LineIndex(row);
        const auto n = static_cast<std::size_t>(x.RowBytes());
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(x.Chars(line)), n),
                  std::string(reinterpret_cast<const char*>(y.Chars(line)), n))
            << where << " line " << line;
        ASSERT_TRUE(std::equal(x.Charsets(line), x.Charsets(line) + n, y.Charsets(line))) << where << " line " << line;
        ASSERT_TRUE(std::equal(x.Renditions(line), x.Renditions(line) + n, y.Renditions(line)))
            << where << " line " << line;
        ASSERT_EQ(x.lineAttrs[static_cast<std::size_t>(line)], y.lineAttrs[static_cast<std::size_t>(line)]) << where;
    }
    ASSERT_EQ(x.statusChars, y.statusChars) << where;
    ASSERT_EQ(x.statusRenditions, y.statusRenditions) << where;
    ASSERT_EQ(x.statusCharsets, y.statusCharsets) << where;
    // Fifteen values in one list, so a single assertion prints both sides whole. The position
    // tells the field: the first is cursorRow, the last historyFull.
    const auto cursor = [](const lv::ScreenBuffer& s) {
        return std::vector<int>{
            s.cursorRow,      s.cursorCol,        s.caretCol,   s.caretRow,  s.statusCol,
            s.statusCaretCol, s.statusLineActive, s.insertMode, s.rendition, static_cast<int>(s.currentCharset),
            s.marginTop,      s.marginBottom,     s.viewTop,    s.hScroll,   s.historyFull};
    };
    ASSERT_EQ(cursor(x), cursor(y)) << where << " (cursor, modes, view)";
    ASSERT_EQ(a.parseState(), b.parseState()) << where;
    ASSERT_EQ(a.wrapPending(), b.wrapPending()) << where;
    ASSERT_EQ(a.stringActive(), b.stringActive()) << where;
    ASSERT_EQ(ha.record.replies, hb.record.replies) << where;
    ASSERT_EQ(ha.record.printed, hb.record.printed) << where;
    ASSERT_EQ(ha.record.events, hb.record.events) << where;
    ASSERT_EQ(ha.record.warningBells, hb.record.warningBells) << where;
    ASSERT_EQ(ha.record.marginBells, hb.record.marginBells) << where;
    ASSERT_EQ(ha.calls, hb.calls) << where;
}

// The batch way must be the byte way: same screen, same calls, and a run
// handed over with InterpretUntilHostCall ends right after the byte that
// made a call (so a hold that call began stops the rest), never earlier.
TEST(RandomStreams, BatchesLeaveWhatBytesLeave) {
    // terminalId, controlBits and statusLine take 4, 2 and 3 values and repeat together only after
    // 24 runs, so each combination of the three occurs once.
    for (int config = 0; config < 24; ++config) {
        std::mt19937 random(static_cast<unsigned>(700 + config));
        auto record = lv::NewConfigRecord();
        lv::SetConfigDefaults(*record);
        record->terminalId = static_cast<uint8_t>(config % 4);
        record->controlBits = static_cast<uint8_t>((config / 4) % 2);
        record->statusLine = static_cast<uint8_t>(config % 3);
        record->charSet = static_cast<uint8_t>(config % 5 == 4 ? 1 : 0);
        record->thaiCode = static_cast<uint8_t>((config / 8) % 2);
        record->autoWrap = static_cast<uint8_t>(config % 5 != 1);
        record->spaceAmount = static_cast<uint8_t>(1 + config % 4);
        record->compensateSpace = static_cast<uint8_t>(config % 6 != 2);
        record->controlChars = static_cast<uint8_t>(config % 7 == 3 ? 0 : 1);
        record->bellMargin = static_cast<uint8_t>(config % 2);
        record->bellWarning = 1;
        // Separate records, so a setting changed through one terminal cannot leak into the other.
        auto copy = lv::NewConfigRecord();
        *copy = *record;
        CountingHost byteHost, batchHost;
        lv::Terminal bytes(*record, byteHost), batches(*copy, batchHost);
        ASSERT_TRUE(bytes.Start());
        ASSERT_TRUE(batches.Start());
        if (config % 3 == 1) {
            bytes.SetWindowGeometry(8, 16, 40, 10);
            batches.SetWindowGeometry(8, 16, 40, 10);
        }
        const std::string where = "config " + std::to_string(config);
        std::vector<int> callsAfter;  // host calls after each byte of the pending batch, the byte way
        std::string pending;
        for (int chunk = 0; chunk < 1500; ++chunk) {
            const std::string piece = chunk % 5 == 0 ? RandomChunk(random) : RandomText(random);
            for (char c : piece) {
                // The byte way runs ahead and is the reference: callsAfter[k] holds the total of
                // calls once byte k of pending is done.
                bytes.InterpretByte(static_cast<uint8_t>(c));
                callsAfter.push_back(byteHost.calls);
            }
            pending += piece;
            // A batch is flushed with a chance of one in three. The last chunk always flushes, so
            // no bytes are left that only the first terminal has seen.
            if (random() % 3 != 0 && chunk != 1499) continue;  // batches of a few pieces
            const auto* p = reinterpret_cast<const uint8_t*>(pending.data());
            // Holds because the totals were asserted equal after the previous batch.
            const int start = batchHost.calls;  // as many as the byte way had before these bytes
            // Byte k made a call exactly when callsAfter[k] differs from callsBefore(k); the first
            // byte has no predecessor in the batch and is measured against start.
            const auto callsBefore = [&](std::size_t k) { return k == 0 ? start : callsAfter[k - 1]; };
            for (std::size_t at = 0; at < pending.size();) {
                // With start 5 and callsAfter 5, 5, 6, 6 the first run must take three bytes, as
                // the third made the call. The second run takes the last byte and may end without
                // a call, because the bytes ran out.
                const std::size_t taken = batches.InterpretUntilHostCall({p + at, pending.size() - at});
                // A run of zero bytes would leave at unchanged and the loop without end.
                ASSERT_GE(taken, 1u) << where;
                at += taken;
                // No call inside the run, and a call at its end unless the bytes ran out.
                for (std::size_t k = at - taken; k + 1 < at; ++k)
                    ASSERT_EQ(callsAfter[k], callsBefore(k)) << where << " byte " << k << " called out";
                if (at < pending.size()) {
                    ASSERT_NE(callsAfter[at - 1], callsBefore(at - 1)) << where << " a run ended early at " << at;
                }
            }
            ASSERT_EQ(batchHost.calls, byteHost.calls) << where << " chunk " << chunk;
            // After a batch just the visible rows are compared; the whole ring, which is several
            // screens long, waits until the end of the configuration.
            ExpectSameState(bytes, byteHost, batches, batchHost, false, where + " chunk " + std::to_string(chunk));
            if (::testing::Test::HasFatalFailure()) return;
            pending.clear();
            callsAfter.clear();
        }
        ExpectSameState(bytes, byteHost, batches, batchHost, true, where + " at the end");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
