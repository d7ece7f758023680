// Font sets, cell colours, bar layout, scroll steps and the scroll-bar moves.
#include "display/CellColours.h"
#include "display/FontSets.h"
#include "display/ViewGeometry.h"

#include <gtest/gtest.h>

using namespace lv;

namespace {

std::unique_ptr<ConfigRecord> Defaults() {
    auto r = NewConfigRecord();
    SetConfigDefaults(*r);
    return r;
}

}  // namespace

// The rows fit width + 3 * charset, plus 6 for a large screen and 12 for option 2; options 0 and 1
// give the same set. For example charset 1, width 2, option 2 on a large screen is 2 + 3 + 6 + 12
// = 23, the highest index.
TEST(FontSets, IndexTable) {
    struct Row {
        int charset, width, option;
        bool large;
        int set;
    } rows[] = {
        {0, 0, 0, false, 0},  {0, 1, 0, false, 1}, {0, 2, 1, false, 2}, {1, 0, 0, false, 3},
        {1, 2, 0, false, 5},  {0, 0, 0, true, 6},  {1, 1, 1, true, 10}, {0, 0, 2, false, 12},
        {1, 0, 2, false, 15}, {0, 2, 2, true, 20}, {1, 2, 2, true, 23},
    };
    for (const Row& r : rows) EXPECT_EQ(FontSetIndex(r.charset, r.width, r.option, r.large), r.set);
    EXPECT_STREQ(FontSetFace(21, 0), "XDECN880");
    EXPECT_STREQ(FontSetFace(21, 2), "XDECU880");
    EXPECT_STREQ(FontSetFace(7, 3), "XKVDW80");
    // 160 columns use the faces and widths of 132.
    EXPECT_STREQ(FontSetFace(1, 0), FontSetFace(2, 0));
    // Sets 19 and 20 differ only in the width choice, 1 against 2, so they must agree.
    EXPECT_EQ(FontSets()[19].width, FontSets()[20].width);
    EXPECT_EQ(FontPixelSize(1), FontPixelSize(2));
    EXPECT_GT(FontPixelSize(6), FontPixelSize(0));
    // Set 16 is 12 + 3 + 1, option 2 with charset 1; set 18 is 12 + 6, option 2 with charset 0 on
    // a large screen.
    EXPECT_TRUE(IsGraphicsSet(16));
    EXPECT_FALSE(IsGraphicsSet(18));
}

TEST(FontSets, ScreenSizeBoundary) {
    // 640 x 480 itself is not large; one pixel more in either direction is enough.
    EXPECT_FALSE(IsLargeScreen(640, 480));
    EXPECT_TRUE(IsLargeScreen(641, 480));
    EXPECT_TRUE(IsLargeScreen(640, 481));
    EXPECT_TRUE(IsLargeScreen(800, 600));
    EXPECT_EQ(WidthChoiceOfColumns(80), 0);
    EXPECT_EQ(WidthChoiceOfColumns(132), 1);
    EXPECT_EQ(WidthChoiceOfColumns(160), 2);
}

TEST(CellColours, WithoutMapToColor) {
    auto r = Defaults();
    // The low byte holds the colours, foreground in the high half and background in the low half.
    // Above it 0x0100 is bold, 0x0400 reverse and 0x0800 blink. Bold applies before reverse:
    // 0x0514 starts as 1 on 4, bold red is index 2, blue is index 9, and the swap gives 9 on 2.
    struct Row {
        uint16_t rendition;
        int fg, bg;
    } rows[] = {
        {0x0070, 7, 0},    // normal: light gray on black
        {0x0110, 2, 0},    // red + bold = Bold Red
        {0x0100, 8, 0},    // black + bold = Dark Gray
        {0x0170, 15, 0},   // light gray + bold = White
        {0x0470, 0, 7},    // reverse
        {0x0514, 9, 2},    // red on blue, bold then reverse: brightened red goes behind
        {0x0870, 7, 0},    // blink changes nothing
        {0x8070, 7, 0},    // nor does the no-colour bit
        {0x0036, 14, 13},  // yellow on cyan
    };
    for (const Row& row : rows) {
        CellColourIndices i = CellColourIndicesOf(row.rendition, *r);
        EXPECT_EQ(i.foreground, row.fg) << std::hex << row.rendition;
        EXPECT_EQ(i.background, row.bg) << std::hex << row.rendition;
    }
    CellColourPair c = CellColours(0x0110, *r);
    EXPECT_EQ(c.foreground, 255u);  // Bold Red (255,0,0)
    EXPECT_EQ(c.background, 0u);
    // A colour packs red in the lowest byte, then green, then blue, so light gray is 192 in all
    // three places.
    EXPECT_EQ(CellColours(0x0070, *r).foreground, 192u + 256u * 192 + 65536u * 192);
}

TEST(CellColours, WithMapToColor) {
    auto r = Defaults();
    r->mapToColor = 1;
    // With the mapping on, the attribute bits choose a foreground and background pair from the
    // record. Reverse plus bold gives 0 on 15, and the 0x37 in the low byte has no influence.
    CellColourIndices i = CellColourIndicesOf(0x0537, *r);  // reverse bold; colour byte unused
    EXPECT_EQ(i.foreground, 0);
    EXPECT_EQ(i.background, 15);
    i = CellColourIndicesOf(0x0211, *r);  // underline
    EXPECT_EQ(i.foreground, 9);
    r->palette[9] = {1, 2, 3};  // blue, green, red
    // Underline uses palette entry 9. The entry lists blue first while the packed value has red
    // lowest, so {1, 2, 3} becomes 3 + 256 * 2 + 65536 * 1.
    EXPECT_EQ(CellColours(0x0200, *r).foreground, 3u + 256u * 2 + 65536u * 1);
}

TEST(ScrollSteps, ByMode) {
    // The arguments are mode, rows and cell height. The steps add up to rows * cell height, and
    // the last one shrinks to fit: 4 + 4 + 2 = 10. A negative row count gives negative steps.
    EXPECT_EQ(ScrollSteps(3, 1, 10), (std::vector<int>{4, 4, 2}));  // Smooth-4
    EXPECT_EQ(ScrollSteps(0, 1, 10), (std::vector<int>{10}));       // Jump
    EXPECT_EQ(ScrollSteps(0, -2, 10), (std::vector<int>{-10, -10}));
    EXPECT_EQ(ScrollSteps(4, 1, 6), (std::vector<int>{6}));  // never more than a cell
    EXPECT_EQ(ScrollSteps(2, -1, 5), (std::vector<int>{-2, -2, -1}));
    EXPECT_EQ(ScrollSteps(1, 1, 3), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(ScrollSteps(1, 0, 10).empty());
}

TEST(LayoutBars, Places) {
    BarLayoutInputs in;
    in.clientWidth = 150;
    in.clientHeight = 400;
    in.toolBarShown = true;
    in.toolBarHeight = 28;
    in.indicatorWidth = 90;
    in.indicatorHeight = 28;
    in.statusLineOption = 1;
    in.statusBarHeight = 20;
    in.verticalShown = in.horizontalShown = true;
    BarLayout out = LayoutBars(in);
    // 150 - 90 would place it at 60, so the limit applies and the bar lies outside this narrow
    // window.
    EXPECT_EQ(out.indicatorBar.x, 192);  // never left of 192
    EXPECT_EQ(out.toolBar, (PixelRect{0, 0, 150, 28}));
    // The vertical bar fills what the other bars leave: x is 150 - 16 = 134 and the height is 400
    // - 28 - 16 - 20 = 336.
    EXPECT_EQ(out.verticalBar, (PixelRect{134, 28, 16, 400 - 28 - 16 - 20}));
    EXPECT_EQ(out.horizontalBar, (PixelRect{0, 384, 150, 16}));
    // The status bar sits directly above the horizontal scroll bar: 384 - 20 = 364.
    EXPECT_EQ(out.statusBar, (PixelRect{0, 364, 150, 20}));

    in.clientWidth = 1000;
    in.toolBarShown = false;
    in.statusLineOption = 0;
    in.horizontalShown = false;
    out = LayoutBars(in);
    // With the other bars gone the vertical bar starts at the top and takes the full height.
    // Hidden bars come back as empty rectangles.
    EXPECT_EQ(out.verticalBar, (PixelRect{984, 0, 16, 400}));
    EXPECT_EQ(out.statusBar, PixelRect{});
    EXPECT_EQ(out.toolBar, PixelRect{});
}

TEST(TextArea, RowsAndColumnsFitTheWindow) {
    TextAreaInputs in;
    in.clientWidth = 1000;
    in.clientHeight = 500;
    in.toolBarHeight = 30;
    in.statusBandHeight = 20;
    in.statusLineNeedsBand = true;
    in.horizontalBarHeight = 16;
    in.verticalBarWidth = 16;
    in.cellWidth = 10;
    in.cellHeight = 20;
    in.columns = 132;
    TextArea a = TextAreaOf(in);
    EXPECT_EQ(a.textTop, 30);
    // 500 less the 16-pixel scroll bar and the 20-pixel status band.
    EXPECT_EQ(a.textBottom, 464);
    EXPECT_EQ(a.textRight, 984);
    // Only whole cells count: (464 - 30) / 20 is 21.7 and gives 21 rows, and 984 / 10 gives 98
    // columns, fewer than the 132 of the screen.
    EXPECT_EQ(a.winRows, 21);
    EXPECT_EQ(a.winCols, 98);
    in.clientHeight = 2000;
    // The height would hold 96 rows, but the count stops at 24.
    EXPECT_EQ(TextAreaOf(in).winRows, 24);  // never more than the screen has
}

namespace {

// A view at its default state except for the window height; each test then places the ring lines
// itself.
RingView Screen24(int winRows = 24) {
    RingView v;
    v.winRows = winRows;
    return v;
}

}  // namespace

TEST(VerticalScroll, LineUpStopsAtRingLineZeroBeforeTheWrap) {
    RingView v = Screen24();
    v.topLine = v.viewTop = 10;
    v.lastLine = 33;
    v.cursorRow = 0;
    int moves = 0;
    while (OnVerticalScroll(v, ScrollCode::LineUp, 0) == ViewRepaint::ShiftDownOneRow) ++moves;
    EXPECT_EQ(moves, 10);
    EXPECT_EQ(v.viewTop, 0);
    EXPECT_EQ(VerticalScrollPosition(v), 0);
    EXPECT_EQ(v.caretRow, 10);  // the cursor's line is still in the window
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::Bottom, 0), ViewRepaint::Full);
    EXPECT_EQ(v.viewTop, 10);
    // Already at the newest view, so nothing moves and no repaint is asked for.
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::LineDown, 0), ViewRepaint::None);
}

TEST(VerticalScroll, AfterTheWrapStopsAtTheLineAfterLastLine) {
    RingView v = Screen24();
    v.historyFull = true;
    v.topLine = v.viewTop = 60;
    // The ring has 72 lines: 60 + 23 = 83, and 83 - 72 = 11. Once it is full, the oldest line is
    // the one right after lastLine, 12.
    v.lastLine = 11;  // 60 + 23 wrapped
    v.cursorRow = 23;
    EXPECT_EQ(OldestLine(v), 12);
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::PageUp, 0), ViewRepaint::Full);
    EXPECT_EQ(v.viewTop, 36);
    // The cursor's line is 47 rows below the view's top, outside the 24 visible rows, which is
    // reported as -1.
    EXPECT_EQ(v.caretRow, -1);
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::PageUp, 0), ViewRepaint::Full);
    EXPECT_EQ(v.viewTop, 12);
    EXPECT_EQ(VerticalScrollPosition(v), 0);
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::LineUp, 0), ViewRepaint::None);
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::Thumb, 30), ViewRepaint::Full);
    EXPECT_EQ(v.viewTop, 42);
    OnVerticalScroll(v, ScrollCode::Thumb, 1000);  // kept at the newest view
    EXPECT_EQ(v.viewTop, 60);
    EXPECT_EQ(v.caretRow, 23);
}

TEST(VerticalScroll, PageDownAndThumbWithoutHistory) {
    RingView v = Screen24(20);
    v.topLine = 30;
    v.lastLine = 53;
    // The window is four rows shorter than the screen, so its newest view starts four lines
    // further down: 53 - 20 + 1 = 34.
    v.viewTop = 34;  // the newest view of a 20-row window
    EXPECT_EQ(NewestView(v), 34);
    EXPECT_EQ(OnVerticalScroll(v, ScrollCode::PageDown, 0), ViewRepaint::None);
    OnVerticalScroll(v, ScrollCode::Top, 0);
    EXPECT_EQ(v.viewTop, 0);
    OnVerticalScroll(v, ScrollCode::PageDown, 0);
    EXPECT_EQ(v.viewTop, 20);
    OnVerticalScroll(v, ScrollCode::PageDown, 0);
    // A full page from 20 would reach 40, so the move is cut short at the newest view.
    EXPECT_EQ(v.viewTop, 34);
    OnVerticalScroll(v, ScrollCode::Thumb, 70);
    EXPECT_EQ(v.viewTop, 34);  // lines past lastLine are not in use yet: the newest view
}

TEST(HorizontalScroll, PageRightOn132InA100ColumnWindow) {
    RingView v = Screen24();
    v.columns = 132;
    v.winCols = 100;
    v.caretCol = 50;
    EXPECT_EQ(OnHorizontalScroll(v, ScrollCode::PageDown, 0), ViewRepaint::Full);
    // A page moves 8 columns, and the caret column moves the other way, from 50 to 42.
    EXPECT_EQ(v.hScroll, 8);
    EXPECT_EQ(v.caretCol, 42);
    for (int i = 0; i < 5; ++i) OnHorizontalScroll(v, ScrollCode::PageDown, 0);
    // Five more pages would give 48, but the limit is 132 - 100 = 32 columns.
    EXPECT_EQ(v.hScroll, 32);
    EXPECT_EQ(OnHorizontalScroll(v, ScrollCode::LineDown, 0), ViewRepaint::None);
    // Scrolling one column left moves the visible text right, so a shift is enough in place of a
    // full repaint.
    EXPECT_EQ(OnHorizontalScroll(v, ScrollCode::LineUp, 0), ViewRepaint::ShiftRightOneColumn);
    EXPECT_EQ(v.hScroll, 31);
    EXPECT_EQ(OnHorizontalScroll(v, ScrollCode::Top, 0), ViewRepaint::Full);
    EXPECT_EQ(v.hScroll, 0);
    EXPECT_EQ(v.caretCol, 50);
    EXPECT_EQ(OnHorizontalScroll(v, ScrollCode::PageUp, 0), ViewRepaint::None);
    OnHorizontalScroll(v, ScrollCode::Thumb, 20);
    EXPECT_EQ(v.hScroll, 20);
    OnHorizontalScroll(v, ScrollCode::Bottom, 0);
    EXPECT_EQ(v.hScroll, 32);
    // The caret follows the final offset, 50 - 32 = 18, with no drift from the moves in between.
    EXPECT_EQ(v.caretCol, 18);
}
