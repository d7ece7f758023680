// Layout and scroll arithmetic of the terminal window.
#include "display/ViewGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace lv {

// Works out where the bars and the text area go, which font size fits, how a scroll is cut into
// pixel steps and how scroll-bar codes move the view. No state is kept here: the scroll handlers
// change the RingView they are given and return what to repaint. Because ring lines wrap, lines
// are compared by their distance from the oldest line. A vertical move ends by finding the caret
// row again, while a horizontal one shifts the caret columns.
BarLayout LayoutBars(const BarLayoutInputs& in) {
    BarLayout out;
    int w = in.clientWidth, h = in.clientHeight;
    if (in.toolBarShown) {
        // Right-aligned, but never left of kIndicatorMinX: an indicator 200 wide starts at 600 in
        // a window of 800, and at 192 in one of 300.
        out.indicatorBar = {std::max(kIndicatorMinX, w - in.indicatorWidth), 0, in.indicatorWidth, in.indicatorHeight};
        out.toolBar = {0, 0, w, in.toolBarHeight};
        out.spaceTop = in.toolBarHeight;
    }
    int hBar = in.horizontalShown ? kScrollBarThickness : 0;
    // Options 1 and 2 both shorten the vertical bar, though only option 1 gets a status bar
    // rectangle.
    int status = in.statusLineOption != 0 ? in.statusBarHeight : 0;
    if (in.verticalShown)
        out.verticalBar = {w - kScrollBarThickness, out.spaceTop, kScrollBarThickness,
                           std::max(0, h - out.spaceTop - hBar - status)};
    if (in.horizontalShown) out.horizontalBar = {0, h - hBar, w, hBar};
    if (in.statusLineOption == 1) out.statusBar = {0, h - hBar - in.statusBarHeight, w, in.statusBarHeight};
    return out;
}

// Counts the whole cells that fit, capped at the grid. A window smaller than its bars gives a
// negative height or width, which the clamp turns into 0.
TextArea TextAreaOf(const TextAreaInputs& in) {
    TextArea a;
    a.textTop = in.toolBarHeight;
    a.textBottom = in.clientHeight - (in.statusLineNeedsBand ? in.statusBandHeight : 0) - in.horizontalBarHeight;
    a.textLeft = 0;
    a.textRight = in.clientWidth - in.verticalBarWidth;
    int ch = std::max(1, in.cellHeight), cw = std::max(1, in.cellWidth);
    a.winRows = std::clamp((a.textBottom - a.textTop) / ch, 0, in.rows);
    a.winCols = std::clamp((a.textRight - a.textLeft) / cw, 0, in.columns);
    return a;
}

int FittingPixelSize(const TextAreaInputs& in, int smallest, int largest,
                     const std::function<std::pair<int, int>(int)>& cellAt) {
    // Cell sizes grow with the pixel size: search for the last one that fits.
    auto fits = [&](int px) {
        TextAreaInputs t = in;
        std::tie(t.cellWidth, t.cellHeight) = cellAt(px);
        // A band of unknown height is taken as one text line of the size being tried, so it grows
        // with the font.
        if (t.statusLineNeedsBand && t.statusBandHeight <= 0) t.statusBandHeight = t.cellHeight;
        const TextArea a = TextAreaOf(t);
        return a.textRight - a.textLeft >= t.columns * std::max(1, t.cellWidth) &&
               a.textBottom - a.textTop >= t.rows * std::max(1, t.cellHeight);
    };
    int lo = smallest, hi = largest;
    // Besides answering when nothing fits, this sets up the search's invariant: lo always fits.
    if (!fits(lo)) return smallest;
    while (lo < hi) {
        // Rounded up so the range shrinks each time: with lo 10 and hi 11, rounding down would try
        // 10 forever.
        const int mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

std::vector<int> ScrollSteps(int scrollMode, int lines, int cellHeight) {
    static constexpr int kSmoothStep[] = {0, 1, 2, 4, 8};
    std::vector<int> steps;
    if (lines == 0 || cellHeight <= 0) return steps;
    int s = scrollMode >= 1 && scrollMode <= 4 ? std::min(kSmoothStep[scrollMode], cellHeight) : cellHeight;
    int distance = std::abs(lines) * cellHeight;
    int sign = lines < 0 ? -1 : 1;
    int n = (distance + s - 1) / s;
    // The last step takes the remainder: one line up in mode 4 with cells 18 high gives -8, -8,
    // -2.
    for (int i = 0; i < n; ++i) steps.push_back(sign * (i == n - 1 ? distance - s * (n - 1) : s));
    return steps;
}

namespace {

// The remainder of a negative number is negative in C++, so the ring is added once more: -1 in a
// ring of 72 becomes 71.
int Wrap(int line, int ring) { return ((line % ring) + ring) % ring; }

// A line's place counted from the oldest line.
int PositionOf(const RingView& v, int line) { return Wrap(line - OldestLine(v), v.ringLines); }

void SetViewPosition(RingView& v, int position) {
    int newest = PositionOf(v, NewestView(v));
    v.viewTop = Wrap(OldestLine(v) + std::clamp(position, 0, newest), v.ringLines);
}

ViewRepaint AfterMove(RingView& v, ViewRepaint repaint) {
    v.caretRow = CaretRowInView(v);
    return repaint;
}

// The carets move against the scroll: from hScroll 0 to 8, a caret at column 10 goes to 2. They
// may go negative when the cursor is left of the window.
void MoveCaretColumns(RingView& v, int hScroll) {
    int delta = hScroll - v.hScroll;
    v.hScroll = hScroll;
    v.caretCol -= delta;
    v.statusCaretCol -= delta;
}

}  // namespace

int OldestLine(const RingView& v) { return v.historyFull ? (v.lastLine + 1) % v.ringLines : 0; }

// The view that ends at lastLine. With lastLine 5, 24 window rows and 72 ring lines, -18 wraps to
// 54.
int NewestView(const RingView& v) {
    int top = v.lastLine - v.winRows + 1;
    return top < 0 ? top + v.ringLines : top;
}

int VerticalScrollPosition(const RingView& v) { return v.historyFull ? PositionOf(v, v.viewTop) : v.viewTop; }

// Compares positions rather than raw line numbers, since the end of the ring may fall inside the
// window.
int CaretRowInView(const RingView& v) {
    int cursorLine = Wrap(v.topLine + v.cursorRow, v.ringLines);
    int d = PositionOf(v, cursorLine) - PositionOf(v, v.viewTop);
    return d >= 0 && d < v.winRows ? d : -1;
}

// Only Thumb uses the position. The other codes return None at their end of the ring before
// changing anything.
ViewRepaint OnVerticalScroll(RingView& v, ScrollCode code, int position) {
    int oldest = OldestLine(v), newest = NewestView(v);
    int here = PositionOf(v, v.viewTop);
    switch (code) {
    case ScrollCode::LineUp:
        if (v.viewTop == oldest) return ViewRepaint::None;
        SetViewPosition(v, here - 1);
        return AfterMove(v, ViewRepaint::ShiftDownOneRow);
    case ScrollCode::LineDown:
        if (v.viewTop == newest) return ViewRepaint::None;
        SetViewPosition(v, here + 1);
        return AfterMove(v, ViewRepaint::ShiftUpOneRow);
    case ScrollCode::PageUp:
        if (v.viewTop == oldest) return ViewRepaint::None;
        // May go below 0 near the oldest line; SetViewPosition clamps it.
        SetViewPosition(v, here - v.winRows);
        return AfterMove(v, ViewRepaint::Full);
    case ScrollCode::PageDown:
        if (v.viewTop == newest) return ViewRepaint::None;
        SetViewPosition(v, here + v.winRows);
        return AfterMove(v, ViewRepaint::Full);
    case ScrollCode::Thumb:
        // Until the ring is full, a position is the line number itself, matching
        // VerticalScrollPosition.
        if (v.historyFull)
            SetViewPosition(v, position);
        else
            v.viewTop = std::clamp(position, 0, std::max(0, v.lastLine + 1 - v.winRows));  // lines in use
        return AfterMove(v, ViewRepaint::Full);
    case ScrollCode::Top:
        if (v.viewTop == oldest) return ViewRepaint::None;
        v.viewTop = oldest;
        return AfterMove(v, ViewRepaint::Full);
    case ScrollCode::Bottom:
        if (v.viewTop == newest) return ViewRepaint::None;
        v.viewTop = newest;
        return AfterMove(v, ViewRepaint::Full);
    }
    return ViewRepaint::None;
}

ViewRepaint OnHorizontalScroll(RingView& v, ScrollCode code, int position) {
    // Zero when the window is at least as wide as the grid.
    int last = std::max(0, v.columns - v.winCols);
    switch (code) {
    case ScrollCode::LineUp:
        if (v.hScroll <= 0) return ViewRepaint::None;
        MoveCaretColumns(v, v.hScroll - 1);
        return ViewRepaint::ShiftRightOneColumn;
    case ScrollCode::LineDown:
        if (v.hScroll + v.winCols >= v.columns) return ViewRepaint::None;
        MoveCaretColumns(v, v.hScroll + 1);
        return ViewRepaint::ShiftLeftOneColumn;
    case ScrollCode::PageUp:
        if (v.hScroll <= 0) return ViewRepaint::None;
        MoveCaretColumns(v, std::max(0, v.hScroll - 8));
        return ViewRepaint::Full;
    case ScrollCode::PageDown:
        if (v.hScroll + v.winCols >= v.columns) return ViewRepaint::None;
        MoveCaretColumns(v, std::min(last, v.hScroll + 8));
        return ViewRepaint::Full;
    case ScrollCode::Thumb: MoveCaretColumns(v, std::clamp(position, 0, last)); return ViewRepaint::Full;
    case ScrollCode::Top:
        if (v.hScroll <= 0) return ViewRepaint::None;
        MoveCaretColumns(v, 0);  // the caret keeps following the cursor
        return ViewRepaint::Full;
    case ScrollCode::Bottom:
        if (v.hScroll == last) return ViewRepaint::None;
        MoveCaretColumns(v, last);
        return ViewRepaint::Full;
    }
    return ViewRepaint::None;
}

}  // namespace lv
