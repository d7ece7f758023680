// The screen model: one ring of lines shared by the active screen and the
// scroll-back, rows stored as bytes (3 per display column), plus a status line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lv {

// Line attributes.
enum LineAttr : uint8_t {
    kSingleWidth = 0,
    kDoubleWidth = 1,
    kDoubleHeightUpper = 2,
    kDoubleHeightLower = 3,
};

// Rendition: low byte colour (foreground bits 4-6, background bits 0-2),
// high byte flags.
enum RenditionFlag : uint16_t {
    kBold = 0x0100,
    kUnderline = 0x0200,
    kReverse = 0x0400,
    kBlink = 0x0800,
    kNoExplicitColour = 0x8000,
};
inline constexpr uint16_t kDefaultRendition = 0x0070;  // white on black, no flags

inline constexpr int kPages = 3;
// The ring starts at kPages screens and grows, as lines scroll off, until it
// holds this many lines of scroll-back besides the screen.
inline constexpr int kMaxHistoryLines = 10000;

// Renditions are filled in blocks of 32; a plain loop is not vectorised.
inline void FillRenditions(uint16_t* p, std::size_t n, uint16_t value) {
    std::size_t i = 0;
    if (n >= 32) {
        uint16_t block[32];
        for (uint16_t& r : block) r = value;
        for (; i + 32 <= n; i += 32) std::memcpy(p + i, block, sizeof block);
    }
    const uint64_t word = value * 0x0001000100010001ull;
    for (; i + 4 <= n; i += 4) std::memcpy(p + i, &word, sizeof word);
    for (; i < n; ++i) p[i] = value;
}
inline constexpr int kBytesPerColumn = 3;

struct ScreenBuffer {
    // Planes. Ring line L begins at L * RowBytes().
    std::vector<uint8_t> chars;
    std::vector<uint8_t> statusChars;
    std::vector<uint8_t> charsets;  // 0 text glyphs, 1 DEC special graphics
    std::vector<uint8_t> statusCharsets;
    std::vector<uint16_t> renditions;
    std::vector<uint16_t> statusRenditions;
    std::vector<uint8_t> lineAttrs;  // one per ring line
    uint8_t statusLineAttr = 0;
    // Per ring line (and the status line): 0 when the line surely holds no
    // byte from 0x80, so its byte and display columns coincide. Anything that
    // may store such a byte sets it; BlankLine and a scan that finds none
    // clear it. A cache: const readers may settle it.
    mutable std::vector<uint8_t> lineHigh;
    mutable uint8_t statusHigh = 0;

    int32_t pages = kPages;
    int32_t ringLines = kPages * 24;
    int32_t historyLimit = kMaxHistoryLines;  // most lines of scroll-back the ring grows to
    int32_t topLine = 0;                      // ring index of screen row 0
    int32_t lastLine = 23;                    // ring index of the last screen row
    int32_t columns = 80;                     // 80, 132 or 160
    int32_t rows = 24;                        // 24 or 25
    int32_t marginTop = 0;
    int32_t marginBottom = 23;
    int32_t cursorCol = 0;  // byte index in the row, 0 .. 3 * columns - 1
    int32_t cursorRow = 0;
    int32_t statusCol = 0;  // byte index on the status line

    // Written with each character; blanks lines that scroll in.
    uint16_t rendition = kDefaultRendition;
    uint32_t currentCharset = 0;
    bool statusLineActive = false;
    bool insertMode = false;
    // The ring has wrapped: the oldest line is lastLine + 1, not 0.
    bool historyFull = false;
    // Bytes of the cursor line shifted without being shown yet.
    bool lineDirty = false;

    // Caret and window: the window shows winRows x winCols cells starting at
    // ring line viewTop and display column hScroll.
    int32_t viewTop = 0;
    int32_t hScroll = 0;
    int32_t caretCol = 0;  // display column - hScroll
    int32_t statusCaretCol = 0;
    int32_t caretRow = 0;  // signed distance along the ring from viewTop to the cursor line
    int32_t winRows = 24;
    int32_t winCols = 80;
    int32_t cellWidth = 8;
    int32_t cellHeight = 16;

    int RowBytes() const { return kBytesPerColumn * columns; }
    // row is 0 .. ringLines - 1 (a screen row, or a few beyond for ring walks).
    int LineIndex(int row) const {
        const int line = topLine + row;
        return line >= ringLines ? line - ringLines : line;
    }
    int HistoryLines() const;  // lines of scroll-back held now
    // The ring line after line (0 .. ringLines - 1), without a division.
    int NextLine(int line) const { return line + 1 == ringLines ? 0 : line + 1; }
    int OldestLine() const { return historyFull ? NextLine(lastLine) : 0; }
    // Position of a ring line counted from the oldest line (scroll-bar numbering).
    int LinePosition(int ringLine) const;

    // Offset of ring line (0 .. ringLines - 1) in each plane.
    std::size_t LineStart(int line) const {
        return static_cast<std::size_t>(line) * static_cast<std::size_t>(RowBytes());
    }
    uint8_t* Chars(int line) { return chars.data() + LineStart(line); }
    const uint8_t* Chars(int line) const { return chars.data() + LineStart(line); }
    uint8_t* Charsets(int line) { return charsets.data() + LineStart(line); }
    const uint8_t* Charsets(int line) const { return charsets.data() + LineStart(line); }
    uint16_t* Renditions(int line) { return renditions.data() + LineStart(line); }
    const uint16_t* Renditions(int line) const { return renditions.data() + LineStart(line); }

    // Line -1 is the status line.
    void NoteHigh(int line) {
        if (line < 0)
            statusHigh = 1;
        else
            lineHigh[static_cast<std::size_t>(line)] = 1;
    }
    // Every line may hold anything (planes replaced or written from outside).
    void ForgetPlainLines() const;
    // True when the line holds no byte from 0x80; scans it when unsure.
    bool PlainLine(int line) const;

    // Planes for pages x rows lines of 3 x columns bytes, all blanked with
    // spaces, charset 0 and the current rendition; topLine 0, lastLine rows - 1.
    // False (and no planes) when memory is short.
    bool AllocScreen(int pageCount, int columnCount, int rowCount);
    void FreeScreen();
    // Before the ring first wraps (lines 0 .. lastLine in order), makes room
    // for more lines at its end, up to historyLimit lines of scroll-back.
    // False when it is as large as it gets or memory is short; the ring
    // then wraps as before. Plane pointers taken earlier are invalid after it.
    bool GrowRing();
    // The planes hold exactly ringLines lines (after ringLines was lowered).
    void FitPlanes();

    // Spaces, charset = low byte of currentCharset, the given rendition, attribute 0.
    void BlankLine(int line, uint16_t withRendition);
    void BlankStatusLine(uint16_t withRendition);
    void BlankRange(int line, int from, int to, uint16_t withRendition);  // [from, to)
    void CopyLine(int from, int to);                                      // all three planes and the attribute
};

}  // namespace lv
