// Writing characters, moving the cursor, editing and scrolling the screen,
// the caret and view, resizes, and the damage marks the painter reads.
#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalInternals.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lv {

namespace {
// Indexed by the stored screenWidth in Start and by choice in ResizeColumns. Start falls back to
// entry 0, 80 columns, for a value above 2, while ResizeColumns refuses one outside 0 to 2.
constexpr int kColumnChoices[3] = {80, 132, 160};

// An ANSI terminal whose statusLine setting is 0 gets 25 rows; other combinations get 24. Both fit
// the 32-bit row mask of the damage marks.
int RowsFor(const ConfigRecord& c) { return (c.terminalId == kTerminalAnsi && c.statusLine == 0) ? 25 : 24; }
}  // namespace

// Binds the record and the host and takes the starting key modes, but allocates no screen. Start
// has to succeed before there are rows to write to.
Terminal::Terminal(ConfigRecord& config, TerminalHost& host)
    : m_config(config), m_host(host), m_packer(PackingRules::FromConfig(config)) {
    m_applicationKeypad = config.keypadMode != 0;
    m_applicationCursorKeys = config.cursorKeyMode != 0;
}

Terminal::~Terminal() = default;

// Allocates the screen and puts the interpreter in its starting state. The margins are derived
// from s.rows, so they are set after the allocation. When that fails the method returns false at
// once, and margins, tab stops and carets are not set up.
bool Terminal::Start() {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    // A stored width above 2 would index past the table, so it counts as 0: a value of 7 gives 80
    // columns.
    const int choice = m_config.screenWidth <= 2 ? m_config.screenWidth : 0;
    s.rendition = kDefaultRendition;
    s.currentCharset = 0;
    if (!s.AllocScreen(kPages, kColumnChoices[choice], RowsFor(m_config))) return false;
    s.marginTop = 0;
    s.marginBottom = s.rows - 1;
    s.cursorCol = s.cursorRow = s.statusCol = 0;
    s.insertMode = false;
    s.statusLineActive = false;
    s.historyFull = false;
    s.hScroll = s.viewTop = 0;
    ResetTabStops();
    // The stored keypad and cursor-key modes are the starting ones, as for the keyboard.
    m_applicationKeypad = m_config.keypadMode != 0;
    m_applicationCursorKeys = m_config.cursorKeyMode != 0;
    // The size a window reported earlier survives in m_windowCols and m_windowRows, so a restart
    // fits the new screen to it again.
    FollowWindow();
    RecomputeCarets();
    if (m_config.printMode == kPrintController) EnterPrinterController();
    MarkAll();
    return true;
}

// ---- damage -------------------------------------------------------------

bool Terminal::PrepareFast() {
    ScreenBuffer& s = m_screen;
    // The fast path overwrites on the main screen and does nothing else. A character held at the
    // edge, insert mode, the status line, a packer waiting to resynchronise or a screen not yet
    // allocated all need the full WriteChar.
    if (m_edgeHeld || s.insertMode || s.statusLineActive || m_packer.resyncPending() || s.chars.empty()) return false;
    // Dialogs change the packing settings in the record; follow them.
    m_packer.setRules(packingRules());
    const int line = s.LineIndex(s.cursorRow);
    const std::size_t start = static_cast<std::size_t>(line) * static_cast<std::size_t>(s.RowBytes());
    // These pointers lead straight into the screen's arrays at the cursor's line. They hold until
    // the cursor changes rows or the arrays are replaced, which is why methods that do either call
    // InvalidateFast first.
    m_fast.chars = s.chars.data() + start;
    m_fast.charsets = s.charsets.data() + start;
    m_fast.renditions = s.renditions.data() + start;
    m_fast.high = &s.lineHigh[static_cast<std::size_t>(line)];
    m_fast.charset = static_cast<uint8_t>(s.currentCharset);
    m_fast.rendition = s.rendition;
    // The byte limit is the row's last byte. The caret limit is the last column in window terms,
    // as carets are kept relative to hScroll: with 80 columns and hScroll 10 it is 69.
    m_fast.colLimit = s.RowBytes() - 1;
    m_fast.caretLimit = s.columns - 1 - s.hScroll;
    // What the fast path changes, marked once for all its bytes.
    m_damage.rows |= 1u << s.cursorRow;
    m_damage.caret = true;
    m_fast.valid = true;
    return true;
}

// Hands the collected marks to the caller and starts an empty set. The fast path must be
// invalidated here: PrepareFast marks its row once for a whole run, so bytes written through a
// still valid path after this would change the screen without a mark.
ScreenDamage Terminal::TakeDamage() {
    InvalidateFast();
    ScreenDamage d = m_damage;
    m_damage = ScreenDamage{};
    return d;
}

// One bit per row, so row must be from 0 to 31.
void Terminal::MarkRow(int row) { m_damage.rows |= 1u << row; }

// Marks from and to inclusive; an empty range is allowed and marks nothing, as when ED mode 1 runs
// on row 0 and passes 0 and -1. For 2 to 4, upTo is 31 and the bits below 2 are 3, which leaves
// 28: bits 2, 3 and 4. A to of 31 or more takes the full mask, because a shift by 32 would be
// undefined.
void Terminal::MarkRows(int from, int to) {
    if (from > to) return;
    const uint32_t upTo = to >= 31 ? ~0u : (2u << to) - 1;
    m_damage.rows |= upTo & ~((1u << from) - 1);
}

void Terminal::MarkActiveLine() {
    if (m_screen.statusLineActive)
        m_damage.statusLine = true;
    else
        MarkRow(m_screen.cursorRow);
}

// Merges scrolls so the painter can move the picture once. Positive lines move text up, negative
// ones down. Two line feeds at the bottom margin add up to 2, but a reverse index after them has
// the other sign and cannot be merged, so everything is marked instead. The same happens when the
// region differs.
void Terminal::MarkScroll(int top, int bottom, int lines) {
    ScreenDamage& d = m_damage;
    if (d.scrolledLines == 0) {
        d.scrollTop = top;
        d.scrollBottom = bottom;
        d.scrolledLines = lines;
    } else if (d.scrollTop == top && d.scrollBottom == bottom && (d.scrolledLines > 0) == (lines > 0)) {
        d.scrolledLines += lines;
    } else {
        d.all = true;
    }
    // The rows are marked as well as the scroll, whichever branch was taken above.
    MarkRows(top, bottom);
}

// ---- active line ----------------------------------------------------------

int Terminal::ActiveLine() const { return m_screen.statusLineActive ? -1 : m_screen.LineIndex(m_screen.cursorRow); }

uint8_t* Terminal::ActiveChars() {
    return m_screen.statusLineActive ? m_screen.statusChars.data() : m_screen.Chars(ActiveLine());
}

uint8_t* Terminal::ActiveCharsets() {
    return m_screen.statusLineActive ? m_screen.statusCharsets.data() : m_screen.Charsets(ActiveLine());
}

uint16_t* Terminal::ActiveRenditions() {
    return m_screen.statusLineActive ? m_screen.statusRenditions.data() : m_screen.Renditions(ActiveLine());
}

// Returns a reference, so a caller that increments it, as StackAtEdge does, moves the real cursor
// of the status line or the screen.
int& Terminal::ActiveCol() { return m_screen.statusLineActive ? m_screen.statusCol : m_screen.cursorCol; }

// A parameter of 0 counts as the default, so CUU with 0 moves one row. Larger values are capped at
// 2 to the power 30, which leaves room to add a cursor position to the result without overflowing
// an int.
int Terminal::Param(int i, int dflt) const {
    const uint32_t v = m_params[static_cast<std::size_t>(i)];
    if (v == 0) return dflt;
    return v > (1u << 30) ? (1 << 30) : static_cast<int>(v);
}

// Terminal ids from kTerminalVt320 up erase with the current rendition, lower ones with the
// default. The ids are compared by order, so a new id's place among them matters. Scrolling does
// not ask this method: it blanks the incoming line with s.rendition.
uint16_t Terminal::EraseRendition() const {
    return m_config.terminalId >= kTerminalVt320 ? m_screen.rendition : kDefaultRendition;
}

// ---- caret and view -------------------------------------------------------

int Terminal::LineDisplayColumn(int byteCol, int ringLine, CellPacker& packer) const {
    // A negative ringLine stands for the status line. The caller supplies the packer because its
    // state is part of the result: UpdateCaretColumn passes m_packer, which WriteChar then
    // continues with.
    const ScreenBuffer& s = m_screen;
    const uint8_t* row = ringLine < 0 ? s.statusChars.data() : s.Chars(ringLine);
    int column;
    // The shortcut may still decline a plain line by returning false, and then the full walk over
    // the row's bytes gives the answer.
    if (s.PlainLine(ringLine) && PlainDisplayColumn(row, s.RowBytes(), byteCol, s.columns, packer, column))
        return column;
    return lv::DisplayColumn(row, s.RowBytes(), byteCol, s.columns, packer);
}

int Terminal::DisplayColumn(int byteCol, int ringLine) const {
    // A packer of its own, so that asking for a column does not disturb the state of m_packer in
    // the middle of a line.
    CellPacker packer(packingRules());
    return LineDisplayColumn(byteCol, ringLine, packer);
}

// The inverse of DisplayColumn: from a column on the screen to a byte in the row. The two differ
// once marks share a cell with their base; on a plain line the answer needs no look at the bytes.
int Terminal::ByteColumn(int displayCol, int ringLine) const {
    const ScreenBuffer& s = m_screen;
    if (s.PlainLine(ringLine)) return PlainByteColumn(s.RowBytes(), displayCol);
    CellPacker packer(packingRules());
    const uint8_t* row = ringLine < 0 ? s.statusChars.data() : s.Chars(ringLine);
    return lv::ByteColumn(row, s.RowBytes(), displayCol, packer);
}

// Measures the active line up to the cursor and stores the caret relative to the window. The
// result may lie outside it: display column 10 with hScroll 20 gives -10. Rules are read afresh
// because dialogs can change them in the record. The caret's row is left alone.
void Terminal::UpdateCaretColumn() {
    ScreenBuffer& s = m_screen;
    m_packer.setRules(packingRules());
    if (s.statusLineActive)
        s.statusCaretCol = LineDisplayColumn(s.statusCol, -1, m_packer) - s.hScroll;
    else
        s.caretCol = LineDisplayColumn(s.cursorCol, s.LineIndex(s.cursorRow), m_packer) - s.hScroll;
    m_damage.caret = true;
}

void Terminal::RecomputeCarets() {
    ScreenBuffer& s = m_screen;
    const bool active = s.statusLineActive;
    // UpdateCaretColumn works on the active line, so the flag is flipped for a moment to measure
    // the other one. The truly active line comes last, which leaves m_packer in the state
    // belonging to the line that is written next.
    s.statusLineActive = !active;
    UpdateCaretColumn();
    s.statusLineActive = active;
    UpdateCaretColumn();
    UpdateCaretRow();
}

// The signed distance along the ring from the first line shown to the
// cursor's line, counted in scroll-back positions so that it holds however
// the ring indices of the two have wrapped.
void Terminal::UpdateCaretRow() {
    ScreenBuffer& s = m_screen;
    s.caretRow = s.LinePosition(s.LineIndex(s.cursorRow)) - s.LinePosition(s.viewTop);
}

// Positions off the row or the screen are ignored, not clamped, so callers clamp beforehand. On
// the status line row is checked but not used, which is why callers pass the unchanged cursorRow
// there.
void Terminal::SetCursor(int col, int row) {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    if (col < 0 || row < 0 || col >= s.RowBytes() || row >= s.rows) return;
    if (s.statusLineActive) {
        s.statusCol = col;
        UpdateCaretColumn();
        return;
    }
    MarkRow(s.cursorRow);  // the old caret cell
    s.cursorCol = col;
    s.cursorRow = row;
    // Both carets are derived from the cursor, so they are recomputed after the new position is
    // stored.
    UpdateCaretColumn();
    UpdateCaretRow();
}

void Terminal::MoveViewToCaret() {
    ScreenBuffer& s = m_screen;
    if (s.caretRow < 0) {
        s.viewTop = ((s.viewTop + s.caretRow) % s.ringLines + s.ringLines) % s.ringLines;
        s.caretRow = 0;
        MarkAll();
    } else if (s.caretRow > s.winRows - 1) {
        // The cursor is below the view, which moves just far enough to show it on the last window
        // row. With 10 window rows and caretRow 12 the view advances 3 lines and the caret ends on
        // row 9.
        s.viewTop = (s.viewTop + s.caretRow - (s.winRows - 1)) % s.ringLines;
        s.caretRow = s.winRows - 1;
        MarkAll();
    }
}

// Scrolls the view so that the cursor can be seen; with horizontalToo also sideways. A view that
// already shows the cursor is not moved and nothing is marked.
void Terminal::ShowCursorLine(bool horizontalToo) {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    bool changed = false;
    if (horizontalToo) {
        int& caret = s.statusLineActive ? s.statusCaretCol : s.caretCol;
        if (caret > s.winCols - 1) {
            // Shifts by no more than is needed to put the caret on the window's edge: in an
            // 80-column window a caret at 90 adds 11 to hScroll and ends at 79.
            s.hScroll += caret - (s.winCols - 1);
            changed = true;
        } else if (caret < 0) {
            s.hScroll += caret;
            changed = true;
        }
        if (changed) RecomputeCarets();
    }
    // A caret outside the view is given the row it has on the live screen, or the window's last
    // row when the window is shorter.
    if (s.caretRow < 0 || s.caretRow > s.winRows - 1) s.caretRow = std::min(s.cursorRow, s.winRows - 1);
    const int wanted = ((s.topLine + s.cursorRow - s.caretRow) % s.ringLines + s.ringLines) % s.ringLines;
    if (wanted != s.viewTop) {
        s.viewTop = wanted;
        changed = true;
    }
    if (changed) MarkAll();
}

// The visible part is the smaller of window and screen, and at least one cell, so that winCols - 1
// and winRows - 1 stay valid positions even for a window of no size. Until SetWindowGeometry has
// run, the window counts as large as the screen.
void Terminal::FollowWindow() {
    ScreenBuffer& s = m_screen;
    s.winCols = m_windowSized ? std::min(s.columns, m_windowCols) : s.columns;
    s.winRows = m_windowSized ? std::min(s.rows, m_windowRows) : s.rows;
    if (s.winCols < 1) s.winCols = 1;
    if (s.winRows < 1) s.winRows = 1;
}

// Window sizes are in cells. They are also kept in members, since a later change of columns or
// rows has to fit the view to the same window again. The scroll positions hScroll and viewTop are
// not changed here.
void Terminal::SetWindowGeometry(int cellWidth, int cellHeight, int winCols, int winRows) {
    InvalidateFast();
    m_screen.cellWidth = cellWidth;
    m_screen.cellHeight = cellHeight;
    m_windowSized = true;
    m_windowCols = winCols;
    m_windowRows = winRows;
    FollowWindow();
    RecomputeCarets();
    MarkAll();
}

// Takes a ring line, not a screen row, and ignores one outside the ring. The cursor stays where it
// is, so caretRow may now point above or below the window.
void Terminal::SetViewTop(int ringLine) {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    if (ringLine < 0 || ringLine >= s.ringLines) return;
    s.viewTop = ringLine;
    UpdateCaretRow();
    MarkAll();
}

void Terminal::SetHScroll(int column) {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    // The last column may reach the window's right edge but not move inside it: 132 columns in an
    // 80-column window allow 0 to 52. A window as wide as the screen allows 0 alone.
    s.hScroll = std::clamp(column, 0, std::max(0, s.columns - s.winCols));
    RecomputeCarets();
    MarkAll();
}

// Packing settings decide which column a byte is shown in, so both carets are measured again. Tab
// stops set by the host survive unless the tab width itself changed.
void Terminal::SettingsChanged() {
    InvalidateFast();
    FollowTabWidth();
    RecomputeCarets();
    MarkAll();
}

// ---- writing ----------------------------------------------------------------

void Terminal::WriteChar(uint8_t byte) {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    // Recoded before anything else looks at the byte, so the stacking tests below and the stored
    // row see the same code. The table covers the upper half: 0xA1 takes entry 0x21.
    if (m_config.thaiCode == 1 && byte >= 0x80) byte = kKuToTis[byte - 0x80];
    if (m_edgeHeld) {
        // The last character filled the last column and the cursor stayed on it.
        m_edgeHeld = false;
        // The held state counts only while the cursor is still on the same line, row and byte
        // where it was set. If not, the pending wrap is dropped and the character is written where
        // the cursor now is.
        const bool same = m_wrapOnStatus == s.statusLineActive && s.cursorRow == m_wrapRow && ActiveCol() == m_wrapCol;
        if (same && StacksOnEdge(byte)) {
            StackAtEdge(byte);
            return;
        }
        if (m_wrapPending) {
            m_wrapPending = false;
            if (same) {
                // The wrap happens now, before the new character is placed, so a line that exactly
                // fills the row does not cause a line feed until more text follows.
                CarriageReturn();
                LineFeed();
            }
        }
    }
    const bool status = s.statusLineActive;
    int& col = status ? s.statusCol : s.cursorCol;
    int& caret = status ? s.statusCaretCol : s.caretCol;
    const int rowBytes = s.RowBytes();
    // The pointers are taken after the pending wrap, not before: its line feed can change the row,
    // scroll, or grow the ring.
    uint8_t* chars;
    uint8_t* sets;
    uint16_t* rends;
    if (status) {
        chars = s.statusChars.data();
        sets = s.statusCharsets.data();
        rends = s.statusRenditions.data();
    } else {
        const std::size_t at = static_cast<std::size_t>(s.LineIndex(s.cursorRow)) * static_cast<std::size_t>(rowBytes);
        chars = s.chars.data() + at;
        sets = s.charsets.data() + at;
        rends = s.renditions.data() + at;
    }

    // In the last column there is nothing left to push aside, so insert mode overwrites there.
    const bool inserting = s.insertMode && caret + s.hScroll < s.columns - 1;
    if (inserting) {
        // The row's last byte falls out. In a row of 8 bytes with the cursor at 5, n is 2: bytes 5
        // and 6 move to 6 and 7. The three arrays must move alike, or characters would take on
        // their neighbours' charset and rendition.
        const std::size_t n = static_cast<std::size_t>(rowBytes - col - 1);
        std::memmove(chars + col + 1, chars + col, n);
        std::memmove(sets + col + 1, sets + col, n);
        std::memmove(rends + col + 1, rends + col, n * sizeof(uint16_t));
        s.lineDirty = true;
    }
    chars[col] = byte;
    sets[col] = static_cast<uint8_t>(s.currentCharset);
    rends[col] = s.rendition;
    // Column lookups take a shortcut on plain lines, so a high byte is noted before the next
    // lookup, which for an insert is the following line.
    if (byte >= 0x80) s.NoteHigh(status ? -1 : s.LineIndex(s.cursorRow));
    // Done after the new byte is stored, since that byte decides how the rest of the row packs and
    // so where the screen ends.
    if (inserting) DropOffScreenBytes(EraseRendition());
    if (status)
        m_damage.statusLine = true;
    else
        m_damage.rows |= 1u << s.cursorRow;

    m_packer.setNextColumn(caret + s.hScroll);
    Placement p;
    m_packer.PlaceInto(chars, col, p);
    // A stacked mark shares the cell before it, so the caret stays; another character moves it one
    // past its own column. A base in column 5 leads to 6, and a mark on it leaves the caret at 6.
    const int next = p.stacked ? caret + s.hScroll : std::min(p.column + 1, s.columns);
    caret = next - s.hScroll;
    m_damage.caret = true;

    // Either the last column is filled or the row has no byte left for another character.
    if (next > s.columns - 1 || col + 1 >= rowBytes) {
        const int edge = s.columns - s.hScroll - 1;
        // An ANSI terminal wraps as soon as the last column is filled, so nothing is held and a
        // mark sent next starts the new row.
        if (m_config.autoWrap && m_config.terminalId == kTerminalAnsi) {
            CarriageReturn();
            LineFeed();
            return;
        }
        // On other terminals the caret rests on the last column and the place is remembered. The
        // next WriteChar then stacks a mark here, wraps if a wrap is pending, or overwrites this
        // cell. The margin bell rings only without auto wrap.
        caret = edge;
        m_edgeHeld = true;
        m_wrapOnStatus = status;
        m_wrapRow = s.cursorRow;
        m_wrapCol = col;
        if (m_config.autoWrap)
            m_wrapPending = true;
        else if (m_config.bellMargin)
            Host().RingBell(BellReason::Margin);
        // Leaves before the cursor advances, so it stays on the byte just written. StacksOnEdge
        // relies on finding the base under the cursor.
        return;
    }
    ++col;
}

bool Terminal::StacksOnEdge(uint8_t byte) const {
    const ScreenBuffer& s = m_screen;
    const int col = s.statusLineActive ? s.statusCol : s.cursorCol;
    // Stacking at the edge needs charSet 0 and one more byte in the row. This is the check that
    // lets StackAtEdge advance the column without testing it.
    if (m_config.charSet != 0 || col + 1 >= s.RowBytes()) return false;
    const uint8_t before =
        s.statusLineActive ? s.statusChars[static_cast<std::size_t>(col)] : s.Chars(s.LineIndex(s.cursorRow))[col];
    return StacksOn(before, byte);
}

// A mark for the character in the last column joins it instead of wrapping
// away from it or overwriting it; a pending wrap stays pending.
void Terminal::StackAtEdge(uint8_t byte) {
    ScreenBuffer& s = m_screen;
    int& col = ActiveCol();
    ++col;
    ActiveChars()[col] = byte;
    s.NoteHigh(ActiveLine());
    ActiveCharsets()[col] = static_cast<uint8_t>(s.currentCharset);
    ActiveRenditions()[col] = s.rendition;
    m_packer.Place(ActiveChars(), col);
    MarkActiveLine();
    m_edgeHeld = true;
    // The remembered byte moves with the cursor, so a second mark for the same cell still passes
    // the position test in WriteChar.
    m_wrapCol = col;
}

// Every cursor movement from the host ends a pending wrap, also one that
// comes back to the very cell the wrap was pending on: a character after it
// overwrites the last column instead of starting the next row.
void Terminal::VoidPendingWrap() {
    m_wrapPending = false;
    m_edgeHeld = false;
}

// ---- C0 and C1 ------------------------------------------------------------

void Terminal::Bel() {
    if (m_config.bellWarning) Host().RingBell(BellReason::Warning);
}

// BS: one byte left, never off the row.
void Terminal::Bs() {
    VoidPendingWrap();
    const int col = ActiveCol();
    if (col <= 0) return;
    SetCursor(col - 1, m_screen.cursorRow);
    m_screen.lineDirty = true;
}

// ---- tab stops ----------------------------------------------------------------

// Stops every tabWidth byte columns, as the host finds them after a reset.
void Terminal::ResetTabStops() {
    m_tabStops.reset();
    m_tabStopsWidth = m_config.tabWidth;
    m_hostTabs = false;
    // Without this a width of 0 would make the loop below run forever, as its step would be 0.
    if (m_tabStopsWidth == 0) return;
    const std::size_t step = m_config.tabWidth;
    // Column 0 gets no stop: a width of 8 gives 8, 16, 24 and so on, to the end of the set,
    // whatever the screen's width.
    for (std::size_t c = step; c < m_tabStops.size(); c += step) m_tabStops.set(c);
}

// A new tabWidth (the Tab dialog) replaces whatever stops the host set.
void Terminal::FollowTabWidth() {
    if (m_config.tabWidth != m_tabStopsWidth) ResetTabStops();
}

// HT: to the next tab stop, but not past the last column, which is also
// where a tab with no stop ahead goes. A tab width of 0 gives no stops, and
// until the host sets one a tab then does nothing.
void Terminal::Ht() {
    VoidPendingWrap();
    FollowTabWidth();
    const ScreenBuffer& s = m_screen;
    if (m_tabStopsWidth == 0 && !m_hostTabs) return;
    const int caret = s.statusLineActive ? s.statusCaretCol : s.caretCol;
    if (caret + s.hScroll >= s.columns - 1) return;
    const int col = ActiveCol();
    // The last cell is the target unless a stop comes before it. On a plain 80-column line with
    // stops every 8, a tab from 3 goes to 8, and one from 75 goes to 79 because the stop at 80 is
    // not reached.
    int target = LastCellByte(ActiveLine());
    for (int c = col + 1; c < target; ++c) {
        if (m_tabStops.test(static_cast<std::size_t>(c))) {
            target = c;
            break;
        }
    }
    if (target > col) SetCursor(target, s.cursorRow);
}

// HTS: a tab stop at the cursor.
void Terminal::Hts() {
    // Must come first: a width change noticed later would reset the table and wipe out the stop
    // set here.
    FollowTabWidth();
    m_tabStops.set(static_cast<std::size_t>(ActiveCol()));
    m_hostTabs = true;
}

// HTS as ESC H; with an intermediate it is something else.
void Terminal::EscHts() {
    if (m_intermCount == 0) Hts();
}

// TBC: 0 clears the tab stop at the cursor, 3 clears them all.
void Terminal::Tbc() {
    if (m_privateMarker != 0 || m_intermCount != 0) return;
    FollowTabWidth();
    if (m_params[0] == 0)
        m_tabStops.reset(static_cast<std::size_t>(ActiveCol()));
    else if (m_params[0] == 3)
        m_tabStops.reset();
    else
        return;
    // Clearing counts as the host setting its tabs too. With a width of 0 a tab therefore no
    // longer does nothing, but goes to the last column. Parameters other than 0 and 3 return above
    // and leave this flag alone.
    m_hostTabs = true;
}

// The byte column shown in the last display column of a ring line (-1: the
// status line). A cursor beyond it would write where nothing is shown.
int Terminal::LastCellByte(int ringLine) const { return ByteColumn(m_screen.columns - 1, ringLine); }

void Terminal::Lf() { LineFeed(); }
void Terminal::Cr() { CarriageReturn(); }

void Terminal::CarriageReturn() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive) {
        s.statusCol = 0;
        // Column 0 in window terms, without measuring the row: it lies left of the window when the
        // view is scrolled sideways.
        s.statusCaretCol = -s.hScroll;
    } else {
        s.cursorCol = 0;
        s.caretCol = -s.hScroll;
    }
    m_packer.setRules(packingRules());
    // Nothing stands before column 0, so the packer forgets the characters it had seen; otherwise
    // a mark at the line's start could be judged against the end of the old line.
    m_packer.Reset();
    m_damage.caret = true;
}

void Terminal::LineFeed() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    // Edits such as inserts and deletes set lineDirty; the line is marked here before the cursor
    // leaves it.
    if (s.lineDirty) {
        MarkActiveLine();
        s.lineDirty = false;
    }
    if (s.statusLineActive) {
        // The status line has one row, so a line feed blanks it and keeps the byte column.
        s.BlankStatusLine(s.rendition);
        m_damage.statusLine = true;
        SetCursor(s.statusCol, 0);
        return;
    }
    const int row = s.cursorRow;
    // On the last row below the region there is nowhere to go and nothing to scroll.
    if (row == s.rows - 1 && row != s.marginBottom) return;
    if (row == s.marginBottom) {
        ScrollRegionUp();
        // The row is the same but its content is now blank, so SetCursor measures the caret's
        // column again.
        SetCursor(s.cursorCol, row);
        return;
    }
    // The cursor is about to leave the window's last row, so the view follows one line. This comes
    // before SetCursor, which derives caretRow from viewTop: in a 10-row window the caret stays on
    // row 9.
    if (s.caretRow == s.winRows - 1) {
        s.viewTop = s.NextLine(s.viewTop);
        MarkAll();
    }
    SetCursor(s.cursorCol, row + 1);
}

void Terminal::ScrollRegionUp() {
    ScreenBuffer& s = m_screen;
    if (s.marginTop == 0) {
        // Rotation: the top line stays in the ring as history.
        if (s.lastLine == s.ringLines - 1 && s.GrowRing()) InvalidateFast();
        // The ring could not grow, so the rotation below starts reusing the oldest lines.
        if (s.lastLine == s.ringLines - 1) s.historyFull = true;
        // Rotation shifts every screen row by one ring line, so rows below the region are copied
        // one line on to stay in place. With 24 rows and the bottom margin at 21, row 23 is copied
        // first and then 22; the other order would overwrite 23 before it was saved.
        for (int r = s.rows - 1; r > s.marginBottom; --r) {
            const int line = s.LineIndex(r);
            s.CopyLine(line, s.NextLine(line));
        }
        s.topLine = s.NextLine(s.topLine);
        s.lastLine = s.NextLine(s.lastLine);
        // The view moves along with the screen and so keeps its distance from it.
        s.viewTop = s.NextLine(s.viewTop);
    } else {
        // A region that starts lower cannot rotate without moving the rows above it. Its lines are
        // copied upwards, and its top line is lost instead of entering the history.
        for (int r = s.marginTop; r < s.marginBottom; ++r) s.CopyLine(s.LineIndex(r + 1), s.LineIndex(r));
    }
    // Blanked after the rotation, when the bottom margin's row already maps to its new ring line.
    s.BlankLine(s.LineIndex(s.marginBottom), s.rendition);
    MarkScroll(s.marginTop, s.marginBottom, 1);
}

void Terminal::ScrollRegionDown() {
    ScreenBuffer& s = m_screen;
    // From the bottom up, so that each line is read before it is overwritten. The region's bottom
    // line is lost, and the scroll-back is not touched.
    for (int r = s.marginBottom; r > s.marginTop; --r) s.CopyLine(s.LineIndex(r - 1), s.LineIndex(r));
    s.BlankLine(s.LineIndex(s.marginTop), s.rendition);
    MarkScroll(s.marginTop, s.marginBottom, -1);
}

void Terminal::EraseScreenIntoHistory() {
    ScreenBuffer& s = m_screen;
    while (s.lastLine + s.rows >= s.ringLines && s.GrowRing()) InvalidateFast();
    // The whole screen height is needed at once. With 24 rows in a ring of 96, a lastLine of 71
    // still fits, as the sum is 95; from 72 on the ring has to grow or old lines are reused.
    if (s.lastLine + s.rows >= s.ringLines) s.historyFull = true;
    s.topLine = (s.topLine + s.rows) % s.ringLines;
    s.lastLine = (s.lastLine + s.rows) % s.ringLines;
    s.viewTop = (s.viewTop + s.rows) % s.ringLines;
    const uint16_t r = EraseRendition();
    // The lines moved onto may hold old history once the ring has wrapped, so they are blanked.
    for (int row = 0; row < s.rows; ++row) s.BlankLine(s.LineIndex(row), r);
    MarkAll();
}

// IND: down a line, scrolling at the region's bottom; the view stays.
void Terminal::Ind() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive) return;
    if (s.cursorRow == s.marginBottom)
        ScrollRegionUp();
    else if (s.cursorRow != s.rows - 1)
        SetCursor(s.cursorCol, s.cursorRow + 1);
}

// NEL: next line at column 0.
void Terminal::Nel() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive) return;
    if (s.cursorRow == s.marginBottom) {
        CarriageReturn();
        ScrollRegionUp();
        SetCursor(0, s.cursorRow);
    } else if (s.cursorRow != s.rows - 1) {
        SetCursor(0, s.cursorRow + 1);
    }
}

// RI: up a line, scrolling down at the top.
void Terminal::Ri() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive) return;
    if (s.cursorRow == 0 || s.cursorRow == s.marginTop)
        ScrollRegionDown();
    else
        SetCursor(s.cursorCol, s.cursorRow - 1);
}

// ---- CSI cursor movement ----------------------------------------------------

// CUU: cursor up, stopping at the region's top.
void Terminal::Cuu() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive || s.cursorRow == 0 || s.cursorRow == s.marginTop) return;
    // The region's top stops the cursor only if it starts below it. With the top at row 5, going
    // up 10 from row 8 ends at 5, and from row 3 at 0.
    const int limit = s.cursorRow > s.marginTop ? s.marginTop : 0;
    SetCursor(s.cursorCol, std::max(s.cursorRow - Param(0, 1), limit));
    MoveViewToCaret();
}

// CUD: cursor down, stopping at the region's bottom.
void Terminal::Cud() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive || s.cursorRow == s.marginBottom || s.cursorRow == s.rows - 1) return;
    // The mirror of CUU: with the bottom margin at 19 and 24 rows, a long move down from row 10
    // ends at 19, from row 21 at 23.
    const int limit = s.cursorRow < s.marginBottom ? s.marginBottom : s.rows - 1;
    SetCursor(s.cursorCol, std::min(s.cursorRow + Param(0, 1), limit));
    MoveViewToCaret();
}

// CUF: cursor forward in bytes.
void Terminal::Cuf() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    const int caret = s.statusLineActive ? s.statusCaretCol : s.caretCol;
    if (caret + s.hScroll >= s.columns - 1) return;
    const int col = ActiveCol();
    // Counting in bytes means a step over a stacked mark moves the cursor without moving the
    // caret. The limit is the byte of the last column, which on a packed line lies further right
    // than the column's number.
    SetCursor(std::min(col + Param(0, 1), LastCellByte(ActiveLine())), s.cursorRow);
}

// CUB: cursor backward in bytes.
void Terminal::Cub() {
    VoidPendingWrap();
    const int col = ActiveCol();
    if (col <= 0) return;
    SetCursor(std::max(col - Param(0, 1), 0), m_screen.cursorRow);
}

// CUP: cursor position, counted from 1, on the whole screen.
void Terminal::Cup() { CursorPosition(Param(0, 1), Param(1, 1)); }

// Shared by CUP and the restore of a saved cursor; both pass values of at least 1, so neither
// coordinate is negative after the subtraction. On the status line only row 1 is accepted.
void Terminal::CursorPosition(int row, int col) {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    row -= 1;
    col -= 1;
    if (s.statusLineActive && row != 0) return;
    // The region limits scrolling only: rows below it can be addressed.
    if (row > s.rows - 1) row = s.rows - 1;
    // The limit is taken from the row being moved to, since its own marks decide which byte is
    // shown last.
    col = std::min(col, LastCellByte(s.statusLineActive ? -1 : s.LineIndex(row)));
    SetCursor(col, s.statusLineActive ? s.cursorRow : row);
    if (!s.statusLineActive) MoveViewToCaret();
}

// DECSTBM: set the scrolling region, counted from 1.
void Terminal::Decstbm() {
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    const int top = Param(0, 1) - 1;
    const int bottom = Param(1, s.rows) - 1;
    // A region past the screen or upside down is refused, leaving margins and cursor as they were.
    // Parameters 5 and 20 give rows 4 to 19, and a region of a single row is accepted.
    if (bottom > s.rows - 1 || top > bottom) return;
    s.marginTop = top;
    s.marginBottom = bottom;
    SetCursor(0, 0);
}

// DECSC (ESC 7): the position only.
void Terminal::EscSaveCursor() {
    if (m_intermCount > 0 && m_interms[0] == '#') return;
    const ScreenBuffer& s = m_screen;
    // There is one saved position, shared by the screen and the status line; a save on either
    // replaces it.
    m_savedCol = s.statusLineActive ? s.statusCol : s.cursorCol;
    m_savedRow = s.statusLineActive ? 0 : s.cursorRow;
}

// DECRC (ESC 8): back to the saved position, with the clamps of CUP.
void Terminal::EscRestoreCursor() {
    if (m_intermCount > 0 && m_interms[0] == '#') return;
    CursorPosition(m_savedRow + 1, m_savedCol + 1);
}

// ---- erasing ----------------------------------------------------------------

void Terminal::RecomputeCursorFromDisplay() {
    // After an erase the marks before the cursor may be gone, so its byte no longer matches the
    // column it was shown in. The visible column is kept and the byte looked up anew: a base with
    // two marks put the cursor at byte 3, column 1, and on the blanked line that is byte 1.
    VoidPendingWrap();
    ScreenBuffer& s = m_screen;
    const int caret = (s.statusLineActive ? s.statusCaretCol : s.caretCol) + s.hScroll;
    SetCursor(ByteColumn(caret, ActiveLine()), s.cursorRow);
}

void Terminal::EraseInLine(int mode) {
    ScreenBuffer& s = m_screen;
    if (mode < 0 || mode > 2) return;
    const int col = ActiveCol();
    // Mode 0 erases from the cursor to the end, 1 from the start up to and including the cursor, 2
    // the whole line. The range runs over the row's bytes, including those past the last column.
    const int from = mode == 0 ? col : 0;
    const int to = mode == 1 ? col + 1 : s.RowBytes();
    const uint16_t r = EraseRendition();
    if (s.statusLineActive) {
        std::memset(s.statusChars.data() + from, ' ', static_cast<std::size_t>(to - from));
        std::memset(s.statusCharsets.data() + from, static_cast<uint8_t>(s.currentCharset),
                    static_cast<std::size_t>(to - from));
        std::fill(s.statusRenditions.begin() + from, s.statusRenditions.begin() + to, r);
        s.statusLineAttr = 0;
    } else {
        const int line = s.LineIndex(s.cursorRow);
        s.BlankRange(line, from, to, r);
        // Each of the three modes resets the line's attribute, even when part of the text stays.
        s.lineAttrs[static_cast<std::size_t>(line)] = 0;
    }
    MarkActiveLine();
    // Comes last because it needs the caret from before the erase and the row's content from after
    // it. It also ends a pending wrap.
    RecomputeCursorFromDisplay();
}

// EL: erase in line.
void Terminal::El() { EraseInLine(static_cast<int>(std::min<uint32_t>(m_params[0], 3))); }

// ED: erase in display; 2 keeps the old screen in the scroll-back.
void Terminal::Ed() {
    ScreenBuffer& s = m_screen;
    const uint32_t mode = m_params[0];
    if (mode > 2) return;
    if (mode == 2) VoidPendingWrap();  // the cursor goes home
    if (s.statusLineActive) {
        if (mode == 2) {
            s.BlankStatusLine(EraseRendition());
            m_damage.statusLine = true;
            s.statusCol = 0;
            UpdateCaretColumn();
        } else {
            EraseInLine(static_cast<int>(mode));
        }
        return;
    }
    if (mode == 2) {
        EraseScreenIntoHistory();
        SetCursor(0, 0);
        return;
    }
    // Modes 0 and 1 blank the full rows below or above the cursor in place, so their text does not
    // enter the scroll-back. The cursor's own line follows through EraseInLine, where the same
    // mode number has the matching meaning.
    const uint16_t r = EraseRendition();
    if (mode == 0) {
        for (int row = s.cursorRow + 1; row < s.rows; ++row) s.BlankLine(s.LineIndex(row), r);
        MarkRows(s.cursorRow + 1, s.rows - 1);
    } else {
        for (int row = 0; row < s.cursorRow; ++row) s.BlankLine(s.LineIndex(row), r);
        MarkRows(0, s.cursorRow - 1);
    }
    EraseInLine(static_cast<int>(mode));
}

// Runs ED with mode 2 on the main screen even while the status line is active, so the old picture
// goes to the scroll-back. The flag is put back afterwards and the borrowed parameter returns to
// 0.
void Terminal::ClearDisplay() {
    InvalidateFast();
    const bool status = m_screen.statusLineActive;
    m_params[0] = 2;
    m_screen.statusLineActive = false;
    Ed();
    m_screen.statusLineActive = status;
    m_params[0] = 0;
}

// ---- insert and delete ------------------------------------------------------

void Terminal::ShiftRight(int from, int n, uint16_t blankRendition) {
    uint8_t* chars = ActiveChars();
    uint8_t* sets = ActiveCharsets();
    uint16_t* rends = ActiveRenditions();
    // The caller must keep n within the bytes from the cursor to the row's end, or this goes
    // negative and wraps to a huge size. In a row of 8 with from 2 and n 3, bytes 2 to 4 move to 5
    // to 7 and 2 to 4 become blank.
    const std::size_t keep = static_cast<std::size_t>(m_screen.RowBytes() - from - n);
    std::memmove(chars + from + n, chars + from, keep);
    std::memmove(sets + from + n, sets + from, keep);
    std::memmove(rends + from + n, rends + from, keep * sizeof(uint16_t));
    std::memset(chars + from, ' ', static_cast<std::size_t>(n));
    std::memset(sets + from, static_cast<uint8_t>(m_screen.currentCharset), static_cast<std::size_t>(n));
    std::fill(rends + from, rends + from + n, blankRendition);
}

void Terminal::ShiftLeft(int from, int n, uint16_t blankRendition) {
    uint8_t* chars = ActiveChars();
    uint8_t* sets = ActiveCharsets();
    uint16_t* rends = ActiveRenditions();
    const int rowBytes = m_screen.RowBytes();
    // The same limit on n applies here. In a row of 8 with from 2 and n 3, bytes 5 to 7 move to 2
    // to 4 and the last three become blank.
    const std::size_t keep = static_cast<std::size_t>(rowBytes - from - n);
    std::memmove(chars + from, chars + from + n, keep);
    std::memmove(sets + from, sets + from + n, keep);
    std::memmove(rends + from, rends + from + n, keep * sizeof(uint16_t));
    std::memset(chars + rowBytes - n, ' ', static_cast<std::size_t>(n));
    std::memset(sets + rowBytes - n, static_cast<uint8_t>(m_screen.currentCharset), static_cast<std::size_t>(n));
    std::fill(rends + rowBytes - n, rends + rowBytes, blankRendition);
}

// The first byte of the active line that falls past the last column (the
// line's length when none does). Marks stacked on a base there go with it.
int Terminal::FirstByteOffScreen() const {
    const ScreenBuffer& s = m_screen;
    const int line = ActiveLine();
    // One byte per column, so the first byte past the screen is the column count itself.
    if (s.PlainLine(line)) return s.columns;
    const uint8_t* row = line < 0 ? s.statusChars.data() : s.Chars(line);
    // Packing depends on what came before, so the walk starts at byte 0 with a fresh packer.
    CellPacker packer(packingRules());
    Placement p;
    for (int i = 0; i < s.RowBytes(); ++i) {
        packer.PlaceInto(row, i, p);
        if (p.column >= s.columns) return i;
    }
    return s.RowBytes();
}

// What an insert pushed off the screen is gone: it must not come back when
// a delete pulls the row left again.
void Terminal::DropOffScreenBytes(uint16_t blankRendition) {
    ScreenBuffer& s = m_screen;
    const int from = FirstByteOffScreen();
    const int count = s.RowBytes() - from;
    if (count <= 0) return;
    std::memset(ActiveChars() + from, ' ', static_cast<std::size_t>(count));
    std::memset(ActiveCharsets() + from, static_cast<uint8_t>(s.currentCharset), static_cast<std::size_t>(count));
    FillRenditions(ActiveRenditions() + from, static_cast<std::size_t>(count), blankRendition);
}

// ICH: insert blank characters at the cursor.
void Terminal::Ich() {
    const int col = ActiveCol();
    const int n = std::min(Param(0, 1), m_screen.RowBytes() - col);
    ShiftRight(col, n, EraseRendition());
    // After the shift, because only then is it known what was pushed past the last column.
    DropOffScreenBytes(EraseRendition());
    m_screen.lineDirty = true;
    MarkActiveLine();
}

// DCH: delete characters at the cursor; blanks come in at the last column.
void Terminal::Dch() {
    const int col = ActiveCol();
    const int n = std::min(Param(0, 1), m_screen.RowBytes() - col);
    // The reverse order of ICH: bytes beyond the last column are blanked before the shift, so that
    // blanks and not hidden characters come into view.
    DropOffScreenBytes(EraseRendition());
    ShiftLeft(col, n, EraseRendition());
    m_screen.lineDirty = true;
    MarkActiveLine();
}

// ECH: erase characters from the cursor, which stays. Marks stacked on the
// last erased base go with it rather than stand alone.
void Terminal::Ech() {
    ScreenBuffer& s = m_screen;
    const int col = ActiveCol();
    const int rowBytes = s.RowBytes();
    // The count is capped at the row's end and is at least 1, so to - 1 below is a valid byte.
    // Erasing one character at byte 4 gives 5, and a mark at byte 5 that stacks on it extends this
    // to 6.
    int to = col + std::min(Param(0, 1), rowBytes - col);
    const uint8_t* row = ActiveChars();
    if (packingRules().thaiPacking)
        while (to < rowBytes && StacksOn(row[to - 1], row[to])) ++to;
    const std::size_t n = static_cast<std::size_t>(to - col);
    std::memset(ActiveChars() + col, ' ', n);
    std::memset(ActiveCharsets() + col, static_cast<uint8_t>(s.currentCharset), n);
    FillRenditions(ActiveRenditions() + col, n, EraseRendition());
    MarkActiveLine();
}

// On the status line, inserting or deleting lines erases it and returns to its start.
bool Terminal::EraseStatusLineInstead() {
    if (!m_screen.statusLineActive) return false;
    // True tells IL and DL that the work is done. The column is set to 0 after the erase, which
    // would otherwise keep the visible column.
    EraseInLine(2);
    m_screen.statusCol = 0;
    UpdateCaretColumn();
    return true;
}

// IL: insert lines at the cursor inside the region.
void Terminal::Il() {
    if (EraseStatusLineInstead()) return;
    ScreenBuffer& s = m_screen;
    const int row = s.cursorRow;
    if (row < s.marginTop || row > s.marginBottom) return;
    VoidPendingWrap();
    // No more lines than remain in the region: from row 15 with the bottom margin at 19, at most
    // 5. Lines pushed past the margin are lost.
    const int n = std::min(Param(0, 1), s.marginBottom + 1 - row);
    // Bottom up, since source and target overlap; DL below copies top down for the same reason.
    for (int r = s.marginBottom; r >= row + n; --r) s.CopyLine(s.LineIndex(r - n), s.LineIndex(r));
    const uint16_t blank = EraseRendition();
    for (int r = row; r < row + n; ++r) s.BlankLine(s.LineIndex(r), blank);
    // The part that moved begins at the cursor's row, not at the region's top, and the minus sign
    // says it moved down.
    MarkScroll(row, s.marginBottom, -n);
    SetCursor(0, row);
}

// DL: delete lines at the cursor inside the region.
void Terminal::Dl() {
    if (EraseStatusLineInstead()) return;
    ScreenBuffer& s = m_screen;
    const int row = s.cursorRow;
    if (row < s.marginTop || row > s.marginBottom) return;
    VoidPendingWrap();
    const int n = std::min(Param(0, 1), s.marginBottom + 1 - row);
    // When n covers the rest of the region the loop does not run, and the lines are just blanked.
    for (int r = row; r + n <= s.marginBottom; ++r) s.CopyLine(s.LineIndex(r + n), s.LineIndex(r));
    const uint16_t blank = EraseRendition();
    for (int r = s.marginBottom - n + 1; r <= s.marginBottom; ++r) s.BlankLine(s.LineIndex(r), blank);
    MarkScroll(row, s.marginBottom, n);
    // Column 0 whatever the window size, so the host's picture does not depend on it.
    SetCursor(0, row);
}

// SU: scroll up one line, whatever the parameter.
void Terminal::Su() { ScrollRegionUp(); }

// SD: scroll down one line, whatever the parameter.
void Terminal::Sd() { ScrollRegionDown(); }

// ---- resizes and recoding ---------------------------------------------------

bool Terminal::ResizeColumns(int choice) {
    InvalidateFast();
    if (choice < 0 || choice > 2) return false;
    ScreenBuffer& s = m_screen;
    const int n = kColumnChoices[choice];
    const std::size_t newRow = static_cast<std::size_t>(kBytesPerColumn) * static_cast<std::size_t>(n);
    const std::size_t lines = static_cast<std::size_t>(s.ringLines);
    const uint8_t set = static_cast<uint8_t>(s.currentCharset);
    std::vector<uint8_t> chars, sets, statusChars, statusSets;
    std::vector<uint16_t> rends, statusRends;
    // All six arrays are built before the screen is touched, so running out of memory returns
    // false with the old screen intact.
    try {
        chars.assign(lines * newRow, ' ');
        sets.assign(lines * newRow, set);
        rends.assign(lines * newRow, s.rendition);
        statusChars.assign(newRow, ' ');
        statusSets.assign(newRow, set);
        statusRends.assign(newRow, s.rendition);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Rows are cut or extended with blanks, not rewrapped; the ring keeps its line count, so the
    // scroll-back survives.
    const std::size_t keep = std::min<std::size_t>(newRow, static_cast<std::size_t>(s.RowBytes()));
    for (std::size_t line = 0; line < lines; ++line) {
        std::memcpy(chars.data() + line * newRow, s.Chars(static_cast<int>(line)), keep);
        std::memcpy(sets.data() + line * newRow, s.Charsets(static_cast<int>(line)), keep);
        std::memcpy(rends.data() + line * newRow, s.Renditions(static_cast<int>(line)), keep * sizeof(uint16_t));
    }
    std::memcpy(statusChars.data(), s.statusChars.data(), keep);
    std::memcpy(statusSets.data(), s.statusCharsets.data(), keep);
    std::memcpy(statusRends.data(), s.statusRenditions.data(), keep * sizeof(uint16_t));
    s.chars.swap(chars);
    s.charsets.swap(sets);
    s.renditions.swap(rends);
    s.statusChars.swap(statusChars);
    s.statusCharsets.swap(statusSets);
    s.statusRenditions.swap(statusRends);
    s.columns = n;
    // The answers about plain lines were for the old width and the column lookups just below would
    // use them, so they are dropped first, after the new column count is stored.
    s.ForgetPlainLines();
    // Not beyond the last column shown, where the next character would not show.
    s.cursorCol = std::min(s.cursorCol, LastCellByte(s.LineIndex(s.cursorRow)));
    s.statusCol = std::min(s.statusCol, LastCellByte(-1));
    s.hScroll = 0;
    m_wrapPending = false;
    m_edgeHeld = false;
    // Also discards tab stops the host had set.
    ResetTabStops();
    FollowWindow();
    RecomputeCarets();
    MarkAll();
    return true;
}

bool Terminal::ResizeRows(int choice) {
    InvalidateFast();
    if (choice < 0 || choice > 1) return false;
    ScreenBuffer& s = m_screen;
    const int r = 24 + choice;
    // The new screen is built apart, so a failed allocation leaves the old one as it was.
    ScreenBuffer fresh;
    fresh.rendition = s.rendition;
    fresh.currentCharset = s.currentCharset;
    if (!fresh.AllocScreen(s.pages, s.columns, r)) return false;
    if (static_cast<uint8_t>(s.currentCharset) != 0)
        std::fill(fresh.charsets.begin(), fresh.charsets.end(), static_cast<uint8_t>(s.currentCharset));
    // Shrinking with the cursor on the dropped row keeps the cursor's line.
    const int first = (r < s.rows && s.cursorRow >= r) ? s.cursorRow - r + 1 : 0;
    const int count = std::min(r, s.rows);
    const std::size_t rowBytes = static_cast<std::size_t>(s.RowBytes());
    // Only the live screen is copied, to the start of the new ring; the scroll-back is given up.
    for (int i = 0; i < count; ++i) {
        const int from = s.LineIndex(first + i);
        std::memcpy(fresh.Chars(i), s.Chars(from), rowBytes);
        std::memcpy(fresh.Charsets(i), s.Charsets(from), rowBytes);
        std::memcpy(fresh.Renditions(i), s.Renditions(from), rowBytes * sizeof(uint16_t));
        fresh.lineAttrs[static_cast<std::size_t>(i)] = s.lineAttrs[static_cast<std::size_t>(from)];
    }
    s.chars.swap(fresh.chars);
    s.charsets.swap(fresh.charsets);
    s.renditions.swap(fresh.renditions);
    s.lineAttrs.swap(fresh.lineAttrs);
    s.lineHigh.swap(fresh.lineHigh);
    // The rows were filled by plain copies that noted no high bytes, so nothing remembered about
    // plain lines may be relied on.
    s.ForgetPlainLines();
    s.rows = r;
    s.ringLines = s.pages * r;
    s.viewTop = 0;
    s.topLine = 0;
    s.lastLine = r - 1;
    if (s.cursorRow >= r) s.cursorRow = r - 1;
    s.historyFull = false;
    s.marginTop = 0;
    s.marginBottom = r - 1;
    m_wrapPending = false;
    m_edgeHeld = false;
    FollowWindow();
    RecomputeCarets();
    MarkAll();
    return true;
}

// Converts the whole ring, scroll-back included, when the Thai code changes. Bytes below 0x80 are
// the same in both codes and stay. Carets are measured again because the new bytes may pack
// differently.
void Terminal::RecodeScreen(bool toKu) {
    InvalidateFast();
    const std::array<uint8_t, 128>& table = toKu ? kKuToTis : kTisToKu;
    for (uint8_t& b : m_screen.chars)
        if (b >= 0x80) b = table[b - 0x80];
    m_screen.ForgetPlainLines();
    RecomputeCarets();
    MarkAll();
}

}  // namespace lv
