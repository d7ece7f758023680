// The key-text notation: decoding, encoding and their round trip.
#include "keyboard/KeyText.h"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

// The expected bytes are a std::string, so a case can hold values such as 0xFF without caring
// about the sign of char.
struct DecodeCase {
    const char* text;
    std::string bytes;
};

class DecodeKeyTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeyTextTest, GivesBytes) {
    EXPECT_EQ(DecodeKeyText(GetParam().text), GetParam().bytes) << GetParam().text;
}

// A caret takes 0x40 from the next character: '[' is 0x5B and gives 0x1B, while '?' is 0x3F and
// gives -1, stored as 0xFF. A backslash reads up to three octal digits: \777 is 511, which leaves
// 255 in one byte. In "\0x" the zero byte comes first, so the x is lost with everything after it.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeKeyTextTest,
                         ::testing::Values(DecodeCase{"^[[A", "\x1b[A"}, DecodeCase{"\\33", "\x1b"},
                                           DecodeCase{"\\033x", "\x1bx"}, DecodeCase{"a^", "a^"},
                                           DecodeCase{"\\z", "\\z"}, DecodeCase{"\\", "\\"}, DecodeCase{"^M", "\r"},
                                           DecodeCase{"^m", "-"},                     // 'm' - 0x40
                                           DecodeCase{"^?", std::string(1, '\xff')},  // wraps modulo 256
                                           DecodeCase{"\\1771",
                                                      "\x7f"
                                                      "1"},  // at most three digits
                                           DecodeCase{"\\18",
                                                      "\x01"
                                                      "8"},           // octal stops at 8
                                           DecodeCase{"\\9", "\\9"},  // no octal digit: plain backslash
                                           DecodeCase{"\\777", std::string(1, '\xff')},
                                           DecodeCase{"ab^@cd", "ab"},  // a zero byte ends the result
                                           DecodeCase{"\\0x", ""}, DecodeCase{"\\241\\242", "\xa1\xa2"},
                                           DecodeCase{"^^", "\x1e"}, DecodeCase{"", ""}));

// The mirror of DecodeCase: bytes go in and notation comes out, so a zero inside the input can be
// given with an explicit length.
struct EncodeCase {
    std::string bytes;
    const char* text;
};

class EncodeKeyTextTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeKeyTextTest, GivesText) { EXPECT_EQ(EncodeKeyText(GetParam().bytes), GetParam().text); }

// A special character is escaped just where decoding would misread it. "^A" would decode to 0x01,
// so the caret is written as \136; "\1" would decode to 0x01, so the backslash becomes \134 and
// the digit follows. "\z" decodes to itself and needs no escape.
INSTANTIATE_TEST_SUITE_P(Cases, EncodeKeyTextTest,
                         ::testing::Values(EncodeCase{"\x1b[17~", "^[[17~"}, EncodeCase{"\x7f", "\\177"},
                                           EncodeCase{"\xa1", "\\241"}, EncodeCase{"\r", "^M"},
                                           EncodeCase{"Pause", "Pause"},
                                           EncodeCase{"a^", "a^"},      // a final caret stays as it is
                                           EncodeCase{"^A", "\\136A"},  // a caret that would eat the next byte
                                           EncodeCase{"\\z", "\\z"},
                                           EncodeCase{"\\1", "\\1341"},  // a backslash before a digit
                                           EncodeCase{"\\", "\\"}, EncodeCase{std::string("ab\0cd", 5), "ab"}));

// Starts at 1 because a zero byte ends the text and cannot survive the trip.
TEST(KeyTextRoundTrip, EveryByteAlone) {
    for (int b = 1; b < 256; ++b) {
        const std::string bytes(1, static_cast<char>(b));
        EXPECT_EQ(DecodeKeyText(EncodeKeyText(bytes)), bytes) << b;
    }
}

// Runs through 16 * 16 * 16 = 4096 strings of three bytes. The third byte matters: it lets an
// escape be followed by a digit or a caret, the places where the encoder has to look ahead.
TEST(KeyTextRoundTrip, EveryPairOfInterestingBytes) {
    // The set mixes control bytes, both escape characters, an octal digit, the digit 9 that is not
    // octal, letters and bytes from 0x7F up.
    const std::string interesting = std::string("\x01\x1b\x1f 09AZ^\\[~\x7f\x80\xa1\xff", 16);
    for (char a : interesting)
        for (char b : interesting)
            for (char c : interesting) {
                const std::string bytes{a, b, c};
                EXPECT_EQ(DecodeKeyText(EncodeKeyText(bytes)), bytes) << EncodeKeyText(bytes);
            }
}

}  // namespace
}  // namespace lv
