// Modes, renditions, character sets, line sizes, the status line, media copy
// with the printer controller, the private host commands and Reset Terminal.
#include "config/ConfigRecord.h"
#include "terminal/HostChallenge.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalInternals.h"

#include <algorithm>

namespace lv {

namespace {
// The one status line type that can take output: StatusDisplay enters the line only with this type
// set, and StatusLineType leaves it when another type comes.
constexpr uint8_t kStatusWriteable = 2;
constexpr int kPrinterRecords = 5;  // printerPort 5 (NONE) has no record

// The dollar must be the first intermediate; the callers ignore a sequence with the same final but
// without it.
bool HasDollar(int count, const std::array<uint8_t, 16>& interms) { return count > 0 && interms[0] == '$'; }

// A decimal with an optional sign; zero bytes are skipped.
long long ParseDecimal(const std::string& line) {
    // A sign counts only before the first digit, and the first other character ends the number, so
    // "-12x" gives -12. Text without digits gives 0, which the caller cannot tell from a real
    // zero.
    long long v = 0;
    bool negative = false;
    bool started = false;
    for (char c : line) {
        if (c == '\0') continue;
        if (!started && (c == '-' || c == '+')) {
            negative = c == '-';
            started = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        started = true;
        // Once v has ten digits the rest are read but not added, so v stays below 10,000,000,000
        // and cannot overflow however long the line is.
        if (v < 1000000000LL) v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}
}  // namespace

// ---- character sets and line sizes -----------------------------------------

void Terminal::Designate(bool g1, uint32_t value) {
    // The new set reaches the screen at once only when its slot is the one in GL; otherwise it
    // waits in m_g until Invoke copies it.
    const int slot = g1 ? 1 : 0;
    m_g[slot] = value;
    if (m_gl == slot) m_screen.currentCharset = value;
}

// SCS: DEC special graphics into G0 or G1.
void Terminal::EscDesignateGraphics() {
    // Only the first intermediate chooses the slot. Anything but a parenthesis there leaves both
    // sets alone.
    if (m_intermCount == 0) return;
    if (m_interms[0] == '(') Designate(false, 1);
    if (m_interms[0] == ')') Designate(true, 1);
}

// SCS: the text set into G0 or G1.
void Terminal::EscDesignateText() {
    if (m_intermCount == 0) return;
    if (m_interms[0] == '(') Designate(false, 0);
    if (m_interms[0] == ')') Designate(true, 0);
}

// currentCharset is a copy of the set in GL, so it must be refreshed whenever m_gl changes.
void Terminal::Invoke(int slot) {
    if (m_gl == slot) return;
    m_gl = slot;
    m_screen.currentCharset = m_g[slot];
}

// SO: G1 into GL.
void Terminal::So() { Invoke(1); }
// SI: G0 into GL.
void Terminal::Si() { Invoke(0); }

// G1 starts with the graphics set, so a plain SO after a reset already draws graphics without any
// designation before it.
void Terminal::ResetCharsets() {
    m_g[0] = 0;
    m_g[1] = 1;
    m_gl = 0;
    m_screen.currentCharset = 0;
}

// Needs # as the first intermediate. While the status line is active the attribute goes to its own
// field, since cursorRow then does not name the line being written; otherwise LineIndex turns the
// row into the index of the stored line.
void Terminal::SetLineAttr(uint8_t attr) {
    if (m_intermCount == 0 || m_interms[0] != '#') return;
    ScreenBuffer& s = m_screen;
    if (s.statusLineActive)
        s.statusLineAttr = attr;
    else
        s.lineAttrs[static_cast<std::size_t>(s.LineIndex(s.cursorRow))] = attr;
    MarkActiveLine();
    m_damage.caret = true;
}

// DECDHL top half.
void Terminal::EscLineDoubleUpper() { SetLineAttr(kDoubleHeightUpper); }
// DECDHL bottom half.
void Terminal::EscLineDoubleLower() { SetLineAttr(kDoubleHeightLower); }
// DECSWL: single width.
void Terminal::EscLineSingle() { SetLineAttr(kSingleWidth); }
// DECDWL: double width.
void Terminal::EscLineDouble() { SetLineAttr(kDoubleWidth); }

// DECKPAM: application keypad.
void Terminal::EscKeypadApplication() { m_applicationKeypad = true; }
// DECKPNM: numeric keypad.
void Terminal::EscKeypadNumeric() { m_applicationKeypad = false; }

// ---- modes --------------------------------------------------------------------

// SM: set mode.
void Terminal::Sm() { SetMode(true); }
// RM: reset mode.
void Terminal::Rm() { SetMode(false); }

// Only the first parameter is looked at, so one sequence changes one mode. A marker other than ?
// makes the sequence unknown, and it is ignored.
void Terminal::SetMode(bool set) {
    if (m_privateMarker == '?') {
        SetPrivateMode(set);
        return;
    }
    if (m_privateMarker != 0) return;
    switch (m_params[0]) {
    // With controlChars at 0 InterpretOther no longer dispatches control characters but hands them
    // to the function of the current state, which in the ground state writes them.
    case 3: m_config.controlChars = set ? 0 : 1; break;
    case 4:
        m_screen.insertMode = set;
        Host().IndicatorsChanged();
        break;
    // The sense is reversed: setting mode 12 turns local echo off.
    case 12: m_config.localEcho = set ? 0 : 1; break;
    default: break;
    }
}

// choice indexes kColumns and must be 0 to 2: mode 3 gives 80 or 132 columns, and host command 160
// gives 160. When the screen has that width already only the record is updated, and the host is
// told of new geometry only after a resize that succeeded.
void Terminal::SetScreenWidth(int choice) {
    static constexpr int kColumns[3] = {80, 132, 160};
    const uint8_t before = m_config.screenWidth;
    m_config.screenWidth = static_cast<uint8_t>(choice);
    if (m_screen.columns == kColumns[choice]) return;
    if (!ResizeColumns(choice)) {
        m_config.screenWidth = before;  // the old width stays, and the record says so
        return;
    }
    Host().ScreenGeometryChanged();
}

void Terminal::SetPrivateMode(bool set) {
    switch (m_params[0]) {
    case 1: m_applicationCursorKeys = set; break;
    case 3: SetScreenWidth(set ? 1 : 0); break;
    case 4: m_config.scrollMode = set ? 1 : 0; break;
    case 7: m_config.autoWrap = set ? 1 : 0; break;
    case 25:
        // Only a real change marks the caret for redrawing.
        if (set != (m_config.cursorVisible != 0)) {
            m_config.cursorVisible = set ? 1 : 0;
            m_damage.caret = true;
        }
        break;
    case 66: m_applicationKeypad = set; break;
    // 97 to 99 are commands in the form of modes: setting one runs it, resetting does nothing.
    case 97:
        if (set) FigureCommand();
        break;
    case 98:
        if (set) HostCommand();
        break;
    case 99:
        if (set) PictureCommand();
        break;
    default: break;
    }
}

// SGR: select graphic rendition.
void Terminal::Sgr() {
    // Parameters apply from left to right onto the current rendition, so 1;31 adds bold and then
    // puts 1 in the colour bits 4 to 7. Background 44 puts 4 in bits 0 to 3. Either colour also
    // clears kNoExplicitColour.
    uint16_t& r = m_screen.rendition;
    // CSI m arrives with no parameters counted, yet m_params[0] is 0 then, so one pass through the
    // loop does the reset.
    const int count = std::max(m_paramCount, 1);
    for (int i = 0; i < count; ++i) {
        const uint32_t p = m_params[static_cast<std::size_t>(i)];
        switch (p) {
        case 0: {
            const uint16_t flags = m_config.mapToColor ? kNoExplicitColour : 0;
            // From the VT320 on, the low byte with both colours survives a reset; below it the
            // colours go back to 0x0070. The other bits are dropped in both cases, save for
            // kNoExplicitColour, which follows mapToColor.
            const uint16_t colour = m_config.terminalId >= kTerminalVt320 ? (r & 0x00FF) : 0x0070;
            r = static_cast<uint16_t>(flags | colour);
            break;
        }
        case 1: r |= kBold; break;
        case 4: r |= kUnderline; break;
        case 5: r |= kBlink; break;
        case 7: r |= kReverse; break;
        case 22: r = static_cast<uint16_t>(r & ~kBold); break;
        case 24: r = static_cast<uint16_t>(r & ~kUnderline); break;
        case 25: r = static_cast<uint16_t>(r & ~kBlink); break;
        case 27: r = static_cast<uint16_t>(r & ~kReverse); break;
        default:
            if (p >= 30 && p <= 37)
                r = static_cast<uint16_t>((r & ~static_cast<unsigned>(0x00F0 | kNoExplicitColour)) | ((p - 30) << 4));
            else if (p >= 40 && p <= 47)
                r = static_cast<uint16_t>((r & ~static_cast<unsigned>(0x000F | kNoExplicitColour)) | (p - 40));
            break;
        }
    }
}

// ---- status line -------------------------------------------------------------

// DECSASD: main display (0) or status line (1).
void Terminal::StatusDisplay() {
    if (!HasDollar(m_intermCount, m_interms)) return;
    ScreenBuffer& s = m_screen;
    // Each branch also tests the present state, so repeating a request does not recompute the
    // caret. Entering needs a writeable status line and a terminal other than ANSI; leaving has no
    // such condition.
    if (m_params[0] == 0 && s.statusLineActive) {
        s.statusLineActive = false;
        UpdateCaretColumn();
    } else if (m_params[0] == 1 && !s.statusLineActive && m_config.terminalId != kTerminalAnsi &&
               m_config.statusLine == kStatusWriteable) {
        s.statusLineActive = true;
        UpdateCaretColumn();
    }
}

// DECSSDT: status line type none, indicator or writeable.
void Terminal::StatusLineType() {
    // The range is tested on the full 32-bit parameter, before the cast: 258 would otherwise
    // become 2 and pass for a writeable line.
    if (!HasDollar(m_intermCount, m_interms) || m_params[0] > 2) return;
    m_config.statusLine = static_cast<uint8_t>(m_params[0]);
    if (m_config.statusLine != kStatusWriteable && m_screen.statusLineActive) {
        // Output must not go on to a status line nobody can see.
        m_screen.statusLineActive = false;
        UpdateCaretColumn();
    }
    Host().ApplyDisplaySettings();
    MarkAll();
}

// ---- media copy and the printer controller ---------------------------------

// MC: media copy.
void Terminal::Mc() {
    const uint32_t p = m_params[0];
    const uint8_t mode = m_config.printMode;
    // The marker separates two meanings of 5: with ? it turns on auto print, without it the
    // printer controller. Parameter 4 returns to normal printing either way. The current mode is
    // compared first, so a repeated request does not apply the print settings again.
    if (m_privateMarker == '?') {
        if (p == 1) Host().PrintCursorLine();
        if (p == 4 && mode != kPrintNormal) ChangePrintMode(kPrintNormal);
        if (p == 5 && mode != kPrintAuto) ChangePrintMode(kPrintAuto);
    } else if (m_privateMarker == 0) {
        if (p == 4 && mode != kPrintNormal) ChangePrintMode(kPrintNormal);
        if (p == 5 && mode != kPrintController) ChangePrintMode(kPrintController);
    }
}

// Brings the record, the parser state and the print engine into line, in that order. A caller that
// is finishing a sequence or string must have set the parser to Ground before, because entering
// the controller replaces that state and a later Ground would undo it.
void Terminal::ChangePrintMode(uint8_t mode) {
    m_config.printMode = mode;
    if (mode == kPrintController)
        EnterPrinterController();
    else
        LeavePrinterController();
    Host().ApplyPrintSettings();
}

void Terminal::EnterPrinterController() {
    InvalidateFast();
    // Already in the controller, the bytes held so far and the phase must stay.
    if (m_parseState == ParseState::PrinterController) return;
    m_stringActive = false;
    m_parseState = ParseState::PrinterController;
    m_printerPhase = PrinterPhase::Pass;
    // The controller holds its bytes in m_hostString, the buffer that host strings use, so it has
    // to start empty.
    m_hostCount = 0;
}

void Terminal::LeavePrinterController() {
    InvalidateFast();
    // The mode can also change between normal and auto while the parser is elsewhere; its state is
    // then left alone. Bytes still held when the controller ends are discarded, not printed.
    if (m_parseState != ParseState::PrinterController) return;
    m_parseState = ParseState::Ground;
    m_printerPhase = PrinterPhase::Pass;
    m_hostCount = 0;
}

// False means that printing failed and the controller has ended, so the parser is back in the
// ground state. An empty span succeeds without a call to the host.
bool Terminal::PrintHeld(std::span<const uint8_t> bytes) {
    if (bytes.empty() || Host().PrintBytes(bytes)) return true;
    EndPrinterControllerOnFailure();
    return false;
}

void Terminal::EndPrinterControllerOnFailure() {
    m_hostCount = 0;
    ChangePrintMode(kPrintNormal);
}

void Terminal::FlushPrinterHold() {
    // The hold is emptied and the phase reset before printing, because a failure changes the mode
    // from inside PrintHeld. The bytes themselves stay in m_hostString for the call.
    const int n = m_hostCount;
    m_hostCount = 0;
    m_printerPhase = PrinterPhase::Pass;
    PrintHeld(std::span<const uint8_t>(m_hostString.data(), static_cast<std::size_t>(n)));
}

// Passes bytes to the printer while watching for the one sequence that ends the mode. A possible
// sequence is held back until it is known, then printed whole or, if it is the ending one,
// dropped.
void Terminal::OnPrinterController(uint8_t b) {
    if (m_config.printMode != kPrintController) {
        // The print engine left the mode without telling us: show the byte.
        LeavePrinterController();
        InterpretByte(b);
        return;
    }
    // Conversion comes first, so the tests below and the printer both get the converted byte.
    if (m_config.thaiCode == 1 && b >= 0x80) b = kKuToTis[b - 0x80];
    auto hold = [this](uint8_t c) { m_hostString[static_cast<std::size_t>(m_hostCount++)] = c; };
    switch (m_printerPhase) {
    case PrinterPhase::Pass:
        if (b == 0x1B || b == 0x9B) {
            FlushPrinterHold();
            // A failed flush has left the controller; holding the byte now would start a sequence
            // in the wrong state.
            if (m_parseState != ParseState::PrinterController) return;
            hold(b);
            // CollectSequence adds to the shared parameters, so they must be cleared where the
            // sequence begins: here for the one-byte CSI, after the bracket for ESC [.
            if (b == 0x9B) ClearSequence();
            m_printerPhase = b == 0x1B ? PrinterPhase::EscSeen : PrinterPhase::InSequence;
        } else {
            PrintHeld(std::span<const uint8_t>(&b, 1));
        }
        return;
    case PrinterPhase::EscSeen:
        if (b == '[') {
            hold(b);
            ClearSequence();
            m_printerPhase = PrinterPhase::InSequence;
        } else {
            // Not a control sequence, so nothing more need be held. Of ESC ( 0 the first two bytes
            // go out here and the 0 follows through Pass, in the same order.
            hold(b);
            FlushPrinterHold();
        }
        return;
    case PrinterPhase::InSequence:
        // Keeps the index of hold within m_hostString. A sequence this long is printed as far as
        // it was held, and the phase returns to Pass.
        if (m_hostCount >= kHostStringSize - 1) {
            FlushPrinterHold();  // this byte is dropped
            return;
        }
        hold(b);
        // A control character, 0x00 to 0x1F or 0x80 to 0x9F, breaks the sequence off: 0x8D masked
        // with 0x7F is 0x0D. What was held is printed with it, and CollectSequence does not see
        // it.
        if ((b & 0x7F) < 0x20) {
            FlushPrinterHold();
            return;
        }
        if (!CollectSequence(b)) return;
        if (b == 'i' && m_privateMarker == 0 && m_intermCount == 0 && m_params[0] == 4) {
            m_hostCount = 0;  // CSI 4 i ends the mode and is not printed
            ChangePrintMode(kPrintNormal);
            return;
        }
        // Any other sequence goes to the printer now, in order with what follows.
        FlushPrinterHold();
        return;
    }
}

// ---- host commands -------------------------------------------------------------

void Terminal::SendReply(std::string_view text) { Host().SendReply(text); }

void Terminal::HostCommand() {
    // The first parameter is the 98 that led here, so a command needs a second one. Without it the
    // whole screen is marked for redrawing.
    if (m_paramCount < 2) {
        MarkAll();
        return;
    }
    const uint32_t n = m_params[1];
    switch (n) {
    case 1: SendReply(FieldText(m_config.stationId) + "\r"); break;
    case 2: SendReply(Host().TransferState() == kTransferCompleted ? "Complete\r" : "Incomplete\r"); break;
    case 3:
        if (Host().TransferState() != kTransferRunning) Host().OpenReceiveWindow();
        break;
    case 4:
    case 5:
    case 8:
    case 11:
        // The argument of these commands follows as a string. Command and save flag are kept here,
        // as CompleteHostString runs only when the string has ended; an omitted third parameter
        // reads as 0.
        m_hostCommand = static_cast<int>(n);
        m_hostSaveFlag = m_params[2];
        m_hostCount = 0;
        m_hostEscSeen = false;
        // Stops InterpretOther from dispatching controls, so that ESC and 0x9C reach OnHostString
        // and can end the string.
        m_stringActive = true;
        m_parseState = ParseState::HostString;
        break;
    case 7: Host().EndProgram(); break;
    case 9: SendReply("2.0\r"); break;
    case 10: SendReply("2\r"); break;
    case 160: SetScreenWidth(2); break;
    default: break;
    }
}

void Terminal::CompleteHostString(bool endedByEsc) {
    // Copied before the count is reset, as a setting may enter the printer controller, which
    // reuses the buffer.
    const std::string text(reinterpret_cast<const char*>(m_hostString.data()), static_cast<std::size_t>(m_hostCount));
    m_hostCount = 0;
    switch (m_hostCommand) {
    case 4: {
        const bool idle = Host().TransferState() != kTransferRunning;
        if (endedByEsc || idle) Host().SetSendFileText(text);
        if (idle) Host().OpenSendWindow();
        break;
    }
    case 5: {
        // The first line is the setting number, the second its value: "28\r3" splits at index 2
        // into 28 and 3. Without a CR the value line is empty and reads as 0. Text after a second
        // CR is ignored.
        std::string lines[2];
        std::size_t at = 0;
        for (int i = 0; i < 2 && at <= text.size(); ++i) {
            const std::size_t cr = text.find('\r', at);
            const std::size_t end = cr == std::string::npos ? text.size() : cr;
            for (std::size_t k = at; k < end; ++k)
                if (text[k] != '\0') lines[i] += text[k];
            at = end + 1;
        }
        ApplyHostSetting(ParseDecimal(lines[0]), ParseDecimal(lines[1]), lines[1]);
        if (m_hostSaveFlag != 0) Host().SaveConfiguration();
        break;
    }
    case 8: {
        const std::string answer = ChallengeAnswer(text.c_str());  // the text ends at a zero byte
        if (!answer.empty()) SendReply(answer + "\r");
        break;
    }
    case 11: SendReply(Host().FileReadable(text.c_str()) ? "1\r" : "0\r"); break;
    default: break;
    }
    m_hostCommand = 0;
}

void Terminal::ApplyHostSetting(long long number, long long value, const std::string& text) {
    auto inRange = [value](long long lo, long long hi) { return value >= lo && value <= hi; };
    // The per-printer arrays have no entry for port 5, so their settings are ignored while no
    // printer is selected.
    const bool printer = m_config.printerPort < kPrinterRecords;
    // The cast may cut the value, 260 to 4, so v is used only after inRange has tested the full
    // number.
    const auto v = static_cast<uint8_t>(value);
    switch (number) {
    case 19:
        if (inRange(0, 2)) ChangePrintMode(v);
        break;
    case 28:
        if (!inRange(0, 7)) break;
        // 0 turns both compensations off and keeps the old spaceAmount; 1 to 7 turns both on and
        // becomes the amount.
        m_config.compensateSpace = m_config.compensateFrame = value == 0 ? 0 : 1;
        if (value != 0) m_config.spaceAmount = v;
        Host().ApplyDisplaySettings();
        SettingsChanged();
        break;
    case 31:
        if (inRange(0, 3) && printer) m_config.printLevel[m_config.printerPort] = v;
        break;
    case 32:
        if (inRange(0, 4)) {
            m_config.printerPort = v;
            Host().ApplyPrintSettings();
        }
        break;
    case 44:
        if (inRange(0, 17) && printer) m_config.printCode[m_config.printerPort] = v;
        break;
    case 51:
        if (inRange(0, 180) && printer) m_config.lineSpacing[m_config.printerPort] = v;
        break;
    case 52:
        if (inRange(0, 180) && printer) m_config.upperVowelSpacing[m_config.printerPort] = v;
        break;
    case 53:
        if (inRange(0, 180) && printer) m_config.lowerVowelSpacing[m_config.printerPort] = v;
        break;
    case 162:
        // Refused when it does not fit, rather than cut to another directory.
        if (text.size() < sizeof m_config.downloadDir) SetFieldText(m_config.downloadDir, text);
        break;
    default: break;
    }
}

// ---- reset ---------------------------------------------------------------------

void Terminal::ResetTerminal() {
    InvalidateFast();
    ScreenBuffer& s = m_screen;
    // The print mode survives the reset, so it decides below which parser state follows.
    const bool controller = m_config.printMode == kPrintController;
    m_parseState = ParseState::Ground;
    m_stringActive = false;
    m_hostEscSeen = false;
    m_hostCount = 0;
    m_hostCommand = 0;
    m_pictureReader.reset();
    m_csiPhase = CsiPhase::Parameters;
    // In printer-controller mode the bytes still belong to the printer.
    if (controller) EnterPrinterController();
    ResetCharsets();
    s.rendition = m_config.mapToColor ? (kNoExplicitColour | 0x0070) : kDefaultRendition;
    s.insertMode = false;
    Host().IndicatorsChanged();
    s.marginTop = 0;
    // Margins are zero-based and inclusive, so this is the full screen.
    s.marginBottom = s.rows - 1;
    ResetTabStops();
}

}  // namespace lv
