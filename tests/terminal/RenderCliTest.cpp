// kovax-cli render, run as a user would on a capture file.
#include "config/ConfigRecord.h"
#include "support/CliRun.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using lv::test::ReadBytes;
using lv::test::TempDir;
using lv::test::WriteBytes;

namespace {

using lv::test::CliRun;

// Runs the kovax-cli program on captured host bytes and checks its exit status and what it prints.
// Render writes the stream to capture.log in the test's folder and puts that path last on the
// command line, after the options; Lines cuts the output so that rows can be addressed by index.
// Tests that need a missing file or a folder as input build the command themselves, since Render
// writes its input file first.
CliRun Render(const std::string& args, const std::string& stream, const TempDir& dir) {
    const std::string input = dir.file("capture.log");
    WriteBytes(input, std::vector<unsigned char>(stream.begin(), stream.end()));
    return lv::test::RunCommandLine(lv::test::KovaxCliPath() + " render " + args + " " + input, dir);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        // Without a final newline nl is npos and substr takes the rest; a final newline adds no
        // empty line. Empty lines in between are kept, so that indexes match screen rows.
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

TEST(RenderCli, PrintsRowsCursorAndReplies) {
    TempDir dir;
    CliRun r = Render("", "Hello\r\n\xa1\xd4\xe8 \x1b(0q\x1b(B\x1b[?98;9h", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 25u);  // 24 rows and the cursor
    EXPECT_EQ(lines[0], "Hello");
    EXPECT_EQ(lines[1], "\u0E01\u0E34\u0E48 \u2500");
    EXPECT_EQ(lines[2], "");
    // Row 1, byte column 5, caret column 3: the three Thai bytes share one column, then come the
    // space and the line-drawing q.
    EXPECT_EQ(lines[24], "cursor 1 5 3");
    EXPECT_EQ(r.err, "reply: 2.0\\r\n");
}

TEST(RenderCli, HistoryStatusAndCellsWithSettings) {
    TempDir dir;
    std::string stream = "old\x1b[2J\x1b[1$}st\x1b[0$}\x1b[1;31mR\x1b[0m";
    CliRun r = Render("--history --cells --set statusLine=2 --set terminalId=1", stream, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // 24 history lines, 24 rows, then at least the status line, one cell and the cursor. That puts
    // row 0 at index 24 and the status line at 48.
    ASSERT_GE(lines.size(), 24u + 24u + 3u);
    EXPECT_EQ(lines[0], "history: old");
    EXPECT_EQ(lines[24], "R");
    EXPECT_EQ(lines[48], "status: st");
    EXPECT_EQ(lines[49], "cell 0 0 rendition=0x0110 charset=0");
    EXPECT_EQ(lines.back(), "cursor 0 1 1");
}

TEST(RenderCli, ReadsTheConfigurationFile) {
    TempDir dir;
    auto record = lv::NewConfigRecord();
    lv::SetConfigDefaults(*record);
    record->terminalId = 3;  // ANSI without a status line: 25 rows
    lv::test::RecordingMessageSink messages;
    ASSERT_TRUE(lv::WriteConfigFile(*record, dir.file("ansi.ini"), messages));
    CliRun r = Render("--config " + dir.file("ansi.ini"), "\x1b[25;1Hbottom", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // 25 rows and the cursor. The default settings give 25 lines in all, so the count shows that
    // the file was read.
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[24], "bottom");
}

TEST(RenderCli, RefusesWhatItCannotDo) {
    TempDir dir;
    EXPECT_EQ(Render("--png " + dir.file("no/such/folder/out.png"), "x", dir).status, 1);
    // Status 2 stands for arguments that are not understood, 1 for a file that cannot be used.
    EXPECT_EQ(Render("--set nosuchfield=1", "x", dir).status, 2);
    EXPECT_EQ(Render("--bogus", "x", dir).status, 2);
    CliRun r = Render("", "", dir);
    EXPECT_EQ(r.status, 0);
    const std::string cmd =
        std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli render " + dir.file("missing") + " 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

// A folder given as the stream opens but cannot be read: a message and status 1, no abort.
TEST(RenderCli, AFolderAsTheStreamIsRefused) {
    TempDir dir;
    const std::string cmd = std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli render " + dir.path().string() +
                            " >/dev/null 2>" + dir.file("err");
    const int status = std::system(cmd.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<uint8_t> err = lv::test::ReadBytes(dir.file("err"));
    EXPECT_NE(std::string(err.begin(), err.end()).find("cannot read"), std::string::npos);
}

}  // namespace
