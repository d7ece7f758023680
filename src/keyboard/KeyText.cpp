// Encoding and decoding of the key-text notation.
#include "keyboard/KeyText.h"

namespace lv {
namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }
// Wider than the octal test: the encoder also escapes a backslash before 8 or 9, which decodes to
// the same byte.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits come out lowest first and are written backwards: 0xA1 yields 1, 4, 2 and becomes \241.
// The callers pass only bytes from 0x5C up, which always give three digits, so a digit that
// follows in the text is not taken into the escape.
void AppendOctal(std::string& out, unsigned char byte) {
    char digits[3];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + (byte & 7));
        byte >>= 3;
    } while (byte != 0);
    out += '\\';
    while (n > 0) out += digits[--n];
}

}  // namespace

std::string EncodeKeyText(std::string_view bytes) {
    std::size_t end = bytes.find('\0');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const bool last = i + 1 == bytes.size();
        if (b < 0x20) {
            out += '^';
            // ESC (0x1B) becomes "^[".
            out += static_cast<char>(b + 0x40);
        } else if (b >= 0x7F) {
            AppendOctal(out, b);
        } else if (b == '^' && !last) {
            AppendOctal(out, b);  // would otherwise swallow the next byte
        } else if (b == '\\' && !last && IsDigit(bytes[i + 1])) {
            AppendOctal(out, b);  // would otherwise read the digit as octal
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string DecodeKeyText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        unsigned char byte;
        if (c == '^' && i + 1 < text.size()) {
            // The difference wraps at 256: "^[" gives 0x1B, but "^?" gives 0xFF and not DEL, which
            // is written \177.
            byte = static_cast<unsigned char>(static_cast<unsigned char>(text[i + 1]) - 0x40);
            i += 2;
        } else if (c == '\\' && i + 1 < text.size() && IsOctalDigit(text[i + 1])) {
            unsigned value = 0;
            std::size_t j = i + 1;
            for (int n = 0; n < 3 && j < text.size() && IsOctalDigit(text[j]); ++n, ++j)
                value = value * 8 + static_cast<unsigned>(text[j] - '0');
            // Three digits can reach 511, so the value is cut to a byte: \400 becomes 0 and ends
            // the result below.
            byte = static_cast<unsigned char>(value & 0xFF);
            i = j;
        } else {
            byte = static_cast<unsigned char>(c);
            ++i;
        }
        if (byte == 0) break;
        out += static_cast<char>(byte);
    }
    return out;
}

}  // namespace lv
