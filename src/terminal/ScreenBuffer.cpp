// Planes of the screen buffer and the line operations every editing function uses.
#include "terminal/ScreenBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lv {

// Manages a ring of lines whose parallel planes must keep the same line count: three planes hold
// RowBytes() entries per line, lineAttrs and lineHigh one. AllocScreen builds the planes, GrowRing
// lengthens them while the lines still lie in order from 0, and FitPlanes cuts them after
// ringLines was lowered. Once historyFull is set, everything outside the screen is history and
// positions are counted from the line after lastLine. The blanking and copying functions also
// maintain lineHigh, the cache that lets PlainLine skip its scan.
int ScreenBuffer::HistoryLines() const {
    if (historyFull) return ringLines - rows;
    // Before the ring wraps the oldest line is 0 and the screen starts at topLine.
    return topLine;
}

int ScreenBuffer::LinePosition(int ringLine) const {
    const int position = ringLine - OldestLine();
    return position < 0 ? position + ringLines : position;
}

// Margins, cursor and historyFull are left to the caller. Three pages of 24 rows at 80 columns
// make 72 lines of 240 entries, 17280 in each large plane.
bool ScreenBuffer::AllocScreen(int pageCount, int columnCount, int rowCount) {
    const std::size_t lines = static_cast<std::size_t>(pageCount) * static_cast<std::size_t>(rowCount);
    const std::size_t rowBytes = static_cast<std::size_t>(kBytesPerColumn) * static_cast<std::size_t>(columnCount);
    try {
        std::vector<uint8_t> newChars(lines * rowBytes, ' ');
        std::vector<uint8_t> newStatusChars(rowBytes, ' ');
        std::vector<uint8_t> newCharsets(lines * rowBytes, 0);
        std::vector<uint8_t> newStatusCharsets(rowBytes, 0);
        std::vector<uint16_t> newRenditions(lines * rowBytes, rendition);
        std::vector<uint16_t> newStatusRenditions(rowBytes, rendition);
        std::vector<uint8_t> newLineAttrs(lines, 0);
        std::vector<uint8_t> newLineHigh(lines, 0);
        // Every vector exists by now and swapping does not allocate, so running out of memory
        // above leaves the old planes and dimensions in place.
        chars.swap(newChars);
        statusChars.swap(newStatusChars);
        charsets.swap(newCharsets);
        statusCharsets.swap(newStatusCharsets);
        renditions.swap(newRenditions);
        statusRenditions.swap(newStatusRenditions);
        lineAttrs.swap(newLineAttrs);
        lineHigh.swap(newLineHigh);
    } catch (const std::bad_alloc&) {
        return false;
    }
    statusLineAttr = 0;
    statusHigh = 0;
    pages = pageCount;
    columns = columnCount;
    rows = rowCount;
    ringLines = pageCount * rowCount;
    topLine = 0;
    lastLine = rowCount - 1;
    return true;
}

bool ScreenBuffer::GrowRing() {
    const int most = std::max(historyLimit, 0) + rows;
    // In a wrapped ring the end of the planes is no longer the end of the history, so lines
    // appended there would land between older ones.
    if (historyFull || ringLines >= most) return false;
    // Doubles up to the limit: with 24 rows and 10000 lines of history, 72 goes to 144, 288 and so
    // on to 9216, then 10024.
    const int grown = std::min(most, std::max(ringLines * 2, ringLines + rows));
    const std::size_t lines = static_cast<std::size_t>(grown);
    const std::size_t rowBytes = static_cast<std::size_t>(RowBytes());
    try {
        // Exactly the lines wanted: resize alone may double the capacity.
        chars.reserve(lines * rowBytes);
        charsets.reserve(lines * rowBytes);
        renditions.reserve(lines * rowBytes);
        lineAttrs.reserve(lines);
        lineHigh.reserve(lines);
        // The reserves above have obtained all the memory, so these calls cannot fail halfway and
        // leave planes of different lengths.
        chars.resize(lines * rowBytes, ' ');
        charsets.resize(lines * rowBytes, 0);
        renditions.resize(lines * rowBytes, rendition);
        lineAttrs.resize(lines, 0);
        lineHigh.resize(lines, 0);
    } catch (const std::bad_alloc&) {
        return false;  // what was there is kept; the ring wraps at its old size
    }
    ringLines = grown;
    return true;
}

void ScreenBuffer::FitPlanes() {
    const std::size_t lines = static_cast<std::size_t>(ringLines);
    const std::size_t bytes = lines * static_cast<std::size_t>(RowBytes());
    // The chars plane stands for all of them, since they share one line count. This function only
    // cuts; it never lengthens a plane.
    if (chars.size() <= bytes) return;
    chars.resize(bytes);
    charsets.resize(bytes);
    renditions.resize(bytes);
    lineAttrs.resize(lines);
    lineHigh.resize(lines);
    chars.shrink_to_fit();
    charsets.shrink_to_fit();
    renditions.shrink_to_fit();
}

void ScreenBuffer::FreeScreen() {
    chars = {};
    statusChars = {};
    charsets = {};
    statusCharsets = {};
    renditions = {};
    statusRenditions = {};
    lineAttrs = {};
    lineHigh = {};
}

// 1 means unknown, not that a high byte is present; the next PlainLine call scans the line and
// settles it.
void ScreenBuffer::ForgetPlainLines() const {
    std::fill(lineHigh.begin(), lineHigh.end(), uint8_t{1});
    statusHigh = 1;
}

bool ScreenBuffer::PlainLine(int line) const {
    uint8_t& high = line < 0 ? statusHigh : lineHigh[static_cast<std::size_t>(line)];
    if (!high) return true;
    const uint8_t* row = line < 0 ? statusChars.data() : Chars(line);
    const int n = RowBytes();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, sizeof w);
        // Tests the top bit of eight bytes at once, whatever the byte order. A 132-column row of
        // 396 bytes takes 49 such words and leaves 4 bytes for the loop below.
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (row[i] >= 0x80) return false;
    // Only a complete scan clears the flag. A line with a high byte keeps 1 and is scanned again
    // on each call, up to the first such byte.
    high = 0;
    return true;
}

void ScreenBuffer::BlankRange(int line, int from, int to, uint16_t withRendition) {
    // A reversed range would otherwise turn into a huge unsigned length. from and to are byte
    // columns, not display columns.
    if (to <= from) return;
    std::memset(Chars(line) + from, ' ', static_cast<std::size_t>(to - from));
    std::memset(Charsets(line) + from, static_cast<uint8_t>(currentCharset), static_cast<std::size_t>(to - from));
    FillRenditions(Renditions(line) + from, static_cast<std::size_t>(to - from), withRendition);
}

void ScreenBuffer::BlankLine(int line, uint16_t withRendition) {
    BlankRange(line, 0, RowBytes(), withRendition);
    lineAttrs[static_cast<std::size_t>(line)] = 0;
    // Allowed because the whole row is now spaces. BlankRange itself leaves the flag alone, as
    // bytes outside its range may still be high.
    lineHigh[static_cast<std::size_t>(line)] = 0;
}

void ScreenBuffer::BlankStatusLine(uint16_t withRendition) {
    std::fill(statusChars.begin(), statusChars.end(), ' ');
    std::fill(statusCharsets.begin(), statusCharsets.end(), static_cast<uint8_t>(currentCharset));
    std::fill(statusRenditions.begin(), statusRenditions.end(), withRendition);
    statusLineAttr = 0;
    statusHigh = 0;
}

void ScreenBuffer::CopyLine(int from, int to) {
    // memcpy must not be given overlapping memory, and here source and target would be the same
    // row.
    if (from == to) return;
    const std::size_t n = static_cast<std::size_t>(RowBytes());
    std::memcpy(Chars(to), Chars(from), n);
    std::memcpy(Charsets(to), Charsets(from), n);
    std::memcpy(Renditions(to), Renditions(from), n * sizeof(uint16_t));
    lineAttrs[static_cast<std::size_t>(to)] = lineAttrs[static_cast<std::size_t>(from)];
    lineHigh[static_cast<std::size_t>(to)] = lineHigh[static_cast<std::size_t>(from)];
}

}  // namespace lv
