// kovax-cli config show, set and default, run as a user would.
#include "config/ConfigRecord.h"
#include "support/CliRun.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using lv::test::CliRun;
using lv::test::HasLine;
using lv::test::ReadBytes;
using lv::test::TempDir;
using lv::test::WriteBytes;

namespace {

// The arguments are pasted as text into one command line, so callers put single quotes around an
// assignment that holds double quotes, backslashes or brackets to keep it one word.
CliRun Cli(const std::string& args, const TempDir& dir) {
    return lv::test::RunCommandLine(lv::test::KovaxCliPath() + " " + args, dir);
}

}  // namespace

// Showing a file that does not exist succeeds with status 0 and prints the default record, so show
// can be used before any set.
TEST(ConfigCli, ShowMissingFilePrintsDefaultsInRecordOrder) {
    TempDir dir;
    CliRun r = Cli("config show " + dir.file("none.ini"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "tag = \"User\"");
    for (const char* line :
         {"formatNumber = 64", "tcpHost = \"\"", "palette[1] = 255,0,0", "palette[7] = 192,192,192",
          "attrColors[0] = 7,0", "attrColors[15] = 0,5", "printSpeed[4] = 4", "poolNumbers[9] = \"\"",
          "hangupString = \"```+++```ATH\"", "hostHistoryCount = 0", "reserved2181[1] = 0"})
        EXPECT_TRUE(HasLine(r.out, line)) << line;
    // Order is checked by position in the output: each earlier field's line must start before the
    // later field's line.
    EXPECT_LT(r.out.find("medium = "), r.out.find("terminalId = "));
    EXPECT_LT(r.out.find("captureOn = "), r.out.find("hostHistory[0] = "));
}

// One set call writes five fields, then the file is checked twice: through the text of show and
// through ReadConfigFile, so a mistake that set and show share would still be seen in the record.
TEST(ConfigCli, SetThenShowRoundTripsEscapes) {
    TempDir dir;
    const std::string f = dir.file("c.ini");
    // C++ takes off one level of backslashes. The program gets tcpHost="a\"b\\c\x01\xE0" and must
    // store a, a double quote, b, one backslash, c and the bytes 0x01 and 0xE0.
    CliRun s = Cli("config set " + f +
                       " 'tcpHost=\"a\\\"b\\\\c\\x01\\xE0\"' medium=1 'palette[2]=10,20,30' "
                       "'attrColors[3]=15,1' 'hostHistory[7]=\"last\"'",
                   dir);
    ASSERT_EQ(s.status, 0) << s.err;
    CliRun r = Cli("config show " + f, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(HasLine(r.out, "tcpHost = \"a\\\"b\\\\c\\x01\\xE0\"")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "medium = 1"));
    EXPECT_TRUE(HasLine(r.out, "palette[2] = 10,20,30"));
    EXPECT_TRUE(HasLine(r.out, "attrColors[3] = 15,1"));
    EXPECT_TRUE(HasLine(r.out, "hostHistory[7] = \"last\""));

    lv::test::RecordingMessageSink messages;
    auto rec = lv::NewConfigRecord();
    ASSERT_TRUE(lv::ReadConfigFile(*rec, f, messages));
    EXPECT_EQ(lv::FieldText(rec->tcpHost), "a\"b\\c\x01\xE0");
    // The three palette numbers are in stored order, blue first: 10,20,30 gives blue 10 and red
    // 30.
    EXPECT_EQ(rec->palette[2].blue, 10);
    EXPECT_EQ(rec->palette[2].red, 30);
}

// A bad assignment is a usage error with status 2, unlike a rejected file, which gives 1.
TEST(ConfigCli, BadAssignmentsExit2AndWriteNothing) {
    struct Bad {
        const char* assignment;
        const char* message;  // part of the error, where it matters
    };
    // Most entries sit just past a limit: 31 characters leave no room for the closing NUL in 31
    // bytes, and 16 is one past the last colour and the last palette index. 4294967295 still
    // counts as an index and is reported as out of range, while 4294967296 no longer fits 32 bits
    // and gets the other message.
    const Bad bad[] = {
        {"nosuchfield=1", "unknown field"},
        {"medium=3", nullptr},  // out of its range
        {"tabWidth=81", nullptr},
        {"tcpHost=\"0123456789012345678901234567890\"", nullptr},  // 31 characters in 31 bytes
        {"palette[16]=0,0,0", "index out of range: palette[16]"},
        {"palette[0]=1,2", nullptr},
        {"palette=1,2,3", "is an array"},
        {"baudIndex=x", nullptr},
        {"attrColors[0]=16,0", nullptr},
        {"tag", nullptr},
        // An index that would wrap to "no index" in 32 bits stays an index.
        {"tcpHost[4294967295]=evil.example", "index out of range: tcpHost[4294967295]"},
        {"palette[4294967295]=0,0,0", "index out of range: palette[4294967295]"},
        {"tcpHost[1]=x", "index out of range: tcpHost[1]"},
        {"palette[4294967296]=0,0,0", "bad element index"},
    };
    for (const Bad& b : bad) {
        TempDir dir;
        const std::string f = dir.file("c.ini");
        // The valid medium=1 comes before the bad assignment, so a missing file afterwards shows
        // that set applies all of its assignments or none.
        CliRun r = Cli("config set " + f + " medium=1 '" + std::string(b.assignment) + "'", dir);
        EXPECT_EQ(r.status, 2) << b.assignment;
        EXPECT_FALSE(r.err.empty()) << b.assignment;
        // A null message means that only the status and some error text are required.
        if (b.message) {
            EXPECT_NE(r.err.find(b.message), std::string::npos) << b.assignment << ": " << r.err;
        }
        EXPECT_FALSE(std::filesystem::exists(f)) << b.assignment;
    }
}

// The program loads only a file tagged "User" with format 64: a set that changes
// either would leave a file that every later load rejects.
TEST(ConfigCli, SetRefusesHeaderThatMakesTheFileUnloadable) {
    for (const char* a : {"tag=xy", "tag=\"\"", "formatNumber=65"}) {
        TempDir dir;
        const std::string f = dir.file("c.ini");
        // A good file is made first, so the refused set has something to damage. Its bytes must
        // stay identical and show must still load it.
        ASSERT_EQ(Cli("config set " + f + " tabWidth=3", dir).status, 0);
        const auto before = ReadBytes(f);
        CliRun r = Cli("config set " + f + " '" + std::string(a) + "'", dir);
        EXPECT_EQ(r.status, 2) << a;
        EXPECT_FALSE(r.err.empty()) << a;
        EXPECT_EQ(ReadBytes(f), before) << a;
        EXPECT_EQ(Cli("config show " + f, dir).status, 0) << a;
    }
    TempDir dir;
    const std::string f = dir.file("c.ini");
    // Setting the header fields to the values they must have is accepted: the refusal depends on
    // the value, not on the field.
    EXPECT_EQ(Cli("config set " + f + " tag=User formatNumber=64", dir).status, 0);
}

// 30 characters and the closing NUL fill the 31 bytes exactly, one character fewer than the case
// that BadAssignmentsExit2AndWriteNothing rejects.
TEST(ConfigCli, LongestTextFits) {
    TempDir dir;
    const std::string f = dir.file("c.ini");
    CliRun r = Cli("config set " + f + " tcpHost=012345678901234567890123456789", dir);
    EXPECT_EQ(r.status, 0) << r.err;
}

// A file that exists but is too short is not treated like a missing one: there is no fall back to
// defaults.
TEST(ConfigCli, RejectedFileGivesItsMessageAndStatus1) {
    TempDir dir;
    const std::string f = dir.file("short.ini");
    WriteBytes(f, std::vector<unsigned char>(100, 0));
    CliRun r = Cli("config show " + f, dir);
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so the message must keep this exact spelling and its
    // line end.
    EXPECT_EQ(r.err, "Error, Invalid of initiliaze file...\n");
    EXPECT_TRUE(r.out.empty());
    // Set must load the old file before changing it, so it fails the same way and leaves the 100
    // bytes in place instead of writing a fresh record over them.
    CliRun s = Cli("config set " + f + " medium=1", dir);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(ReadBytes(f).size(), 100u);
}

TEST(ConfigCli, DefaultWritesTheDefaultRecord) {
    TempDir dir;
    const std::string f = dir.file("d.ini");
    // The file first gets a tabWidth other than the default, so the 8 read back below can only
    // come from the default command having replaced it.
    ASSERT_EQ(Cli("config set " + f + " tabWidth=3", dir).status, 0);
    ASSERT_EQ(Cli("config default " + f, dir).status, 0);
    CliRun r = Cli("config show " + f, dir);
    EXPECT_TRUE(HasLine(r.out, "tabWidth = 8"));
    EXPECT_EQ(std::filesystem::file_size(f), lv::kConfigRecordSize);
}
