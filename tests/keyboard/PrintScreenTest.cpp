// Print screen: graphics replacement, Thai column counting, refusals.
#include "keyboard/PrintScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

// Feeds made-up screen rows to PrintScreenRows and compares the bytes that reach a fake printer.
// Screen holds the characters with a parallel graphics flag for each cell and hands both over as
// rows. The printer keeps the bytes it accepts, counts flushes and can refuse from a chosen point
// on, which shows where printing stops.
class RecordingPrinter final : public PrinterOutput {
public:
    std::string bytes;
    int flushes = 0;
    // Number of bytes accepted before refusal begins; a negative value means no limit.
    int refuseAfter = -1;
    bool PutByte(uint8_t b) override {
        if (refuseAfter >= 0 && static_cast<int>(bytes.size()) >= refuseAfter) return false;
        bytes += static_cast<char>(b);
        return true;
    }
    void Flush() override { ++flushes; }
};

struct Screen {
    std::vector<std::vector<uint8_t>> chars;
    std::vector<std::vector<uint8_t>> sets;
    void Add(const std::string& text, const std::string& charsets = {}) {
        chars.emplace_back(text.begin(), text.end());
        std::vector<uint8_t> s(text.size(), 0);
        // A 'g' marks a graphics cell. A charsets string shorter than the text leaves the
        // remaining cells as plain text.
        for (std::size_t i = 0; i < charsets.size() && i < s.size(); ++i) s[i] = charsets[i] == 'g';
        sets.push_back(s);
    }
    std::vector<PrintRow> Rows() const {
        std::vector<PrintRow> rows;
        for (std::size_t i = 0; i < chars.size(); ++i) rows.push_back({chars[i], sets[i]});
        return rows;
    }
};

TEST(PrintScreen, GraphicsTable) {
    // The last three pairs map to themselves: bytes without a replacement pass through unchanged.
    const std::pair<uint8_t, uint8_t> table[] = {
        {0x6A, 0x83}, {0x6B, 0x81}, {0x6C, 0x80}, {0x6D, 0x82}, {0x6E, 0x8A}, {0x6F, 0x85}, {0x71, 0x85}, {0x73, 0x85},
        {0x74, 0x86}, {0x75, 0x87}, {0x76, 0x88}, {0x77, 0x89}, {0x78, 0x84}, {0x60, 0x60}, {0x79, 0x79}, {0x41, 0x41},
    };
    for (auto [in, out] : table) EXPECT_EQ(DecGraphicsPrintByte(in), out) << std::hex << int{in};
}

TEST(PrintScreen, ReplacesOnlyGraphicsCells) {
    Screen s;
    s.Add("lqkxa", "ggg g");  // 'x' is a text cell; graphics 'a' has no replacement
    RecordingPrinter p;
    PrintPacking packing;
    packing.columns = 5;
    ASSERT_TRUE(PrintScreenRows(s.Rows(), packing, p));
    EXPECT_EQ(p.bytes, "\x80\x85\x81x\x61\r\n");
    EXPECT_EQ(p.flushes, 1);
}

TEST(PrintScreen, RowEndsAfterColumnsDisplayColumns) {
    Screen s;
    // Consonant, tone mark, then letters: the tone mark takes no column.
    s.Add(
        "\xa1\xe8"
        "bcdef");
    s.Add("uvwxyz");
    RecordingPrinter p;
    PrintPacking packing;
    packing.columns = 4;
    ASSERT_TRUE(PrintScreenRows(s.Rows(), packing, p));
    // The consonant and b, c, d fill the 4 columns, so five bytes are sent and "ef" is cut.
    EXPECT_EQ(p.bytes,
              "\xa1\xe8"
              "bcd\r\nuvwx\r\n");
    // One flush for each row printed.
    EXPECT_EQ(p.flushes, 2);
}

TEST(PrintScreen, EveryByteCountsWithOtherCharacterSets) {
    Screen s;
    s.Add(
        "\xa1\xe8"
        "bcdef");
    RecordingPrinter p;
    PrintPacking packing;
    packing.columns = 4;
    // With this set the tone mark takes a column too, so the row ends after four bytes instead of
    // five.
    packing.charSet = 1;
    ASSERT_TRUE(PrintScreenRows(s.Rows(), packing, p));
    EXPECT_EQ(p.bytes,
              "\xa1\xe8"
              "bc\r\n");
}

TEST(PrintScreen, CompensationJumpsWithoutBlanks) {
    Screen s;
    // Four stacked marks then a frame byte: with frame compensation the count
    // jumps to the frame byte's index, so fewer bytes fit.
    s.Add(
        "\xa1\xe8\xa1\xe8\x85"
        "abcdefgh");
    PrintPacking packing;
    packing.columns = 6;
    RecordingPrinter plain;
    ASSERT_TRUE(PrintScreenRows(s.Rows(), packing, plain));
    EXPECT_EQ(plain.bytes,
              "\xa1\xe8\xa1\xe8\x85"
              "abc\r\n");
    // Without compensation the frame byte is column 3, leaving room for a, b and c. With it the
    // count jumps to the frame byte's index, 4, so that byte makes 5 and just one letter fits in
    // 6.
    packing.compensateFrame = true;
    RecordingPrinter compensated;
    ASSERT_TRUE(PrintScreenRows(s.Rows(), packing, compensated));
    EXPECT_EQ(compensated.bytes,
              "\xa1\xe8\xa1\xe8\x85"
              "a\r\n");
}

TEST(PrintScreen, StopsAtARefusedByte) {
    Screen s;
    s.Add("abc");
    s.Add("def");
    RecordingPrinter p;
    // Takes "abc" and the carriage return, then refuses the line feed. Printing must give up
    // there, without trying the second row.
    p.refuseAfter = 4;
    PrintPacking packing;
    packing.columns = 3;
    EXPECT_FALSE(PrintScreenRows(s.Rows(), packing, p));
    EXPECT_EQ(p.bytes, "abc\r");
}

}  // namespace
}  // namespace lv
