// Saved host screens: one per host session of a terminal-server line,
// swapped in and out of the live buffer.
#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalInternals.h"

#include <cstring>
#include <new>

namespace lv {

namespace {
// Keeps each host session's screen as a one-page copy, its rows unrolled from the live ring into
// screen order. SwitchScreen drives it: the live screen goes into the slot now shown, the wanted
// slot is created blank if it is empty, and RestoreScreen copies it back over the live buffer with
// its terminal settings. Scroll-back is not part of a slot, so a switch starts with an empty
// history. Allocations are tested before the live planes are touched, so a failed one leaves the
// displayed screen standing.
constexpr int kColumnChoices[3] = {80, 132, 160};

// RestoreScreen reads these bytes back by index, so both places must keep the same order.
void CopyTerminalBlock(uint8_t (&to)[6], const ConfigRecord& c) {
    to[0] = c.terminalId;
    to[1] = c.controlBits;
    to[2] = c.compensateSpace;
    to[3] = c.compensateFrame;
    to[4] = c.spaceAmount;
    to[5] = c.thaiInputCheck;
}

// Both buffers must have the same column count, because the length comes from the source row
// alone. lineHigh is not copied, which is why RestoreScreen calls ForgetPlainLines afterwards.
void CopyLinePlanes(ScreenBuffer& to, int toLine, const ScreenBuffer& from, int fromLine) {
    const std::size_t n = static_cast<std::size_t>(from.RowBytes());
    std::memcpy(to.Chars(toLine), from.Chars(fromLine), n);
    std::memcpy(to.Charsets(toLine), from.Charsets(fromLine), n);
    std::memcpy(to.Renditions(toLine), from.Renditions(fromLine), n * sizeof(uint16_t));
    to.lineAttrs[static_cast<std::size_t>(toLine)] = from.lineAttrs[static_cast<std::size_t>(fromLine)];
}

void CopyStatusLine(ScreenBuffer& to, const ScreenBuffer& from) {
    to.statusChars = from.statusChars;
    to.statusCharsets = from.statusCharsets;
    to.statusRenditions = from.statusRenditions;
    to.statusLineAttr = from.statusLineAttr;
}
}  // namespace

std::unique_ptr<SavedScreen> Terminal::CreateSavedScreen() const {
    std::unique_ptr<SavedScreen> slot(new (std::nothrow) SavedScreen);
    if (!slot) return nullptr;
    const int choice = m_config.screenWidth <= 2 ? m_config.screenWidth : 0;
    // Only the ANSI terminal with statusLine 0 gets a 25th row; its bottom margin is then row 24.
    const int rows = (m_config.terminalId == kTerminalAnsi && m_config.statusLine == 0) ? 25 : 24;
    ScreenBuffer& s = slot->screen;
    s.rendition = m_screen.rendition;  // the planes are blanked in the current rendition
    if (!s.AllocScreen(1, kColumnChoices[choice], rows)) return nullptr;
    // AllocScreen set pages to 1 for the small copy. ringLines stays equal to rows, which
    // SaveScreen tests before it reuses the planes.
    s.pages = kPages;
    s.marginTop = 0;
    s.marginBottom = rows - 1;
    s.rendition = kDefaultRendition;
    slot->rendition = kDefaultRendition;
    CopyTerminalBlock(slot->terminalSettings, m_config);
    slot->screenWidth = m_config.screenWidth;
    slot->statusLine = m_config.statusLine;
    return slot;
}

bool Terminal::SaveScreen(SavedScreen& slot) const {
    const ScreenBuffer& s = m_screen;
    ScreenBuffer& d = slot.screen;
    // A slot of the right shape is reused without allocating its line planes again. When
    // AllocScreen fails, the slot still holds its earlier content.
    if (d.columns != s.columns || d.rows != s.rows || d.ringLines != s.rows) {
        if (!d.AllocScreen(1, s.columns, s.rows)) return false;
    }
    for (int row = 0; row < s.rows; ++row) CopyLinePlanes(d, row, s, s.LineIndex(row));
    CopyStatusLine(d, s);
    d.pages = kPages;
    d.marginTop = s.marginTop;
    d.marginBottom = s.marginBottom;
    d.cursorCol = s.cursorCol;
    d.cursorRow = s.cursorRow;
    d.statusCol = s.statusCol;
    slot.rendition = s.rendition;
    CopyTerminalBlock(slot.terminalSettings, m_config);
    slot.screenWidth = m_config.screenWidth;
    slot.statusLine = m_config.statusLine;
    slot.statusActive = s.statusLineActive;
    slot.charset = s.currentCharset;
    slot.insert = s.insertMode;
    return true;
}

bool Terminal::RestoreScreen(const SavedScreen& slot) {
    ScreenBuffer& s = m_screen;
    const ScreenBuffer& from = slot.screen;
    // Taken before s.columns is overwritten, since the tab stops are reset further down only for a
    // changed width.
    const bool newWidth = from.columns != s.columns;
    // New planes first: when they cannot be had the current screen stays as it is.
    if (newWidth || from.rows != s.rows) {
        ScreenBuffer fresh;
        fresh.rendition = slot.rendition;
        if (!fresh.AllocScreen(kPages, from.columns, from.rows)) return false;
        // The status planes are not swapped here because CopyStatusLine replaces them whole, size
        // included.
        s.chars.swap(fresh.chars);
        s.charsets.swap(fresh.charsets);
        s.renditions.swap(fresh.renditions);
        s.lineAttrs.swap(fresh.lineAttrs);
        s.lineHigh.swap(fresh.lineHigh);
        s.columns = from.columns;
        s.rows = from.rows;
    }
    s.pages = kPages;
    // Must come before FitPlanes, which cuts the planes to ringLines. With 24 rows a ring grown to
    // 10024 lines goes back to 72.
    s.ringLines = kPages * s.rows;
    s.FitPlanes();  // a grown scroll-back goes with the screen it belonged to
    s.topLine = 0;
    s.lastLine = s.rows - 1;
    for (int row = 0; row < s.rows; ++row) CopyLinePlanes(s, row, from, row);
    CopyStatusLine(s, from);
    s.ForgetPlainLines();
    s.marginTop = from.marginTop;
    s.marginBottom = from.marginBottom;
    s.cursorCol = from.cursorCol;
    s.cursorRow = from.cursorRow;
    s.statusCol = from.statusCol;
    s.rendition = slot.rendition;
    m_config.terminalId = slot.terminalSettings[0];
    m_config.controlBits = slot.terminalSettings[1];
    m_config.compensateSpace = slot.terminalSettings[2];
    m_config.compensateFrame = slot.terminalSettings[3];
    m_config.spaceAmount = slot.terminalSettings[4];
    m_config.thaiInputCheck = slot.terminalSettings[5];
    m_config.screenWidth = slot.screenWidth;
    m_config.statusLine = slot.statusLine;
    s.statusLineActive = slot.statusActive;
    s.currentCharset = slot.charset;
    s.insertMode = slot.insert;
    // With topLine 0 this makes HistoryLines return 0, so older lines left in the planes do not
    // count as scroll-back.
    s.historyFull = false;
    s.hScroll = 0;
    m_wrapPending = false;
    m_edgeHeld = false;
    if (newWidth) ResetTabStops();
    FollowWindow();
    // Keeps the cursor row in a window shorter than the screen: cursor row 23 with 20 window rows
    // gives viewTop 4. A screen row can serve as a ring line here because topLine is 0.
    if (s.cursorRow > s.winRows - 1) {
        s.viewTop = s.cursorRow - (s.winRows - 1);
    } else {
        s.viewTop = 0;
    }
    RecomputeCarets();
    MarkAll();
    Host().ScreenGeometryChanged();
    return true;
}

bool Terminal::SwitchScreen(int n, bool& hold) {
    // The fast path holds raw pointers into the planes, which RestoreScreen may replace or shrink.
    InvalidateFast();
    if (n < 1 || n > 8) return false;
    // Slot 0 means that no saved screen is shown, so the first switch does not keep the live
    // content. Switching to the slot already shown saves and restores it, which drops the
    // scroll-back.
    if (m_currentScreenSlot != 0 && m_savedScreens[static_cast<std::size_t>(m_currentScreenSlot)]) {
        SavedScreen& shown = *m_savedScreens[static_cast<std::size_t>(m_currentScreenSlot)];
        if (!SaveScreen(shown)) return false;
        shown.hold = hold;
    }
    auto& slot = m_savedScreens[static_cast<std::size_t>(n)];
    if (!slot) {
        slot = CreateSavedScreen();
        if (!slot) return false;
    }
    if (!RestoreScreen(*slot)) return false;
    // hold and the slot number change only after the restore succeeded, so on failure both still
    // describe the screen that is displayed.
    hold = slot->hold;
    m_currentScreenSlot = n;
    return true;
}

void Terminal::ClearSavedScreens() {
    FreeSavedScreens();
    m_currentScreenSlot = 0;
}

// Leaves m_currentScreenSlot alone; a later SwitchScreen finds that slot empty and skips the save.
void Terminal::FreeSavedScreens() {
    for (auto& slot : m_savedScreens) slot.reset();
}

}  // namespace lv
