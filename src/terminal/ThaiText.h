// Thai code tables (KU <-> TIS-620), the stacking tables, and the one
// implementation of the cell packing: which display cell each stored byte of
// a row is shown in, and where compensating blanks are painted.
#pragma once

#include "config/ConfigRecord.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lv {

// Upper halves (index byte - 0x80).
extern const std::array<uint8_t, 128> kKuToTis;
extern const std::array<uint8_t, 128> kTisToKu;

// Typed text (UTF-8) as the host's bytes: ASCII and Thai letters in the Thai
// code (0 TIS-620, 1 KU, 2 UTF-8); text with anything else stays UTF-8.
std::string ThaiCodeFromUtf8(std::string_view utf8, int thaiCode);

// 0 for a Thai combining character, 1 for every other byte.
extern const std::array<uint8_t, 256> kThaiAdvance;
// Stacking level: 0 never a base, 1 consonant, 2 vowel above/below, 3 tone mark, 4 other.
extern const std::array<uint8_t, 256> kThaiLevel;
// The same tests as two lookups for the interpreter's text runs: a byte b
// stacks on before exactly when kThaiMarkLevel[b] > kThaiBaseLevel[before].
extern const std::array<uint8_t, 256> kThaiMarkLevel;  // kThaiLevel of a combining byte, 0 for others
extern const std::array<uint8_t, 256> kThaiBaseLevel;  // kThaiLevel, 0xFF for a byte that is never a base

inline bool IsFrameByte(uint8_t b) { return b >= 0x80 && b <= 0x95; }
// A combining byte b takes no cell after before (with Thai packing on).
inline bool StacksOn(uint8_t before, uint8_t b) {
    return kThaiAdvance[b] == 0 && kThaiLevel[before] != 0 && kThaiLevel[b] > kThaiLevel[before];
}

// What the packing reads from the configuration.
struct PackingRules {
    bool thaiPacking = true;  // charSet 0; otherwise every byte takes a cell
    bool compensateSpace = true;
    bool compensateFrame = true;
    int spaceAmount = 2;

    // Read on every cursor move, so kept inline.
    static PackingRules FromConfig(const ConfigRecord& config) {
        PackingRules r;
        r.thaiPacking = config.charSet == 0;
        r.compensateSpace = config.compensateSpace != 0;
        r.compensateFrame = config.compensateFrame != 0;
        r.spaceAmount = config.spaceAmount > 1 ? config.spaceAmount : 1;
        return r;
    }
};

// Where one byte of a row goes.
struct Placement {
    int column;      // display column of the byte's cell
    int blanks;      // compensating blanks painted before it, in columns column - blanks .. column - 1
    bool stacked;    // drawn over the cell of the byte before; takes no cell
    bool spaceFill;  // the blanks close a run of spaces (else they come before a frame byte)
};

// Running state of the packing along one row. Byte i must be placed after
// bytes 0 .. i - 1 (or after Seek to i).
class CellPacker {
public:
    explicit CellPacker(const PackingRules& rules) : m_rules(rules) {}

    void Reset() {
        m_spaceRun = 0;
        m_resyncPending = false;
        m_nextColumn = 0;
    }
    // Places byte i of row; row[i - 1] is read when i > 0.
    Placement Place(const uint8_t* row, int i) {
        Placement p;
        PlaceInto(row, i, p);
        return p;
    }
    // The same, for the interpreter's hot path.
    inline void PlaceInto(const uint8_t* row, int i, Placement& p);
    // Places bytes from .. end - 1 of row (the cursor walk of DisplayColumn).
    void Advance(const uint8_t* row, int from, int end) {
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        constexpr uint64_t kSpaces = 0x2020202020202020ull;
        const int amount = m_rules.thaiPacking ? m_rules.spaceAmount : 1 << 30;
        const bool realign = m_rules.thaiPacking && m_rules.compensateSpace;
        int i = from;
        while (i < end) {
            if (!m_resyncPending) {
                // Bytes below 0x80 take the next cell each; a run of spaces that
                // realigns puts the column back on the byte index.
                int run = m_spaceRun;
                int next = m_nextColumn;
                for (; i + 8 <= end; i += 8) {
                    uint64_t w;
                    std::memcpy(&w, row + i, sizeof w);
                    if (w & kHigh) break;
                    const uint64_t t = w ^ kSpaces;
                    const uint64_t spaces = ~(((t & kLow7) + kLow7) | t) & kHigh;  // high bit of each space
                    if (realign && next == i) {
                        // On its byte index already: realigning changes nothing.
                        const uint64_t others = ~spaces & kHigh;
                        run = others == 0 ? run + 8 : std::countl_zero(others) / 8;
                        next += 8;
                        continue;
                    }
                    if (amount < 2 || (spaces & (spaces << 8)) || ((spaces & 0x80) && run + 1 >= amount)) break;
                    run = static_cast<int>(spaces >> 63);  // a space last: a run of one goes on
                    next += 8;
                }
                for (; i < end; ++i) {
                    const uint8_t b = row[i];
                    if (b >= 0x80) break;
                    const int r = b == ' ' ? run + 1 : 0;
                    if (r >= amount) {
                        if (!realign) break;
                        if (next < i) next = i;
                    }
                    run = r;
                    ++next;
                }
                m_spaceRun = run;
                m_nextColumn = next;
                if (i >= end) break;
            }
            Placement p;
            PlaceInto(row, i, p);
            ++i;
        }
    }

    // For a byte below 0x80 while no resync is pending (the interpreter's
    // fast path, which keeps the column itself): a space counts, false when
    // it would complete a run that realigns (state untouched then).
    bool CountSpace() {
        if (m_rules.thaiPacking && m_spaceRun + 1 >= m_rules.spaceAmount) return false;
        ++m_spaceRun;
        return true;
    }
    void BreakSpaces() { m_spaceRun = 0; }
    void setSpaceRun(int run) { m_spaceRun = run; }
    // Display column the next spacing byte would take.
    int nextColumn() const { return m_nextColumn; }
    void setNextColumn(int column) { m_nextColumn = column; }
    const PackingRules& rules() const { return m_rules; }
    void setRules(const PackingRules& rules) { m_rules = rules; }
    int spaceRun() const { return m_spaceRun; }
    bool resyncPending() const { return m_resyncPending; }

private:
    PackingRules m_rules;
    int m_spaceRun = 0;
    bool m_resyncPending = false;
    int m_nextColumn = 0;
};

inline void CellPacker::PlaceInto(const uint8_t* row, int i, Placement& p) {
    const uint8_t b = row[i];
    p.blanks = 0;
    p.spaceFill = false;
    p.stacked = false;
    if (!m_rules.thaiPacking) {
        p.column = m_nextColumn++;
        return;
    }
    bool spacing = kThaiAdvance[b] != 0;
    if (b == ' ') {
        if (++m_spaceRun >= m_rules.spaceAmount) m_resyncPending = true;
    } else {
        m_spaceRun = 0;
    }
    if (b >= 0x80 || m_resyncPending) {
        const bool ownCell = i == 0 || kThaiLevel[row[i - 1]] == 0 || kThaiLevel[b] <= kThaiLevel[row[i - 1]];
        p.spaceFill = m_resyncPending && m_rules.compensateSpace;
        if (p.spaceFill || (IsFrameByte(b) && m_rules.compensateFrame)) {
            if (i > m_nextColumn) {
                p.blanks = i - m_nextColumn;
                m_nextColumn = i;
            }
            m_resyncPending = false;
            spacing = true;
        }
        if (ownCell) spacing = true;
    }
    if (!spacing) {
        p.column = m_nextColumn > 0 ? m_nextColumn - 1 : 0;
        p.stacked = true;
        p.spaceFill = false;
        return;
    }
    p.column = m_nextColumn++;
}

// Display column of byte column byteCol (the packer over bytes 0 .. byteCol - 1),
// limited to columns - 1. The packer is left as it stands at byteCol.
int DisplayColumn(const uint8_t* row, int rowBytes, int byteCol, int columns, CellPacker& packer);
// The same for a row known to hold no byte from 0x80, without walking it when
// no resync can be left pending (spaces realign, or no packing); false when
// the walk is needed after all.
bool PlainDisplayColumn(const uint8_t* row, int rowBytes, int byteCol, int columns, CellPacker& packer, int& column);
// ByteColumn of a row holding no byte from 0x80 (or of any row without packing).
inline int PlainByteColumn(int rowBytes, int displayCol) {
    return displayCol <= 0 ? 0 : (displayCol < rowBytes - 1 ? displayCol : (rowBytes > 1 ? rowBytes - 1 : 0));
}
// First byte whose display column is at least displayCol, at most rowBytes - 1.
// The packer is left as it stands before that byte.
int ByteColumn(const uint8_t* row, int rowBytes, int displayCol, CellPacker& packer);

// One display cell of a row, for the painter and the text renderer.
struct DisplayCell {
    int column;  // display column
    int base;    // byte index of the base; for a blank, the byte whose look it takes
    int marks;   // stacked bytes following base (base + 1 .. base + marks)
    bool blank;  // a compensating blank: painted as a space, never stored
};
// Rendition and charset of a blank come from byte base (the byte itself when it
// is byte 0 or the blanks close a run of spaces, else the byte before it).

// Walks the display cells of one row in order: bases with their stacked
// marks, and the compensating blanks between them.
class RowCells {
public:
    RowCells(const uint8_t* row, int rowBytes, const PackingRules& rules, int firstColumn = 0);
    bool Next(DisplayCell& cell);

private:
    const uint8_t* m_row;
    int m_rowBytes;
    CellPacker m_packer;
    int m_byte = 0;         // next byte to place
    int m_blankColumn = 0;  // next compensating blank to hand out
    int m_blankEnd = 0;
    int m_blankStyle = 0;
    int m_firstColumn = 0;
    bool m_havePending = false;
    int m_pendingByte = 0;  // base whose blanks are going out
    int m_pendingColumn = 0;

    void TakeMarks(DisplayCell& cell);
};

}  // namespace lv
