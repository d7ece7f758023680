// Virtual-key codes of the keyboard engine. They keep the classic PC values
// because the macro directory file stores them and users type them as numbers.
#pragma once

#include <cstdint>

namespace lv::vk {

inline constexpr uint32_t kBack = 0x08;
inline constexpr uint32_t kTab = 0x09;
inline constexpr uint32_t kClear = 0x0C;
inline constexpr uint32_t kReturn = 0x0D;
inline constexpr uint32_t kShift = 0x10;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kMenu = 0x12;  // Alt
inline constexpr uint32_t kPause = 0x13;
inline constexpr uint32_t kCapital = 0x14;
inline constexpr uint32_t kEscape = 0x1B;
inline constexpr uint32_t kSpace = 0x20;
inline constexpr uint32_t kPrior = 0x21;  // Page Up
inline constexpr uint32_t kNext = 0x22;   // Page Down
inline constexpr uint32_t kEnd = 0x23;
inline constexpr uint32_t kHome = 0x24;
inline constexpr uint32_t kLeft = 0x25;
inline constexpr uint32_t kUp = 0x26;
inline constexpr uint32_t kRight = 0x27;
inline constexpr uint32_t kDown = 0x28;
inline constexpr uint32_t kSnapshot = 0x2C;  // Print Screen
inline constexpr uint32_t kInsert = 0x2D;
inline constexpr uint32_t kDelete = 0x2E;
inline constexpr uint32_t k0 = 0x30;        // '0'-'9' follow
inline constexpr uint32_t kA = 0x41;        // 'A'-'Z' follow
inline constexpr uint32_t kNumpad0 = 0x60;  // keypad 0-9 follow
inline constexpr uint32_t kMultiply = 0x6A;
inline constexpr uint32_t kAdd = 0x6B;
inline constexpr uint32_t kSeparator = 0x6C;
inline constexpr uint32_t kSubtract = 0x6D;
inline constexpr uint32_t kDecimal = 0x6E;
inline constexpr uint32_t kDivide = 0x6F;
inline constexpr uint32_t kF1 = 0x70;  // F1-F24 follow
inline constexpr uint32_t kF10 = 0x79;
inline constexpr uint32_t kF12 = 0x7B;
inline constexpr uint32_t kF24 = 0x87;
inline constexpr uint32_t kNumLock = 0x90;
inline constexpr uint32_t kScroll = 0x91;
inline constexpr uint32_t kOemSemicolon = 0xBA;  // ;:
inline constexpr uint32_t kOemPlus = 0xBB;       // =+
inline constexpr uint32_t kOemComma = 0xBC;
inline constexpr uint32_t kOemMinus = 0xBD;
inline constexpr uint32_t kOemPeriod = 0xBE;
inline constexpr uint32_t kOemSlash = 0xBF;         // /?
inline constexpr uint32_t kOemBackquote = 0xC0;     // `~
inline constexpr uint32_t kOemOpenBracket = 0xDB;   // [{
inline constexpr uint32_t kOemBackslash = 0xDC;     // \|
inline constexpr uint32_t kOemCloseBracket = 0xDD;  // ]}
inline constexpr uint32_t kOemQuote = 0xDE;         // '"

inline constexpr uint32_t kCount = 256;

}  // namespace lv::vk

namespace lv {

// Key data as the key-down path gets it: bits 0-15 repeat count, 16-23 scan
// code, 24 extended key, 30 previous key state.
inline constexpr uint32_t kKeyExtendedBit = 1u << 24;
inline constexpr uint32_t kKeyPreviousBit = 1u << 30;

inline constexpr uint32_t MakeKeyData(uint32_t repeat, uint32_t scan, bool extended, bool previous) {
    return (repeat & 0xFFFF) | ((scan & 0xFF) << 16) | (extended ? kKeyExtendedBit : 0) |
           (previous ? kKeyPreviousBit : 0);
}
inline constexpr uint32_t KeyRepeatCount(uint32_t data) { return data & 0xFFFF; }
inline constexpr uint32_t KeyScanCode(uint32_t data) { return (data >> 16) & 0xFF; }
inline constexpr bool KeyExtended(uint32_t data) { return (data & kKeyExtendedBit) != 0; }
inline constexpr bool KeyPrevious(uint32_t data) { return (data & kKeyPreviousBit) != 0; }

}  // namespace lv
