// The selection mode on the terminal's screen: steps, mouse drags, the
// selected text and the clipboard's form of it.
#include "display/Selection.h"

#include "config/Messages.h"
#include "terminal/ScreenText.h"
#include "terminal/Terminal.h"

#include <algorithm>
#include <new>
#include <utility>

namespace lv {

namespace {

constexpr uint32_t kPasteKeyData = 1;  // repeat count 1, no repeat flag

// Rounds down instead of towards zero, so a pointer just left of or above the text lands in cell
// -1: -1 over 16 gives -1, where plain division would give 0. A divisor of zero or less gives 0.
int FloorDiv(int a, int b) {
    if (b <= 0) return 0;
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// TIS-620 leaves 0xDB-0xDE without a character (U+0E3B-U+0E3E are unassigned).
bool IsUnassignedTis(uint8_t b) { return b >= 0xDB && b <= 0xDE; }

bool Before(const SelPoint& a, const SelPoint& b) { return a.row < b.row || (a.row == b.row && a.column < b.column); }

// Byte positions of a row whose cells lie in the columns, by the terminal's packing.
ByteRange BytesOfColumns(const uint8_t* row, int rowBytes, const PackingRules& rules, ColumnRange columns) {
    if (columns.Empty()) return {};
    CellPacker packer(rules);
    // rowBytes also marks that no byte has been found yet. Bytes and columns need not match one to
    // one, so the row is walked: the range starts at the first byte whose column reaches the range
    // and stops before the first one at or past its end.
    int first = rowBytes;
    for (int i = 0; i < rowBytes; ++i) {
        const int column = packer.Place(row, i).column;
        if (first == rowBytes && column >= columns.first) first = i;
        if (column >= columns.end) return {first, i};
    }
    return {first, rowBytes};
}

}  // namespace

// Gives one code point for each byte. Thai bytes map by a fixed distance, 0xA1 to U+0E01 and 0xFB
// to U+0E5B; bytes without a character become U+FFFD.
std::u32string ClipboardTextOf(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80)
            out += static_cast<char32_t>(b);
        else if (IsFrameByte(b))
            out += static_cast<char32_t>(FrameCodePoint(b));
        else if (b == 0xA0)
            out += U'\u00A0';
        else if (b >= 0xA1 && b <= 0xFB && !IsUnassignedTis(b))
            out += static_cast<char32_t>(0x0E01 + (b - 0xA1));
        else
            out += U'\uFFFD';
    }
    return out;
}

// The way back from ClipboardTextOf, one byte per code point. What the terminal's set cannot hold,
// U+FFFD included, becomes a question mark, so a byte that had no character does not survive the
// round trip.
std::string BytesOfClipboardText(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t ch : text) {
        uint8_t b = '?';
        if (ch < 0x80) {
            b = static_cast<uint8_t>(ch);
        } else if (ch >= 0x0E01 && ch <= 0x0E5B && !IsUnassignedTis(static_cast<uint8_t>(0xA1 + (ch - 0x0E01)))) {
            b = static_cast<uint8_t>(0xA1 + (ch - 0x0E01));
        } else if (ch == 0xA0) {
            b = 0xA0;
        } else {
            // Frame characters are found by trying the bytes 0x80 to 0x95 through FrameCodePoint,
            // so both directions rest on the same mapping.
            for (int f = 0x80; f <= 0x95; ++f) {
                if (FrameCodePoint(static_cast<uint8_t>(f)) == ch) {
                    b = static_cast<uint8_t>(f);
                    break;
                }
            }
        }
        out += static_cast<char>(b);
    }
    return out;
}

Selection::Selection(Terminal& terminal) : m_terminal(terminal) {}

const ScreenBuffer& Selection::Screen() const { return std::as_const(m_terminal).screen(); }

// ---- steps ------------------------------------------------------------------

bool Selection::SelectionStep(int kind, int code) {
    if (code < kSelBegin || code > kSelMoveDown) return false;
    // Ending is dealt with before the checks below, so it also works for a selection in the
    // scroll-back, where the other steps except a change of kind do nothing.
    if (code == kSelEnd) {
        if (!m_selectionMode) return false;
        End();
        return true;
    }
    if (code == kSelBegin) {
        if (Screen().statusLineActive) return false;
        // The old selection ends first, so that the cursor and view it saved are restored before
        // Begin saves them again. Otherwise the selection's own caret position would be saved as
        // the cursor.
        if (m_selectionMode) End();
    } else if (!m_selectionMode) {
        return false;
    }
    kind = kind == kBlockSelection ? kBlockSelection : kNormalSelection;
    // The caret cannot go into the scroll-back: keys leave such a selection as it is.
    if (m_viewAnchored && code != kSelChangeKind) return true;
    if (!m_viewAnchored) m_terminal.ShowCursorLine(true);
    switch (code) {
    case kSelBegin: Begin(kind); break;
    case kSelChangeKind: ChangeKind(kind); break;
    case kSelExtendLeft:
    case kSelExtendRight:
    case kSelExtendUp:
    case kSelExtendDown: Extend(code, 1); break;
    default: Move(code); break;
    }
    return true;
}

// While a selection is on, choosing a kind converts it and keeps its points instead of starting
// over.
void Selection::SelectCommand(int kind) { SelectionStep(kind, m_selectionMode ? kSelChangeKind : kSelBegin); }

void Selection::Begin(int kind) {
    const ScreenBuffer& s = Screen();
    m_selectionMode = true;
    m_selectionKind = kind;
    m_highlightShown = false;
    m_caretShown = true;
    m_resizedDuringSelection = false;
    m_selectionMoved = false;
    m_dragging = false;
    m_selStart = m_selEnd = m_selMoving = CaretPoint();
    // End puts this state back. topLine is kept so that End can tell whether the screen has
    // scrolled in the meantime, which makes the saved view useless.
    m_saved = {s.cursorCol, s.cursorRow, s.hScroll, s.viewTop, s.topLine};
}

// Leaves selection mode and restores cursor and view. The selected points and the kind stay as
// they are, because CopySelection calls this first and reads the text afterwards.
void Selection::End() {
    const bool anchored = std::exchange(m_viewAnchored, false);
    m_selectionMode = false;
    m_dragging = false;
    ToggleHighlight(m_selectionKind, false, false);
    const ScreenBuffer& s = Screen();
    // The saved position is clamped because the screen may have become smaller since Begin.
    const int col = std::clamp(m_saved.cursorCol, 0, s.RowBytes() - 1);
    const int row = std::clamp(m_saved.cursorRow, 0, s.rows - 1);
    if (s.statusLineActive) {
        // SetCursor would move the status cursor; SetHScroll below recomputes the carets.
        m_terminal.screen().cursorCol = col;
        m_terminal.screen().cursorRow = row;
    } else {
        m_terminal.SetCursor(col, row);
    }
    int hScroll = m_saved.hScroll;
    int viewTop = m_saved.viewTop;
    if (m_resizedDuringSelection || s.topLine != m_saved.topLine) {
        // The old view may not fit any more: show the cursor as a fresh screen would.
        const int column = m_terminal.DisplayColumn(s.cursorCol, s.LineIndex(s.cursorRow));
        // Scrolls just far enough to show the cursor in the last window column: column 100 in an
        // 80-column window gives 21.
        hScroll = column < s.winCols ? 0 : column - (s.winCols - 1);
        // Row 30 in a 24-row window puts row 7 at the top and the cursor on the bottom line.
        viewTop = s.LineIndex(s.cursorRow - std::min(s.cursorRow, s.winRows - 1));
    }
    if (hScroll != s.hScroll || s.statusLineActive) m_terminal.SetHScroll(hScroll);
    if (viewTop != s.viewTop) m_terminal.SetViewTop(viewTop);
    // In case the window changed without telling; a scrolled-back view stays.
    if (!anchored) m_terminal.ShowCursorLine(true);
    if (m_selectionMoved) m_repaint.all = true;
    m_caretShown = true;
}

// The highlight goes off under the old kind and on under the new one because emptiness depends on
// the kind: two points in one column on different rows select nothing as a block, but do as normal
// text. Both toggles skip the repaint, so the rows are marked once at the end.
void Selection::ChangeKind(int kind) {
    m_selectionMoved = true;
    ToggleHighlight(m_selectionKind, false, false);
    m_selectionKind = kind;
    ToggleHighlight(kind, true, false);
    MarkRows(m_selStart.row, m_selEnd.row);
}

void Selection::Move(int code) {
    m_selectionMoved = true;
    // Must come before the points collapse, since the rows to repaint are taken from the old
    // points.
    if (m_highlightShown) ToggleHighlight(m_selectionKind, false, true);
    SelPoint p = CaretPoint();
    switch (code) {
    case kSelMoveLeft: --p.column; break;
    case kSelMoveRight: ++p.column; break;
    case kSelMoveUp: --p.row; break;
    default: ++p.row; break;
    }
    PlaceCaret(p.column, p.row);
    // The point is read back from the caret because PlaceCaret may have clamped the step at an
    // edge.
    m_selStart = m_selEnd = m_selMoving = CaretPoint();
    m_caretShown = true;
}

void Selection::Extend(int code, int n) {
    m_selectionMoved = true;
    m_caretShown = false;
    // The old rows are kept so that rows the selection gives up are repainted too: shrinking from
    // rows 3-5 to 3-4 still marks row 5.
    const int firstRow = m_selStart.row;
    const int lastRow = m_selEnd.row;
    for (int i = 0; i < n; ++i) {
        ToggleHighlight(m_selectionKind, false, false);
        ExtendOnce(code);
        ToggleHighlight(m_selectionKind, true, false);
    }
    // The caret rides on the moving point, so the view follows the drag.
    PlaceCaret(m_selMoving.column, m_selMoving.row);
    if (Empty()) m_highlightShown = false;
    MarkRows(std::min(firstRow, m_selStart.row), std::max(lastRow, m_selEnd.row));
}

// Moves one end by one cell and keeps start at or before end in reading order, with m_selMoving
// equal to one of them. When both coincide, left and up take the start, right and down the end.
// Sideways steps cannot cross: on one row the points meet first, and the next step then moves the
// other one.
void Selection::ExtendOnce(int code) {
    const ScreenBuffer& s = Screen();
    switch (code) {
    case kSelExtendLeft:
        if (m_selMoving == m_selStart) {
            m_selStart.column = std::max(0, m_selStart.column - 1);
            m_selMoving = m_selStart;
        } else {
            m_selEnd.column = std::max(0, m_selEnd.column - 1);
            m_selMoving = m_selEnd;
        }
        break;
    case kSelExtendRight:
        if (m_selMoving == m_selEnd) {
            // The end is exclusive, so it may equal the number of columns; that is how the last
            // cell gets selected.
            m_selEnd.column = std::min(s.columns, m_selEnd.column + 1);
            m_selMoving = m_selEnd;
        } else {
            m_selStart.column = std::min(s.columns, m_selStart.column + 1);
            m_selMoving = m_selStart;
        }
        break;
    case kSelExtendUp:
        if (m_selMoving == m_selStart) {
            m_selStart.row = std::max(0, m_selStart.row - 1);
            m_selMoving = m_selStart;
        } else {
            m_selEnd.row = std::max(0, m_selEnd.row - 1);
            m_selMoving = m_selEnd;
            // A vertical step can jump over the start. From start column 5, row 2 and end column
            // 3, row 3, going up puts the end at column 3, row 2, before the start, so the two
            // swap and the moving point becomes the start.
            if (Before(m_selEnd, m_selStart)) {
                std::swap(m_selStart, m_selEnd);
                m_selMoving = m_selStart;
            }
        }
        break;
    default:
        if (m_selMoving == m_selEnd) {
            m_selEnd.row = std::min(s.rows - 1, m_selEnd.row + 1);
            m_selMoving = m_selEnd;
        } else {
            m_selStart.row = std::min(s.rows - 1, m_selStart.row + 1);
            m_selMoving = m_selStart;
            if (Before(m_selEnd, m_selStart)) {
                std::swap(m_selStart, m_selEnd);
                m_selMoving = m_selEnd;
            }
        }
        break;
    }
}

void Selection::ToggleHighlight(int kind, bool on, bool repaint) {
    // Nothing happens when the points enclose nothing for this kind, so the flag keeps its value
    // then; Extend clears it itself for an empty result.
    if (on == m_highlightShown || EmptyFor(kind)) return;
    m_highlightShown = on;
    if (repaint) MarkRows(m_selStart.row, m_selEnd.row);
}

// Only a note is taken here; End reads it and works out a new view instead of restoring the saved
// one.
void Selection::WindowResized() {
    if (m_selectionMode) m_resizedDuringSelection = true;
}

// ---- mouse --------------------------------------------------------------------

void Selection::MouseSelect(MouseAction action, int x, int y, int textTop) {
    const ScreenBuffer& s = Screen();
    const int windowRow = FloorDiv(y - textTop, s.cellHeight);
    // Cells of double-width and double-height lines are twice as wide.
    auto windowColumn = [&](int row) {
        const bool wide =
            s.lineAttrs[static_cast<std::size_t>(s.LineIndex(std::clamp(row, 0, s.rows - 1)))] != kSingleWidth;
        return FloorDiv(x, s.cellWidth * (wide ? 2 : 1));
    };
    switch (action) {
    case MouseAction::ButtonDown: {
        if (s.statusLineActive) return;
        // Ending the old selection may move the view back, so it has to happen before ViewRow is
        // read below.
        if (m_selectionMode) SelectionStep(m_selectionKind, kSelEnd);
        if (ViewRow() < 0) {
            // The view shows scroll-back: select what is shown, where it is shown.
            Begin(kNormalSelection);
            m_viewAnchored = true;
            m_caretShown = false;
            const int row = std::clamp(ViewRow() + std::clamp(windowRow, 0, s.winRows - 1), FirstRow(), s.rows - 1);
            m_anchor = {s.hScroll + std::clamp(windowColumn(row), 0, s.winCols - 1), row};
            m_selStart = m_selEnd = m_selMoving = m_anchor;
            m_dragging = true;
            break;
        }
        if (!SelectionStep(kNormalSelection, kSelBegin)) return;
        // A click below the text rows takes the last one.
        const int row = s.cursorRow + (std::clamp(windowRow, 0, s.winRows - 1) - s.caretRow);
        PlaceCaret(s.hScroll + std::clamp(windowColumn(row), 0, s.winCols - 1), row);
        m_selStart = m_selEnd = m_selMoving = CaretPoint();
        m_dragging = true;
        break;
    }
    case MouseAction::Move: {
        if (!m_selectionMode || !m_dragging) return;
        m_selectionMoved = true;
        m_caretShown = false;
        if (m_viewAnchored) {
            const int first = std::max(FirstRow(), ViewRow());
            // The row is held to those in view, so unlike the drag further down this one does not
            // scroll.
            const int row = std::clamp(ViewRow() + windowRow, first, std::min(s.rows - 1, ViewRow() + s.winRows - 1));
            AnchoredDrag({std::clamp(s.hScroll + windowColumn(row), 0, s.columns), row});
            break;
        }
        // The point under the pointer, even outside the window, so that a drag
        // past an edge scrolls the view on.
        const int row = std::clamp(s.cursorRow - s.caretRow + windowRow, 0, s.rows - 1);
        // The limit is the number of columns, not the last column, so that a drag to the right
        // edge can take in the last cell.
        const int col = std::clamp(s.hScroll + windowColumn(row), 0, s.columns);
        // The drag is replayed as key steps, columns first. From column 10, row 4 to column 7, row
        // 6, three steps left move the start; the first step down crosses the other point and
        // swaps them, and the second leaves start at 10, 4 and end at 7, 6.
        if (int d = col - m_selMoving.column; d < 0)
            Extend(kSelExtendLeft, -d);
        else if (d > 0)
            Extend(kSelExtendRight, d);
        if (int d = row - m_selMoving.row; d < 0)
            Extend(kSelExtendUp, -d);
        else if (d > 0)
            Extend(kSelExtendDown, d);
        break;
    }
    case MouseAction::ButtonUp:
        if (!m_dragging) return;
        m_dragging = false;
        // A click without a drag selects nothing, so the mode is left again and the cursor returns
        // to where it was.
        if (m_selectionMode && Empty()) SelectionStep(m_selectionKind, kSelEnd);
        break;
    }
}

// The pressed point and the pointer, in reading order.
void Selection::AnchoredDrag(SelPoint point) {
    // Start and end are worked out afresh from the fixed anchor, not by steps, so the terminal's
    // cursor and view are not touched.
    m_selMoving = point;
    m_selStart = Before(point, m_anchor) ? point : m_anchor;
    m_selEnd = Before(point, m_anchor) ? m_anchor : point;
    m_highlightShown = !Empty();
    m_repaint.all = true;
}

// Row shown at the top of the window, relative to the screen: 0 when the view is at the screen's
// top, -5 when it begins five lines up in the scroll-back.
int Selection::ViewRow() const {
    const ScreenBuffer& s = Screen();
    return s.LinePosition(s.viewTop) - s.LinePosition(s.topLine);
}

int Selection::FirstRow() const { return -Screen().HistoryLines(); }

int Selection::RingLineOf(int row) const {
    const ScreenBuffer& s = Screen();
    return ((s.topLine + row) % s.ringLines + s.ringLines) % s.ringLines;
}

// ---- caret --------------------------------------------------------------------

void Selection::PlaceCaret(int column, int row) {
    const ScreenBuffer& s = Screen();
    column = std::clamp(column, 0, s.columns - 1);
    row = std::clamp(row, 0, s.rows - 1);
    // The view scrolls sideways no further than needed: column 85 in an 80-column window at scroll
    // 0 gives 6.
    int hScroll = s.hScroll;
    if (column < hScroll)
        hScroll = column;
    else if (column > hScroll + s.winCols - 1)
        hScroll = column - (s.winCols - 1);
    if (hScroll != s.hScroll) m_terminal.SetHScroll(hScroll);
    m_terminal.SetCursor(m_terminal.ByteColumn(column, s.LineIndex(row)), row);
    // caretRow is read after SetCursor, through the live screen. A negative value means that the
    // row lies above the window, so the top moves up by that many lines, wrapping round the ring.
    if (s.caretRow < 0)
        m_terminal.SetViewTop(((s.viewTop + s.caretRow) % s.ringLines + s.ringLines) % s.ringLines);
    else if (s.caretRow > s.winRows - 1)
        m_terminal.SetViewTop((s.viewTop + s.caretRow - (s.winRows - 1)) % s.ringLines);
    // The caret stays on the cell pointed at, also over compensating blanks.
    m_terminal.screen().caretCol = column - s.hScroll;
}

SelPoint Selection::CaretPoint() const {
    const ScreenBuffer& s = Screen();
    // The column comes from the caret, not from cursorCol, which is a byte position in the row.
    return {s.hScroll + s.caretCol, s.cursorRow};
}

void Selection::MarkRows(int from, int to) {
    const int rows = Screen().rows;
    if (from < 0) m_repaint.all = true;  // rows of the scroll-back
    for (int r = std::max(0, from); r <= std::min(to, rows - 1); ++r) m_repaint.rows |= 1u << r;
}

// Hands over the marks and clears them, so a repaint is reported once.
SelectionRepaint Selection::TakeRepaint() { return std::exchange(m_repaint, SelectionRepaint{}); }

// ---- what is selected -----------------------------------------------------------

bool Selection::EmptyFor(int kind) const {
    // A block without width is empty however many rows it spans; normal text is empty only when
    // both points coincide.
    return kind == kBlockSelection ? m_selStart.column == m_selEnd.column : m_selStart == m_selEnd;
}

// From column 10, row 2 to column 4, row 4 on 80 columns, normal text covers 10-80, 0-80 and 0-4,
// while a block covers 4-10 on the three rows. Ends are exclusive.
ColumnRange Selection::ColumnsFor(int kind, int row) const {
    if (EmptyFor(kind) || row < m_selStart.row || row > m_selEnd.row) return {};
    const int columns = Screen().columns;
    ColumnRange r;
    if (kind == kBlockSelection) {
        r = {std::min(m_selStart.column, m_selEnd.column), std::max(m_selStart.column, m_selEnd.column)};
    } else if (m_selStart.row == m_selEnd.row) {
        r = {m_selStart.column, m_selEnd.column};
    } else if (row == m_selStart.row) {
        r = {m_selStart.column, columns};
    } else if (row == m_selEnd.row) {
        r = {0, m_selEnd.column};
    } else {
        r = {0, columns};
    }
    // The points may date from a wider screen, so the range is cut to the present columns.
    r.first = std::clamp(r.first, 0, columns);
    r.end = std::clamp(r.end, 0, columns);
    return r.Empty() ? ColumnRange{} : r;
}

ColumnRange Selection::SelectedColumns(int row) const { return ColumnsFor(m_selectionKind, row); }

ByteRange Selection::SelectedBytes(int row) const {
    const ScreenBuffer& s = Screen();
    if (row < FirstRow() || row >= s.rows) return {};
    ByteRange r =
        BytesOfColumns(s.Chars(RingLineOf(row)), s.RowBytes(), m_terminal.packingRules(), SelectedColumns(row));
    return r.Empty() ? ByteRange{} : r;
}

ColumnRange Selection::HighlightColumns(int ringLine) const {
    const ScreenBuffer& s = Screen();
    if (!m_selectionMode || !m_highlightShown || ringLine < 0 || ringLine >= s.ringLines) return {};
    // Turns the ring line into a row counted from the screen's top; lines of the scroll-back come
    // out negative, as in the selected points.
    const int row = s.LinePosition(ringLine) - s.LinePosition(s.topLine);
    if (row >= s.rows || row < FirstRow()) return {};
    return SelectedColumns(row);
}

std::string Selection::SelectionText() const {
    std::string out;
    if (Empty()) return out;
    const ScreenBuffer& s = Screen();
    const int last = std::min(m_selEnd.row, s.rows - 1);
    for (int row = std::max(FirstRow(), m_selStart.row); row <= last; ++row) {
        const ByteRange bytes = SelectedBytes(row);
        const uint8_t* chars = s.Chars(RingLineOf(row));
        bool gave = false;
        const std::size_t rowStart = out.size();
        for (int i = bytes.first; i < bytes.end; ++i) {
            // Zero bytes are left out and do not count as content, so a row of nothing else adds
            // no line to normal text.
            if (chars[i] == 0) continue;
            out += static_cast<char>(chars[i]);
            gave = true;
        }
        // Other programs expect lines without the row's trailing blanks, ended by LF.
        std::size_t kept = out.size();
        while (kept > rowStart && out[kept - 1] == ' ') --kept;
        out.resize(kept);
        // A block keeps a line for each of its rows, even an empty one, so that the rows still
        // line up. The last row gets no line end.
        if (row != last && (gave || m_selectionKind == kBlockSelection)) out += '\n';
    }
    return out;
}

// ---- clipboard --------------------------------------------------------------------

bool Selection::CopySelection(std::string& bytes) {
    if (!m_selectionMode) return false;
    // Copying ends the mode; the text can still be read because End leaves the points and the kind
    // in place.
    End();
    bytes = SelectionText();
    return true;
}

// The selection ends first, so that the cursor is back at its saved place before typing starts. A
// zero byte stops the paste, and the count returned leaves it out.
int Selection::PasteBytes(std::string_view bytes, const TypeCharFunction& typeChar) {
    if (m_selectionMode) End();
    int typed = 0;
    for (char c : bytes) {
        if (c == 0) break;
        if (typeChar) typeChar(static_cast<uint8_t>(c), kPasteKeyData);
        ++typed;
    }
    return typed;
}

bool Selection::PasteClipboard(std::u32string_view text, const TypeCharFunction& typeChar, MessageSink& messages) {
    if (m_selectionMode) End();
    std::string bytes;
    try {
        // The whole text is converted before the first byte is typed, so running out of memory
        // here shows the message and types nothing.
        bytes = BytesOfClipboardText(text);
    } catch (const std::bad_alloc&) {
        messages.ShowStringMessage(MessageId::PasteFailed);
        return false;
    }
    PasteBytes(bytes, typeChar);
    return true;
}

// ---- what the window shows ----------------------------------------------------------

SelectionUiState Selection::UiState() const {
    SelectionUiState u;
    u.selLamp = m_selectionMode;
    u.copyEnabled = m_selectionMode;
    u.configEnabled = !m_selectionMode;
    u.selectChecked = m_selectionMode && m_selectionKind == kNormalSelection;
    u.blockSelectChecked = m_selectionMode && m_selectionKind == kBlockSelection;
    u.caretShape = m_selectionMode ? 3 : 1;
    // Outside the selection mode the caret is shown whatever m_caretShown says.
    u.caretShown = !m_selectionMode || m_caretShown;
    return u;
}

}  // namespace lv
