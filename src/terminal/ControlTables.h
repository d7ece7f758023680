// The interpreter's vocabulary as data: the C0/C1 table and the final-byte
// lists of escape and control sequences. Internal to the terminal engine.
#pragma once

#include "terminal/Terminal.h"

#include <array>
#include <span>

namespace lv {

struct ControlTables {
    using Handler = Terminal::Handler;
    using FinalEntry = Terminal::FinalEntry;

    static constexpr Handler kNone = &Terminal::DoNothing;

    // 0x00-0x1F, then 0x80-0x9F.
    static const std::array<Handler, 64> kControls;
    static const FinalEntry kEscList[];
    static const FinalEntry kCsiList[];
    // Searched from the start; a final without an entry does nothing.
    static const std::span<const FinalEntry> kEscFinals;
    static const std::span<const FinalEntry> kCsiFinals;

    // The lists indexed by final byte, built from them once.
    static const std::array<Handler, 256>& EscIndex() {
        static const std::array<Handler, 256> index = BuildIndex(kEscFinals);
        return index;
    }
    static const std::array<Handler, 256>& CsiIndex() {
        static const std::array<Handler, 256> index = BuildIndex(kCsiFinals);
        return index;
    }

private:
    static std::array<Handler, 256> BuildIndex(std::span<const FinalEntry> list);
};

}  // namespace lv
