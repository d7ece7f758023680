// The selection engine on a real terminal fed with host bytes: selected text
// of normal and block selections, Thai cells, the keyboard and mouse steps,
// wide screens with a scrolled view, the restore at the end, paste.
#include "FailingAllocator.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "config/ConfigRecord.h"
#include "display/Selection.h"
#include "keyboard/Keyboard.h"
#include "keyboard/KeyMap.h"
#include "keyboard/Macros.h"
#include "keyboard/VirtualKeys.h"
#include "terminal/Terminal.h"
#include "terminal/ThaiText.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace lv {
namespace {

// The tests drive a Selection on a real Terminal: host bytes fill the screen, mouse pixels or step
// codes set two points, and the text, highlight, caret and repaint results are read back. Columns
// are counted from 0 and ranges are half open, so an end at column 8 takes in column 7 last.
// Configuration fields that the terminal needs at startup are set before Start, which creates the
// terminal first and then the selection on top of it. Beginning the mode remembers the cursor and
// view, and ending it puts them back, so many tests check the screen after the end too.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The letter the fixture writes at column c of row r.
char Letter(int row, int column) { return static_cast<char>('a' + (row * 7 + column) % 26); }

// Builds the expected text of columns from up to, but not including, to. Letters(2, 10, 13) gives
// "yza", because 2 * 7 + 10 is 24 and the alphabet wraps after 25. Each row starts 7 letters
// further on than the one above, so within 24 rows no two begin alike and text taken from a wrong
// row shows up.
std::string Letters(int row, int from, int to) {
    std::string out;
    for (int c = from; c < to; ++c) out += Letter(row, c);
    return out;
}

// The members depend on each other in declaration order: the terminal is built on the record and
// the host, the selection on the terminal. Destruction runs the other way, so the selection goes
// before the terminal it refers to.
class SelectionFixture : public ::testing::Test {
protected:
    SelectionFixture() { SetConfigDefaults(*record); }

    // Kept apart from the constructor so that a test can change the record first. The window is
    // made as large as the screen, so nothing scrolls until a test sets a smaller geometry.
    void Start(int widthChoice = 0) {
        record->screenWidth = static_cast<uint8_t>(widthChoice);
        terminal = std::make_unique<Terminal>(*record, host);
        // A failed start returns from this helper before the selection exists.
        ASSERT_TRUE(terminal->Start());
        terminal->SetWindowGeometry(kCellWidth, kCellHeight, screen().columns, screen().rows);
        selection = std::make_unique<Selection>(*terminal);
    }
    // Every row full of letters, then the cursor at the top left.
    void FillLetters() {
        for (int r = 0; r < screen().rows; ++r) {
            // Addressing every row by itself keeps the fill independent of what the cursor does
            // after a letter in the last column.
            Cup(r, 0);
            Feed(Letters(r, 0, screen().columns));
        }
        Cup(0, 0);
    }
    void Feed(std::string_view bytes) {
        // Where char is signed, a Thai byte such as 0xA1 is negative; the cast gives the terminal
        // the byte value itself.
        for (char c : bytes) terminal->InterpretByte(static_cast<uint8_t>(c));
    }
    // Takes positions from 0 and sends them from 1: Cup(3, 10) sends ESC [4;11H. The column counts
    // stored bytes, which differ from window cells once a Thai cell with marks stands before it.
    void Cup(int row, int byteCol) {
        Feed("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(byteCol + 1) + "H");
    }

    // The mouse at the middle of a window cell (text area at the top of the view).
    void Mouse(MouseAction a, int col, int row) {
        // Half a cell is added so that the point lies well inside the cell: column 10, row 2
        // becomes pixel (84, 40). Negative cells give negative pixels, which the clamping test
        // uses.
        selection->MouseSelect(a, col * kCellWidth + kCellWidth / 2, row * kCellHeight + kCellHeight / 2, 0);
    }
    // The release comes at the same cell as the last move, so it adds no movement. The cell at the
    // far end is not selected itself: dragging from column 3 to 8 takes columns 3 to 7.
    void DragSelect(int col0, int row0, int col1, int row1) {
        Mouse(MouseAction::ButtonDown, col0, row0);
        Mouse(MouseAction::Move, col1, row1);
        Mouse(MouseAction::ButtonUp, col1, row1);
    }
    // Passes the current kind back in, so a step never changes normal into block or the reverse.
    // The result is false when the mode is off.
    bool Step(int code) { return selection->SelectionStep(selection->selectionKind(), code); }
    void Steps(int code, int n) {
        for (int i = 0; i < n; ++i) Step(code);
    }
    // HighlightColumns wants a line of the ring buffer, so the row is translated first. The row
    // counts from the top of the live screen, not from the top of a scrolled view.
    ColumnRange Highlight(int row) const { return selection->HighlightColumns(screen().LineIndex(row)); }
    ScreenBuffer& screen() const { return terminal->screen(); }

    std::unique_ptr<ConfigRecord> record = NewConfigRecord();
    NullTerminalHost host;
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<Selection> selection;
};

// ---- the selected text --------------------------------------------------------

struct TextCase {
    const char* name;
    int kind;
    int col0, row0, col1, row1;  // mouse down, mouse up (window cells)
    std::string expected;
};

class SelectionTextTest : public SelectionFixture {};

TEST_F(SelectionTextTest, NormalAndBlockSelectionsJoinRowsWithLineFeeds) {
    // The first row runs from the start column to the edge, the middle row is whole, and the last
    // stops before column 5. The block below takes the same five columns from each row.
    const std::string rows2to4 = Letters(2, 10, 80) + "\n" + Letters(3, 0, 80) + "\n" + Letters(4, 0, 5);
    const std::string block = Letters(1, 5, 10) + "\n" + Letters(2, 5, 10) + "\n" + Letters(3, 5, 10);
    const TextCase cases[] = {
        {"normal over three rows", kNormalSelection, 10, 2, 5, 4, rows2to4},
        {"normal dragged backwards", kNormalSelection, 5, 4, 10, 2, rows2to4},
        {"normal inside one row", kNormalSelection, 3, 0, 8, 0, Letters(0, 3, 8)},
        {"normal ending at column 0", kNormalSelection, 70, 5, 0, 6, Letters(5, 70, 80) + "\n"},
        {"block of columns 5-9 over rows 1-3", kBlockSelection, 5, 1, 10, 3, block},
        {"block dragged up and left", kBlockSelection, 10, 3, 5, 1, block},
        {"block dragged up and right", kBlockSelection, 5, 3, 10, 1, block},
    };
    Start();
    FillLetters();
    // All cases share one selection. CopySelection at the end of each pass switches the mode off,
    // so the next drag begins afresh.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        DragSelect(c.col0, c.row0, c.col1, c.row1);
        ASSERT_TRUE(selection->selectionMode()) << "a drag over text keeps the mode on";
        // A drag makes a normal selection. Changing the kind afterwards keeps both points, and the
        // block is the rectangle between them whichever corner the drag began at.
        if (c.kind == kBlockSelection) selection->SelectCommand(kBlockSelection);
        EXPECT_EQ(selection->SelectionText(), c.expected);
        std::string copied;
        // The text has to be read before this call, because a successful copy also ends the mode.
        ASSERT_TRUE(selection->CopySelection(copied));
        EXPECT_EQ(copied, c.expected);
        EXPECT_FALSE(selection->selectionMode());
    }
}

TEST_F(SelectionTextTest, BlockRowsThatGiveNothingStillGetTheirSeparator) {
    // Row 1: A, a Thai cell, two spaces; the run of spaces makes two
    // compensating blanks (columns 3 and 4) that are painted, not stored.
    Start();
    Cup(1, 0);
    // These are seven bytes with B at byte 6. The Thai cell holds three bytes in one column, which
    // would leave B two columns short; the two painted blanks bring it back to column 6.
    Feed("A\xa1\xd4\xe8  B");
    Cup(2, 0);
    Feed("0123456789");
    Cup(3, 0);
    Feed("0123456789");
    DragSelect(3, 1, 5, 3);
    ASSERT_EQ(selection->selEnd(), (SelPoint{5, 3}));

    selection->SelectCommand(kBlockSelection);
    // The block covers columns 3 and 4. No stored byte lies there in row 1, so its byte range is
    // empty although its highlight is not, and the copied text opens with a bare line feed.
    EXPECT_EQ(selection->SelectedBytes(1), ByteRange{}) << "only blanks lie in columns 3-4 of row 1";
    EXPECT_EQ(Highlight(1), (ColumnRange{3, 5})) << "the blanks are shown selected all the same";
    EXPECT_EQ(selection->SelectionText(), "\n34\n34");

    selection->SelectCommand(kNormalSelection);
    // Normal: row 1 from column 3 on starts with the second space (column 5);
    // the blanks after the text of each row are not copied.
    EXPECT_EQ(selection->SelectionText(), " B\n0123456789\n01234");
}

// A blank row in the middle stays a blank line; a Thai cell followed by
// blanks keeps its marks.
TEST_F(SelectionTextTest, BlankRowsStayAndTrailingBlanksGo) {
    Start();
    Cup(0, 0);
    Feed("ab   ");
    Cup(2, 0);
    Feed("\xa1\xd4\xe8   ");
    // The end at column 20 lies far past the text of row 2, so the blanks behind the Thai cell are
    // inside the selection and have to be trimmed. Row 1 was never written and gives only its
    // separator.
    DragSelect(0, 0, 20, 2);
    EXPECT_EQ(selection->SelectionText(), "ab\n\n\xa1\xd4\xe8");
}

TEST_F(SelectionTextTest, AThaiCellIsCopiedWithItsMarks) {
    Start();
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, \xe8 and B would be read as one escape.
    Feed(
        "A\xa1\xd4\xe8"
        "B\xb9\xd1\xe9"
        "C");  // A, KO KAI + SARA I + MAI EK, B, NO NU + MAI HAN-AKAT + MAI THO, C
    // One window column is dragged over, yet three bytes are copied: the cell at column 1 holds
    // bytes 1 to 3, hence the range {1, 4}.
    DragSelect(1, 0, 2, 0);
    EXPECT_EQ(selection->SelectionText(), "\xa1\xd4\xe8");
    EXPECT_EQ(selection->SelectedBytes(0), (ByteRange{1, 4}));
    // Columns 1 to 3 hold a Thai cell, B and a second Thai cell, seven bytes in all. C in column 4
    // is the excluded end.
    DragSelect(1, 0, 4, 0);
    EXPECT_EQ(selection->SelectionText(),
              "\xa1\xd4\xe8"
              "B\xb9\xd1\xe9");
    EXPECT_EQ(ClipboardTextOf(selection->SelectionText()), U"\u0E01\u0E34\u0E48B\u0E19\u0E31\u0E49");

    // A click on the B puts the cursor on its byte, after the three bytes of the cell before.
    Mouse(MouseAction::ButtonDown, 2, 0);
    // cursorCol counts bytes and caretCol counts cells. Before the B lie A with one byte and the
    // Thai cell with three, which makes byte 4 but cell 2.
    EXPECT_EQ(screen().cursorCol, 4);
    EXPECT_EQ(screen().caretCol, 2);
}

TEST_F(SelectionTextTest, WithoutThaiPackingEveryByteTakesACell) {
    // Set before Start, since the terminal is created from the record. The same bytes now fill
    // columns 1, 2 and 3 one by one, so the one-column drag copies only the first.
    record->charSet = 1;
    Start();
    Feed(
        "A\xa1\xd4\xe8"
        "B");
    DragSelect(1, 0, 2, 0);
    EXPECT_EQ(selection->SelectionText(), "\xa1");
}

// ---- keyboard steps -------------------------------------------------------------

class SelectionStepTest : public SelectionFixture {};

TEST_F(SelectionStepTest, ExtendMoveAndEndFromTheKeyboard) {
    Start();
    FillLetters();
    Cup(3, 10);
    // A copy, not a reference, so that the later comparison shows whether highlighting altered the
    // stored attributes.
    const std::vector<uint16_t> renditions = screen().renditions;

    // Begins at the host's cursor, and that position, column 10 of row 3, is also what the end of
    // the mode restores.
    ASSERT_TRUE(selection->SelectionStep(kNormalSelection, kSelBegin));
    EXPECT_EQ(selection->selStart(), (SelPoint{10, 3}));
    SelectionUiState on = selection->UiState();
    EXPECT_TRUE(on.selLamp);
    EXPECT_TRUE(on.copyEnabled);
    EXPECT_FALSE(on.configEnabled);
    EXPECT_TRUE(on.selectChecked);
    EXPECT_FALSE(on.blockSelectChecked);
    EXPECT_EQ(on.caretShape, 3);

    Steps(kSelExtendRight, 3);
    EXPECT_EQ(selection->selEnd(), (SelPoint{13, 3}));
    EXPECT_EQ(selection->selMoving(), selection->selEnd());
    EXPECT_EQ(screen().caretCol, 13) << "the caret rides on the moving point";
    EXPECT_FALSE(selection->UiState().caretShown);
    EXPECT_TRUE(selection->highlightShown());
    EXPECT_EQ(Highlight(3), (ColumnRange{10, 13}));
    EXPECT_TRUE(Highlight(2).Empty());

    // The moving point keeps its column and goes from (13, 3) to (13, 4), so row 3 is now selected
    // to the edge and row 4 up to column 13.
    Step(kSelExtendDown);
    EXPECT_EQ(selection->SelectionText(), Letters(3, 10, 80) + "\n" + Letters(4, 0, 13));
    EXPECT_EQ(Highlight(4), (ColumnRange{0, 13}));
    EXPECT_EQ(screen().renditions, renditions) << "the highlight is painted, never stored";

    // A move step, unlike an extend step, draws both ends together at the new position: from the
    // moving point (13, 4) one column right to (14, 4). With nothing selected the caret is shown
    // again.
    Step(kSelMoveRight);
    EXPECT_EQ(selection->selStart(), (SelPoint{14, 4}));
    EXPECT_EQ(selection->selEnd(), selection->selStart());
    EXPECT_FALSE(selection->highlightShown());
    EXPECT_TRUE(selection->UiState().caretShown);

    ASSERT_TRUE(Step(kSelEnd));
    EXPECT_FALSE(selection->selectionMode());
    EXPECT_EQ(selection->UiState(), SelectionUiState{});
    EXPECT_EQ(screen().cursorRow, 3);
    EXPECT_EQ(screen().cursorCol, 10);
    EXPECT_EQ(screen().caretCol, 10);
    EXPECT_TRUE(selection->TakeRepaint().all) << "something moved: the whole window is repainted";
    EXPECT_FALSE(Step(kSelExtendLeft)) << "steps need the mode";
}

// The two cases cross the start at different steps. From (12, 4) the first step up reaches (12,
// 3), still behind the start, and only the second passes it. From (7, 4) the first step up already
// lands at (7, 3), before the start. Both must end with (10, 3) as the fixed end and the moving
// point as the start.
TEST_F(SelectionStepTest, ExtendingUpPastTheStartSwapsTheEnds) {
    struct Case {
        const char* name;
        int columnSteps;  // extend right (positive) or left on the start row first
        std::string expected;
    };
    // Start at (10, 3); extend down to row 4, sideways, then up twice.
    const Case cases[] = {
        {"end right of the start", 2, Letters(2, 12, 80) + "\n" + Letters(3, 0, 10)},
        {"end left of the start", -3, Letters(2, 7, 80) + "\n" + Letters(3, 0, 10)},
    };
    Start();
    FillLetters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cup(3, 10);
        selection->SelectionStep(kNormalSelection, kSelBegin);
        Step(kSelExtendDown);
        // The sign picks the direction and the absolute value the number of steps.
        Steps(c.columnSteps > 0 ? kSelExtendRight : kSelExtendLeft, std::abs(c.columnSteps));
        Steps(kSelExtendUp, 2);
        EXPECT_EQ(selection->selEnd(), (SelPoint{10, 3}));
        EXPECT_EQ(selection->selMoving(), selection->selStart());
        EXPECT_EQ(selection->SelectionText(), c.expected) << "the copied text runs forward";
        Step(kSelEnd);
    }
}

TEST_F(SelectionStepTest, ExtendingStopsAtTheScreenEdges) {
    Start();
    FillLetters();
    Cup(0, 77);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    // Only three steps have an effect, from 77 to 80. The point may stand one past the last column
    // so that column 79 can be selected, while the caret stays on the last cell.
    Steps(kSelExtendRight, 10);
    EXPECT_EQ(selection->selEnd(), (SelPoint{80, 0})) << "one past the last column";
    EXPECT_EQ(screen().caretCol, 79);
    EXPECT_EQ(selection->SelectionText(), Letters(0, 77, 80));
    Steps(kSelExtendUp, 3);
    EXPECT_EQ(selection->selStart(), (SelPoint{77, 0}));
    Step(kSelEnd);

    Cup(23, 2);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    // Two of the five steps reach column 0 and the rest do nothing. The moving point is now the
    // start, and the fixed point (2, 23) has become the end. On the last row the steps down change
    // nothing.
    Steps(kSelExtendLeft, 5);
    EXPECT_EQ(selection->selStart(), (SelPoint{0, 23}));
    Steps(kSelExtendDown, 3);
    EXPECT_EQ(selection->selEnd(), (SelPoint{2, 23}));
    EXPECT_EQ(selection->SelectionText(), Letters(23, 0, 2));
}

TEST_F(SelectionStepTest, KindChangesKeepThePointsAndOnlyTheKind) {
    Start();
    FillLetters();
    Cup(2, 10);
    // With the mode off, the command begins it at the cursor. Two steps down give (10, 2) and (10,
    // 4): a block without width, but more than two rows of text once the kind is normal.
    selection->SelectCommand(kBlockSelection);
    EXPECT_TRUE(selection->UiState().blockSelectChecked);
    Steps(kSelExtendDown, 2);
    EXPECT_TRUE(selection->Empty()) << "a block with equal columns is empty";
    EXPECT_FALSE(selection->highlightShown());
    EXPECT_EQ(selection->SelectionText(), "");

    selection->SelectCommand(kNormalSelection);
    EXPECT_TRUE(selection->selectionMode());
    EXPECT_TRUE(selection->UiState().selectChecked);
    EXPECT_FALSE(selection->UiState().blockSelectChecked);
    EXPECT_TRUE(selection->highlightShown());
    EXPECT_EQ(selection->SelectionText(), Letters(2, 10, 80) + "\n" + Letters(3, 0, 80) + "\n" + Letters(4, 0, 10));

    selection->SelectCommand(kNormalSelection);
    EXPECT_TRUE(selection->selectionMode()) << "the menu never toggles the mode off";
    EXPECT_EQ(selection->selEnd(), (SelPoint{10, 4}));
}

TEST_F(SelectionStepTest, RepaintsCoverTheRowsWhoseHighlightChanged) {
    Start();
    FillLetters();
    Cup(3, 10);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    // Drops what beginning the mode has queued, so that the next result holds only the rows
    // changed by the steps.
    selection->TakeRepaint();
    Steps(kSelExtendDown, 2);
    // Bit r stands for row r, so 0b111000 is rows 3, 4 and 5, from the start row to the new end.
    EXPECT_EQ(selection->TakeRepaint().rows, 0b111000u);
    Step(kSelExtendUp);
    // Row 4 changes as well, since it was selected to the edge and now stops at column 10. The
    // mask lets further rows be repainted but requires these two.
    EXPECT_EQ(selection->TakeRepaint().rows & 0b110000u, 0b110000u) << "row 5 loses its highlight";
    Step(kSelMoveLeft);
    EXPECT_EQ(selection->TakeRepaint().rows & 0b11000u, 0b11000u) << "the whole highlight goes";
    EXPECT_TRUE(Highlight(3).Empty());

    Step(kSelEnd);
    selection->TakeRepaint();
    Cup(8, 8);
    // The mode begins and ends in the same place, so there is no highlight to remove and no
    // scrolled view to put back.
    selection->SelectionStep(kNormalSelection, kSelBegin);
    Step(kSelEnd);
    EXPECT_FALSE(selection->TakeRepaint().Any()) << "nothing moved: only the caret comes back";
}

TEST_F(SelectionStepTest, DataThatScrolledTheScreenMeanwhileLeavesTheViewOnTheCursor) {
    // The session holds received data during the mode; should some arrive
    // anyway, the end must not bring back a view of lines that scrolled away.
    Start();
    FillLetters();
    Cup(23, 0);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    Step(kSelMoveUp);
    // The cursor goes to the bottom row, where three line feeds scroll the screen by three lines.
    // The view remembered at the beginning no longer matches the live screen.
    Feed("\x1b[24;1H\n\n\n");
    Step(kSelEnd);
    EXPECT_EQ(screen().cursorRow, 23);
    EXPECT_EQ(screen().viewTop, screen().topLine);
    EXPECT_EQ(screen().caretRow, 23);
}

TEST_F(SelectionStepTest, NoSelectionOnTheStatusLine) {
    record->statusLine = 2;
    Start();
    // Makes the status line the active display, so the cursor is no longer in the main text.
    // Neither the keyboard nor the mouse may begin the mode from there.
    Feed("\x1b[1$}");
    ASSERT_TRUE(screen().statusLineActive);
    EXPECT_FALSE(selection->SelectionStep(kNormalSelection, kSelBegin));
    Mouse(MouseAction::ButtonDown, 3, 3);
    EXPECT_FALSE(selection->selectionMode());
    // Filled beforehand to show that a refused copy leaves the caller's string as it was.
    std::string copied = "untouched";
    EXPECT_FALSE(selection->CopySelection(copied));
    EXPECT_EQ(copied, "untouched");
}

TEST_F(SelectionStepTest, KeysReachTheSelectionThroughTheKeyboard) {
    // The window's keyboard host hands selection keys over; nothing reaches the host.
    class Host final : public KeyboardHost {
    public:
        explicit Host(Selection& s) : m_selection(s) {}
        void SendToHost(std::string_view bytes) override { sent += bytes; }
        void ShowAsReceived(std::string_view) override {}
        void Beep() override {}
        void PrintScreen() override {}
        void HoldScreenChanged(bool) override {}
        void SendBreak() override {}
        int ByteBeforeCursor() const override { return -1; }
        uint8_t TisToKu(uint8_t tis) const override { return tis; }
        // Tells the keyboard whether keys belong to the selection. The answer comes from the
        // selection itself each time, so it changes as soon as a step ends the mode.
        bool SelectionModeOn() const override { return m_selection.selectionMode(); }
        void SelectionStep(int step) override { m_selection.SelectionStep(m_selection.selectionKind(), step); }
        // Ending goes through the same step function as every other key, so the cursor and view
        // are restored here too.
        void EndSelection() override { m_selection.SelectionStep(m_selection.selectionKind(), kSelEnd); }
        std::string sent;

    private:
        Selection& m_selection;
    };
    Start();
    FillLetters();
    Cup(5, 20);
    KeyMap map;
    DefaultKeyMapAll(map);
    test::TempDir dir;
    Macros macros(dir.path().string());
    test::RecordingMessageSink messages;
    Host keyHost(*selection);
    Keyboard keyboard(*record, map, macros, keyHost, messages);
    const uint32_t data = MakeKeyData(1, 0x4D, true, false);

    selection->SelectCommand(kNormalSelection);
    keyboard.KeyDown(vk::kRight, data, false, KeyModifiers{true, false, true});
    // The second press moves the end from 21 to 22, which selects the letters in columns 20 and
    // 21.
    keyboard.KeyDown(vk::kRight, data, false, KeyModifiers{true, false, true});
    keyboard.KeyDown(vk::kA, MakeKeyData(1, 0x1E, false, false), false, KeyModifiers{});
    EXPECT_TRUE(keyboard.KeyConsumed()) << "other keys mean nothing in selection mode";
    EXPECT_EQ(selection->SelectionText(), Letters(5, 20, 22));
    // Escape ends the mode and is used up by that; it is not sent to the host either.
    keyboard.KeyDown(vk::kEscape, MakeKeyData(1, 0x01, false, false), false, KeyModifiers{});
    EXPECT_FALSE(selection->selectionMode());
    EXPECT_EQ(keyHost.sent, "");
}

// ---- mouse ----------------------------------------------------------------------

class SelectionMouseTest : public SelectionFixture {};

TEST_F(SelectionMouseTest, AClickWithoutMovingEndsTheModeOnRelease) {
    Start();
    FillLetters();
    // Sets a host cursor away from the click, so that the jump to the clicked cell and the return
    // from it can be told apart.
    Cup(7, 30);
    Mouse(MouseAction::ButtonDown, 12, 4);
    EXPECT_TRUE(selection->selectionMode());
    EXPECT_EQ(selection->selStart(), (SelPoint{12, 4}));
    EXPECT_EQ(screen().cursorRow, 4);
    EXPECT_EQ(screen().cursorCol, 12);
    Mouse(MouseAction::ButtonUp, 12, 4);
    EXPECT_FALSE(selection->selectionMode());
    EXPECT_EQ(screen().cursorRow, 7) << "the cursor goes back where the host left it";
    EXPECT_EQ(screen().cursorCol, 30);
}

TEST_F(SelectionMouseTest, TheCellUnderThePointerCountsFromTheTextTop) {
    Start();
    FillLetters();
    // Pixel (21, 20 + 16 * 3 + 15): column 2, window row 3 below a text top of 20.
    selection->MouseSelect(MouseAction::ButtonDown, 2 * kCellWidth + 5, 20 + 3 * kCellHeight + 15, 20);
    EXPECT_EQ(selection->selStart(), (SelPoint{2, 3}));
    // One pixel lower than before: 64 pixels below the text top divided by 16 is row 4, where 63
    // gave row 3.
    selection->MouseSelect(MouseAction::Move, 2 * kCellWidth + 5, 20 + 3 * kCellHeight + 16, 20);
    EXPECT_EQ(selection->selEnd(), (SelPoint{2, 4}));
}

TEST_F(SelectionMouseTest, OnADoubleWidthLineThePointerCoversTwiceTheWidth) {
    Start();
    FillLetters();
    Cup(2, 0);
    // The letters stay stored as they were, but each covers 16 pixels on this line. Pointer column
    // 10 is therefore cell 5, and column 21 is cell 10, rounded down.
    Feed("\x1b#6");  // row 2 double width
    Mouse(MouseAction::ButtonDown, 10, 1);
    EXPECT_EQ(selection->selStart(), (SelPoint{10, 1}));
    Mouse(MouseAction::Move, 10, 2);  // over the double-width cell 5
    EXPECT_EQ(selection->selEnd(), (SelPoint{5, 2}));
    EXPECT_EQ(selection->SelectionText(), Letters(1, 10, 80) + "\n" + Letters(2, 0, 5));
    Mouse(MouseAction::ButtonDown, 21, 2);
    EXPECT_EQ(selection->selStart(), (SelPoint{10, 2}));
}

TEST_F(SelectionMouseTest, ANewClickEndsTheSelectionAndBeginsAnother) {
    Start();
    FillLetters();
    DragSelect(5, 5, 15, 6);
    ASSERT_TRUE(selection->selectionMode());
    EXPECT_TRUE(selection->highlightShown());
    // No release comes before this press: the finished drag is still selected, and the press ends
    // it before beginning at (40, 10).
    Mouse(MouseAction::ButtonDown, 40, 10);
    EXPECT_TRUE(selection->selectionMode());
    EXPECT_EQ(selection->selStart(), (SelPoint{40, 10}));
    EXPECT_TRUE(selection->Empty());
    EXPECT_FALSE(selection->highlightShown());
    EXPECT_TRUE(Highlight(5).Empty());
    Mouse(MouseAction::Move, 40, 11);
    Mouse(MouseAction::Move, 38, 11);
    EXPECT_EQ(selection->SelectionText(), Letters(10, 40, 80) + "\n" + Letters(11, 0, 38));
}

TEST_F(SelectionMouseTest, AClickBelowTheTextTakesTheLastWindowRow) {
    Start();
    FillLetters();
    terminal->SetWindowGeometry(kCellWidth, kCellHeight, 80, 10);
    // Row 30 lies below a window of ten rows and is held to row 9. The press at (-3, -3) is held
    // to the top left cell in the same way.
    Mouse(MouseAction::ButtonDown, 4, 30);
    EXPECT_EQ(selection->selStart(), (SelPoint{4, 9}));
    Mouse(MouseAction::ButtonDown, -3, -3);
    EXPECT_EQ(selection->selStart(), (SelPoint{0, 0}));
}

TEST_F(SelectionMouseTest, DraggingBelowASmallWindowScrollsTheViewAndEndRestoresIt) {
    Start();
    FillLetters();
    terminal->SetWindowGeometry(kCellWidth, kCellHeight, 80, 10);
    const int viewTop = screen().viewTop;
    Mouse(MouseAction::ButtonDown, 5, 2);
    // Row 15 can only be shown in ten rows if the view moves down by 15 - 9 = 6, which leaves the
    // caret on the window's last row.
    Mouse(MouseAction::Move, 5, 15);  // six rows below the window
    EXPECT_EQ(selection->selEnd(), (SelPoint{5, 15}));
    EXPECT_EQ(screen().caretRow, 9);
    EXPECT_EQ(screen().viewTop, screen().LineIndex(6));
    Mouse(MouseAction::Move, 5, 0);  // the window's top row now shows screen row 6
    EXPECT_EQ(selection->selEnd(), (SelPoint{5, 6}));
    Mouse(MouseAction::ButtonUp, 5, 0);
    std::string copied;
    // The copy ends the mode, which undoes the scrolling and puts the cursor back on row 0, where
    // FillLetters left it.
    ASSERT_TRUE(selection->CopySelection(copied));
    EXPECT_EQ(screen().viewTop, viewTop);
    EXPECT_EQ(screen().cursorRow, 0);
}

// ---- wide screens -----------------------------------------------------------------

class SelectionWideTest : public SelectionFixture {
protected:
    void SetUp() override {
        Start(1);  // 132 columns in a window of 80
        // Has to follow Start, which makes the window as wide as the screen. With 80 of 132
        // columns visible the view can scroll sideways.
        terminal->SetWindowGeometry(kCellWidth, kCellHeight, 80, 24);
        FillLetters();
    }
};

TEST_F(SelectionWideTest, ExtendingPastTheWindowScrollsTheViewAndEndPutsItBack) {
    Cup(1, 75);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    // The point passes the window's last column, 79, and the view follows just far enough: 85 - 79
    // = 6.
    Steps(kSelExtendRight, 10);
    EXPECT_EQ(selection->selEnd(), (SelPoint{85, 1}));
    EXPECT_EQ(screen().hScroll, 6);
    EXPECT_EQ(screen().caretCol, 79);
    EXPECT_EQ(Highlight(1), (ColumnRange{75, 85})) << "columns count from the line's start";
    EXPECT_EQ(selection->SelectionText(), Letters(1, 75, 85));
    Step(kSelEnd);
    EXPECT_EQ(screen().hScroll, 0);
    EXPECT_EQ(screen().cursorCol, 75);
    EXPECT_EQ(screen().caretCol, 75);
}

TEST_F(SelectionWideTest, MovingLeftOffTheWindowScrollsTheViewBack) {
    // Column 100 is outside the window, so beginning the mode already scrolls by 100 - 79 = 21.
    Cup(2, 100);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    EXPECT_EQ(screen().hScroll, 21) << "the mode begins with the caret in view";
    EXPECT_EQ(selection->selStart(), (SelPoint{100, 2}));
    // The caret crosses the window first, while the view stays at 21. Only the last step, from
    // column 21 to 20, leaves the left edge and scrolls by one.
    Steps(kSelMoveLeft, 80);
    EXPECT_EQ(screen().hScroll, 20);
    EXPECT_EQ(screen().caretCol, 0);
    EXPECT_EQ(screen().cursorCol, 20);
    EXPECT_EQ(selection->selStart(), (SelPoint{20, 2}));
}

TEST_F(SelectionWideTest, DraggingPastTheRightEdgeKeepsScrolling) {
    Mouse(MouseAction::ButtonDown, 70, 3);
    Mouse(MouseAction::Move, 85, 3);  // the pointer outside the text area
    EXPECT_EQ(selection->selEnd(), (SelPoint{85, 3}));
    EXPECT_EQ(screen().hScroll, 6);
    // The same pointer position now means another column, because the scroll of 6 is added: 85 + 6
    // = 91. Repeated move events thus keep the view going.
    Mouse(MouseAction::Move, 85, 3);  // held there, the view goes on
    EXPECT_EQ(selection->selEnd(), (SelPoint{91, 3}));
    Mouse(MouseAction::Move, 70, 3);  // back inside: the point follows the pointer
    EXPECT_EQ(selection->selEnd(), (SelPoint{70 + screen().hScroll, 3}));
    Mouse(MouseAction::ButtonUp, 70, 3);
    EXPECT_EQ(selection->SelectionText(), Letters(3, 70, 70 + screen().hScroll));
}

TEST_F(SelectionWideTest, AfterAResizeTheViewIsDerivedFromTheCursor) {
    Cup(4, 100);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    ASSERT_EQ(screen().hScroll, 21);
    terminal->SetWindowGeometry(kCellWidth, kCellHeight, 132, 24);
    // Called after the new geometry is set. The view remembered for 80 columns is not used any
    // more, so the end works out the scroll from the cursor in the new width.
    selection->WindowResized();
    EXPECT_TRUE(selection->resizedDuringSelection());
    Step(kSelEnd);
    EXPECT_EQ(screen().hScroll, 0) << "the cursor fits the wider window unscrolled";
    EXPECT_EQ(screen().caretCol, 100);
}

// ---- the scroll-back as shown -------------------------------------------------------

// Lines "line 0" .. "line 59" scrolled through a 24-row screen; the view then
// shows the lines back by a number of rows.
class ScrollBackSelectionTest : public SelectionFixture {
protected:
    void SetUp() override {
        Start();
        for (int i = 0; i < 60; ++i) Feed((i ? "\r\nline " : "line ") + std::to_string(i));
    }
    void ScrollBack(int rows) {
        const ScreenBuffer& s = screen();
        // Lines sit in a ring, so going back from the top may pass index 0. Adding ringLines first
        // keeps the remainder from being negative for any rows up to the ring's size.
        terminal->SetViewTop((s.topLine - rows + s.ringLines) % s.ringLines);
    }
    // The line the window shows at a window row.
    std::string Shown(int windowRow) const {
        const ScreenBuffer& s = screen();
        const uint8_t* chars = s.Chars((s.viewTop + windowRow) % s.ringLines);
        // Built with an explicit length because the row may contain zero bytes. These are removed
        // next, since one at the end would keep the loop from reaching the blanks before it.
        std::string text(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(s.RowBytes()));
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

TEST_F(ScrollBackSelectionTest, DraggingOverAScrolledBackViewCopiesWhatIsShown) {
    ScrollBack(10);
    const int viewTop = screen().viewTop;
    ASSERT_EQ(Shown(2), "line 28");
    DragSelect(0, 2, 7, 4);  // from "line 28" to "line 30" as shown
    EXPECT_EQ(screen().viewTop, viewTop) << "the view jumped to the live screen";
    EXPECT_TRUE(selection->viewAnchored());
    // What is highlighted is what is shown there.
    EXPECT_EQ(selection->HighlightColumns((viewTop + 3) % screen().ringLines), (ColumnRange{0, screen().columns}));
    EXPECT_TRUE(selection->HighlightColumns(screen().LineIndex(3)).Empty());
    std::string copied;
    ASSERT_TRUE(selection->CopySelection(copied));
    EXPECT_EQ(copied, "line 28\nline 29\nline 30");
    EXPECT_EQ(screen().viewTop, viewTop) << "the view stays where the user left it";
    EXPECT_EQ(screen().cursorRow, 23);
}

TEST_F(ScrollBackSelectionTest, ASelectionMaySpanTheScrollBackAndTheScreen) {
    ScrollBack(2);
    ASSERT_EQ(Shown(0), "line 34");
    DragSelect(5, 3, 4, 0);  // dragged upwards: the text still runs forward
    std::string copied;
    ASSERT_TRUE(selection->CopySelection(copied));
    EXPECT_EQ(copied, " 34\nline 35\nline 36\nline");
}

TEST_F(ScrollBackSelectionTest, KeysDoNotMoveASelectionIntoTheScrollBack) {
    ScrollBack(5);
    Mouse(MouseAction::ButtonDown, 0, 0);
    Mouse(MouseAction::Move, 4, 0);
    const SelPoint end = selection->selEnd();
    // The step counts as handled although it moves nothing: in a view of the scroll-back the
    // points are left to the mouse.
    EXPECT_TRUE(Step(kSelExtendUp));
    EXPECT_EQ(selection->selEnd(), end);
    Step(kSelEnd);
    EXPECT_FALSE(selection->selectionMode());
    // On the live screen the mouse works as before.
    terminal->ShowCursorLine(true);
    DragSelect(0, 23, 7, 23);
    EXPECT_FALSE(selection->viewAnchored());
    std::string copied;
    ASSERT_TRUE(selection->CopySelection(copied));
    EXPECT_EQ(copied, "line 59");
}

// ---- clipboard form -------------------------------------------------------------------

TEST(SelectionClipboard, BytesAndClipboardTextConvertBothWays) {
    std::string bytes;
    // The loops collect the bytes that have a character of their own. Zero, 0x96 to 0x9F, 0xDB to
    // 0xDE and 0xFC upwards are left out, as they could not survive the round trip.
    for (int b = 1; b < 0x80; ++b) bytes += static_cast<char>(b);
    for (int b = 0x80; b <= 0x95; ++b) bytes += static_cast<char>(b);
    for (int b = 0xA0; b <= 0xFB; ++b)
        if (b < 0xDB || b > 0xDE) bytes += static_cast<char>(b);
    EXPECT_EQ(BytesOfClipboardText(ClipboardTextOf(bytes)), bytes);

    // Thai bytes lie a fixed 0xD60 below their code points, so 0xA1 becomes U+0E01. Control
    // characters pass unchanged, and 0xA0 becomes the no-break space instead.
    EXPECT_EQ(ClipboardTextOf("a\rq\x85\xa0\xa1\xda\xdf\xfb"), U"a\rq\u2500\u00A0\u0E01\u0E3A\u0E3F\u0E5B");
    // Bytes TIS-620 leaves without a character, and none comes back from U+0E3B-U+0E3E.
    EXPECT_EQ(ClipboardTextOf("\x96\xdb\xdc\xdd\xde\xfc"), U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(BytesOfClipboardText(U"\u0E3A\u0E3B\u0E3E\u0E3F"), "\xda??\xdf");
    // Each code point without a byte gives one question mark, also the one above U+FFFF.
    EXPECT_EQ(BytesOfClipboardText(U"x\u20AC\U0001F600\u2554y"), "x??\x8by");
}

// ---- paste ------------------------------------------------------------------------------

// A keyboard host in front of the terminal: what is sent, and the echo shown on screen.
class PasteHost final : public KeyboardHost {
public:
    explicit PasteHost(Terminal& t) : m_terminal(t) {}
    // Keeps one entry for each call, so a test can see whether bytes were sent one by one or
    // together.
    void SendToHost(std::string_view bytes) override { pieces.emplace_back(bytes); }
    // Runs the echo through the terminal, so the cursor moves on and ByteBeforeCursor sees the
    // byte just typed.
    void ShowAsReceived(std::string_view bytes) override {
        for (char c : bytes) m_terminal.InterpretByte(static_cast<uint8_t>(c));
    }
    void Beep() override { ++beeps; }
    void PrintScreen() override {}
    void HoldScreenChanged(bool) override {}
    void SendBreak() override {}
    int ByteBeforeCursor() const override {
        const ScreenBuffer& s = m_terminal.screen();
        // Reads the stored byte to the left of the cursor in the cursor's own line; at column 0
        // there is none and the result is -1.
        return s.cursorCol == 0 ? -1 : s.Chars(s.LineIndex(s.cursorRow))[s.cursorCol - 1];
    }
    // The table starts at byte 0x80, so only bytes from there on may be passed.
    uint8_t TisToKu(uint8_t tis) const override { return kTisToKu[tis - 0x80]; }
    std::vector<std::string> pieces;
    int beeps = 0;

private:
    Terminal& m_terminal;
};

class PasteTest : public SelectionFixture {
protected:
    void SetUp() override {
        Start();
        DefaultKeyMapAll(map);
        keyHost = std::make_unique<PasteHost>(*terminal);
    }
    // Built at the first use, so a test body can still set fields of the record before the
    // keyboard is constructed from it.
    Keyboard& keyboard() {
        if (!kbd) kbd = std::make_unique<Keyboard>(*record, map, macros, *keyHost, messages);
        return *kbd;
    }
    TypeCharFunction typeChar() {
        // Captures the fixture, so the function may be used only while the test object lives.
        return [this](uint8_t c, uint32_t data) { keyboard().TypeChar(c, data); };
    }
    std::string Sent() const {
        std::string all;
        for (const auto& p : keyHost->pieces) all += p;
        return all;
    }

    // Stands before the macros because their initializer already uses its path. The keyboard comes
    // last and is therefore destroyed before everything it refers to.
    test::TempDir dir;
    KeyMap map;
    Macros macros{dir.path().string()};
    std::unique_ptr<PasteHost> keyHost;
    test::RecordingMessageSink messages;
    std::unique_ptr<Keyboard> kbd;
};

TEST_F(PasteTest, EveryByteIsTypedOnItsOwnLineEndsAsTheyAre) {
    record->autoRepeat = 0;  // a repeat would be dropped; pasted bytes carry no repeat flag
    std::vector<uint32_t> keyData;
    ASSERT_TRUE(selection->PasteClipboard(
        U"ab\r\nc",
        [&](uint8_t c, uint32_t data) {
            keyData.push_back(data);
            keyboard().TypeChar(c, data);
        },
        messages));
    // The carriage return and the line feed arrive as two separate bytes; neither is dropped or
    // merged.
    EXPECT_EQ(keyHost->pieces, (std::vector<std::string>{"a", "b", "\r", "\n", "c"}));
    EXPECT_EQ(keyData, std::vector<uint32_t>(5, 1u));
    keyHost->pieces.clear();
    // The explicit length carries the zero into the view, which a plain literal would end at. The
    // result counts the typed bytes, here the two before the zero.
    EXPECT_EQ(selection->PasteBytes(std::string_view("aa\0b", 4), typeChar()), 2) << "a zero ends the text";
    EXPECT_EQ(keyHost->pieces, (std::vector<std::string>{"a", "a"}));
}

TEST_F(PasteTest, TheThaiInputCheckDropsRefusedMarksWithABeep) {
    record->thaiInputCheck = 1;
    // With the echo on, each accepted mark reaches the screen, where the check for the next one
    // can find it. The first two characters pass, and the last two are refused with one beep each.
    record->localEcho = 1;
    // KO KAI, MAI EK, SARA I, MAI EK: after the tone mark neither mark may follow.
    ASSERT_TRUE(selection->PasteClipboard(U"\u0E01\u0E48\u0E34\u0E48", typeChar(), messages));
    EXPECT_EQ(Sent(), "\xa1\xe8");
    EXPECT_EQ(keyHost->beeps, 2);
}

TEST_F(PasteTest, KuHostsGetKuBytes) {
    record->thaiCode = 1;
    // Two conversions follow each other: U+0E03 becomes the TIS byte 0xA3, and the keyboard turns
    // that into 0x9A for the host.
    ASSERT_TRUE(selection->PasteClipboard(U"\u0E03", typeChar(), messages));  // KHO KHUAT, TIS 0xA3
    EXPECT_EQ(Sent(), "\x9a");
}

TEST_F(PasteTest, PasteEndsASelectionFirst) {
    Cup(3, 3);
    selection->SelectionStep(kNormalSelection, kSelBegin);
    // Moves the cursor to column 7, so that column 3 afterwards proves the restore.
    Steps(kSelMoveRight, 4);
    selection->PasteBytes("x", typeChar());
    EXPECT_FALSE(selection->selectionMode());
    EXPECT_EQ(screen().cursorCol, 3) << "the typed byte goes where the host's cursor is";
    EXPECT_EQ(Sent(), "x");
}

TEST_F(PasteTest, NoMemoryForThePrivateCopyShowsAMessageAndTypesNothing) {
    // Allocated before the limit is set. Its 1048576 characters need at least as many bytes for
    // the copy, which is above the 524288 from which allocations fail.
    const std::u32string text(1 << 20, U'a');
    int typed = 0;
    test::FailAllocationsFrom(1 << 19);
    const bool pasted = selection->PasteClipboard(
        text, [&](uint8_t, uint32_t) { ++typed; }, messages);
    // Lifts the limit before the checks, which may allocate memory themselves.
    test::FailAllocationsFrom(0);
    EXPECT_FALSE(pasted);
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(messages.ids, std::vector<int>{10027});
}

}  // namespace
}  // namespace lv
