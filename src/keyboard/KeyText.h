// The key-text notation shared by the keyboard map, scripts, server-session
// switching and automatic connection: "^c" for the byte c - 0x40, "\ooo" for
// an octal byte value.
#pragma once

#include <string>
#include <string_view>

namespace lv {

// The editable text of a key string (bytes up to its first zero). Bytes below
// 0x20 become "^" + (byte + 0x40), bytes 0x7F and up a backslash and octal
// digits, the rest stay as they are. A "^" that is not last and a "\" before
// a digit are written in octal too, so that DecodeKeyText gives the bytes back.
std::string EncodeKeyText(std::string_view bytes);

// The bytes a key text stands for, read left to right; the result ends at its
// first zero byte. "^" + any c gives c - 0x40 (mod 256); "\" + an octal digit
// takes up to three octal digits; a "^" at the end, or a "\" not followed by
// an octal digit, is itself.
std::string DecodeKeyText(std::string_view text);

}  // namespace lv
