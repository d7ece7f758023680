// Code files and "Initprn.cmd" from a real folder: exact, short, long,
// garbage, missing, not a regular file.
#include "print/PrintFiles.h"

#include "print/PrintTestSupport.h"
#include "print/ThaiPrinter.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lv {
namespace {

std::vector<unsigned char> Table(std::size_t size, unsigned char fill = 0xA1) {
    return std::vector<unsigned char>(size, fill);
}

struct CodeFileCase {
    const char* name;
    std::vector<unsigned char> bytes;
    CodeFileResult result;
    const char* mentions;  // a piece of the message, empty for none
};

class CodeFiles : public ::testing::TestWithParam<CodeFileCase> {};

TEST_P(CodeFiles, AreCheckedBeforeUse) {
    const CodeFileCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.file("tac11x13.cod"), c.bytes);
    FolderFileReader files(dir.path().string());
    CodeTable table{};
    std::string problem;
    EXPECT_EQ(LoadCodeTable(files, 3, table, problem), c.result);
    if (c.result == CodeFileResult::Loaded) {
        EXPECT_EQ(std::vector<unsigned char>(table.begin(), table.end()), c.bytes);
        EXPECT_TRUE(problem.empty());
    } else {
        EXPECT_EQ(table, IdentityCodeTable());
        EXPECT_NE(problem.find("tac11x13.cod"), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.mentions), std::string::npos) << problem;
    }
}

std::vector<unsigned char> WithControl() {
    auto t = Table(128);
    t[0x25] = 0x1B;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CodeFiles,
    ::testing::Values(CodeFileCase{"exact", Table(128), CodeFileResult::Loaded, ""},
                      CodeFileCase{"empty", {}, CodeFileResult::WrongSize, "0 bytes"},
                      CodeFileCase{"short", Table(127), CodeFileResult::WrongSize, "127 bytes"},
                      CodeFileCase{"long", Table(129), CodeFileResult::WrongSize, "more than 128"},
                      CodeFileCase{"huge", Table(1 << 20), CodeFileResult::WrongSize, "more than 128"},
                      CodeFileCase{"control", WithControl(), CodeFileResult::ControlCode, "entry 37"}),
    [](const ::testing::TestParamInfo<CodeFileCase>& info) { return std::string(info.param.name); });

TEST(CodeFiles, MissingFileIsTheIdentityWithoutComplaint) {
    test::TempDir dir;
    FolderFileReader files(dir.path().string());
    CodeTable table{};
    std::string problem;
    EXPECT_EQ(LoadCodeTable(files, 17, table, problem), CodeFileResult::Missing);
    EXPECT_EQ(table, IdentityCodeTable());
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(LoadCodeTable(files, 18, table, problem), CodeFileResult::Missing);  // no such code
}

TEST(CodeFiles, DirectoryAndFifoAreUnreadableAndNeverBlock) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("tac11x10.cod"));
    ASSERT_EQ(::mkfifo(dir.file("tac11x11.cod").c_str(), 0600), 0);
    FolderFileReader files(dir.path().string());
    CodeTable table{};
    std::string problem;
    EXPECT_EQ(LoadCodeTable(files, 0, table, problem), CodeFileResult::Unreadable);
    EXPECT_EQ(LoadCodeTable(files, 1, table, problem), CodeFileResult::Unreadable);
    EXPECT_EQ(table, IdentityCodeTable());
}

TEST(CodeFiles, DamagedFileIsReportedOnceAsAnError) {
    test::TempDir dir;
    test::WriteBytes(dir.file("tac11x10.cod"), Table(100));
    FolderFileReader files(dir.path().string());
    auto config = test::PrintConfig();
    test::RecordingMessageSink messages;
    ThaiPrinter printer;
    printer.Load(*config, 0, files, messages);
    printer.Load(*config, 0, files, messages);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Error Message");
    EXPECT_EQ(messages.boxes[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(printer.codeTable(), IdentityCodeTable());
}

TEST(InitText, AtMostEightyBytes) {
    test::TempDir dir;
    FolderFileReader files(dir.path().string());
    EXPECT_EQ(ReadInitText(files), "");
    test::WriteBytes(dir.file("Initprn.cmd"), {0x1B, 'x', 1});
    EXPECT_EQ(ReadInitText(files), test::Bytes({0x1B, 'x', 1}));
    test::WriteBytes(dir.file("Initprn.cmd"), std::vector<unsigned char>(300, 'A'));
    EXPECT_EQ(ReadInitText(files), std::string(80, 'A'));
}

}  // namespace
}  // namespace lv
