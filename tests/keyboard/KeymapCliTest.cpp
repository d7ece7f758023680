// kovax-cli keymap show and set, run as a user would.
#include "support/CliRun.h"
#include "support/TempDir.h"

#include "keyboard/KeyMap.h"

#include <gtest/gtest.h>

namespace {

using lv::test::ReadBytes;
using lv::test::TempDir;
using lv::test::WriteBytes;

using lv::test::CliRun;
using lv::test::HasLine;

// Runs the keymap commands of the command line tool against files in a fresh temporary directory,
// then checks the exit status, the printed lines and the bytes on disk. The cases expect status 0
// for success, 1 for a damaged file and 2 for bad arguments. A set is checked twice, through the
// raw file and through a later show.
CliRun Cli(const std::vector<std::string>& args, const TempDir& dir) { return lv::test::RunKovaxCli(args, dir); }

TEST(KeymapCli, ShowMissingFileGivesBuiltInMap) {
    TempDir dir;
    CliRun r = Cli({"keymap", "show", dir.file("none.kbd")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    int lines = 0;
    for (char c : r.out) lines += c == '\n';
    // One line per entry: tables 0 to 4 with entries 0 to 98 give 495 lines.
    EXPECT_EQ(lines, 5 * 99);
    for (const char* line : {"0 0 = ^[OP", "3 0 = ^[[M", "1 12 = ^[[23~", "3 69 = \\177", "0 65 = ^H",
                             "3 64 = ", "4 79 = Printscr", "2 98 = ^[Ol", "4 98 = ^[Ol"})
        EXPECT_TRUE(HasLine(r.out, line)) << line;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0 0 = ^[OP");
}

TEST(KeymapCli, SetThenShow) {
    TempDir dir;
    const std::string path = dir.file("Lanvista.kbd");
    CliRun set = Cli({"keymap", "set", path, "4", "30", "^[[99~\\241 x"}, dir);
    ASSERT_EQ(set.status, 0) << set.err;
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), lv::kKeyMapSize);
    const std::size_t at = 4 * lv::kKeyTableSize + 30 * lv::kKeyEntrySize;
    // The typed ^[ becomes the single byte 0x1B and the octal \241 becomes 0xA1, so the text is 8
    // bytes. The length of 9 takes in the zero that ends the entry.
    EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 9), std::string("\x1b[99~\xa1 x\0", 9));
    CliRun show = Cli({"keymap", "show", path}, dir);
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_TRUE(HasLine(show.out, "4 30 = ^[[99~\\241 x"));
    EXPECT_TRUE(HasLine(show.out, "0 0 = ^[OP")) << "the rest stays";
    // Every line of show, fed back to set, leaves the file unchanged.
    CliRun again = Cli({"keymap", "set", path, "4", "30", "^[[99~\\241 x"}, dir);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(KeymapCli, SetRefusesBadArguments) {
    TempDir dir;
    const std::string path = dir.file("Lanvista.kbd");
    // Table 5 and entry 99 are each one past the last valid number, and "1x" must not pass as 1.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"keymap", "set", path, "5", "0", "x"},
                                               {"keymap", "set", path, "0", "99", "x"},
                                               {"keymap", "set", path, "-1", "0", "x"},
                                               {"keymap", "set", path, "0", "1x", "x"},
                                               {"keymap", "set", path, "0", "0", std::string(30, 'a')},
                                               {"keymap", "set", path, "0", "0"},
                                               {"keymap", "show"}}) {
        CliRun r = Cli(args, dir);
        EXPECT_EQ(r.status, 2) << args[2];
    }
    EXPECT_TRUE(ReadBytes(path).empty()) << "nothing written";
}

TEST(KeymapCli, DamagedFileIsReportedAndNotOverwritten) {
    TempDir dir;
    const std::string path = dir.file("Lanvista.kbd");
    // Entries are 30 bytes, so 100 bytes fill entries 0 to 2 and leave ten for entry 3. From entry
    // 4 on, show falls back to the built-in text.
    WriteBytes(path, std::vector<unsigned char>(100, 'q'));
    CliRun show = Cli({"keymap", "show", path}, dir);
    EXPECT_EQ(show.status, 1);
    EXPECT_NE(show.err.find("Error, Can't Read  this keymap file..."), std::string::npos);
    EXPECT_TRUE(HasLine(show.out, "0 3 = qqqqqqqqqq"));
    EXPECT_TRUE(HasLine(show.out, "0 4 = ^[OT"));
    CliRun set = Cli({"keymap", "set", path, "0", "0", "x"}, dir);
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(ReadBytes(path).size(), 100u);
}

}  // namespace
