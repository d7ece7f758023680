// Window geometry without a window: the text area between the bars, the bar
// places, smooth-scroll steps, and the scroll-bar moves of the view.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace lv {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

inline constexpr int kScrollBarThickness = 16;
inline constexpr int kIndicatorMinX = 192;

struct BarLayoutInputs {
    int clientWidth = 0, clientHeight = 0;
    bool toolBarShown = false;
    int toolBarHeight = 0;
    int indicatorWidth = 0, indicatorHeight = 0;
    int statusLineOption = 0;  // 0 None, 1 Indicator, 2 Writeable
    int statusBarHeight = 0;
    bool verticalShown = false;
    bool horizontalShown = false;
};

struct BarLayout {
    PixelRect toolBar, indicatorBar, statusBar, verticalBar, horizontalBar;
    int spaceTop = 0;  // where the space below the tool bar begins
};

BarLayout LayoutBars(const BarLayoutInputs& in);

struct TextAreaInputs {
    int clientWidth = 0, clientHeight = 0;
    int toolBarHeight = 0;             // 0 when the tool bar is hidden
    int statusBandHeight = 0;          // kept below the text when the status line needs it
    bool statusLineNeedsBand = false;  // option not None, or the terminal not ANSI
    int horizontalBarHeight = 0;       // 0 when hidden
    int verticalBarWidth = 0;          // 0 when hidden
    int cellWidth = 1, cellHeight = 1;
    int rows = 24, columns = 80;
};

struct TextArea {
    int textTop = 0, textBottom = 0, textLeft = 0, textRight = 0;
    int winRows = 0, winCols = 0;
};

TextArea TextAreaOf(const TextAreaInputs& in);

// The largest font pixel size in [smallest, largest] whose cells put the
// whole grid (rows x columns, and the status band when it holds a text
// line) into the client area of `in`; `cellAt` gives a size's cell. The
// smallest size when none fits.
int FittingPixelSize(const TextAreaInputs& in, int smallest, int largest,
                     const std::function<std::pair<int, int>(int pixelSize)>& cellAt);

// The pixel steps of one scroll of `lines` text lines (positive moves the
// picture down): Jump moves by whole cells, the smooth modes 1, 2, 4 and 8
// pixels at a time, never more than a cell, the last step taking the rest.
std::vector<int> ScrollSteps(int scrollMode, int lines, int cellHeight);

// The scroll-bar codes of both bars (left/right are up/down horizontally).
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };

// What a scroll asks the window to repaint.
enum class ViewRepaint {
    None,
    ShiftDownOneRow,  // rows move down one cell; row 0 is repainted
    ShiftUpOneRow,    // rows move up one cell; the last row is repainted
    ShiftRightOneColumn,
    ShiftLeftOneColumn,
    Full,
};

// The view fields of the screen buffer that the scroll bars move.
struct RingView {
    int ringLines = 72, rows = 24, columns = 80;
    int topLine = 0, lastLine = 23;
    bool historyFull = false;
    int cursorRow = 0;
    int viewTop = 0, hScroll = 0;
    int winRows = 24, winCols = 80;
    int caretRow = 0, caretCol = 0, statusCaretCol = 0;
};

int OldestLine(const RingView& v);
int NewestView(const RingView& v);
// The vertical scroll bar's position for viewTop.
int VerticalScrollPosition(const RingView& v);
// The window row of the cursor's line, or -1 when the window does not show it.
int CaretRowInView(const RingView& v);

ViewRepaint OnVerticalScroll(RingView& v, ScrollCode code, int position);
ViewRepaint OnHorizontalScroll(RingView& v, ScrollCode code, int position);

}  // namespace lv
