// The terminal engine: takes host bytes one at a time or in runs, keeps the
// screen buffer, marks what changed for the painter, and talks to the session
// only through TerminalHost. No painting, no I/O, no clock.
#pragma once

#include "config/ConfigRecord.h"
#include "terminal/Figure.h"
#include "terminal/ScreenBuffer.h"
#include "terminal/TerminalHost.h"
#include "terminal/ThaiText.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace lv {

struct SavedScreen;

enum class ParseState : uint8_t {
    Ground,
    EscapeStart,
    Escape,
    ControlSequence,
    DeviceString,
    HostString,         // CSI ? 98 ; n h text (file name, setting, challenge)
    FigureText,         // CSI ? 97 ; 5 ... h text
    PictureStream,      // CSI ? 99 h bitmap
    PrinterController,  // CSI 5 i
};

// What changed since the painter last looked. The interpreter only marks.
struct ScreenDamage {
    uint32_t rows = 0;  // bit r: screen row r (ring line LineIndex(r))
    bool statusLine = false;
    bool all = false;  // repaint the whole window (resize, recode, view moved...)
    // Net lines the region scrollTop..scrollBottom (screen rows) scrolled, up
    // positive, for smooth scrolling. Every row a scroll moved is also in rows,
    // so a painter that ignores this still draws the right picture. A scroll
    // of another region or direction sets all instead.
    int scrolledLines = 0;
    int scrollTop = 0;
    int scrollBottom = 0;
    bool caret = false;    // caret moved, shown, hidden or changed line
    bool figures = false;  // figures are waiting in TakeFigures

    bool Any() const { return rows || statusLine || all || scrolledLines || caret || figures; }
};

class Terminal {
public:
    // The session owns config and host; both outlive the terminal.
    Terminal(ConfigRecord& config, TerminalHost& host);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Geometry from the configuration (screenWidth, terminalId, statusLine);
    // false when the planes cannot be had.
    bool Start();

    void InterpretByte(uint8_t byte) {
        // Plain text on the main screen is most of what a host sends.
        if (m_parseState == ParseState::Ground &&
            ((byte >= 0x20 && byte < 0x7F && TryWriteAscii(byte)) || (byte >= 0xA0 && TryWriteHigh(byte)))) {
            m_currentByte = byte;
            return;
        }
        // Parameters of a control sequence come next.
        if (m_parseState == ParseState::ControlSequence && m_csiPhase == CsiPhase::Parameters) {
            if (byte >= '0' && byte <= '9') {
                uint32_t& p = m_params[static_cast<std::size_t>(m_paramCount)];
                p = p * 10u + static_cast<uint32_t>(byte - '0');
                m_currentByte = byte;
                return;
            }
            if (byte == ';') {
                if (m_paramCount < 15) ++m_paramCount;
                m_currentByte = byte;
                return;
            }
        }
        InterpretOther(byte);
    }
    // The same as InterpretByte for each byte, with runs of plain text
    // stored in one go.
    void InterpretBytes(std::span<const uint8_t> bytes);
    // As InterpretBytes, but it stops after a byte whose handling called the
    // host: the host may have begun a hold, which the caller looks at before
    // it hands over the rest. Returns how many bytes were taken (at least one
    // of a span that is not empty).
    std::size_t InterpretUntilHostCall(std::span<const uint8_t> bytes);
    // A printable byte at the cursor (also used by scripts).
    void WriteChar(uint8_t byte);

    // Menu "Reset Terminal": parser, character sets, rendition, insert mode, margins.
    void ResetTerminal();
    // Menu "Clear Display": erase in display 2.
    void ClearDisplay();

    // choice 0, 1, 2 -> 80, 132, 160 columns; false when memory is short (old buffer kept).
    bool ResizeColumns(int choice);
    // choice 0, 1 -> 24, 25 rows; the history is discarded.
    bool ResizeRows(int choice);
    // thaiCode changed: text on the screen is read again in the new code.
    void RecodeScreen(bool toKu);

    // Byte column <-> display column of a ring line (or the status line, line -1).
    int DisplayColumn(int byteCol, int ringLine) const;
    int ByteColumn(int displayCol, int ringLine) const;
    PackingRules packingRules() const { return PackingRules::FromConfig(m_config); }

    // The one way the cursor moves; out-of-screen positions are ignored.
    void SetCursor(int col, int row);
    // Scrolls the view so that the caret is inside the window.
    void ShowCursorLine(bool horizontalToo);
    // The window's text area in cells; until it is called the window shows the whole screen.
    void SetWindowGeometry(int cellWidth, int cellHeight, int winCols, int winRows);
    // Scroll bars: first ring line and first display column shown.
    void SetViewTop(int ringLine);
    void SetHScroll(int column);
    // The user changed settings the packing or the caret reads (dialogs).
    void SettingsChanged();

    // Saved host screens 1-8 of a terminal-server line. hold carries the
    // hold-screen state in and out. False when memory is short.
    bool SwitchScreen(int n, bool& hold);
    void ClearSavedScreens();
    void FreeSavedScreens();
    int currentScreenSlot() const { return m_currentScreenSlot; }

    // The print engine enters and leaves the controller state when it applies
    // print settings; both are harmless when already so.
    void EnterPrinterController();
    void LeavePrinterController();

    const ScreenBuffer& screen() const { return m_screen; }
    // Whoever writes the planes through this must do it before the next call
    // into the terminal: what the terminal knows about the rows is dropped here.
    ScreenBuffer& screen() {
        InvalidateFast();
        m_screen.ForgetPlainLines();
        return m_screen;
    }
    const ConfigRecord& config() const { return m_config; }
    ParseState parseState() const { return m_parseState; }
    bool stringActive() const { return m_stringActive; }
    bool wrapPending() const { return m_wrapPending; }
    bool applicationKeypad() const { return m_applicationKeypad; }
    bool applicationCursorKeys() const { return m_applicationCursorKeys; }

    const ScreenDamage& damage() const { return m_damage; }
    ScreenDamage TakeDamage();
    // Figures collected since the last call, oldest first.
    std::vector<Figure> TakeFigures();

private:
    using Handler = void (Terminal::*)();
    struct FinalEntry {
        uint8_t final;
        Handler handler;
    };
    friend struct ControlTables;

    enum class CsiPhase : uint8_t { Parameters, Intermediates };
    enum class PrinterPhase : uint8_t { Pass, EscSeen, InSequence };

    // Every call out goes through here, so that a batch knows to stop.
    TerminalHost& Host() {
        m_hostCalled = true;
        return m_host;
    }

    // Routing and states
    void InterpretOther(uint8_t b);
    inline bool TryWriteAscii(uint8_t b);
    inline bool TryWriteHigh(uint8_t b);
    bool PrepareFast();
    std::size_t WriteTextRun(const uint8_t* bytes, std::size_t count);
    std::size_t TakeControlSequence(const uint8_t* bytes, std::size_t count);
    // Frame bytes (0x80-0x95) are C1 codes: with 7-bit controls they are
    // written as characters, which text runs take too (not KU codes, whose
    // upper half means other things).
    bool FramesAreText() const { return m_config.controlBits != 1 && m_config.thaiCode != 1; }
    void InvalidateFast() { m_fast.valid = false; }
    void DispatchControl(uint8_t b);
    void ClearSequence();
    void OnEscapeStart(uint8_t b);
    void OnEscape(uint8_t b);
    bool CollectSequence(uint8_t b);  // true at the final byte
    void OnControlSequence(uint8_t b);
    void OnDeviceString(uint8_t b);
    void OnHostString(uint8_t b);
    void OnFigureText(uint8_t b);
    void OnPictureStream(uint8_t b);
    void OnPrinterController(uint8_t b);

    // Control characters (C0, C1)
    void DoNothing() {}
    void Bel();
    void Bs();
    void Ht();
    void Hts();
    void Lf();
    void Cr();
    void So();
    void Si();
    void EnterEscape();
    void Ind();
    void Nel();
    void Ri();
    void EnterDcs();
    void EnterCsi();

    // ESC finals
    void EscDesignateGraphics();
    void EscDesignateText();
    void EscLineDoubleUpper();
    void EscLineDoubleLower();
    void EscLineSingle();
    void EscLineDouble();
    void EscSaveCursor();
    void EscRestoreCursor();
    void EscKeypadApplication();
    void EscKeypadNumeric();
    void EscHts();
    void EscDcs();
    void EscCsi();

    // CSI finals
    void Ich();
    void Cuu();
    void Cud();
    void Cuf();
    void Cub();
    void Cup();
    void Ed();
    void El();
    void Il();
    void Dl();
    bool EraseStatusLineInstead();
    void Dch();
    void Ech();
    void Tbc();
    void Su();
    void Sd();
    void Sm();
    void Mc();
    void Rm();
    void Sgr();
    void Decstbm();
    void StatusDisplay();
    void StatusLineType();

    // Editing helpers
    void VoidPendingWrap();
    void ResetTabStops();
    void FollowTabWidth();
    int LastCellByte(int ringLine) const;
    bool StacksOnEdge(uint8_t byte) const;
    void StackAtEdge(uint8_t byte);
    int Param(int i, int dflt) const;
    uint16_t EraseRendition() const;
    void LineFeed();
    void CarriageReturn();
    void ScrollRegionUp();
    void ScrollRegionDown();
    void EraseScreenIntoHistory();
    void CursorPosition(int row, int col);
    void MoveViewToCaret();
    void SetLineAttr(uint8_t attr);
    void EraseInLine(int mode);
    void ShiftRight(int from, int n, uint16_t blankRendition);
    void ShiftLeft(int from, int n, uint16_t blankRendition);
    int FirstByteOffScreen() const;
    void DropOffScreenBytes(uint16_t blankRendition);
    void RecomputeCursorFromDisplay();
    int LineDisplayColumn(int byteCol, int ringLine, CellPacker& packer) const;
    void UpdateCaretColumn();  // active display; leaves the packer at the cursor
    void UpdateCaretRow();
    void RecomputeCarets();
    void Designate(bool g1, uint32_t value);
    void Invoke(int slot);
    void ResetCharsets();
    uint8_t* ActiveChars();
    uint8_t* ActiveCharsets();
    uint16_t* ActiveRenditions();
    int& ActiveCol();
    int ActiveLine() const;  // ring line, -1 for the status line

    // Modes and host commands
    void SetMode(bool set);
    void SetPrivateMode(bool set);
    void SetScreenWidth(int choice);
    void HostCommand();
    void CompleteHostString(bool endedByEsc);
    void ApplyHostSetting(long long number, long long value, const std::string& text);
    void ChangePrintMode(uint8_t mode);
    void SendReply(std::string_view text);
    void FigureCommand();
    void PictureCommand();
    void FinishPicture();
    void AbandonPicture();
    bool PictureHeaderReady();
    void QueueFigure(Figure&& figure);
    void FlushPrinterHold();
    void EndPrinterControllerOnFailure();
    bool PrintHeld(std::span<const uint8_t> bytes);

    // Damage
    void MarkRow(int row);
    void MarkRows(int from, int to);  // inclusive screen rows
    void MarkActiveLine();
    void MarkAll() { m_damage.all = true; }
    void MarkScroll(int top, int bottom, int lines);
    void FollowWindow();

    // Saved screens
    std::unique_ptr<SavedScreen> CreateSavedScreen() const;
    bool SaveScreen(SavedScreen& slot) const;
    bool RestoreScreen(const SavedScreen& slot);

    ConfigRecord& m_config;
    TerminalHost& m_host;
    bool m_hostCalled = false;  // since InterpretUntilHostCall began
    ScreenBuffer m_screen;
    ScreenDamage m_damage;

    // Parser
    ParseState m_parseState = ParseState::Ground;
    CsiPhase m_csiPhase = CsiPhase::Parameters;
    uint8_t m_currentByte = 0;
    std::array<uint32_t, 16> m_params{};
    int m_paramCount = 0;
    uint8_t m_privateMarker = 0;
    std::array<uint8_t, 16> m_interms{};
    int m_intermCount = 0;
    bool m_stringActive = false;

    // Host strings (also the printer controller's hold buffer)
    static constexpr int kHostStringSize = 200;
    std::array<uint8_t, kHostStringSize> m_hostString{};
    int m_hostCount = 0;
    bool m_hostEscSeen = false;
    int m_hostCommand = 0;
    uint32_t m_hostSaveFlag = 0;
    PrinterPhase m_printerPhase = PrinterPhase::Pass;

    // Character sets
    uint32_t m_g[2] = {0, 1};
    int m_gl = 0;

    // Cursor, wrap, packing along the cursor row
    bool m_wrapPending = false;
    bool m_edgeHeld = false;  // the cursor stays on a character written in the last column
    bool m_wrapOnStatus = false;
    int m_wrapRow = 0;
    int m_wrapCol = 0;
    int m_savedRow = 0;
    int m_savedCol = 0;

    // Tab stops by byte column, made for tabWidth m_tabStopsWidth; the host
    // may change them (HTS, TBC) until the next reset.
    std::bitset<kBytesPerColumn * 160> m_tabStops;
    int m_tabStopsWidth = -1;
    bool m_hostTabs = false;
    CellPacker m_packer{PackingRules{}};

    // Keyboard modes the host switches
    bool m_applicationKeypad = false;
    bool m_applicationCursorKeys = false;

    // The cursor row as the fast path writes it; anything but the fast path
    // makes it invalid, and the next printable byte prepares it again.
    struct FastRow {
        bool valid = false;
        uint8_t* chars = nullptr;
        uint8_t* charsets = nullptr;
        uint16_t* renditions = nullptr;
        uint8_t* high = nullptr;  // the row's entry in lineHigh
        uint8_t charset = 0;
        uint16_t rendition = 0;
        int colLimit = 0;    // last byte column the fast path may write, exclusive
        int caretLimit = 0;  // caret column from which the edge rules apply
    };
    FastRow m_fast;

    bool m_windowSized = false;
    int m_windowCols = 0;  // cells the window's text area holds
    int m_windowRows = 0;

    // Host graphics
    Figure m_figure;
    std::deque<Figure> m_figures;
    std::size_t m_figureBytes = 0;
    struct PictureReader;
    std::unique_ptr<PictureReader> m_pictureReader;

    // Saved host screens, slots 1-8
    std::array<std::unique_ptr<SavedScreen>, 9> m_savedScreens;
    int m_currentScreenSlot = 0;
};

// WriteChar for a printable ASCII byte in the middle of a main-screen row
// with nothing pending; false leaves everything to WriteChar.
inline bool Terminal::TryWriteAscii(uint8_t b) {
    if (!m_fast.valid && !PrepareFast()) return false;
    ScreenBuffer& s = m_screen;
    const int col = s.cursorCol;
    if (col >= m_fast.colLimit || s.caretCol >= m_fast.caretLimit) return false;
    if (b == ' ') {
        if (!m_packer.CountSpace()) return false;
    } else {
        m_packer.BreakSpaces();
    }
    uint8_t* chars = m_fast.chars;
    uint8_t* sets = m_fast.charsets;
    uint16_t* rends = m_fast.renditions;
    const uint8_t charset = m_fast.charset;
    const uint16_t rendition = m_fast.rendition;
    s.cursorCol = col + 1;
    ++s.caretCol;
    chars[col] = b;
    sets[col] = charset;
    rends[col] = rendition;
    return true;
}

// The same for a byte from 0xA0 (Thai text). While the fast path holds no
// resync is pending and such a byte is no frame byte, so its packing is the
// stacking test alone.
inline bool Terminal::TryWriteHigh(uint8_t b) {
    if (!m_fast.valid && !PrepareFast()) return false;
    ScreenBuffer& s = m_screen;
    const int col = s.cursorCol;
    if (col >= m_fast.colLimit) return false;
    if (m_config.thaiCode == 1) {
        b = kKuToTis[b - 0x80];
        if (IsFrameByte(b)) return false;  // KU frame codes may realign
    }
    uint8_t* chars = m_fast.chars;
    // Stacking, without branches: Thai text gives them no pattern to learn.
    const uint8_t before = col > 0 ? chars[col - 1] : 0;
    const unsigned level = kThaiLevel[before];
    const int advance = 1 - (int{m_packer.rules().thaiPacking} & int{kThaiAdvance[b] == 0} & int{level != 0} &
                             int{kThaiLevel[b] > level});
    if (s.caretCol + advance > m_fast.caretLimit) return false;
    m_packer.BreakSpaces();
    chars[col] = b;
    *m_fast.high = 1;
    m_fast.charsets[col] = m_fast.charset;
    m_fast.renditions[col] = m_fast.rendition;
    s.caretCol += advance;
    s.cursorCol = col + 1;
    return true;
}

}  // namespace lv
