// Tables of the Thai printer conversion: level classes, combined upper forms,
// box characters, the printer languages and the code files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lv {

inline constexpr int kPrintCodeCount = 18;
inline constexpr int kCodeTableSize = 128;  // printer codes for bytes 128-255
inline constexpr int kHpPrintCode = 7;      // an HP printer always uses this code

// File of print code 0-17 ("tac11x10.cod" ...), null outside.
const char* CodeFileName(int printCode);

// printLevel values.
enum PrintLevel : uint8_t { kThai3Level = 0, kEnglish = 1, kThai1Level = 2, kThai4Level = 3 };

// printCommand values.
enum PrintCommand : uint8_t { kEpson = 0, kHp = 1, kIbmPro = 2, kCi300 = 3 };
inline constexpr int kPrintCommandCount = 4;

struct PrinterLanguage {
    const char* name;
    std::string_view init;     // sent once, before the first composed line
    std::string_view restore;  // the default line spacing back
    int scaleNum;              // values in 1/180 inch are scaled by num / den
    int scaleDen;
};
const PrinterLanguage& LanguageOf(int printCommand);  // unknown values read as EPSON

// Thai level class of a byte: 1 tone mark, 2 upper vowel, 3 base, 4 below.
enum ThaiClass : uint8_t { kClassTop = 1, kClassUpper = 2, kClassBase = 3, kClassBelow = 4 };
ThaiClass ThaiLevelClass(uint8_t b);

// The combined code of upper vowel + tone mark, 0 when the pair has none.
uint8_t CombinedUpper(uint8_t vowel, uint8_t tone);

// The terminal's box characters 128-149.
inline bool IsLineDrawing(uint8_t b) { return b >= 128 && b <= 149; }
uint8_t ThaiBoxCode(uint8_t b);     // 99 9A ... before the code table
uint8_t EnglishBoxCode(uint8_t b);  // PC box characters DA BF ...
bool BoxStrokesUp(uint8_t b);
bool BoxStrokesDown(uint8_t b);
inline constexpr uint8_t kThaiVerticalBar = 0x9D;  // the code of the vertical stroke

// A leading vowel with a tall stroke: E2 E3 E4 print as A0 with FC FD FE above.
inline bool IsTallLeadingVowel(uint8_t b) { return b >= 0xE2 && b <= 0xE4; }
inline uint8_t TallStrokeOf(uint8_t b) { return static_cast<uint8_t>(b - 0xE2 + 0xFC); }
inline constexpr uint8_t kTallVowelBase = 0xA0;

}  // namespace lv
