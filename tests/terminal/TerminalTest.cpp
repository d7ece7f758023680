// Unit tests of the terminal engine where a stream case cannot reach: the
// ring and its history, resizes, saved screens, recoding, the packing walk,
// damage marks and picture decoding.
#include "RecordingTerminalHost.h"

#include "config/ConfigRecord.h"
#include "terminal/HostChallenge.h"
#include "terminal/ScreenText.h"
#include "terminal/Terminal.h"
#include "terminal/ThaiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>

namespace {

using lv::test::RecordingTerminalHost;

// Feeds text and escape sequences to a terminal and compares its ring of lines, cursor, caret,
// damage and figures with values worked out by hand or with a slower second computation. The first
// fixture owns a default record and a recording host, from which Make builds the terminal; a test
// changes the record before Make where the terminal must start with the setting, and Feed, Row and
// Line need Make to have run. Later tests run two terminals side by side, one fed byte by byte and
// one in batches, or check the remembered facts about rows against a full walk of the bytes.
class TerminalTest : public ::testing::Test {
protected:
    // Only the record is prepared here, so that a test can still alter it before the terminal is
    // built.
    void SetUp() override {
        record = lv::NewConfigRecord();
        lv::SetConfigDefaults(*record);
    }
    // A second call replaces the terminal, so references to the earlier one or its screen must not
    // be used afterwards.
    lv::Terminal& Make() {
        terminal = std::make_unique<lv::Terminal>(*record, host);
        EXPECT_TRUE(terminal->Start());
        return *terminal;
    }
    // Goes by the string's size, so zero bytes inside it are fed as well, provided the caller
    // built the string with an explicit length.
    void Feed(const std::string& bytes) {
        for (char c : bytes) terminal->InterpretByte(static_cast<uint8_t>(c));
    }
    // Takes a screen row counted from 0 and maps it to its place in the ring, which changes as the
    // screen scrolls.
    std::string Row(int row) const {
        const lv::ScreenBuffer& s = terminal->screen();
        const int line = s.LineIndex(row);
        return lv::RowText(s.Chars(line), s.Charsets(line), s.RowBytes(), s.columns, terminal->packingRules());
    }
    // Takes a ring index rather than a screen row, and so can also read lines that have gone into
    // the history.
    std::string Line(int ring) const {
        const lv::ScreenBuffer& s = terminal->screen();
        return lv::RowText(s.Chars(ring), s.Charsets(ring), s.RowBytes(), s.columns, terminal->packingRules());
    }

    // The terminal is declared last and therefore destroyed first, before the record and host it
    // was built with.
    std::unique_ptr<lv::ConfigRecord> record;
    RecordingTerminalHost host;
    std::unique_ptr<lv::Terminal> terminal;
};

// Numbered lines: "line first" .. "line first + count - 1", each ended by CR LF.
void FillLines(lv::Terminal& term, int first, int count) {
    // Each line ends with a line feed, so from the bottom row every line pushes one row into the
    // history and leaves the cursor on an empty row.
    for (int n = first; n < first + count; ++n) {
        const std::string text = "line " + std::to_string(n) + "\r\n";
        for (char c : text) term.InterpretByte(static_cast<uint8_t>(c));
    }
}

// The ring has 72 lines, 24 on screen and 48 of history. After 48 scrolls the top is at 48 and the
// last line at 71, the final slot; the next scroll wraps and starts to drop the oldest line.
TEST_F(TerminalTest, RingWrapsAndHistoryKeepsTheNewestTwoScreens) {
    lv::Terminal& t = Make();
    t.screen().historyLimit = 48;  // the ring of three screens, never grown
    const lv::ScreenBuffer& s = t.screen();
    // The address of the character plane is kept to show at the end that wrapping did not move the
    // storage.
    const uint8_t* planes = s.chars.data();
    Feed("\x1b[24;1H");
    FillLines(t, 0, 48);
    EXPECT_FALSE(s.historyFull);
    EXPECT_EQ(s.topLine, 48);
    EXPECT_EQ(s.lastLine, 71);
    EXPECT_EQ(s.HistoryLines(), 48);
    FillLines(t, 48, 1);
    EXPECT_TRUE(s.historyFull);
    EXPECT_EQ(s.OldestLine(), (s.lastLine + 1) % s.ringLines);
    EXPECT_EQ(s.HistoryLines(), 48);
    FillLines(t, 49, 30);
    // 79 lines written: the screen shows 56..78 above the empty cursor row,
    // the history 8..55 oldest first.
    EXPECT_EQ(Row(22), "line 78");
    EXPECT_EQ(Row(0), "line 56");
    EXPECT_EQ(Line(s.OldestLine()), "line 8");
    EXPECT_EQ(Line((s.OldestLine() + 47) % s.ringLines), "line 55");
    EXPECT_EQ(s.viewTop, s.topLine);
    EXPECT_EQ(s.chars.data(), planes) << "scrolling must rotate the ring, not reallocate";
}

TEST_F(TerminalTest, ScrollingAtTheBottomMovesNoLineOfTheScreen) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    Feed("first\x1b[24;1H");
    const int firstLine = s.LineIndex(0);
    Feed("\n");
    // The old top line is still where it was in the ring, now history.
    EXPECT_EQ(Line(firstLine), "first");
    // The new bottom row takes the slot 24 past the old top, modulo the ring, so the other rows
    // need no copying.
    EXPECT_EQ(s.LineIndex(23), (firstLine + 24) % s.ringLines);
    const lv::ScreenDamage d = t.TakeDamage();
    EXPECT_EQ(d.scrolledLines, 1);
    EXPECT_EQ(d.scrollTop, 0);
    EXPECT_EQ(d.scrollBottom, 23);
    // Taking the damage also clears it, so a second call straight afterwards finds nothing.
    EXPECT_FALSE(t.TakeDamage().Any());
}

TEST_F(TerminalTest, DamageMarksRowsAndMixedScrollsAskForAll) {
    lv::Terminal& t = Make();
    // Drops the damage left from starting up, so that the marks below come from the fed bytes
    // alone.
    t.TakeDamage();
    Feed("\x1b[3;1Hab");
    lv::ScreenDamage d = t.TakeDamage();
    // Bit n stands for screen row n counted from 0, so the host's row 3 is bit 2.
    EXPECT_TRUE(d.rows & (1u << 2));
    EXPECT_FALSE(d.all);
    Feed("\x1b[24;1H\n\n");
    d = t.TakeDamage();
    EXPECT_EQ(d.scrolledLines, 2);
    // Two scrolls the same way add up to one count, but a scroll up followed by a reverse line
    // feed at the top row cannot be told as a single shift, so the whole screen is marked.
    Feed("\n\x1b[1;1H\x1bM");  // up, then down
    d = t.TakeDamage();
    EXPECT_TRUE(d.all);
}

// A row has three bytes for each column shown, 240 for 80 columns and 396 for 132, which leaves
// room for Thai marks that share a column with their base letter.
TEST_F(TerminalTest, WiderScreenKeepsTextAndHistoryNarrowerCutsRows) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    Feed("\x1b[24;1H");
    FillLines(t, 0, 3);
    // Host column 70 is index 69, so the ten digits fill 69 to 78 and still fit when the screen
    // goes back to 80 columns.
    Feed("\x1b[1;70H0123456789");
    ASSERT_TRUE(t.ResizeColumns(1));
    EXPECT_EQ(s.columns, 132);
    EXPECT_EQ(s.RowBytes(), 396);
    EXPECT_EQ(s.HistoryLines(), 3);
    EXPECT_EQ(Row(20), "line 0");
    EXPECT_EQ(Row(0).substr(69), "0123456789");
    Feed("\x1b[1;396H");
    EXPECT_EQ(s.cursorCol, 131) << "the host's column stops at the last one shown";
    // Unlike the host's cursor move, SetCursor counts bytes in the row: 395 is the last of 396,
    // and 396 changes nothing.
    t.SetCursor(395, 0);
    EXPECT_EQ(s.cursorCol, 395);
    t.SetCursor(396, 0);
    EXPECT_EQ(s.cursorCol, 395) << "a column past the row is ignored";
    ASSERT_TRUE(t.ResizeColumns(0));
    EXPECT_EQ(s.RowBytes(), 240);
    EXPECT_EQ(s.cursorCol, 79) << "the cursor comes back to the last column shown";
    EXPECT_EQ(s.HistoryLines(), 3);
    EXPECT_EQ(Row(20), "line 0");
    EXPECT_EQ(Row(0), std::string(69, ' ') + "0123456789");
    // A width choice that does not exist is refused by returning false.
    EXPECT_FALSE(t.ResizeColumns(3));
}

// With the cursor on the last of 25 rows, going to 24 must give up the top row to keep the
// cursor's line. The shrink also empties the history and resets the margins to the full screen.
TEST_F(TerminalTest, ShrinkingRowsWithTheCursorOnTheLastRowDropsTheTopLine) {
    record->terminalId = 3;
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    ASSERT_EQ(s.rows, 25);
    Feed("\x1b[25;1H");
    FillLines(t, 0, 2);
    Feed("top?\x1b[1;1Hrow0\x1b[2;1Hrow1\x1b[5;20r\x1b[25;1H");
    // The cursor cannot be put under the region; reset it first.
    Feed("\x1b[r\x1b[25;1Hlast");
    ASSERT_EQ(s.cursorRow, 24);
    ASSERT_TRUE(t.ResizeRows(0));
    EXPECT_EQ(s.rows, 24);
    // The ring is sized as three screens again, 3 * 24 = 72.
    EXPECT_EQ(s.ringLines, 72);
    EXPECT_EQ(s.cursorRow, 23);
    EXPECT_EQ(Row(0), "row1");
    EXPECT_EQ(Row(23), "last");
    EXPECT_EQ(s.HistoryLines(), 0);
    EXPECT_FALSE(s.historyFull);
    EXPECT_EQ(s.marginTop, 0);
    EXPECT_EQ(s.marginBottom, 23);
    // Growing adds an empty row at the bottom; the dropped "row0" does not come back.
    ASSERT_TRUE(t.ResizeRows(1));
    EXPECT_EQ(Row(0), "row1");
    EXPECT_EQ(Row(24), "");
}

// Each slot keeps its text, cursor, margins, rendition, width, terminal id and hold flag. The
// record is changed between switches so that a value left over from the other session would show.
TEST_F(TerminalTest, SavedScreensBringBackTheirOwnRenditionAndSettings) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    bool hold = false;
    record->terminalId = 2;
    // The flag works both ways: the value passed in is saved with the screen being left, and the
    // value for the screen being entered comes back in it.
    ASSERT_TRUE(t.SwitchScreen(1, hold));
    Feed("\x1b[5;10r\x1b[3;4Hone\x1b[1;32m");
    hold = true;
    record->terminalId = 0;
    Feed("\x1b[?3h");  // the host widens the screen of session 1
    ASSERT_EQ(s.columns, 132);
    ASSERT_TRUE(t.SwitchScreen(2, hold));
    EXPECT_FALSE(hold);
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(s.rendition, lv::kDefaultRendition);
    Feed("two");
    // This 1 belongs to session 2. It is saved on the way out and must return when slot 2 is
    // entered again, while session 1 gets its 0 back.
    record->terminalId = 1;
    ASSERT_TRUE(t.SwitchScreen(1, hold));
    EXPECT_TRUE(hold);
    EXPECT_EQ(s.columns, 132);
    EXPECT_EQ(Row(2), "   one");
    EXPECT_EQ(s.cursorRow, 2);
    EXPECT_EQ(s.cursorCol, 6);
    EXPECT_EQ(s.marginTop, 4);
    EXPECT_EQ(s.marginBottom, 9);
    // Bold accounts for 0x0100 and colour 32 for the 2 in 0x20; bold text in the default colour
    // reads 0x0170.
    EXPECT_EQ(s.rendition, 0x0120);
    EXPECT_EQ(record->terminalId, 0);
    EXPECT_EQ(record->screenWidth, 1);
    ASSERT_TRUE(t.SwitchScreen(2, hold));
    EXPECT_EQ(Row(0), "two");
    EXPECT_EQ(record->terminalId, 1);
    EXPECT_EQ(t.currentScreenSlot(), 2);
    // A slot number out of range is refused, and clearing the saved screens puts the current slot
    // back to 0.
    EXPECT_FALSE(t.SwitchScreen(9, hold));
    t.ClearSavedScreens();
    EXPECT_EQ(t.currentScreenSlot(), 0);
}

TEST_F(TerminalTest, RecodeConvertsHistoryToo) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    Feed("\xa3\x9a\x41\x1b[24;1H\n");
    // Adding the ring size before subtracting 1 keeps the index from going negative when the top
    // line is slot 0.
    const int line = (s.topLine + s.ringLines - 1) % s.ringLines;  // the top line, now history
    t.RecodeScreen(true);
    // Both Thai bytes are mapped, 0xA3 to 0xA4 and 0x9A to 0xA3, while the ASCII 0x41 stays. One
    // pass must touch each byte once: converting the 0xA3 that came from 0x9A again would give
    // 0xA4.
    EXPECT_EQ(s.Chars(line)[0], 0xA4);
    EXPECT_EQ(s.Chars(line)[1], 0xA3);
    EXPECT_EQ(s.Chars(line)[2], 0x41);
    EXPECT_TRUE(t.damage().all);
}

// A row of random Thai and Latin bytes: the caret WriteChar keeps byte by
// byte must equal the display column computed by scanning the row.
TEST_F(TerminalTest, IncrementalCaretMatchesTheRowScan) {
    static const uint8_t kBytes[] = {'a',  ' ',  ' ',  0xA1, 0xB4, 0xD4, 0xD1, 0xE8, 0xE9,
                                     0xD8, 0xED, 0xE7, 0x85, 0x80, 0xD3, 0xE0, 0xCF, 0x7E};
    // The fixed seed repeats the same rows on every run, so a reported trial and byte can be
    // reproduced.
    std::mt19937 random(7);
    for (const char* mode : {"both", "space", "none", "ascii"}) {
        // The settings are written before Make, so each mode gets a new terminal built with its
        // own packing rules.
        record->compensateSpace = std::string(mode) == "both" || std::string(mode) == "space";
        record->compensateFrame = std::string(mode) == "both";
        record->charSet = std::string(mode) == "ascii" ? 1 : 0;
        record->autoWrap = 0;
        lv::Terminal& t = Make();
        const lv::ScreenBuffer& s = t.screen();
        for (int trial = 0; trial < 200; ++trial) {
            // Returning to column 0 and erasing the row gives each trial an empty start without
            // building another terminal.
            Feed("\r\x1b[K");
            const int length = static_cast<int>(random() % 60);
            for (int i = 0; i < length; ++i) {
                t.InterpretByte(kBytes[random() % sizeof kBytes]);
                const int line = s.LineIndex(s.cursorRow);
                // Checked after every byte rather than at the end of the row, because an error in
                // the running caret could be cancelled by a later realignment.
                ASSERT_EQ(s.caretCol, t.DisplayColumn(s.cursorCol, line))
                    << mode << " trial " << trial << " byte " << i;
            }
        }
    }
}

// The row walk, DisplayColumn and ByteColumn read the same packing.
TEST_F(TerminalTest, RowWalkAgreesWithColumnConversions) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    Feed("A\xa1\xd4\xe8  B\xa1\xe8\xd4\x85xy");
    const int line = s.LineIndex(0);
    lv::RowCells cells(s.Chars(line), s.RowBytes(), t.packingRules());
    lv::DisplayCell cell;
    int expectedColumn = 0, blanks = 0, blanksBefore = 0;
    // Stops at column 20, beyond the 13 bytes written, so the walk also covers some of the empty
    // rest of the row.
    while (cells.Next(cell) && cell.column < 20) {
        // Columns must come out without gaps, the blanks added for compensation included.
        EXPECT_EQ(cell.column, expectedColumn++);
        if (cell.blank) {
            ++blanks;
            ++blanksBefore;
            continue;
        }
        // The caret stands before the blanks a byte brings with it.
        EXPECT_EQ(t.DisplayColumn(cell.base, line), cell.column - blanksBefore) << "byte " << cell.base;
        // The way back: the column of a real cell must lead to the byte that starts the cell, not
        // to one of the marks stacked on it.
        EXPECT_EQ(t.ByteColumn(cell.column, line), cell.base) << "column " << cell.column;
        blanksBefore = 0;
    }
    EXPECT_EQ(blanks, 2 + 1);  // after the two spaces, and before the frame byte
    // Walking from a later column starts with the same cells.
    lv::RowCells tail(s.Chars(line), s.RowBytes(), t.packingRules(), 4);
    ASSERT_TRUE(tail.Next(cell));
    EXPECT_EQ(cell.column, 4);
    EXPECT_TRUE(cell.blank);
}

TEST_F(TerminalTest, PictureStreamUnescapesItsBytes) {
    lv::Terminal& t = Make();
    // A bitmap file of 0x46 = 70 bytes: 54 of headers and 16 of pixels. Two pixels of 24 bits take
    // 6 bytes, padded to 8, and there are two rows. The explicit lengths keep the zero bytes that
    // would otherwise end each literal.
    std::string bmp = std::string("BM") + std::string("\x46\0\0\0\0\0\0\0\x36\0\0\0", 12) +
                      std::string("\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0", 16) + std::string(24, '\0');
    // The four bytes after the sequence are the position, two 16-bit numbers with the low byte
    // first: x is 1 and y is 2.
    std::string stream = std::string("\x1b[?99h") + std::string("\x01\0\x02\0", 4);
    for (char c : bmp) stream += c;
    // Four escape pairs give the pixel bytes 0xFF, 0x0D, 0xEE and 0x41, and twelve plain 0x07
    // bytes complete the 16. The end is found by counting decoded bytes, so an escape pair must
    // count as one.
    stream += std::string("\xee\x01\xee\x02\xee\xee\xee\x41", 8) + std::string(12, '\x07');
    Feed(stream);
    std::vector<lv::Figure> figures = t.TakeFigures();
    ASSERT_EQ(figures.size(), 1u);
    const lv::Picture& p = figures[0].picture;
    EXPECT_EQ(figures[0].x, 1);
    EXPECT_EQ(figures[0].y, 2);
    // The 14-byte file header is dropped: the 40-byte info header and 16 pixel bytes remain, and
    // the pixels start at 40.
    ASSERT_EQ(p.data.size(), 56u);
    EXPECT_EQ(p.bitsOffset, 40u);
    EXPECT_EQ(p.stride, 8u);
    EXPECT_EQ(p.data[40], 0xFF);
    EXPECT_EQ(p.data[41], 0x0D);
    EXPECT_EQ(p.data[42], 0xEE);
    EXPECT_EQ(p.data[43], 0x41);
    EXPECT_EQ(t.parseState(), lv::ParseState::Ground);
    EXPECT_EQ(host.warningBells, 0) << "picture bytes are not controls";
}

TEST_F(TerminalTest, FiguresWaitingForThePainterAreBounded) {
    lv::Terminal& t = Make();
    // The loop number is sent as the x position, so the last figure's x of 999 shows that older
    // figures were the ones let go.
    for (int i = 0; i < 1000; ++i) Feed("\x1b[?97;1;" + std::to_string(i) + ";0;1h");
    std::vector<lv::Figure> figures = t.TakeFigures();
    ASSERT_FALSE(figures.empty());
    EXPECT_LE(figures.size(), 256u);
    EXPECT_EQ(figures.back().x, 999) << "the newest figures are kept";
}

TEST_F(TerminalTest, ResetReturnsFromAnyCollectingState) {
    lv::Terminal& t = Make();
    // Each start leaves the parser inside an unfinished sequence or waiting for more data, and
    // "half" is then fed into that state.
    for (const char* start : {"\x1b[?98;4h", "\x1b[?97;5;1;1;1h", "\x1b[?99h", "\x1bP", "\x1b[12"}) {
        Feed(start);
        Feed("half");
        t.ResetTerminal();
        EXPECT_EQ(t.parseState(), lv::ParseState::Ground) << start;
        // A parser still collecting would swallow some of these bytes, so a bold "A" at the start
        // of row 0 shows that text and sequences are handled normally again.
        Feed("\x1b[2J\x1b[1mA");
        EXPECT_EQ(Row(0), "A") << start;
        EXPECT_EQ(t.screen().Renditions(t.screen().LineIndex(0))[0], 0x0170) << start;
    }
}

// With 10 rows in the window, host row 20 is index 19 and lands on window row 9, which puts the
// top of the view at 10. The vertical view follows the cursor by itself.
TEST_F(TerminalTest, WindowSmallerThanTheScreenScrollsTheViewWithTheCursor) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    t.SetWindowGeometry(8, 16, 40, 10);
    EXPECT_EQ(s.winCols, 40);
    EXPECT_EQ(s.winRows, 10);
    Feed("\x1b[20;1H");
    EXPECT_EQ(s.caretRow, 9);
    EXPECT_EQ(s.viewTop, 10);
    Feed("\x1b[1;1H");
    EXPECT_EQ(s.caretRow, 0);
    EXPECT_EQ(s.viewTop, 0);
    Feed("\x1b[1;70H");
    // The sideways scroll is asked for here: host column 70 is index 69, and 69 - 30 = 39 is the
    // last of the 40 columns in the window.
    t.ShowCursorLine(true);
    EXPECT_EQ(s.hScroll, 30);
    EXPECT_EQ(s.caretCol, 39);
}

// The scroll-back grows with the lines that scroll off, up to its limit,
// and then keeps the newest lines, oldest first.
TEST_F(TerminalTest, ScrollBackGrowsWithUseToTenThousandLines) {
    lv::Terminal& t = Make();
    const lv::ScreenBuffer& s = t.screen();
    EXPECT_EQ(s.ringLines, 72) << "nothing is allocated up front";
    Feed("\x1b[24;1H");
    FillLines(t, 0, 1000);
    EXPECT_FALSE(s.historyFull);
    EXPECT_EQ(s.HistoryLines(), 1000);
    // Growing may leave spare lines, but the ring must stay in proportion to the roughly 1000
    // lines in use and not jump to its limit.
    EXPECT_LT(s.ringLines, 2100);
    EXPECT_EQ(s.chars.size(), static_cast<size_t>(s.ringLines) * static_cast<size_t>(s.RowBytes()));
    EXPECT_EQ(Line(23), "line 0");  // after the 23 blank rows above the first line
    // Erasing the screen into the history grows it the same way.
    Feed("\x1b[2J");
    EXPECT_FALSE(s.historyFull);

    FillLines(t, 1000, 12000);
    EXPECT_TRUE(s.historyFull);
    EXPECT_EQ(s.ringLines, lv::kMaxHistoryLines + 24);
    EXPECT_EQ(s.HistoryLines(), lv::kMaxHistoryLines);
    // Ordinary vector growth may keep far more capacity than is used; at the final size at most an
    // eighth extra is accepted.
    EXPECT_LE(s.chars.capacity(), s.chars.size() * 9 / 8) << "no room kept beyond the full ring";
    EXPECT_LE(s.renditions.capacity(), s.renditions.size() * 9 / 8);
    // The screen shows lines 12977-12999; the history holds the 10000 before.
    EXPECT_EQ(Row(22), "line 12999");
    EXPECT_EQ(Row(0), "line 12977");
    EXPECT_EQ(Line((s.OldestLine() + lv::kMaxHistoryLines - 1) % s.ringLines), "line 12976");
    EXPECT_EQ(Line(s.OldestLine()), "line 2977");
    const uint8_t* planes = s.chars.data();
    FillLines(t, 13000, 100);
    EXPECT_EQ(s.chars.data(), planes) << "a full ring rotates";
    // A hundred more lines push out the hundred oldest, so 2977 becomes 3077.
    EXPECT_EQ(Line(s.OldestLine()), "line 3077");
}

TEST_F(TerminalTest, CaretRowCountsAlongTheRingWhenScrolledBack) {
    lv::Terminal& t = Make();
    // Set before any line scrolls off, which keeps the ring at 72 lines so that it wraps after a
    // few dozen lines.
    t.screen().historyLimit = 48;
    const lv::ScreenBuffer& s = t.screen();
    Feed("\x1b[24;1H");
    FillLines(t, 0, 60);  // the ring has wrapped: topLine 60 - 72 ... = 60 % 72
    ASSERT_TRUE(s.historyFull);
    // LinePosition counts from the oldest line. With the top at slot 60 the last line is at 83 %
    // 72 = 11 and the oldest at 12, so the top has position 60 - 12 = 48.
    EXPECT_EQ(s.LinePosition(s.OldestLine()), 0);
    EXPECT_EQ(s.LinePosition(s.topLine), 48);
    // Scrolled back one screen: the cursor row lies one screen below the window.
    t.SetViewTop((s.topLine + s.ringLines - 24) % s.ringLines);
    // The caret row is the cursor line's position less that of the view: 71 - 24 = 47. It may lie
    // far below the window.
    EXPECT_EQ(s.caretRow, 24 + 23);
    // Scrolled back to the oldest line.
    t.SetViewTop(s.OldestLine());
    EXPECT_EQ(s.caretRow, 48 + 23);
    // The next line feed brings the view along by one, keeping its distance.
    const int view = s.viewTop;
    Feed("\n");
    // The line feed drops the oldest line the view stood on, so the view moves to the next slot
    // and remains at the oldest line.
    EXPECT_EQ(s.viewTop, (view + 1) % s.ringLines);
    EXPECT_EQ(s.caretRow, 48 + 23);
    // Brings the view back to the live screen, where the cursor is on row 23 again.
    t.ShowCursorLine(false);
    EXPECT_EQ(s.viewTop, s.topLine);
    EXPECT_EQ(s.caretRow, 23);
}

TEST(HostChallenge, ChecksumIsTheDocumentedCrc) {
    // 0x29B1 is the well-known check value for these nine digits of CRC-16 with polynomial 0x1021
    // and start value 0xFFFF.
    EXPECT_EQ(lv::ChallengeChecksum("123456789"), 0x29B1);
    EXPECT_EQ(lv::ChallengeAnswer(""), "");
    const std::string answer = lv::ChallengeAnswer("Zz~ \x01");
    // The answer has as many bytes as the challenge, and the printable ones stay between 0x20 and
    // 0x7E.
    ASSERT_EQ(answer.size(), 5u);
    for (char c : answer.substr(0, 4)) EXPECT_TRUE(c >= 0x20 && c <= 0x7E);
    EXPECT_EQ(answer[4], '\x01') << "bytes outside the printable range pass unchanged";
}

}  // namespace

namespace {

// Batches through InterpretBytes leave exactly what byte-by-byte feeding leaves.
TEST(TerminalBatches, InterpretBytesMatchesInterpretByte) {
    // The pieces mix plain text with what can interrupt a fast path: wraps at the edge, Thai
    // marks, character set changes, insert mode, tab stops and margins. Joined at random, they
    // meet in orders that a fixed list would miss.
    static const char* kPieces[] = {"plain words ",
                                    "  ",
                                    "   ",
                                    "\r\n",
                                    "\n",
                                    "\x1b[1;31m",
                                    "\x1b[0m",
                                    "\x1b[5;70H",
                                    "\xa1\xd4\xe8",
                                    "\xa1",
                                    "\xe8",
                                    "\xd4",
                                    "\x85",
                                    "\x1b[K",
                                    "\t",
                                    "\b",
                                    "\x1b(0q\x1b(B",
                                    "\x1b[4h",
                                    "\x1b[4l",
                                    "\x1b[?7l",
                                    "\x1b[?7h",
                                    "\x7f",
                                    "\x1b[2;20r",
                                    "\x1b[24;1H",
                                    "0123456789012345678901234567890123456789",
                                    "\xe6",
                                    "\xd9\xe0",
                                    "\x1bH",
                                    "\x1b[3g",
                                    "\x1b[g",
                                    "\x1b[3X",
                                    "\x1b[2@",
                                    "\x1b[2P",
                                    "\x1b[1;80H",
                                    "\r\x1b[1;80H"};
    // Run 0 is the base case, run 1 changes the terminal id, run 2 the Thai code and run 3 the
    // character set. The space amount goes from 2 to 5 along with them.
    for (int config = 0; config < 4; ++config) {
        std::mt19937 random(static_cast<unsigned>(11 + config));
        std::string stream;
        while (stream.size() < 60000) stream += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
        auto makeRecord = [config] {
            auto r = lv::NewConfigRecord();
            lv::SetConfigDefaults(*r);
            r->terminalId = config == 1 ? 3 : 0;
            r->thaiCode = config == 2 ? 1 : 0;
            r->charSet = config == 3 ? 1 : 0;
            r->spaceAmount = static_cast<uint8_t>(config + 2);
            return r;
        };
        // Each terminal has its own record and host, so neither can affect the other through
        // shared settings.
        auto ra = makeRecord(), rb = makeRecord();
        lv::NullTerminalHost ha, hb;
        lv::Terminal a(*ra, ha), b(*rb, hb);
        ASSERT_TRUE(a.Start());
        ASSERT_TRUE(b.Start());
        const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
        const lv::ScreenBuffer& sa = a.screen();
        const lv::ScreenBuffer& sb = b.screen();
        for (std::size_t i = 0; i < stream.size();) {
            // Batches of 1 to 40 bytes, cut short at the end of the stream, also split escape
            // sequences and stacked Thai letters, so the parser state must carry over from one
            // call to the next.
            const std::size_t n = std::min<std::size_t>(1 + random() % 40, stream.size() - i);
            for (std::size_t k = 0; k < n; ++k) a.InterpretByte(bytes[i + k]);
            b.InterpretBytes(std::span<const uint8_t>(bytes + i, n));
            i += n;
            // The positions are compared after every batch to stop close to the first difference;
            // the planes are compared once at the end.
            ASSERT_EQ(sa.caretCol, sb.caretCol) << "config " << config << " after byte " << i;
            ASSERT_EQ(sa.cursorCol, sb.cursorCol) << "config " << config << " after byte " << i;
            ASSERT_EQ(sa.cursorRow, sb.cursorRow) << "config " << config << " after byte " << i;
        }
        EXPECT_EQ(sa.chars, sb.chars) << "config " << config;
        EXPECT_EQ(sa.charsets, sb.charsets) << "config " << config;
        EXPECT_EQ(sa.renditions, sb.renditions) << "config " << config;
        EXPECT_EQ(sa.cursorCol, sb.cursorCol);
        EXPECT_EQ(sa.cursorRow, sb.cursorRow);
        EXPECT_EQ(sa.caretCol, sb.caretCol);
        EXPECT_EQ(sa.topLine, sb.topLine);
    }
}

}  // namespace

namespace {

// The terminal keeps facts about rows (which hold no Thai byte) so that it
// need not walk them; its conversions and caret must still be those of a
// full walk, whatever wrote the rows since.
class RowFactsTest : public ::testing::TestWithParam<bool> {
public:
    // Public because the functions in the case table are not members of the fixture and cannot
    // call the protected Feed.
    void FeedText(const std::string& bytes) { Feed(bytes); }

protected:
    // Also called by the test body for each case, so it must replace everything an earlier case
    // may have changed.
    void SetUp() override {
        record = lv::NewConfigRecord();
        lv::SetConfigDefaults(*record);
        record->terminalId = 2;
        record->statusLine = 2;  // writeable by the host
        terminal = std::make_unique<lv::Terminal>(*record, host);
        ASSERT_TRUE(terminal->Start());
    }
    void Feed(const std::string& bytes) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        // The test parameter chooses the path: true sends the bytes as one batch, false one at a
        // time.
        if (GetParam())
            terminal->InterpretBytes(std::span<const uint8_t>(p, bytes.size()));
        else
            for (std::size_t i = 0; i < bytes.size(); ++i) terminal->InterpretByte(p[i]);
    }
    // Every conversion of every screen row and the status line against the walk.
    void ExpectConversionsWalk(const std::string& where) {
        const lv::Terminal& t = *terminal;
        const lv::ScreenBuffer& s = t.screen();
        // Row -1 stands for the status line, whose bytes are kept outside the ring.
        for (int row = -1; row < s.rows; ++row) {
            const int line = row < 0 ? -1 : s.LineIndex(row);
            const uint8_t* chars = line < 0 ? s.statusChars.data() : s.Chars(line);
            // The step widens along the row, by 1 up to byte 16, then by 2, then by 3 from byte
            // 32, so the start is checked closely and the long tail only sampled.
            for (int col = 0; col <= s.RowBytes(); col += 1 + col / 16) {
                // A packer carries state from cell to cell, so each walk starts with a new one.
                lv::CellPacker packer(t.packingRules());
                ASSERT_EQ(t.DisplayColumn(col, line), lv::DisplayColumn(chars, s.RowBytes(), col, s.columns, packer))
                    << where << " row " << row << " byte " << col;
            }
            // Includes one column before the row and one after its end, where both conversions
            // must agree on the limit.
            for (int column = -1; column <= s.columns; ++column) {
                lv::CellPacker packer(t.packingRules());
                ASSERT_EQ(t.ByteColumn(column, line), lv::ByteColumn(chars, s.RowBytes(), column, packer))
                    << where << " row " << row << " column " << column;
            }
        }
    }
    // The caret after each byte of text that realigns, stacks and compensates,
    // written from a cursor placed by the host on the given row.
    void ExpectCaretWalksFrom(int row, int col, const std::string& where) {
        lv::Terminal& t = *terminal;
        const lv::ScreenBuffer& s = t.screen();
        Feed("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
        static const uint8_t kProbe[] = {' ', ' ', 'x', 0xA1, 0xD4, 0xE8, ' ', ' ', ' ', 0x85, 'y', ' ', 0xB4, 0xD1};
        for (uint8_t b : kProbe) {
            // The probe goes byte by byte under either parameter, since the caret has to be read
            // after each byte.
            t.InterpretByte(b);
            // Read again for every byte together with the line, so the walk follows the cursor
            // wherever the byte has left it.
            const bool status = s.statusLineActive;
            const int line = status ? -1 : s.LineIndex(s.cursorRow);
            const uint8_t* chars = status ? s.statusChars.data() : s.Chars(line);
            lv::CellPacker packer(t.packingRules());
            const int walk =
                lv::DisplayColumn(chars, s.RowBytes(), status ? s.statusCol : s.cursorCol, s.columns, packer);
            // The caret is kept relative to the window and the walk gives the column in the row,
            // so the sideways scroll is added back.
            ASSERT_EQ((status ? s.statusCaretCol : s.caretCol) + s.hScroll, walk) << where << " byte " << int(b);
        }
    }

    std::unique_ptr<lv::ConfigRecord> record;
    RecordingTerminalHost host;
    std::unique_ptr<lv::Terminal> terminal;
};

struct RowFactsCase {
    const char* name;
    // A plain function pointer suffices because the table's lambdas capture nothing; what they
    // need comes in as arguments.
    void (*act)(RowFactsTest& test, lv::Terminal& t, lv::ConfigRecord& c);
    int probeRow;  // counted from 1, as the host does
    int probeCol;
};

// Each case first lets the terminal learn that rows are plain (cursor
// moves over them), then changes them in one way.
const RowFactsCase kRowFactsCases[] = {
    {"mark stacked on a row known plain",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         // The moves to columns 12 and 3 run over a row of plain text. The letter and mark written
         // next must undo whatever was remembered about it.
         x.FeedText("\x1b[1;1Hplain text on the row\x1b[1;12H\x1b[1;3H\xa1\xd4\x1b[1;15H");
     },
     1, 20},
    {"mark in insert mode",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         // In insert mode the two Thai bytes push the rest of the row to the right, so the row
         // gains a mark and the plain text after it changes place.
         x.FeedText("\x1b[2;1Habcdefgh\x1b[2;6H\x1b[4h\x1b[2;3H\xa1\xe8\x1b[4l\x1b[2;9H");
     },
     2, 4},
    {"mark erased again",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         // The opposite direction: erasing removes the marks, and the text written afterwards
         // starts a row without Thai bytes.
         x.FeedText("\x1b[3;1H\xa1\xd4\xe8 text\x1b[3;1H\x1b[2K\x1b[3;8Hmore\x1b[3;2H");
     },
     3, 5},
    {"compensation settings changed",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord& c) {
         // Runs of two, three and four spaces each react differently to the space amount, so the
         // same bytes give other columns once the settings change.
         x.FeedText("\x1b[4;1Ha  b   c    d\x1b[4;9H");
         c.compensateSpace = 0;
         c.spaceAmount = 3;
         // The record is edited directly, so the terminal has to be told before it converts
         // anything again.
         t.SettingsChanged();
         x.FeedText("\x1b[4;12H");
     },
     4, 2},
    {"packing switched off and on",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord& c) {
         x.FeedText("\x1b[5;1H\xa1\xd4 ab\x1b[6;1Hab  cd\x1b[6;4H");
         // Thai bytes are also written while packing is off, and must be found once it is switched
         // on again.
         c.charSet = 1;
         t.SettingsChanged();
         x.FeedText("\x1b[5;3H\xa1\xd4\x1b[6;6H");
         c.charSet = 0;
         t.SettingsChanged();
     },
     5, 6},
    {"ring rotation carries a Thai line into the history",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         x.FeedText("\x1b[24;1H\xa1\xd4\xe8 bottom\x1b[24;5H");
         // Rows 0, 7, 14, 21 and 28 end in a letter with a mark, so plain and Thai lines pass
         // through the same screen rows.
         for (int i = 0; i < 30; ++i) x.FeedText("\r\nplain " + std::to_string(i) + (i % 7 ? "" : " \xa1\xd4"));
     },
     10, 3},
    {"region scroll copies a Thai line over a plain one",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         // The line feed on row 10, the bottom of the region, moves row 5 up to row 4. What was
         // known of the plain row 4 must give way to the Thai line's facts.
         x.FeedText("\x1b[3;10r\x1b[4;1Hplain four\x1b[5;1H\xa1\xd4 five\x1b[4;6H\x1b[10;1H\n\x1b[r");
     },
     4, 7},
    {"inserted and deleted lines move a Thai line",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         x.FeedText("\x1b[4;1Hfour\x1b[6;1H\xa1\xd4 six\x1b[7;1Hseven\x1b[8;1Height\x1b[7;3H\x1b[8;3H");
         // Two lines inserted at row 4 move the Thai line from 6 to 8, and one deleted at row 2
         // brings it back to 7.
         x.FeedText("\x1b[4;1H\x1b[2L\x1b[2;1H\x1b[1M");  // the Thai line is on row 7
     },
     7, 6},
    {"wider and narrower screens",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord&) {
         x.FeedText("\x1b[7;1H\xa1\xd4 seven\x1b[8;1Height\x1b[8;3H");
         t.ResizeColumns(1);
         // The mark is written while the rows are wide, so facts gathered there must still be
         // right after the rows are cut.
         x.FeedText("\x1b[8;2H\xa1\xe8\x1b[7;4H");
         t.ResizeColumns(0);
     },
     8, 6},
    {"more and fewer rows",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord&) {
         x.FeedText("\x1b[9;1H\xa1\xd4 nine\x1b[10;1Hten\x1b[10;2H");
         t.ResizeRows(1);
         // Writes Thai text on the row that exists only while there are 25, then puts the cursor
         // on row 9 before the rows shrink.
         x.FeedText("\x1b[25;1H\xa1\xd4 last\x1b[9;3H");
         t.ResizeRows(0);
     },
     9, 4},
    {"saved screens swap the rows",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord&) {
         // Row 2 holds marks in slot 1 and plain text in slot 2, so facts tied to a row number
         // instead of its contents would be wrong after the second return.
         bool hold = false;
         t.SwitchScreen(1, hold);
         x.FeedText("\x1b[2;1H\xa1\xd4\xe8 one\x1b[2;5H");
         t.SwitchScreen(2, hold);
         x.FeedText("\x1b[2;1Hplain two\x1b[2;5H");
         t.SwitchScreen(1, hold);
         x.FeedText("\x1b[2;6H");
     },
     2, 3},
    {"status line gains a mark",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         // The first sequence moves the host's output to the status line, so the later cursor
         // moves, and the probe too, act there and not on row 1.
         x.FeedText("\x1b[1$}status text\x1b[1;5H\x1b[1;2H\xa1\xd4\x1b[1;8H");
     },
     1, 3},
    {"status line erased and left",
     [](RowFactsTest& x, lv::Terminal&, lv::ConfigRecord&) {
         // Erases a status line that held marks, writes plain text over it and then returns to the
         // main screen, where the probe checks row 12.
         x.FeedText("\x1b[1$}\xa1\xd4 status\x1b[2J\x1b[1;4Hplain\x1b[1;2H\x1b[0$}\x1b[12;1H\xa1\xe8 main");
     },
     12, 2},
    {"recoded screen",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord&) {
         x.FeedText("\x1b[11;1H\xa1\xd4\xe8 ab\x1b[12;1Hab\x1b[12;2H");
         // Recoding rewrites bytes in place without passing through the parser, so remembered
         // facts must not outlive it.
         t.RecodeScreen(true);
         t.RecodeScreen(false);
     },
     11, 5},
    {"row written from outside",
     [](RowFactsTest& x, lv::Terminal& t, lv::ConfigRecord&) {
         x.FeedText("\x1b[13;1Habcdef\x1b[13;4H");
         lv::ScreenBuffer& s = t.screen();
         // Writes straight into the plane, past every method of the terminal that could note the
         // change. The conversions must still match a walk of the bytes now there. Index 12 is the
         // host's row 13.
         s.Chars(s.LineIndex(12))[0] = 0xA1;
         s.Chars(s.LineIndex(12))[1] = 0xD4;
     },
     13, 5},
};

}  // namespace

TEST_P(RowFactsTest, ConversionsAndCaretFollowEveryWrite) {
    for (const RowFactsCase& c : kRowFactsCases) {
        // All cases run inside one test, so each needs its own new record and terminal; gtest
        // calls SetUp only once.
        SetUp();
        c.act(*this, *terminal, *record);
        ExpectConversionsWalk(c.name);
        // A failed ASSERT in a helper returns from that helper only, so the test has to look for
        // it and stop.
        if (HasFatalFailure()) return;
        ExpectCaretWalksFrom(c.probeRow, c.probeCol, c.name);
        if (HasFatalFailure()) return;
        // The probe has written spaces, marks and a frame byte of its own, so the conversions are
        // checked a second time.
        ExpectConversionsWalk(std::string(c.name) + ", after the probe");
        if (HasFatalFailure()) return;
    }
}

// Bool runs the suite with false and then true, in the order of the name: bytes first, then
// batches.
INSTANTIATE_TEST_SUITE_P(ByteAndBatch, RowFactsTest, ::testing::Bool());

// The conversion of a row without Thai bytes leaves the packer exactly as
// the walk does, under every packing setting.
TEST(PlainRows, DisplayColumnLeavesThePackerAsTheWalk) {
    std::mt19937 random(11);
    // Each of the four bits switches one setting, so 0 to 15 covers all combinations.
    for (int rules = 0; rules < 16; ++rules) {
        lv::PackingRules r;
        r.thaiPacking = rules & 1;
        r.compensateSpace = rules & 2;
        r.compensateFrame = rules & 4;
        r.spaceAmount = rules & 8 ? 1 : 3;
        for (int trial = 0; trial < 300; ++trial) {
            uint8_t row[240];
            // About two bytes in three are spaces, which gives many runs that can realign; the
            // others are printable ASCII from 0x21 to 0x7E.
            for (uint8_t& b : row) b = random() % 3 ? ' ' : static_cast<uint8_t>(0x21 + random() % 0x5E);
            if (trial % 5 == 0) std::fill(row, row + 240, uint8_t{' '});
            // 240 is included, the position just after the last byte.
            const int col = static_cast<int>(random() % 241);
            lv::CellPacker walk(r);
            const int expected = lv::DisplayColumn(row, 240, col, 80, walk);
            lv::CellPacker plain(r);
            int column = -1;
            // The short way may decline a row, but only with Thai packing on and space
            // compensation off; in that setting the walk has to be used.
            if (!lv::PlainDisplayColumn(row, 240, col, 80, plain, column)) {
                ASSERT_TRUE(r.thaiPacking && !r.compensateSpace);
                continue;
            }
            ASSERT_EQ(column, expected) << rules << " col " << col;
            // The packer's whole state must match, not just the column, because packing can go on
            // from this point.
            ASSERT_EQ(plain.nextColumn(), walk.nextColumn()) << rules << " col " << col;
            ASSERT_EQ(plain.spaceRun(), walk.spaceRun()) << rules << " col " << col;
            ASSERT_EQ(plain.resyncPending(), walk.resyncPending()) << rules << " col " << col;
            lv::CellPacker byteWalk(r);
            // Gives -1 to 80, one column beyond each end of the 80 shown.
            const int target = static_cast<int>(random() % 82) - 1;
            ASSERT_EQ(lv::PlainByteColumn(240, target), lv::ByteColumn(row, 240, target, byteWalk)) << rules;
        }
    }
}

// Long stretches of plain text go in words of eight bytes: runs of spaces
// that realign, the edge, DEL and controls inside a word, packing off, and
// a scrolled window must all come out as byte by byte.
TEST(TerminalBatches, PlainWordsMatchByteFeeding) {
    struct Setting {
        uint8_t charSet, compensateSpace, spaceAmount;
        bool scrolled;
    };
    // Covers space amounts 1 to 3, compensation off, the other character set and a window scrolled
    // sideways.
    static const Setting kSettings[] = {
        {0, 1, 2, false}, {0, 1, 1, false}, {0, 1, 3, false}, {0, 0, 2, false}, {1, 1, 2, false}, {0, 1, 2, true},
    };
    // Some literals are split in two because a hex escape would take a following letter from a to
    // f as another digit.
    static const char* kPieces[] = {"abcdefgh", "ijklmnop ", " a b c d e f ", "  ", "   ", "x", "\r\n", "\x7f",
                                    "abc\x01"
                                    "defgh",
                                    "\x1b[1;60H", "\x7f", "\xa1\xd4", "0123456789abcdef",
                                    // after a stacked mark the caret is behind the byte, so a realigning
                                    // run moves it: runs across and inside words
                                    "\xa1\xd4"
                                    "abcdefg  hijklmnopqrstuvw",
                                    "\xa1\xd4"
                                    "abcdefgh hijklmno pqrstu  vw",
                                    "\xa1\xe8"
                                    "abcdef  ghijklmnopq",
                                    "\xa1\xe8"
                                    "abcdefghijklmn \x1b[m abcdefghijkl",
                                    "\xa1\xd4"
                                    "ab\x1b[mabcdefg  hijklmnopqrstuvwxyz",
                                    "\xa1\xd4\x1b[mabcdefgh  ijklmnopqrstuvwx"};
    for (const Setting& setting : kSettings) {
        // The seed comes from the settings but leaves out the scrolling, so the first and last
        // entries both get 17 and test the same stream with and without a scrolled window.
        const int seed = setting.spaceAmount * 7 + setting.charSet + setting.compensateSpace * 3;
        std::mt19937 random(static_cast<unsigned>(seed));
        std::string stream;
        while (stream.size() < 40000) stream += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
        auto makeRecord = [&setting] {
            auto r = lv::NewConfigRecord();
            lv::SetConfigDefaults(*r);
            r->charSet = setting.charSet;
            r->compensateSpace = setting.compensateSpace;
            r->spaceAmount = setting.spaceAmount;
            return r;
        };
        auto ra = makeRecord(), rb = makeRecord();
        lv::NullTerminalHost ha, hb;
        lv::Terminal a(*ra, ha), b(*rb, hb);
        ASSERT_TRUE(a.Start());
        ASSERT_TRUE(b.Start());
        if (setting.scrolled) {
            for (lv::Terminal* t : {&a, &b}) {
                // A window of 40 columns is narrower than the screen, which leaves room for a
                // sideways scroll of 13.
                t->SetWindowGeometry(8, 16, 40, 24);
                t->SetHScroll(13);
            }
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
        const lv::ScreenBuffer& sa = a.screen();
        const lv::ScreenBuffer& sb = b.screen();
        const std::string where = "charSet " + std::to_string(setting.charSet) + " compensate " +
                                  std::to_string(setting.compensateSpace) + " amount " +
                                  std::to_string(setting.spaceAmount) + (setting.scrolled ? " scrolled" : "");
        for (std::size_t i = 0; i < stream.size();) {
            // Batches of 16 to 215 bytes are long enough for whole words, and their varied lengths
            // let words begin at different places in the text.
            const std::size_t n = std::min<std::size_t>(16 + random() % 200, stream.size() - i);
            for (std::size_t k = 0; k < n; ++k) a.InterpretByte(bytes[i + k]);
            b.InterpretBytes(std::span<const uint8_t>(bytes + i, n));
            i += n;
            ASSERT_EQ(sa.caretCol, sb.caretCol) << where << " after byte " << i;
            ASSERT_EQ(sa.cursorCol, sb.cursorCol) << where << " after byte " << i;
            ASSERT_EQ(sa.cursorRow, sb.cursorRow) << where << " after byte " << i;
            // At the right edge the cursor column can be the same whether or not a wrap is due, so
            // the flag is compared separately.
            ASSERT_EQ(a.wrapPending(), b.wrapPending()) << where << " after byte " << i;
        }
        EXPECT_EQ(sa.chars, sb.chars) << where;
        EXPECT_EQ(sa.charsets, sb.charsets) << where;
        EXPECT_EQ(sa.renditions, sb.renditions) << where;
        EXPECT_EQ(sa.topLine, sb.topLine) << where;
    }
}

// Typed text (a login answer, a file name) goes to the host in its Thai code;
// what that code cannot write goes as typed.
TEST(ThaiCodeFromUtf8, TypedTextInTheHostsCode) {
    struct Case {
        const char* what;
        std::string utf8;
        int thaiCode;
        std::string bytes;
    };
    // Two characters of three bytes each, U+0E01 and U+0E48, which are 0xA1 and 0xE8 in TIS-620.
    const std::string kaiUtf8 = "\xE0\xB8\x81\xE0\xB9\x88";  // KO KAI, MAI EK
    const Case cases[] = {
        {"ASCII in any code", "pass word", 0, "pass word"},
        {"Thai to TIS-620", "a" + kaiUtf8, 0, "a\xA1\xE8"},
        {"Thai to KU", "a" + kaiUtf8, 1,
         std::string("a") + char(lv::kTisToKu[0xA1 - 0x80]) + char(lv::kTisToKu[0xE8 - 0x80])},
        {"a UTF-8 host takes it as typed", "a" + kaiUtf8, 2, "a" + kaiUtf8},
        {"a letter no Thai code has", "caf\xC3\xA9" + kaiUtf8, 0, "caf\xC3\xA9" + kaiUtf8},
        {"bytes that are no UTF-8", "\xA1\xE8", 0, "\xA1\xE8"},
        {"nothing", "", 1, ""},
    };
    // Conversion is all or nothing: in the case with the accented letter the Thai part also stays
    // in UTF-8. Bytes that are not UTF-8 pass unchanged, and empty text stays empty.
    for (const Case& c : cases) EXPECT_EQ(lv::ThaiCodeFromUtf8(c.utf8, c.thaiCode), c.bytes) << c.what;
}
