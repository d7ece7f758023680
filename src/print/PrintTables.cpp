// Thai printer conversion tables, kept as data.
#include "print/PrintTables.h"

namespace lv {
namespace {

// Turns terminal bytes into printer terms by table lookup alone: a print code into a code file
// name, a printer command into its escape strings, and a byte into its Thai level, combined form
// or box character. The lookups keep no state and can be called in any order. Each one checks its
// argument before indexing, so an odd value gives null, the first language, 0, false or the byte
// itself.
constexpr const char* kCodeFiles[kPrintCodeCount] = {
    "tac11x10.cod", "tac11x11.cod", "tac11x12.cod", "tac11x13.cod", "tac11x14.cod", "tac11x15.cod",
    "tac11x16.cod", "tac11x17.cod", "tac11x18.cod", "tac11x19.cod", "tac11x20.cod", "tac11x21.cod",
    "tac11x22.cod", "tac11x40.cod", "tac11x41.cod", "tac11x42.cod", "tac11x43.cod", "tac11xaa.cod",
};

using namespace std::string_view_literals;

// The rows stand in PrintCommand order. Where a hex digit follows the escape byte the string is
// split in two, because \x would otherwise read that digit into the same escape. Scaling 30/180
// inch gives 30 * 48 / 180 = 8 for HP and 30 * 216 / 180 = 36 for IBMPro.
const PrinterLanguage kLanguages[kPrintCommandCount] = {
    {"EPSON", ""sv,
     "\x1b"
     "2"sv,
     1, 1},
    {"HP", "\x1b&l2A\x1b&k2G\x1b&l1X\x1b&l16D\x1b&a1L\x1b&d@\x1b(0X\x1b*p+3X"sv, "\x1b&l6D"sv, 48, 180},
    {"IBMPro", ""sv,
     "\x1b"
     "3$"sv,
     216, 180},
    {"CI-300", ""sv, "\x1b?!\""sv, 1, 1},
};

// Box characters in the order of the terminal: corners, bar, line, tees, cross.
constexpr uint8_t kThaiBox[11] = {0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0xDB, 0x9E, 0x9F, 0xDC, 0xDD, 0xDE};
constexpr uint8_t kEnglishBox[11] = {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4, 0xC3, 0xB4, 0xC1, 0xC2, 0xC5};
//                                   ┌     ┐     └     ┘     │     ─     ├     ┤     ┴     ┬     ┼
constexpr bool kUp[11] = {false, false, true, true, true, false, true, true, true, false, true};
constexpr bool kDown[11] = {true, true, false, false, true, false, true, true, false, true, true};

struct Combination {
    uint8_t vowel;
    uint8_t codes[5];  // with E8 E9 EA EB EC; 0: none
};
constexpr Combination kCombinations[] = {
    {0xD4, {0x84, 0x85, 0x86, 0x87, 0x88}}, {0xD5, {0x89, 0x8A, 0x8B, 0x8C, 0}}, {0xD6, {0x8D, 0x8E, 0x8F, 0x90, 0}},
    {0xD7, {0x91, 0x92, 0x93, 0x94, 0}},    {0xED, {0x95, 0x96, 0x97, 0x98, 0}}, {0xD1, {0x80, 0x81, 0x82, 0x83, 0}},
};

// The 22 box codes are two runs of 11 with the same shapes, so 128 and 139 both give 0 and 149
// gives 10. Callers check IsLineDrawing first; 127 would give -1.
int BoxIndex(uint8_t b) { return (b - 128) % 11; }

}  // namespace

const char* CodeFileName(int printCode) {
    return printCode >= 0 && printCode < kPrintCodeCount ? kCodeFiles[printCode] : nullptr;
}

const PrinterLanguage& LanguageOf(int printCommand) {
    return kLanguages[printCommand >= 0 && printCommand < kPrintCommandCount ? printCommand : 0];
}

ThaiClass ThaiLevelClass(uint8_t b) {
    switch (b) {
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB:
    case 0xEC:
    case 0xEE: return kClassTop;
    case 0xD1:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
    case 0xE7:
    case 0xED: return kClassUpper;
    case 0xD8:
    case 0xD9:
    case 0xDA: return kClassBelow;
    default: return kClassBase;
    }
}

// The tone check keeps the index within the five codes: D4 with EA takes entry 2, which is 86. EE
// is a top mark and E7 an upper vowel, but neither has a combination, so both end in 0.
uint8_t CombinedUpper(uint8_t vowel, uint8_t tone) {
    if (tone < 0xE8 || tone > 0xEC) return 0;
    for (const Combination& c : kCombinations)
        if (c.vowel == vowel) return c.codes[tone - 0xE8];
    return 0;
}

uint8_t ThaiBoxCode(uint8_t b) { return IsLineDrawing(b) ? kThaiBox[BoxIndex(b)] : b; }
uint8_t EnglishBoxCode(uint8_t b) { return IsLineDrawing(b) ? kEnglishBox[BoxIndex(b)] : b; }
bool BoxStrokesUp(uint8_t b) { return IsLineDrawing(b) && kUp[BoxIndex(b)]; }
bool BoxStrokesDown(uint8_t b) { return IsLineDrawing(b) && kDown[BoxIndex(b)]; }

}  // namespace lv
