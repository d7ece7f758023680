// The answer to a host's challenge (CSI ? 98 ; 8 h). The parameters live here
// and only here, so they can be set to match the host application.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

struct ChallengeParameters {
    // CRC-16 over the challenge bytes, most significant bit first, no final xor.
    uint16_t polynomial = 0x1021;
    uint16_t initial = 0xFFFF;
    // Printable range the bytes are rotated within; other bytes pass unchanged.
    uint8_t first = 0x20;
    uint8_t last = 0x7E;
    // Byte i is rotated forward by shift[i % 4], shift[k] being the k-th
    // nibble of the checksum from the most significant one.
};

inline constexpr ChallengeParameters kChallengeParameters{};

uint16_t ChallengeChecksum(std::string_view challenge, const ChallengeParameters& p = kChallengeParameters);
// Empty for an empty challenge (which gets no reply).
std::string ChallengeAnswer(std::string_view challenge, const ChallengeParameters& p = kChallengeParameters);

}  // namespace lv
