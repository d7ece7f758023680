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

namespace {

// Bytes a host sends, weighted towards what starts and fills sequences.
std::string RandomChunk(std::mt19937& random) {
    static const char* kPieces[] = {"\x1b[", "\x1b", "\x9b", "\x90", "\x9c", "\x1b\\", ";", "?", "$", "#", "(", ")",
                                    "\r", "\n", "\t", "\b", "\x0e", "\x0f", "\x07", "  ", "\xa1\xd4\xe8", "\xee",
                                    "\x1b[?98;", "\x1b[?97;", "\x1b[?99h", "\x1b[?3h", "\x1b[?3l", "\x1b[1$}",
                                    "\x1b[0$}", "\x1b[2$~", "\x1b[5i", "\x1b[4i", "\x1b[4h", "BM",
                                    "\x1bH", "\x88", "\x1b[3g", "\x1b[g", "\x1b[X", "\x1b[@", "\x1b[P", "\x1b" "7", "\x1b" "8"};
    std::string out;
    const int n = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
        switch (random() % 4) {
        case 0: out += kPieces[random() % (sizeof kPieces / sizeof *kPieces)]; break;
        case 1: out += std::to_string(random() % (random() % 2 ? 30 : 100000)); break;
        case 2: out += static_cast<char>(random() % 256); break;
        default: out += static_cast<char>(0x40 + random() % 0x3F); break;
        }
    }
    return out;
}

void ExpectInvariants(const lv::Terminal& t, const std::string& where) {
    const lv::ScreenBuffer& s = t.screen();
    ASSERT_TRUE(s.rows == 24 || s.rows == 25) << where;
    ASSERT_TRUE(s.columns == 80 || s.columns == 132 || s.columns == 160) << where;
    ASSERT_GE(s.ringLines, 3 * s.rows) << where;
    ASSERT_LE(s.ringLines, s.historyLimit + s.rows) << where;
    ASSERT_EQ(s.chars.size(), static_cast<std::size_t>(s.ringLines) * s.RowBytes()) << where;
    ASSERT_EQ(s.statusChars.size(), static_cast<std::size_t>(s.RowBytes())) << where;
    ASSERT_GE(s.cursorCol, 0) << where;
    ASSERT_LT(s.cursorCol, s.RowBytes()) << where;
    ASSERT_GE(s.statusCol, 0) << where;
    ASSERT_LT(s.statusCol, s.RowBytes()) << where;
    ASSERT_GE(s.cursorRow, 0) << where;
    ASSERT_LT(s.cursorRow, s.rows) << where;
    ASSERT_LE(0, s.marginTop) << where;
    ASSERT_LE(s.marginTop, s.marginBottom) << where;
    ASSERT_LT(s.marginBottom, s.rows) << where;
    ASSERT_EQ(s.lastLine, s.LineIndex(s.rows - 1)) << where;
    ASSERT_GE(s.caretCol + s.hScroll, 0) << where;
    ASSERT_LE(s.caretCol + s.hScroll, s.columns) << where;
    ASSERT_GE(s.viewTop, 0) << where;
    ASSERT_LT(s.viewTop, s.ringLines) << where;
    // A line the terminal takes for plain text must be plain text.
    ASSERT_EQ(s.lineHigh.size(), static_cast<std::size_t>(s.ringLines)) << where;
    for (int line = -1; line < s.ringLines; ++line) {
        const bool known = line < 0 ? s.statusHigh == 0 : s.lineHigh[static_cast<std::size_t>(line)] == 0;
        if (!known) continue;
        const uint8_t* row = line < 0 ? s.statusChars.data() : s.Chars(line);
        ASSERT_TRUE(std::none_of(row, row + s.RowBytes(), [](uint8_t b) { return b >= 0x80; }))
            << where << " line " << line;
    }
}

TEST(RandomStreams, InvariantsHoldUnderEveryConfiguration) {
    for (int config = 0; config < 16; ++config) {
        std::mt19937 random(100 + config);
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
        if (config % 3 == 1) t.SetWindowGeometry(8, 16, 40, 10);
        bool hold = false;
        for (int chunk = 0; chunk < 3000; ++chunk) {
            const std::string bytes = RandomChunk(random);
            if (chunk % 2)
                t.InterpretBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            else
                for (char c : bytes) t.InterpretByte(static_cast<uint8_t>(c));
            switch (random() % 400) {
            case 0: t.ResetTerminal(); break;
            case 1: t.ResizeRows(static_cast<int>(random() % 2)); break;
            case 2: t.SwitchScreen(1 + static_cast<int>(random() % 3), hold); break;
            case 3: t.RecodeScreen(random() % 2); break;
            case 4: t.SetViewTop(static_cast<int>(random() % t.screen().ringLines)); break;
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

}  // namespace
