// The C0/C1 table and the final-byte lists. Entries that do nothing are kept
// so the list reads as the full vocabulary the terminal consumes.
#include "terminal/ControlTables.h"

namespace lv {

using T = Terminal;
using H = ControlTables::Handler;
#define N ControlTables::kNone

// clang-format off
const std::array<H, 64> ControlTables::kControls = {
    // 0x00 NUL .. 0x07 BEL
    N, N, N, N, N, N, N, &T::Bel,
    // 0x08 BS, HT, LF, VT, FF, CR, SO, SI
    &T::Bs, &T::Ht, &T::Lf, &T::Lf, &T::Lf, &T::Cr, &T::So, &T::Si,
    // 0x10 .. 0x17
    N, N, N, N, N, N, N, N,
    // 0x18 CAN, 0x19, 0x1A SUB, 0x1B ESC, 0x1C .. 0x1F
    N, N, N, &T::EnterEscape, N, N, N, N,
    // 0x80 .. 0x83, 0x84 IND, 0x85 NEL, 0x86, 0x87
    N, N, N, N, &T::Ind, &T::Nel, N, N,
    // 0x88 HTS, 0x89 .. 0x8C, 0x8D RI, 0x8E, 0x8F
    &T::Hts, N, N, N, N, &T::Ri, N, N,
    // 0x90 DCS, 0x91 .. 0x97
    &T::EnterDcs, N, N, N, N, N, N, N,
    // 0x98 .. 0x9A, 0x9B CSI, 0x9C ST, 0x9D OSC, 0x9E PM, 0x9F APC
    N, N, N, &T::EnterCsi, N, N, N, N,
};

const ControlTables::FinalEntry ControlTables::kEscList[] = {
    {'0', &T::EscDesignateGraphics},
    {'1', N},
    {'2', &T::EscDesignateGraphics},
    {'3', &T::EscLineDoubleUpper},
    {'4', &T::EscLineDoubleLower},
    {'5', &T::EscLineSingle},
    {'6', &T::EscLineDouble},
    {'7', &T::EscSaveCursor},
    {'8', &T::EscRestoreCursor},
    {'<', N},
    {'=', &T::EscKeypadApplication},
    {'>', &T::EscKeypadNumeric},
    {'?', N},
    {'A', &T::EscDesignateText},
    {'B', &T::EscDesignateText},
    {'C', N},
    {'D', &T::Ind},
    {'E', &T::Nel},
    {'F', N}, {'G', N},
    {'H', &T::EscHts},
    {'K', N},
    {'M', &T::Ri},
    {'N', N}, {'O', N},             // single shifts: no G2/G3
    {'P', &T::EscDcs},
    {'Q', N}, {'R', N},
    {'Y', N},
    {'Z', N},                       // no identification reply
    {'[', &T::EscCsi},
    {'\\', N},                      // ST: ends a string by its ESC
    {0x60, N},
    {'c', N},                       // no reset to initial state
    {'n', N}, {'o', N},             // locking shifts of G2/G3
    {'{', N}, {0x7C, N}, {'}', N}, {'~', N},
};

const ControlTables::FinalEntry ControlTables::kCsiList[] = {
    {'@', &T::Ich},
    {'A', &T::Cuu},
    {'B', &T::Cud},
    {'C', &T::Cuf},
    {'D', &T::Cub},
    {'E', N}, {'F', N}, {'G', N},
    {'H', &T::Cup},
    {'I', N},
    {'J', &T::Ed},
    {'K', &T::El},
    {'L', &T::Il},
    {'M', &T::Dl},
    {'P', &T::Dch},
    {'S', &T::Su},
    {'T', &T::Sd},
    {'X', &T::Ech},
    {'a', &T::Cuf},
    {'c', N},                       // no device attributes reply
    {'d', N},
    {'e', &T::Cud},
    {'f', &T::Cup},
    {'g', &T::Tbc},
    {'h', &T::Sm},
    {'i', &T::Mc},
    {'l', &T::Rm},
    {'m', &T::Sgr},
    {'n', N},                       // no status reports
    {'p', N}, {'q', N},
    {'r', &T::Decstbm},
    {'s', N}, {'u', N}, {'w', N}, {'x', N}, {'y', N}, {'z', N}, {0x7C, N},
    {'}', &T::StatusDisplay},
    {'~', &T::StatusLineType},
};

// First entry wins, as a search from the start would find.
std::array<H, 256> ControlTables::BuildIndex(std::span<const FinalEntry> list) {
    std::array<H, 256> index{};
    for (auto it = list.rbegin(); it != list.rend(); ++it) index[it->final] = it->handler;
    return index;
}
// clang-format on
#undef N

const std::span<const ControlTables::FinalEntry> ControlTables::kEscFinals(kEscList, std::size(kEscList));
const std::span<const ControlTables::FinalEntry> ControlTables::kCsiFinals(kCsiList, std::size(kCsiList));

}  // namespace lv
