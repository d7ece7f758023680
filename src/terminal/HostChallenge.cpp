// CRC-keyed rotation of a challenge text within the printable characters.
#include "terminal/HostChallenge.h"

namespace lv {

// Each byte enters in the top half of crc, and eight shifts push it out, xoring in the polynomial
// whenever a 1 leaves the top bit.
uint16_t ChallengeChecksum(std::string_view challenge, const ChallengeParameters& p) {
    uint16_t crc = p.initial;
    for (char c : challenge) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ p.polynomial) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

std::string ChallengeAnswer(std::string_view challenge, const ChallengeParameters& p) {
    if (challenge.empty()) return {};
    const uint16_t crc = ChallengeChecksum(challenge, p);
    const int shift[4] = {(crc >> 12) & 0xF, (crc >> 8) & 0xF, (crc >> 4) & 0xF, crc & 0xF};
    const int span = p.last - p.first + 1;
    std::string answer(challenge);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const int c = static_cast<uint8_t>(answer[i]);
        // A skipped byte still advances i, so it uses up one of the four shifts.
        if (c < p.first || c > p.last) continue;
        // With the default range, 'z' shifted by 10 becomes 0x20 + (90 + 10) % 95 = 0x25, which is
        // '%'.
        answer[i] = static_cast<char>(p.first + (c - p.first + shift[i % 4]) % span);
    }
    return answer;
}

}  // namespace lv
