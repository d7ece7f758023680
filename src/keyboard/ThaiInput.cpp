// Classes of the Thai input sequence check.
#include "keyboard/ThaiInput.h"

namespace lv {

// Sorts TIS-620 bytes into classes and kinds and decides from them whether a typed byte may follow
// the previous one.
int ThaiInputClass(uint8_t c) {
    if (c == 0xD1 || (c >= 0xD4 && c <= 0xD7) || c == 0xE7 || c == 0xED) return 2;
    if (c >= 0xD8 && c <= 0xDA) return 4;
    if ((c >= 0xE8 && c <= 0xEC) || c == 0xEE) return 1;
    return 3;
}

int ThaiInputKind(uint8_t c) {
    if ((c >= 0xA1 && c <= 0xC3) || c == 0xC5 || (c >= 0xC7 && c <= 0xCE)) return 0;
    if (ThaiInputClass(c) != 3) return 1;
    return 2;
}

bool ThaiInputAccept(uint8_t p, uint8_t c) {
    const int cp = ThaiInputClass(p);
    const int cc = ThaiInputClass(c);
    // The sum 6 catches an above and a below vowel together (2 + 4), in either order. 0xE8 after
    // 0xA1 passes: classes 1 and 3, kind 0.
    if (cc == 3 || cp == 1 || cp == cc || cp + cc == 6 || ThaiInputKind(p) == 2) return false;
    return true;
}

bool ThaiInputRefused(uint8_t p, uint8_t c) {
    const int cc = ThaiInputClass(c);
    // The pair rule accepts class 1 after 0xE7, hence the extra test.
    return (!ThaiInputAccept(p, c) && cc != 3) || (p == 0xE7 && cc == 1);
}

std::optional<uint8_t> TypedCharToTis(char32_t ch) {
    if (ch < 0x80) return static_cast<uint8_t>(ch);
    if (ch >= 0x0E01 && ch <= 0x0E5B) return static_cast<uint8_t>(ch - 0x0E01 + 0xA1);
    return std::nullopt;
}

}  // namespace lv
