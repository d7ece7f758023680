// Thai typing: the input sequence check on TIS-620 bytes and the conversion
// of typed Unicode characters to the one-byte code.
#pragma once

#include <cstdint>
#include <optional>

namespace lv {

// Input class: 1 tone marks and above signs, 2 above vowels, 3 everything
// that does not combine, 4 below vowels.
int ThaiInputClass(uint8_t c);
// Input kind: 0 consonant, 1 combining, 2 anything else.
int ThaiInputKind(uint8_t c);

// Whether c may follow p in a cell (the pair rule alone).
bool ThaiInputAccept(uint8_t p, uint8_t c);

// Whether typing c right after p is refused: a combining character that does
// not fit p, or a tone mark after maitaikhu.
bool ThaiInputRefused(uint8_t p, uint8_t c);

// The one-byte form of a typed character: ASCII as it is, U+0E01-U+0E5B as
// TIS-620 0xA1-0xFB; none for everything else.
std::optional<uint8_t> TypedCharToTis(char32_t ch);

}  // namespace lv
