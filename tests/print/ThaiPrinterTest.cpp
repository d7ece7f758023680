// The converters byte for byte: command sets and print levels on Thai text
// with stacked vowels and tone marks, boxes, compensation, ESC/P sequences.
#include "print/ThaiPrinter.h"

#include "config/Messages.h"
#include "print/PrintTestSupport.h"
#include "support/RecordingMessageSink.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::Bytes;

std::string Esc3(int n) { return Bytes({0x1B, '3', n}); }
const std::string kCrLf = "\r\n";
const std::string kEpsonRestore =
    "\x1b"
    "2";
const std::string kHpInit = "\x1b&l2A\x1b&k2G\x1b&l1X\x1b&l16D\x1b&a1L\x1b&d@\x1b(0X\x1b*p+3X";

// กิ่ง and a line feed: a consonant with an upper vowel and a tone mark, then a consonant.
const std::string kKing = Bytes({0xA1, 0xD4, 0xE8, 0xA7, '\n'});

struct Fixture {
    explicit Fixture(int level = kThai3Level, int command = kEpson) : config(test::PrintConfig(level, command)) {
        Reload();
    }
    void Reload(int entry = 0) { printer.Load(*config, entry, files, messages); }
    std::string Feed(const std::string& bytes, bool hostCode = true) {
        for (char c : bytes) EXPECT_TRUE(printer.Convert(static_cast<uint8_t>(c), hostCode, writer));
        return writer.out;
    }

    std::unique_ptr<ConfigRecord> config;
    test::MemoryFiles files;
    test::RecordingMessageSink messages;
    test::RecordingWriter writer;
    ThaiPrinter printer;
};

// ---- command sets and levels --------------------------------------------------

struct LevelCase {
    const char* name;
    int level;
    int command;
    std::string input;
    std::string expected;
};

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, PrintsTheExpectedBytes) {
    const LevelCase& c = GetParam();
    Fixture f(c.level, c.command);
    EXPECT_EQ(f.Feed(c.input), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    CommandSets, LevelTable,
    ::testing::Values(
        // The three physical lines of a 3-level EPSON printer: marks above, base, marks below.
        LevelCase{"epson3_combined_tone", kThai3Level, kEpson, Bytes({0xA1, 0xD4, 0xE8, '\n'}),
                  Bytes({0x84}) + Esc3(20) + kCrLf + Bytes({0xA1}) + Esc3(20) + kCrLf + " " + Esc3(19) + kCrLf +
                      kEpsonRestore},
        LevelCase{"epson3_king", kThai3Level, kEpson, kKing,
                  Bytes({0x84, ' '}) + Esc3(20) + kCrLf + Bytes({0xA1, 0xA7}) + Esc3(20) + kCrLf + "  " + Esc3(19) +
                      kCrLf + kEpsonRestore},
        LevelCase{"epson3_below_vowel", kThai3Level, kEpson, Bytes({0xA1, 0xD8, 0xE8, '\n'}),
                  Bytes({0xE8}) + Esc3(20) + kCrLf + Bytes({0xA1}) + Esc3(20) + kCrLf + Bytes({0xD8}) + Esc3(19) +
                      kCrLf + kEpsonRestore},
        // HP: its set-up text once, spacings in 1/48 inch as decimal text.
        LevelCase{"hp3_king", kThai3Level, kHp, kKing,
                  kHpInit + Bytes({0x84, ' '}) + "\x1b&l5C\r\n" + Bytes({0xA1, 0xA7}) + "\x1b&l5C\r\n" +
                      "  \x1b&l5C\r\n\x1b&l6D"},
        // IBMPro: spacings in 1/216 inch.
        LevelCase{"ibm3_king", kThai3Level, kIbmPro, kKing,
                  Bytes({0x84, ' '}) + Esc3(24) + kCrLf + Bytes({0xA1, 0xA7}) + Esc3(24) + kCrLf + "  " + Esc3(22) +
                      kCrLf +
                      "\x1b"
                      "3$"},
        // CI-300: one fixed spacing command.
        LevelCase{
            "ci300_king", kThai3Level, kCi300, kKing,
            Bytes({0x84, ' '}) + "\x1b?!#\r\n" + Bytes({0xA1, 0xA7}) + "\x1b?!#\r\n" + "  \x1b?!#\r\n" + "\x1b?!\""},
        // 4-level: the tone mark over the vowel goes to the top line; no combining.
        LevelCase{"epson4_king", kThai4Level, kEpson, kKing,
                  Bytes({0xE8, ' '}) + Esc3(19) + kCrLf + Bytes({0xD4, ' '}) + Esc3(20) + kCrLf + Bytes({0xA1, 0xA7}) +
                      Esc3(20) + kCrLf + "  " + Esc3(0) + kCrLf + kEpsonRestore},
        // A tone mark alone after a consonant stays on the upper line.
        LevelCase{"epson4_tone_alone", kThai4Level, kEpson, Bytes({0xA1, 0xE8, '\n'}),
                  " " + Esc3(19) + kCrLf + Bytes({0xE8}) + Esc3(20) + kCrLf + Bytes({0xA1}) + Esc3(20) + kCrLf + " " +
                      Esc3(0) + kCrLf + kEpsonRestore},
        LevelCase{"ibm4_king", kThai4Level, kIbmPro, kKing,
                  Bytes({0xE8, ' '}) + Esc3(22) + kCrLf + Bytes({0xD4, ' '}) + Esc3(24) + kCrLf + Bytes({0xA1, 0xA7}) +
                      Esc3(24) + kCrLf + "  " + Esc3(0) + kCrLf +
                      "\x1b"
                      "3$"},
        // 1-level: one line as it comes, the whole text-line height after each line feed.
        LevelCase{"epson1_king", kThai1Level, kEpson, kKing, kKing + Esc3(59)},
        LevelCase{"hp1_king", kThai1Level, kHp, kKing, kKing + "\x1b&l15C"},
        LevelCase{"ci300_1_king", kThai1Level, kCi300, kKing, kKing + "\x1b?!#"},
        LevelCase{"english_king", kEnglish, kEpson, kKing, kKing},
        // Box characters: the Thai printer's codes, or the PC's for English.
        LevelCase{"epson1_box", kThai1Level, kEpson, Bytes({0x80, 0x85, 0x81}), Bytes({0x99, 0xDB, 0x9A})},
        LevelCase{"english_box", kEnglish, kEpson, Bytes({0x80, 0x85, 0x81, 0x8A}), Bytes({0xDA, 0xC4, 0xBF, 0xC5})}),
    [](const ::testing::TestParamInfo<LevelCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ThaiPrinter, HpInitialisationGoesOutOnceASession) {
    Fixture f(kThai3Level, kHp);
    f.Feed(Bytes({0xA1, '\n', 0xA2, '\n'}));
    const std::string& out = f.writer.out;
    EXPECT_EQ(out.find(kHpInit), 0u);
    EXPECT_EQ(out.find(kHpInit, 1), std::string::npos);
}

// ---- code tables -----------------------------------------------------------------

std::string ReversedTable() {
    std::string t;
    for (int k = 0; k < 128; ++k) t.push_back(static_cast<char>(255 - k));
    return t;
}

TEST(ThaiPrinter, CombinedFormsAndBaseGoThroughTheCodeTable) {
    Fixture f;
    f.files.files["tac11x10.cod"] = ReversedTable();
    ThaiPrinter fresh;
    fresh.Load(*f.config, 0, f.files, f.messages);
    test::RecordingWriter w;
    for (char c : Bytes({0xA1, 0xD4, 0xE8, '\n'})) fresh.Convert(static_cast<uint8_t>(c), true, w);
    // 0x84 -> 255 - 4, 0xA1 -> 255 - 33.
    EXPECT_EQ(w.out.substr(0, 1), Bytes({0xFB}));
    EXPECT_EQ(w.out.substr(w.out.find(kCrLf) + 2, 1), Bytes({0xDE}));
    EXPECT_TRUE(f.messages.boxes.empty());
}

TEST(ThaiPrinter, MissingCodeFileLeavesBytesUnchanged) {
    Fixture f(kThai1Level);
    f.config->printCode[0] = 7;  // "tac11x17.cod", not there
    f.Reload();
    EXPECT_EQ(f.printer.codeTable(), IdentityCodeTable());
    EXPECT_EQ(f.Feed(Bytes({0x80 + 1, 0xA1, 0xFF})), Bytes({0x9A, 0xA1, 0xFF}));
    EXPECT_TRUE(f.messages.boxes.empty());
}

TEST(ThaiPrinter, HpAlwaysUsesPrintCodeSeven) {
    Fixture f(kThai3Level, kHp);
    f.config->printCode[0] = 2;
    f.Reload();
    EXPECT_EQ(f.printer.codeIndex(), 7);
    EXPECT_EQ(f.files.asked.back(), "tac11x17.cod");
}

TEST(ThaiPrinter, CodeFileIsReadOnlyWhenTheCodeChanges) {
    Fixture f;
    const auto before = f.files.asked.size();
    f.Reload();
    EXPECT_EQ(f.files.asked.size(), before);
    f.config->printCode[0] = 5;
    f.Reload();
    EXPECT_EQ(f.files.asked.back(), "tac11x15.cod");
    // English uses no table at all.
    f.config->printLevel[0] = kEnglish;
    f.config->printCode[0] = 6;
    f.Reload();
    EXPECT_EQ(f.files.asked.back(), "tac11x15.cod");
}

// ---- composition rules -------------------------------------------------------

TEST(ThaiPrinter, TallLeadingVowelPutsItsStrokeOnTheUpperLine) {
    Fixture f;
    const std::string out = f.Feed(Bytes({0xE3, 0xA1, '\n'}));
    EXPECT_EQ(out.substr(0, 2), Bytes({0xFD, ' '}));
    EXPECT_EQ(f.printer.column(), -1);
    const std::size_t base = out.find(kCrLf) + 2;
    EXPECT_EQ(out.substr(base, 2), Bytes({0xA0, 0xA1}));
}

TEST(ThaiPrinter, TallLeadingVowelStaysWholeWhenTheStrokeMapsToABlank) {
    Fixture f;
    std::string table;
    for (int k = 0; k < 128; ++k) table.push_back(static_cast<char>(128 + k));
    table[0xFD - 128] = ' ';
    f.files.files["tac11x10.cod"] = table;
    ThaiPrinter p;
    p.Load(*f.config, 0, f.files, f.messages);
    test::RecordingWriter w;
    for (char c : Bytes({0xE3, '\n'})) p.Convert(static_cast<uint8_t>(c), true, w);
    EXPECT_EQ(w.out.substr(0, 1), " ");
    EXPECT_EQ(w.out.substr(w.out.find(kCrLf) + 2, 1), Bytes({0xE3}));
}

TEST(ThaiPrinter, ToneBeforeAVowelWithoutACombinedFormLeavesABlank) {
    Fixture f;
    // MAI HAN-AKAT then MAI CHATTAWA combine (0x83); SARA II has no form with THANTHAKHAT.
    EXPECT_EQ(f.Feed(Bytes({0xA1, 0xD1, 0xEB, '\n'})).substr(0, 1), Bytes({0x83}));
    Fixture g;
    EXPECT_EQ(g.Feed(Bytes({0xA1, 0xD5, 0xEC, '\n'})).substr(0, 1), " ");
}

TEST(ThaiPrinter, BoxJoinsAcrossThePhysicalLines) {
    Fixture f;
    const std::string out = f.Feed(Bytes({0x80, 0x85, 0x81, '\n', 0x84, ' ', 0x84, '\n', 0x82, 0x85, 0x83, '\n'}));
    // Each physical line: three bytes, a spacing command, CR LF; the restore after each text line.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (lines.size() < 9) {
        lines.push_back(out.substr(pos, 3));
        pos += 3 + 3 + 2;
        if (lines.size() % 3 == 0) pos += kEpsonRestore.size();
    }
    const std::string bar = Bytes({0x9D, ' ', 0x9D});
    EXPECT_EQ(lines[0], "   ");
    EXPECT_EQ(lines[1], Bytes({0x99, 0xDB, 0x9A}));
    EXPECT_EQ(lines[2], bar);
    EXPECT_EQ(lines[3], bar);
    EXPECT_EQ(lines[4], bar);
    EXPECT_EQ(lines[5], bar);
    EXPECT_EQ(lines[6], bar);
    EXPECT_EQ(lines[7], Bytes({0x9B, 0xDB, 0x9C}));
    EXPECT_EQ(lines[8], "   ");
}

TEST(ThaiPrinter, SpaceCompensationPutsTextAtTheHostsColumn) {
    const std::string input = Bytes({0xA1, 0xE8, 0xD2, ' ', ' ', 'x'});
    for (bool compensate : {false, true}) {
        Fixture f;
        f.config->compensateSpace = compensate ? 1 : 0;
        f.config->spaceAmount = 2;
        f.Reload();
        f.Feed(input);
        const uint8_t* base = f.printer.line(1);
        const int x = compensate ? 5 : 4;  // sixth column, else fifth
        EXPECT_EQ(f.printer.column(), x) << compensate;
        EXPECT_EQ(base[x], 'x') << compensate;
    }
}

TEST(ThaiPrinter, FrameCompensationAlignsBoxCharacters) {
    Fixture f;
    f.config->compensateFrame = 1;
    f.Reload();
    f.Feed(Bytes({0xA1, 0xE8, 0x84}));
    EXPECT_EQ(f.printer.column(), 2);
    EXPECT_EQ(f.printer.line(1)[2], 0x9D);
}

TEST(ThaiPrinter, KuHostBytesAreTranslatedButTisBytesAreNot) {
    // KU 0xD9 is TIS 0xD4 (an upper vowel); as TIS it is a below vowel.
    Fixture ku;
    ku.config->thaiCode = 1;
    ku.Reload();
    ku.Feed(Bytes({0xA1, 0xD9}), true);
    EXPECT_EQ(ku.printer.line(0)[0], 0xD4);
    EXPECT_EQ(ku.printer.line(2)[0], ' ');
    Fixture tis;
    tis.config->thaiCode = 1;
    tis.Reload();
    tis.Feed(Bytes({0xA1, 0xD9}), false);
    EXPECT_EQ(tis.printer.line(0)[0], ' ');
    EXPECT_EQ(tis.printer.line(2)[0], 0xD9);
}

TEST(ThaiPrinter, CarriageReturnAndFormFeed) {
    Fixture f;
    EXPECT_EQ(f.Feed("\r"), "\r");  // nothing composed: at once
    EXPECT_EQ(f.Feed("\f"), "\r\f");
    f.writer.out.clear();
    // Composed: FF after the lines, no line feed after the last; a stored CR is not doubled.
    const std::string out = f.Feed(Bytes({0xA1, '\r', '\f'}));
    EXPECT_EQ(out, Bytes({' ', '\r'}) + Esc3(20) + "\n" + Bytes({0xA1, '\r'}) + Esc3(20) + "\n" + Bytes({' ', '\r'}) +
                       Esc3(19) + "\f" + kEpsonRestore);
}

TEST(ThaiPrinter, EmptyLineFeedStillPrintsEveryLine) {
    Fixture f;
    EXPECT_EQ(f.Feed("\n"), Esc3(20) + kCrLf + Esc3(20) + kCrLf + Esc3(19) + kCrLf + kEpsonRestore);
}

TEST(ThaiPrinter, OverlongLineIsCutNotOverrun) {
    Fixture f;
    std::string input(1000, static_cast<char>(0xA1));
    f.Feed(input);
    EXPECT_EQ(f.printer.column(), ThaiPrinter::kLastColumn);
    // Marks and control sequences at the end still stay inside the line.
    f.Feed(Bytes({0xD4, 0xE8, 0xD8, 0x1B, '@', 0x1B, 'C', 10, 0x1B, '!', 0x80}));
    EXPECT_EQ(f.printer.column(), ThaiPrinter::kLastColumn);
    const std::string out = f.Feed("\n");
    EXPECT_EQ(out.size(), 3u * (396 + 3 + 2) + 2);
}

// A sequence that does not fit in what is left of an over-long line is left
// out of every physical line whole: no line keeps an ESC without its letter,
// which would swallow the spacing command printed after the line.
TEST(ThaiPrinter, SequenceAtTheEndOfAFullLineIsStoredWholeOrNotAtAll) {
    struct Case {
        const char* name;
        int free;  // columns left on the line
        std::string sequence;
        int columns;  // what the sequence takes when it fits, 0 when it must not
    } cases[] = {
        {"reset_one_free", 1, Bytes({0x1B, '@'}), 0},       {"spacing_one_free", 1, Bytes({0x1B, '3', 30}), 0},
        {"bold_one_free", 1, Bytes({0x1B, 'E'}), 0},        {"bold_two_free", 2, Bytes({0x1B, 'E'}), 2},
        {"spacing_two_free", 2, Bytes({0x1B, '3', 30}), 0}, {"page_length_two_free", 2, Bytes({0x1B, 'C', 10}), 0},
        {"mode_two_free", 2, Bytes({0x1B, '!', 0x80}), 0},  {"spacing_three_free", 3, Bytes({0x1B, '3', 30}), 3},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Feed(std::string(static_cast<std::size_t>(ThaiPrinter::kLineBytes - c.free), static_cast<char>(0xA1)));
        const int before = f.printer.column();
        f.Feed(c.sequence);
        EXPECT_EQ(f.printer.column(), before + c.columns) << c.name;
        // Stored: ESC and its letter on every line (parameters differ per line).
        for (int i = 0; i < 3 && c.columns > 0; ++i) {
            EXPECT_EQ(f.printer.line(i)[before + 1], 0x1B) << c.name << " line " << i;
            EXPECT_EQ(f.printer.line(i)[before + 2], static_cast<uint8_t>(c.sequence[1])) << c.name << " line " << i;
        }
        // Left out: the column it would have taken is free for the next letter.
        if (c.columns == 0) {
            f.Feed(Bytes({0xA3}));
            EXPECT_EQ(f.printer.line(1)[before + 1], 0xA3) << c.name;
        }
    }
}

// ---- ESC/P through the composition --------------------------------------------

TEST(ThaiPrinter, SequencesAreCopiedToEveryLine) {
    Fixture f;
    f.Feed(Bytes({0x1B, 'E', 0x1B, 'W', 1, 0xA1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.printer.line(i)), 5), Bytes({0x1B, 'E', 0x1B, 'W', 1}))
            << i;
    }
    EXPECT_EQ(f.printer.line(1)[5], 0xA1);
}

TEST(ThaiPrinter, UnderlineOnlyOnTheBaseLine) {
    Fixture f;
    f.Feed(Bytes({0x1B, '!', 0x81, 0x1B, '-', 1}));
    EXPECT_EQ(f.printer.line(0)[2], 0x01);
    EXPECT_EQ(f.printer.line(1)[2], 0x81);
    EXPECT_EQ(f.printer.line(2)[2], 0x01);
    EXPECT_EQ(f.printer.line(0)[5], 0);
    EXPECT_EQ(f.printer.line(1)[5], 1);
    EXPECT_EQ(f.printer.line(2)[5], 0);
}

TEST(ThaiPrinter, LineSpacingRequestIsSharedOutOverTheLines) {
    Fixture f;
    // 59/180 is the configured height: used as it is.
    f.Feed(Bytes({0x1B, '3', 59}));
    EXPECT_FALSE(f.printer.spacingScaled());
    EXPECT_EQ(f.printer.line(0)[2], 20);
    EXPECT_EQ(f.printer.line(1)[2], 20);
    EXPECT_EQ(f.printer.line(2)[2], 19);
    // 30/180: upper 30*20/59 = 10, lower 10, line 10; the flush uses them too.
    f.Feed(Bytes({0x1B, '3', 30, 0xA1}));
    EXPECT_TRUE(f.printer.spacingScaled());
    EXPECT_EQ(f.printer.line(0)[5], 10);
    f.writer.out.clear();
    const std::string out = f.Feed("\n");
    int gaps = 0;
    for (std::size_t at = out.find(Esc3(10) + kCrLf); at != std::string::npos; at = out.find(Esc3(10) + kCrLf, at + 1))
        ++gaps;
    EXPECT_EQ(gaps, 3);
    // Printer reset and Reset Terminal bring the configured spacings back.
    f.Feed(Bytes({0x1B, '@', '\n'}));
    EXPECT_FALSE(f.printer.spacingScaled());
    f.Feed(Bytes({0x1B, '2'}));
    EXPECT_TRUE(f.printer.spacingScaled());
    f.printer.ResetSpacing();
    EXPECT_FALSE(f.printer.spacingScaled());
}

TEST(ThaiPrinter, HeightIn360thsKeepsItsUnit) {
    Fixture f;
    // 60/360: 1/6 inch shared out as 10, 10 and 10 in 1/180 (20, 20, 20 in 1/360).
    f.Feed(Bytes({0x1B, '+', 60, 0x1B, 'C', 22}));
    EXPECT_TRUE(f.printer.spacingScaled());
    EXPECT_EQ(f.printer.line(0)[2], 20);
    EXPECT_EQ(f.printer.line(2)[2], 20);
    // The page length: ESC + with the whole height, in 1/360.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.printer.line(0)) + 3, 6),
              Bytes({0x1B, '+', 60, 0x1B, 'C', 22}));
    f.writer.out.clear();
    const std::string out = f.Feed("\n");
    EXPECT_NE(out.find(Esc3(10) + kCrLf), std::string::npos);
}

TEST(ThaiPrinter, FourLevelWithoutLineSpacingSkipsTheFirstGap) {
    Fixture f(kThai4Level);
    f.config->lineSpacing[0] = 0;
    f.Reload();
    EXPECT_EQ(f.Feed(Bytes({0xA1, '\n'})), " " + kCrLf + " " + Esc3(20) + kCrLf + Bytes({0xA1}) + Esc3(20) + kCrLf +
                                               " " + Esc3(0) + kCrLf + kEpsonRestore);
}

TEST(ThaiPrinter, PrinterResetStaysOnTheFirstLineWithTheInitText) {
    Fixture f;
    f.printer.SetInitText("XY");
    f.Feed(Bytes({0x1B, '@', 0xA1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.printer.line(0)), 4), Bytes({0x1B, '@', 'X', 'Y'}));
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.printer.line(i)), 4), std::string(4, '\0')) << i;
    EXPECT_EQ(f.printer.line(1)[4], 0xA1);
}

TEST(ThaiPrinter, PageLengthInLinesCountsTextLines) {
    Fixture f;
    f.Feed(Bytes({0x1B, 'C', 66}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.printer.line(0)), 6), Bytes({0x1B, '3', 59, 0x1B, 'C', 66}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.printer.line(2)), 6), Bytes({0x1B, '3', 59, 0, 0, 0}));
    Fixture inches;
    inches.Feed(Bytes({0x1B, 'C', 0, 11, 0xA1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inches.printer.line(2)), 4), Bytes({0x1B, 'C', 0, 11}));
    EXPECT_EQ(inches.printer.line(1)[4], 0xA1);
}

TEST(ThaiPrinter, FineFeedWritesTheBaseLineAndGoesStraightOut) {
    Fixture f;
    const std::string out = f.Feed(Bytes({0xA1, 0x1B, 'J', 5, 0xA2}));
    EXPECT_EQ(out, Bytes({0xA1, 0x1B, 'J', 5}));
    EXPECT_EQ(f.printer.column(), 1);
    EXPECT_EQ(f.printer.line(1)[1], 0xA2);
}

TEST(ThaiPrinter, BitImageBytesAreNeverComposed) {
    // Two columns of mode 0; the image holds a line feed and a Thai byte.
    Fixture f;
    const std::string image = Bytes({0x1B, '*', 0, 2, 0, '\n', 0xA1});
    EXPECT_EQ(f.Feed(image), image);
    EXPECT_EQ(f.printer.column(), -1);
    // Mode 33: three bytes a column.
    Fixture g(kThai1Level);
    const std::string image24 = Bytes({0x1B, '*', 33, 1, 0, 0x80, 0x81, 0x82, 0x80});
    EXPECT_EQ(g.Feed(image24), Bytes({0x1B, '*', 33, 1, 0, 0x80, 0x81, 0x82, 0x99}));
}

TEST(ThaiPrinter, OtherCommandSetsComposeWithoutEscPClassification) {
    Fixture f(kThai3Level, kIbmPro);
    f.Feed(Bytes({0x1B, '3', 0xA1}));
    // ESC is a control byte on every line; "3" and the Thai byte are text.
    EXPECT_EQ(f.printer.line(0)[0], 0x1B);
    EXPECT_EQ(f.printer.line(1)[1], '3');
    EXPECT_EQ(f.printer.line(0)[1], ' ');
}

TEST(ThaiPrinter, WriteFailureEndsTheFlush) {
    Fixture f;
    f.Feed(Bytes({0xA1, 0xA2}));
    f.writer.failAfter = 3;
    EXPECT_FALSE(f.printer.Convert('\n', true, f.writer));
    EXPECT_EQ(f.writer.out.size(), 3u);
    EXPECT_EQ(f.printer.column(), -1);
}

}  // namespace
}  // namespace lv
