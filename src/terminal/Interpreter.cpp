// The byte-at-a-time parser: routing of control characters, then one small
// function per state. The parser reports syntax; the handlers do the work.
#include "config/ConfigRecord.h"
#include "terminal/ControlTables.h"
#include "terminal/Terminal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lv {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsi = 0x9B;
constexpr uint8_t kDel = 0x7F;

bool IsIntermediate(uint8_t b) { return (b >= 0x20 && b <= 0x2F) || b <= 0x0F; }

constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kSpaces = 0x2020202020202020ull;

// The high bit of each byte of w that is not printable ASCII (below 0x20,
// DEL, from 0x80).
inline uint64_t NotPrintable(uint64_t w) {
    const uint64_t del = w ^ kLow7;
    return (w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) | ((del - kOnes) & ~del & kHigh);
}

// Eight printable ASCII bytes.
inline bool PlainWord(const uint8_t* bytes) {
    uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return NotPrintable(w) == 0;
}

struct Copied {
    std::size_t bytes;
    int spaceRun;  // spaces at the end of what was copied, with the run before
};

// Copies printable ASCII eight bytes at a time while room columns last, up
// to the first byte that WriteTextRun must look at alone: one that is not
// printable ASCII, or a space that may complete a run of amount (which
// realigns) unless the text is aligned (see WriteTextRun). The bytes of the
// last word before that byte are copied as well. A separate function keeps
// the Thai loop of WriteTextRun as tight as it was.
[[gnu::noinline]] Copied CopyPlainWords(const uint8_t* bytes, std::size_t avail, uint8_t* chars, int room, int amount,
                                        int run, bool aligned) {
    // On its byte column already, realigning changes nothing: spaces are plain.
    const bool packing = amount < (1 << 30) && !aligned;
    std::size_t i = 0;
    while (i + 8 <= avail && static_cast<int>(i) + 8 <= room) {
        uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        const uint64_t t = w ^ kSpaces;
        const uint64_t spaces = ~(((t & kLow7) + kLow7) | t) & kHigh;  // high bit of each space
        // Only the lowest stop counts: the masks are exact up to it.
        uint64_t stop = NotPrintable(w);
        if (packing && spaces) {
            // A space after a space, or one that continues the run before
            // the word; exact for amount 2, for more the byte loop decides.
            stop |= amount < 2 ? spaces : spaces & ((spaces << 8) | (run + 1 >= amount ? 0x80u : 0u));
        }
        if (stop == 0) {
            std::memcpy(chars + i, &w, sizeof w);
            const uint64_t others = ~spaces & kHigh;
            run = others == 0 ? run + 8 : std::countl_zero(others) / 8;
            i += 8;
            continue;
        }
        const int k = std::countr_zero(stop) / 8;  // bytes before the stop
        if (k > 0) {
            // The row holds 8 bytes here (room): the bytes after the k keep theirs.
            const uint64_t ours = ~0ull >> (64 - 8 * k);
            uint64_t old;
            std::memcpy(&old, chars + i, sizeof old);
            const uint64_t merged = (old & ~ours) | (w & ours);
            std::memcpy(chars + i, &merged, sizeof merged);
            const uint64_t others = ~spaces & kHigh & ours;
            run = others == 0 ? run + k : k - 1 - (56 - std::countl_zero(others)) / 8;
            i += static_cast<std::size_t>(k);
        }
        break;
    }
    return {i, run};
}

// Sets n bytes (at most 8) of a row that has 8 bytes from p, the others kept.
inline void SetFewBytes(uint8_t* p, std::size_t n, uint8_t value) {
    const uint64_t ours = n >= 8 ? ~0ull : ~(~0ull << (8 * n));
    uint64_t old;
    std::memcpy(&old, p, sizeof old);
    const uint64_t merged = (old & ~ours) | ((value * kOnes) & ours);
    std::memcpy(p, &merged, sizeof merged);
}

// The same for n renditions (at most 8) of a row that has 8 from p.
inline void SetFewRenditions(uint16_t* p, std::size_t n, uint16_t value) {
    const uint64_t four = value * 0x0001000100010001ull;
    for (std::size_t half = 0; half < 8; half += 4) {
        const std::size_t k = n > half ? std::min<std::size_t>(n - half, 4) : 0;
        const uint64_t ours = k >= 4 ? ~0ull : ~(~0ull << (16 * k));
        uint64_t old;
        std::memcpy(&old, p + half, sizeof old);
        const uint64_t merged = (old & ~ours) | (four & ours);
        std::memcpy(p + half, &merged, sizeof merged);
    }
}
}  // namespace

void Terminal::InterpretBytes(std::span<const uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size();) i += InterpretUntilHostCall(bytes.subspan(i));
}

std::size_t Terminal::InterpretUntilHostCall(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    m_hostCalled = false;
    const bool frames = FramesAreText();
    while (i < n) {
        if (m_parseState == ParseState::Ground) {
            const uint8_t b = p[i];
            if (static_cast<uint8_t>(b - 0x20) < 0x5F || b >= 0xA0 || (frames && IsFrameByte(b))) {
                i += WriteTextRun(p + i, n - i);
                if (i >= n) break;
            }
            if (p[i] == kEsc) {
                if (const std::size_t taken = TakeControlSequence(p + i, n - i)) {
                    i += taken;
                    if (m_hostCalled) break;
                    continue;
                }
            }
        }
        InterpretByte(p[i++]);
        if (m_hostCalled) break;
    }
    return i;
}

// ESC [ with its parameters and final from the ground state, in one step
// that leaves everything as the byte-by-byte way through the state functions
// would. Stops before a byte it does not know (an intermediate, a control,
// the end of the bytes) with the sequence under way, for InterpretByte to go
// on from. How many bytes it took; 0 when ESC would not start a sequence.
std::size_t Terminal::TakeControlSequence(const uint8_t* p, std::size_t n) {
    if (n < 2 || p[1] != '[' || m_config.printMode == kPrintController || m_config.controlChars != 1 || m_stringActive)
        return 0;
    ClearSequence();
    m_parseState = ParseState::ControlSequence;
    std::size_t i = 2;
    int count = 0;
    uint32_t value = 0;  // the parameter being read; past the sixteenth the last one goes on
    for (; i < n; ++i) {
        const uint8_t b = p[i];
        if (static_cast<uint8_t>(b - '0') < 10) {
            value = value * 10u + static_cast<uint32_t>(b - '0');
        } else if (b == ';') {
            if (count < 15) {
                m_params[static_cast<std::size_t>(count++)] = value;
                value = 0;
            }
        } else if (b >= 0x3A && b <= 0x3F) {  // : < = > ?
            m_privateMarker = b;
        } else {
            break;
        }
    }
    m_params[static_cast<std::size_t>(count)] = value;
    m_paramCount = count;
    if (i >= n || p[i] < 0x40 || p[i] > 0x7F) {
        InvalidateFast();
        m_currentByte = p[i - 1];
        return i;
    }
    // The final, as CollectSequence takes it.
    const uint8_t final = p[i];
    m_paramCount = (count == 0 && m_params[0] == 0) ? 0 : count + 1;
    m_currentByte = final;
    m_parseState = ParseState::Ground;
    if (final == 'm') {
        // SGR changes the rendition alone: the prepared row stays.
        Sgr();
        m_fast.rendition = m_screen.rendition;
    } else {
        InvalidateFast();
        if (Handler h = ControlTables::CsiIndex()[final]) (this->*h)();
    }
    return i + 1;
}

// Printable bytes (ASCII, from 0xA0, and frame bytes written as text) stored
// while the fast path holds, up to the last column or anything else; how
// many were taken. No resync is pending on the way (a space that would
// complete a realigning run away from its byte column stops the run), so the
// packing of a byte reduces to its stacking test.
std::size_t Terminal::WriteTextRun(const uint8_t* bytes, std::size_t count) {
    if (!m_fast.valid && !PrepareFast()) return 0;
    ScreenBuffer& s = m_screen;
    const int first = s.cursorCol;
    const int rowBytes = m_fast.colLimit + 1;
    const int edge = s.columns - 1;
    const bool ku = m_config.thaiCode == 1;
    const PackingRules& rules = m_packer.rules();
    const bool thai = rules.thaiPacking;
    const int amount = thai ? rules.spaceAmount : 1 << 30;
    // A run of spaces that realigns puts the display column back on the byte
    // column; where they are the same already it changes nothing, and such a
    // space is written as any other. Thai that stacks parts them again.
    const bool realign = thai && rules.compensateSpace;
    const bool frames = FramesAreText();
    const bool realignFrames = thai && rules.compensateFrame;
    // Byte i of the run goes to byte column first + i, up to the last but one.
    uint8_t* const row = m_fast.chars + first;
    const std::size_t limit = std::min(count, static_cast<std::size_t>(m_fast.colLimit - first));
    int spaceRun = m_packer.spaceRun();
    int display = s.caretCol + s.hScroll;
    std::size_t i = 0;
    // Plain text goes eight bytes at a time when its first eight are plain;
    // a short word between sequences, Thai text and what the words leave go
    // byte by byte.
    if (limit >= 8 && PlainWord(bytes)) {
        const Copied copied =
            CopyPlainWords(bytes, limit, row, edge - display, amount, spaceRun, realign && display == first);
        i = copied.bytes;
        spaceRun = copied.spaceRun;
        display += static_cast<int>(i);
    }
    // The byte before as a base, carried along; without packing nothing stacks.
    static constexpr std::array<uint8_t, 256> kNoMarks{};
    const uint8_t* const marks = thai ? kThaiMarkLevel.data() : kNoMarks.data();
    const std::size_t byteCol = static_cast<std::size_t>(first) + i;
    unsigned base = kThaiBaseLevel[byteCol > 0 ? row[static_cast<std::ptrdiff_t>(i) - 1] : 0];
    bool thaiStored = false;
    for (; i < limit; ++i) {
        uint8_t b = bytes[i];
        if (static_cast<uint8_t>(b - 0x20) < 0x5F) {
            const int run = b == ' ' ? spaceRun + 1 : 0;
            if ((run >= amount && !(realign && display == first + static_cast<int>(i))) || display >= edge) break;
            spaceRun = run;
            row[i] = b;
            ++display;
            base = kThaiBaseLevel[b];
            continue;
        }
        if (b < 0xA0) {
            // A frame byte takes a cell of its own, with compensation at its byte column.
            if (!frames || !IsFrameByte(b)) break;
            const int column = realignFrames ? first + static_cast<int>(i) : display;
            if (column >= edge) break;
            spaceRun = 0;
            row[i] = b;
            thaiStored = true;
            display = column + 1;
            base = kThaiBaseLevel[b];
            continue;
        }
        if (ku) {
            b = kKuToTis[b - 0x80];
            if (IsFrameByte(b)) break;  // KU frame codes may realign: WriteChar decides
        }
        // Stacks on the byte before: no branch, Thai text gives it no pattern.
        const int advance = marks[b] > base ? 0 : 1;
        if (display + advance > edge) break;
        spaceRun = 0;
        row[i] = b;
        thaiStored = true;
        display += advance;
        base = kThaiBaseLevel[b];
    }
    if (i == 0) return 0;
    if (thaiStored) *m_fast.high = 1;
    uint8_t* const sets = m_fast.charsets + first;
    if (i <= 8 && first + 8 <= rowBytes) {
        SetFewBytes(sets, i, m_fast.charset);  // a word between sequences: no call
    } else {
        std::memset(sets, m_fast.charset, i);
    }
    uint16_t* const rends = m_fast.renditions + first;
    if (i <= 8 && first + 8 <= rowBytes) {
        SetFewRenditions(rends, i, m_fast.rendition);
    } else {
        FillRenditions(rends, i, m_fast.rendition);
    }
    m_packer.setSpaceRun(spaceRun);
    s.cursorCol = first + static_cast<int>(i);
    s.caretCol = display - s.hScroll;
    m_currentByte = bytes[i - 1];
    return i;
}

void Terminal::InterpretOther(uint8_t b) {
    InvalidateFast();
    m_currentByte = b;
    if ((b & 0x60) == 0) {
        // Control character: dispatched unless printing, displayed or collecting.
        if (m_config.printMode != kPrintController && m_config.controlChars == 1 && !m_stringActive &&
            (b < 0x20 || m_config.controlBits == 1 || b == kCsi)) {
            DispatchControl(b);
            return;
        }
    }
    switch (m_parseState) {
    case ParseState::Ground:
        if (b != kDel) WriteChar(b);
        return;
    case ParseState::EscapeStart: OnEscapeStart(b); return;
    case ParseState::Escape: OnEscape(b); return;
    case ParseState::ControlSequence: OnControlSequence(b); return;
    case ParseState::DeviceString: OnDeviceString(b); return;
    case ParseState::HostString: OnHostString(b); return;
    case ParseState::FigureText: OnFigureText(b); return;
    case ParseState::PictureStream: OnPictureStream(b); return;
    case ParseState::PrinterController: OnPrinterController(b); return;
    }
}

void Terminal::DispatchControl(uint8_t b) {
    if (m_config.terminalId == kTerminalAnsi) {
        // ANSI knows only NUL, BEL..SI and ESC; the rest are shown.
        if (b == 0x00 || (b >= 0x07 && b <= 0x0F) || b == kEsc) {
            (this->*ControlTables::kControls[b])();
        } else {
            WriteChar(b);
        }
        return;
    }
    (this->*ControlTables::kControls[b < 0x80 ? b : b - 0x80 + 32])();
}

void Terminal::ClearSequence() {
    std::memset(m_params.data(), 0, sizeof m_params);  // a few wide stores, where fill loops
    m_paramCount = 0;
    m_privateMarker = 0;
    std::memset(m_interms.data(), 0, sizeof m_interms);
    m_intermCount = 0;
    m_csiPhase = CsiPhase::Parameters;
}

void Terminal::EnterEscape() { m_parseState = ParseState::EscapeStart; }

void Terminal::EnterCsi() {
    ClearSequence();
    m_parseState = ParseState::ControlSequence;
}

void Terminal::EnterDcs() {
    ClearSequence();
    m_parseState = ParseState::DeviceString;
}

void Terminal::OnEscapeStart(uint8_t b) {
    ClearSequence();
    m_parseState = ParseState::Escape;
    OnEscape(b);
}

void Terminal::OnEscape(uint8_t b) {
    if (IsIntermediate(b)) {
        if (m_intermCount < 16) m_interms[static_cast<std::size_t>(m_intermCount++)] = b;
        return;
    }
    m_parseState = ParseState::Ground;
    if (Handler h = ControlTables::EscIndex()[b]) (this->*h)();
}

bool Terminal::CollectSequence(uint8_t b) {
    if (m_csiPhase == CsiPhase::Parameters) {
        if (b >= '0' && b <= '9') {
            uint32_t& p = m_params[static_cast<std::size_t>(m_paramCount)];
            p = p * 10u + static_cast<uint32_t>(b - '0');
            return false;
        }
        if (b == ';') {
            if (m_paramCount < 15) ++m_paramCount;
            return false;
        }
        if (b >= 0x3A && b <= 0x3F) {  // : < = > ?
            m_privateMarker = b;
            return false;
        }
        // The parameters end; CSI m and CSI 0 m both have none.
        m_paramCount = (m_paramCount == 0 && m_params[0] == 0) ? 0 : m_paramCount + 1;
        m_csiPhase = CsiPhase::Intermediates;
    }
    if (b == ';') {
        if (m_intermCount < 16) ++m_intermCount;
        return false;
    }
    if (IsIntermediate(b)) {
        if (m_intermCount < 16) m_interms[static_cast<std::size_t>(m_intermCount++)] = b;
        return false;
    }
    if (b >= 0x40 && b <= 0x7F) {
        m_csiPhase = CsiPhase::Parameters;
        return true;
    }
    return false;  // digits or markers after an intermediate, bytes from 0x80
}

void Terminal::OnControlSequence(uint8_t b) {
    if (!CollectSequence(b)) return;
    m_parseState = ParseState::Ground;
    if (Handler h = ControlTables::CsiIndex()[b]) (this->*h)();
}

void Terminal::OnDeviceString(uint8_t b) {
    // Absorbed whole; only ESC or CSI (dispatched before this) end it. Each
    // final starts the grammar afresh, so the parameter index stays in range.
    if (CollectSequence(b)) ClearSequence();
}

// The escape just cleared the sequence, and it has no intermediates.
void Terminal::EscDcs() {
    if (m_intermCount == 0) m_parseState = ParseState::DeviceString;
}

void Terminal::EscCsi() {
    if (m_intermCount == 0) m_parseState = ParseState::ControlSequence;
}

void Terminal::OnHostString(uint8_t b) {
    if (m_hostEscSeen) {
        m_hostEscSeen = false;
        m_stringActive = false;
        m_parseState = ParseState::Ground;
        if (b == '\\') CompleteHostString(true);
        return;
    }
    if (b == kEsc) {
        m_hostEscSeen = true;
        return;
    }
    if (b == 0x9C) {
        m_stringActive = false;
        m_parseState = ParseState::Ground;
        CompleteHostString(false);
        return;
    }
    if (m_hostCount < kHostStringSize - 1) m_hostString[static_cast<std::size_t>(m_hostCount++)] = b;
}

}  // namespace lv
