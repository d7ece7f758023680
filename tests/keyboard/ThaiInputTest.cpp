// The Thai input sequence check: classes of the TIS-620 bytes and every pair
// of classes, plus the conversion of typed Unicode characters.
#include "keyboard/ThaiInput.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

struct ClassRange {
    int first;
    int last;
    int inputClass;
    int kind;
};

// The class table as the user guide lists it, range by range.
constexpr ClassRange kRanges[] = {
    {0x00, 0xA0, 3, 2}, {0xA1, 0xC3, 3, 0}, {0xC4, 0xC4, 3, 2}, {0xC5, 0xC5, 3, 0}, {0xC6, 0xC6, 3, 2},
    {0xC7, 0xCE, 3, 0}, {0xCF, 0xD0, 3, 2}, {0xD1, 0xD1, 2, 1}, {0xD2, 0xD3, 3, 2}, {0xD4, 0xD7, 2, 1},
    {0xD8, 0xDA, 4, 1}, {0xDB, 0xE6, 3, 2}, {0xE7, 0xE7, 2, 1}, {0xE8, 0xEC, 1, 1}, {0xED, 0xED, 2, 1},
    {0xEE, 0xEE, 1, 1}, {0xEF, 0xFF, 3, 2},
};

TEST(ThaiInputClass, EveryByte) {
    int covered = 0;
    for (const ClassRange& r : kRanges)
        for (int b = r.first; b <= r.last; ++b, ++covered) {
            EXPECT_EQ(ThaiInputClass(static_cast<uint8_t>(b)), r.inputClass) << std::hex << b;
            EXPECT_EQ(ThaiInputKind(static_cast<uint8_t>(b)), r.kind) << std::hex << b;
        }
    EXPECT_EQ(covered, 256);
}

// One representative of each class and kind before the cursor, one of each
// class typed: "x" is refused, "." accepted.
struct PairRow {
    const char* name;
    uint8_t before;
    const char* refusals;  // for typed tone, above vowel, consonant, below vowel
};

constexpr uint8_t kTyped[4] = {0xE8, 0xD4, 0xA1, 0xD8};

constexpr PairRow kPairs[] = {
    {"consonant", 0xA1, "...."},    {"latin letter", 'a', "xx.x"},           {"sara a (not a consonant)", 0xD0, "xx.x"},
    {"tone mark", 0xE8, "xx.x"},    {"thanthakhat (class 1)", 0xEC, "xx.x"}, {"above vowel", 0xD4, ".x.x"},
    {"mai han akat", 0xD1, ".x.x"}, {"nikhahit (class 2)", 0xED, ".x.x"},    {"maitaikhu", 0xE7, "xx.x"},
    {"below vowel", 0xD8, ".x.x"},
};

TEST(ThaiInputCheck, EveryPairOfClasses) {
    for (const PairRow& row : kPairs)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ThaiInputRefused(row.before, kTyped[i]), row.refusals[i] == 'x')
                << row.name << " then " << std::hex << int{kTyped[i]};
}

TEST(ThaiInputCheck, NonCombiningIsNeverRefused) {
    for (int p = 0; p < 256; ++p)
        for (int c = 0; c < 256; ++c) {
            if (ThaiInputClass(static_cast<uint8_t>(c)) != 3) continue;
            ASSERT_FALSE(ThaiInputRefused(static_cast<uint8_t>(p), static_cast<uint8_t>(c))) << p << " " << c;
        }
}

TEST(TypedCharToTis, Ranges) {
    EXPECT_EQ(TypedCharToTis(U'a'), 'a');
    EXPECT_EQ(TypedCharToTis(U'\r'), '\r');
    EXPECT_EQ(TypedCharToTis(U'\x7f'), 0x7F);
    EXPECT_EQ(TypedCharToTis(U'\u0E01'), 0xA1);  // ko kai
    EXPECT_EQ(TypedCharToTis(U'\u0E48'), 0xE8);  // mai ek
    EXPECT_EQ(TypedCharToTis(U'\u0E5B'), 0xFB);
    EXPECT_FALSE(TypedCharToTis(U'\u0080'));
    EXPECT_FALSE(TypedCharToTis(U'\u00A1'));
    EXPECT_FALSE(TypedCharToTis(U'\u0E00'));
    EXPECT_FALSE(TypedCharToTis(U'\u0E5C'));
}

}  // namespace
}  // namespace lv
