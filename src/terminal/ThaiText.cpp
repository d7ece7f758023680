// Thai tables and the cell packing shared by the interpreter's caret, the
// column conversions and the painter's row walk.
#include "terminal/ThaiText.h"

#include "config/ConfigRecord.h"
#include "config/Utf8.h"

#include <algorithm>

namespace lv {

const std::array<uint8_t, 128> kKuToTis = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0xA0, 0xA0, 0xA0, 0xA0, 0xF0, 0xF1, 0xF2,
    0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xA3, 0xA5, 0x90, 0x91, 0xEE, 0xE0, 0xA0, 0xA1, 0xA2, 0xA4, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,
    0xD0, 0xEF, 0xD2, 0xD3, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE6, 0xCF, 0xD8, 0xD9, 0xD4, 0xD5, 0xD6, 0xD7, 0xD1, 0xED,
    0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xE5, 0x8C, 0x8D, 0x8E, 0x8F, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0xDB, 0xDC, 0xDD, 0xDE, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

const std::array<uint8_t, 128> kTisToKu = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0xE6, 0xE7, 0xE8, 0xE9, 0x9C, 0x9D, 0xEA,
    0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0x9F, 0xA0, 0xA1, 0xA2, 0x9A, 0xA3, 0x9B,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0x3F, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
    0xC9, 0xCA, 0xCB, 0xD6, 0xCC, 0xDD, 0xCE, 0xCF, 0xD9, 0xDA, 0xDB, 0xDC, 0xD7, 0xD8, 0x3F, 0x85, 0x88, 0x89, 0x8A,
    0x3F, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0x3F, 0xD5, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xDE, 0x8E, 0xCD, 0x90, 0x91,
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA0, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The conversion is all or nothing: output builds up in out, but one character that cannot be
// converted returns the whole input unchanged, so the result never mixes the Thai code with UTF-8.
std::string ThaiCodeFromUtf8(std::string_view utf8, int thaiCode) {
    if (thaiCode == kThaiCodeUtf8) return std::string(utf8);
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t n = Utf8Length(utf8, i, &cp);
        // A length of zero would leave i where it is and loop forever, so the function has to
        // leave here.
        if (n == 0) return std::string(utf8);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp >= 0x0E01 && cp <= 0x0E5B) {
            // U+0E01 becomes 0xA1 and U+0E5B becomes 0xFB, so b - 0x80 runs from 0x21 to 0x7B and
            // stays inside the 128 entries of the table.
            const auto b = static_cast<uint8_t>(0xA1 + (cp - 0x0E01));
            out += static_cast<char>(thaiCode == kThaiCodeKu ? kTisToKu[b - 0x80u] : b);
        } else {
            return std::string(utf8);  // not text of the Thai code
        }
        i += n;
    }
    return out;
}

namespace {

constexpr bool IsCombining(std::size_t b) { return b == 0xD1 || (b >= 0xD4 && b <= 0xDA) || (b >= 0xE7 && b <= 0xEE); }

constexpr std::array<uint8_t, 256> MakeAdvance() {
    std::array<uint8_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = IsCombining(b) ? 0 : 1;
    return t;
}

// Combining bytes get level 2 or 3 here. Level 4 is above both, so a mark after such a byte, a
// space for example, cannot stack and takes its own cell.
constexpr std::array<uint8_t, 256> MakeLevel() {
    std::array<uint8_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) {
        uint8_t level = 4;
        if (b <= 0x1F || b == 0x7E || b == 0x7F || (b >= 0x8B && b <= 0xA0) || (b >= 0xDB && b <= 0xDE) || b >= 0xFC)
            level = 0;
        else if (b >= 0xA1 && b <= 0xCE)
            level = 1;
        else if (b == 0xD1 || (b >= 0xD4 && b <= 0xDA) || b == 0xED)
            level = 2;
        else if ((b >= 0xE7 && b <= 0xEC) || b == 0xEE)
            level = 3;
        t[b] = level;
    }
    return t;
}

// A byte that does not combine gets 0, which exceeds no base level, so the single comparison also
// rejects it.
constexpr std::array<uint8_t, 256> MakeMarkLevel() {
    const std::array<uint8_t, 256> level = MakeLevel();
    std::array<uint8_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = IsCombining(b) ? level[b] : 0;
    return t;
}

// 0xFF is above every mark level, so a byte that is never a base fails the same comparison. For
// example 0xE8 (3) stacks on 0xD4 (2), but not on 0xE9 (3).
constexpr std::array<uint8_t, 256> MakeBaseLevel() {
    std::array<uint8_t, 256> t = MakeLevel();
    for (uint8_t& l : t)
        if (l == 0) l = 0xFF;
    return t;
}

}  // namespace

const std::array<uint8_t, 256> kThaiAdvance = MakeAdvance();
const std::array<uint8_t, 256> kThaiLevel = MakeLevel();
const std::array<uint8_t, 256> kThaiMarkLevel = MakeMarkLevel();
const std::array<uint8_t, 256> kThaiBaseLevel = MakeBaseLevel();

// Only the bytes before byteCol are placed, so blanks that byte byteCol would itself bring are not
// counted. The limit applies to the returned value; the packer keeps the unlimited column.
int DisplayColumn(const uint8_t* row, int rowBytes, int byteCol, int columns, CellPacker& packer) {
    packer.Reset();
    const int end = std::min(byteCol, rowBytes);
    if (!packer.rules().thaiPacking) {
        packer.setNextColumn(end);
    } else {
        packer.Advance(row, 0, end);
    }
    return std::min(packer.nextColumn(), columns - 1);
}

bool PlainDisplayColumn(const uint8_t* row, int rowBytes, int byteCol, int columns, CellPacker& packer, int& column) {
    const PackingRules& rules = packer.rules();
    // Without space compensation a long enough run of spaces leaves a resync pending, and only the
    // walk over the bytes can set that state.
    if (rules.thaiPacking && !rules.compensateSpace) return false;
    packer.Reset();
    const int end = std::max(0, std::min(byteCol, rowBytes));
    packer.setNextColumn(end);
    if (rules.thaiPacking) {
        // Every byte takes the next cell; only the run of spaces before the
        // column is left to count.
        constexpr uint64_t kSpaces = 0x2020202020202020ull;
        // k moves back from end, a word at a time and then bytewise. With end 12 and spaces in
        // bytes 2 to 11, one word brings k to 4, the byte loop brings it to 2, and the run is 10.
        int k = end;
        for (; k >= 8; k -= 8) {
            uint64_t w;
            // memcpy permits a read at any alignment, and byte order does not matter because all
            // eight bytes of the pattern are equal.
            std::memcpy(&w, row + k - 8, sizeof w);
            if (w != kSpaces) break;
        }
        while (k > 0 && row[k - 1] == ' ') --k;
        packer.setSpaceRun(end - k);
    }
    column = std::min(end, columns - 1);
    return true;
}

// A displayCol that falls among compensating blanks gives the byte after them. The last byte is
// returned without being placed, and an empty row gives 0.
int ByteColumn(const uint8_t* row, int rowBytes, int displayCol, CellPacker& packer) {
    packer.Reset();
    if (!packer.rules().thaiPacking) {
        const int i = PlainByteColumn(rowBytes, displayCol);
        packer.setNextColumn(i);
        return i;
    }
    for (int i = 0; i < rowBytes - 1; ++i) {
        const uint8_t b = row[i];
        // Spaces, bytes from 0x80 and a pending resync are left to Place, since each can stack,
        // realign or change the state.
        if (b < 0x80 && b != ' ' && !packer.resyncPending() && packer.rules().thaiPacking) {
            // The common byte takes the next cell.
            if (packer.nextColumn() >= displayCol) return i;
            packer.BreakSpaces();
            packer.setNextColumn(packer.nextColumn() + 1);
            continue;
        }
        // Place changes the packer, so a copy is kept to put it back to its state before byte i
        // once the target is reached.
        CellPacker before = packer;
        Placement p = packer.Place(row, i);
        if (p.column >= displayCol) {
            packer = before;
            return i;
        }
    }
    return std::max(rowBytes - 1, 0);
}

// The walk starts at byte 0 whatever firstColumn is, because a cell's column depends on all the
// bytes before it; cells further left are worked out and dropped.
RowCells::RowCells(const uint8_t* row, int rowBytes, const PackingRules& rules, int firstColumn)
    : m_row(row), m_rowBytes(rowBytes), m_packer(rules), m_firstColumn(firstColumn) {}

// m_byte must already stand just after the base.
void RowCells::TakeMarks(DisplayCell& cell) {
    cell.marks = 0;
    while (m_byte < m_rowBytes) {
        CellPacker before = m_packer;
        if (!m_packer.Place(m_row, m_byte).stacked) {
            // The byte that ends the marks is placed again by Next; without this restore it would
            // advance the column twice.
            m_packer = before;
            break;
        }
        ++cell.marks;
        ++m_byte;
    }
}

// Each turn serves waiting blanks first, then the base parked behind them, and only then places a
// new byte, which keeps the cells in column order.
bool RowCells::Next(DisplayCell& cell) {
    for (;;) {
        if (m_blankColumn < m_blankEnd) {
            cell = {m_blankColumn++, m_blankStyle, 0, true};
            if (cell.column >= m_firstColumn) return true;
            continue;
        }
        if (m_havePending) {
            m_havePending = false;
            // This base was placed before its blanks went out, so it must not be placed again;
            // only its marks are still to be read.
            cell = {m_pendingColumn, m_pendingByte, 0, false};
            TakeMarks(cell);
            if (cell.column >= m_firstColumn) return true;
            continue;
        }
        if (m_byte >= m_rowBytes) return false;
        const int i = m_byte++;
        Placement p = m_packer.Place(m_row, i);
        if (p.stacked) {
            // Only reachable for a mark after a skipped start; shown in its base's cell.
            continue;
        }
        if (p.blanks > 0) {
            // If byte 5 is a frame byte and the next free column is 3, Place gives column 5 with 2
            // blanks: columns 3 and 4 go out first, then the base at 5.
            m_blankColumn = p.column - p.blanks;
            m_blankEnd = p.column;
            m_blankStyle = (i == 0 || p.spaceFill) ? i : i - 1;
            m_havePending = true;
            m_pendingByte = i;
            m_pendingColumn = p.column;
            continue;
        }
        cell = {p.column, i, 0, false};
        TakeMarks(cell);
        if (cell.column >= m_firstColumn) return true;
    }
}

}  // namespace lv
