// Code files and "Initprn.cmd" from a real folder: exact, short, long,
// garbage, missing, not a regular file.
#include "print/PrintFiles.h"

#include "print/PrintEngine.h"
#include "print/PrintTestSupport.h"
#include "print/ThaiPrinter.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lv {
namespace {

// Reads printer code tables and the init text from real temporary folders and checks the outcome
// for each kind of file. LoadCodeTable lays up to 128 file bytes over the identity table and
// returns a result, plus a problem text for a short file. Later tests go through ThaiPrinter and
// PrintEngine, where such a problem becomes a message box that must appear only once.
// FolderFileReader looks in one folder, while PrinterDataFileReader searches a list of folders in
// order for code files and takes the init text from the current folder.
std::vector<unsigned char> Table(std::size_t size, unsigned char fill = 0xA1) {
    return std::vector<unsigned char>(size, fill);
}

// One row of the table-driven test. The mentions pointer is dereferenced without a check, so a row
// that expects no message gives an empty string and not null.
struct CodeFileCase {
    const char* name;
    std::vector<unsigned char> bytes;
    CodeFileResult result;
    const char* mentions;  // a piece of the message, empty for none
};

// GoogleTest runs the parameterised cases under the suite name "Sizes/CodeFiles", so the plain
// tests below can use the name CodeFiles without a clash of fixture classes.
class CodeFiles : public ::testing::TestWithParam<CodeFileCase> {};

// The first 128 bytes are the table, whatever follows them and whatever
// their values; a short file fills what it covers and says so.
TEST_P(CodeFiles, TakeTheFirst128Bytes) {
    const CodeFileCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.file("tac11x13.cod"), c.bytes);
    FolderFileReader files(dir.path().string());
    // Starts as zeros, so an entry the loader failed to fill differs from the identity value
    // expected below.
    CodeTable table{};
    std::string problem;
    // Code 3 selects the file tac11x13.cod; codes count up from tac11x10.cod at 0.
    EXPECT_EQ(LoadCodeTable(files, 3, table, problem), c.result);
    CodeTable want = IdentityCodeTable();
    // Stops at the shorter of the two sizes. With 127 bytes, entries 0 to 126 come from the file
    // and entry 127 keeps its identity value, 128 + 127 = 255.
    for (std::size_t i = 0; i < want.size() && i < c.bytes.size(); ++i) want[i] = c.bytes[i];
    EXPECT_EQ(table, want);
    if (*c.mentions == 0) {
        EXPECT_TRUE(problem.empty()) << problem;
    } else {
        EXPECT_NE(problem.find("tac11x13.cod"), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.mentions), std::string::npos) << problem;
    }
}

// Puts a control character among the table values, which must be loaded as it stands.
std::vector<unsigned char> WithControl() {
    auto t = Table(128);
    t[0x25] = 0x1B;
    return t;
}

// Makes 129 bytes, as when an editor adds a line end; the last one lies beyond the table and is
// ignored.
std::vector<unsigned char> WithNewline() {
    auto t = Table(128, 0xB0);
    t.push_back('\n');
    return t;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CodeFiles,
                         ::testing::Values(CodeFileCase{"exact", Table(128), CodeFileResult::Loaded, ""},
                                           CodeFileCase{"trailing_newline", WithNewline(), CodeFileResult::Loaded, ""},
                                           CodeFileCase{"huge", Table(1 << 20), CodeFileResult::Loaded, ""},
                                           CodeFileCase{"control", WithControl(), CodeFileResult::Loaded, ""},
                                           CodeFileCase{"empty", {}, CodeFileResult::Short, "only 0 of"},
                                           CodeFileCase{"short", Table(127), CodeFileResult::Short, "only 127 of"}),
                         [](const ::testing::TestParamInfo<CodeFileCase>& caseInfo) {
                             // This becomes part of the test's name, so the case names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(caseInfo.param.name);
                         });

TEST(CodeFiles, MissingFileIsTheIdentityWithoutComplaint) {
    test::TempDir dir;
    FolderFileReader files(dir.path().string());
    CodeTable table{};
    std::string problem;
    // A missing file is a normal state: the result says so, but the problem text stays empty and
    // gives the caller nothing to show.
    EXPECT_EQ(LoadCodeTable(files, 17, table, problem), CodeFileResult::Missing);
    EXPECT_EQ(table, IdentityCodeTable());
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(LoadCodeTable(files, 18, table, problem), CodeFileResult::Missing);  // no such code
}

TEST(CodeFiles, DirectoryAndFifoAreUnreadableAndNeverBlock) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("tac11x10.cod"));
    // A plain open for reading on a FIFO waits until a writer appears. None ever does here, so a
    // reader without a guard would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("tac11x11.cod").c_str(), 0600), 0);
    FolderFileReader files(dir.path().string());
    CodeTable table{};
    std::string problem;
    EXPECT_EQ(LoadCodeTable(files, 0, table, problem), CodeFileResult::Unreadable);
    EXPECT_EQ(LoadCodeTable(files, 1, table, problem), CodeFileResult::Unreadable);
    EXPECT_EQ(table, IdentityCodeTable());
}

TEST(CodeFiles, ShortFileIsReportedOnceAsAnError) {
    test::TempDir dir;
    test::WriteBytes(dir.file("tac11x10.cod"), Table(100));
    FolderFileReader files(dir.path().string());
    auto config = test::PrintConfig();
    test::RecordingMessageSink messages;
    ThaiPrinter printer;
    printer.Load(*config, 0, files, messages);
    // Loading the same code again must not bring a second box.
    printer.Load(*config, 0, files, messages);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Error Message");
    EXPECT_EQ(messages.boxes[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(printer.codeTable()[0], 0xA1);
    // Entry 100 is the first one the 100-byte file does not reach, so it keeps its identity value,
    // 228.
    EXPECT_EQ(printer.codeTable()[100], 128 + 100);
}

// The five printer entries start on the same code: an unreadable file is
// told once at start-up, not once per entry.
TEST(CodeFiles, UnreadableFileIsToldOnceForAllPrinterEntries) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("tac11x10.cod"));
    FolderFileReader files(dir.path().string());
    auto config = test::PrintConfig(kThai3Level);
    for (auto& level : config->printLevel) level = kThai3Level;
    for (auto& code : config->printCode) code = 0;
    test::RecordingMessageSink messages;
    test::FakeDevices devices;
    test::CountingHost host;
    PrintEngine engine(*config, messages, devices, files, host);
    engine.StartPrintEngine();
    // Applying the settings loads nothing that may be told again; the count of one covers start-up
    // and this step together.
    engine.ApplyPrinterSettings(kPrintNormal, 0);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].text.find("cannot be read"), std::string::npos);
    // The last entry also falls back to the identity table, although only one message was shown
    // for all of them.
    EXPECT_EQ(engine.printer(4)->codeTable(), IdentityCodeTable());
}

// Code files belong to the installation: found beside the program or in
// the data folder, whatever the current folder holds; "Initprn.cmd" is the
// current folder's.
TEST(CodeFiles, AreLookedUpInTheProgramsFoldersNotTheCurrentOne) {
    // The fill value shows where a table came from: 0xD0 beside the program, 0xC0 in the data
    // folder, 0xEE in the current folder.
    test::TempDir program, data, current;
    test::WriteBytes(data.file("tac11x10.cod"), Table(128, 0xC0));
    test::WriteBytes(current.file("tac11x10.cod"), Table(128, 0xEE));
    test::WriteBytes(current.file("tac11x11.cod"), Table(128, 0xEE));
    test::WriteBytes(program.file("tac11x12.cod"), Table(128, 0xD0));
    test::WriteBytes(data.file("tac11x12.cod"), Table(128, 0xC0));
    test::WriteBytes(current.file("Initprn.cmd"), {'I', 'N', 'I', 'T'});
    test::WriteBytes(program.file("Initprn.cmd"), {'N', 'O'});
    // The current folder belongs to the whole process, so it is saved here for the tests that
    // follow.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current.path());
    PrinterDataFileReader files({program.path().string(), data.path().string()});
    CodeTable table{};
    std::string problem;
    EXPECT_EQ(LoadCodeTable(files, 0, table, problem), CodeFileResult::Loaded);
    EXPECT_EQ(table[5], 0xC0);                                                    // from the data folder
    EXPECT_EQ(LoadCodeTable(files, 1, table, problem), CodeFileResult::Missing);  // only in the current folder
    EXPECT_EQ(LoadCodeTable(files, 2, table, problem), CodeFileResult::Loaded);
    EXPECT_EQ(table[5], 0xD0);  // beside the program comes first
    EXPECT_EQ(ReadInitText(files), "INIT");
    // Restored before the assertion below, which could leave the test early, and before the
    // temporary folder is removed.
    std::filesystem::current_path(before);
    // By default: the program's own folder first.
    const std::vector<std::string> folders = DefaultPrinterDataFolders();
    ASSERT_GE(folders.size(), 2u);
    // Both sides are made canonical, so a symbolic link in the path does not cause a false
    // difference.
    EXPECT_EQ(std::filesystem::canonical(folders[0]), std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST(InitText, AtMostEightyBytes) {
    test::TempDir dir;
    FolderFileReader files(dir.path().string());
    EXPECT_EQ(ReadInitText(files), "");
    test::WriteBytes(dir.file("Initprn.cmd"), {0x1B, 'x', 1});
    EXPECT_EQ(ReadInitText(files), test::Bytes({0x1B, 'x', 1}));
    // Of 300 bytes the first 80 are taken. The shorter file above comes back whole, control bytes
    // included.
    test::WriteBytes(dir.file("Initprn.cmd"), std::vector<unsigned char>(300, 'A'));
    EXPECT_EQ(ReadInitText(files), std::string(80, 'A'));
}

}  // namespace
}  // namespace lv
