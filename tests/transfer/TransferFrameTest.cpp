// The transfer frame: send lists, received names, ASCII send and receive,
// starting and ending transfers and where their messages go.
#include "transfer/TransferFrame.h"

#include "TransferFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/TransferFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lv {
namespace {

namespace fs = std::filesystem;

// Drives a TransferFrame step by step against the disk and in-memory fakes, with no thread or
// event loop. The first SendStep or ReceiveStep call carries the file text or folder and starts a
// transfer; later calls move it on until running() turns false, with the test advancing the clock
// where a pause is due. Results show up in three places: transferState (1 completed, 2 failed or
// stopped), the window's recorded calls, and the sink's message ids and boxes. The helper
// functions for send lists, names and line ends are tested directly.
class FrameTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ByteQueue in;
    test::CaptureOutput out;
    test::FakeClock clock;
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    test::RecordingObserver window;
    // Members are built in the order they are declared, so the fakes exist before ctx stores their
    // addresses, and ctx before frame uses it. Tests change ctx.settings after the frame is built
    // and expect it to follow, so ctx must outlive the frame. The window is passed to each step
    // instead of being set here.
    TransferContext ctx = [this] {
        TransferContext c;
        c.input = &in;
        c.output = &out;
        c.clock = &clock;
        c.files = &disk;
        c.messages = &sink;
        return c;
    }();
    TransferFrame frame{ctx};

    void Write(const std::string& name, const std::string& text) {
        test::WriteBytes(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string Read(const std::string& name) {
        auto b = test::ReadBytes(dir.file(name));
        return std::string(b.begin(), b.end());
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (auto& b : sink.boxes) texts.push_back(b.text);
        return texts;
    }
};

// ---- Send lists and names ----

TEST_F(FrameTest, SendListTakesAFolderAndPatterns) {
    for (const char* n : {"a.txt", "b1.txt", "b2.txt", "c.txt", "averylongname.txt"}) Write(n, "xyz");
    // A folder whose name matches b*.txt; it must not end up in the list.
    fs::create_directory(dir.file("b3.txt"));
    // The first word is the folder and the rest are names or patterns within it. Entries follow
    // the order of the words, so averylongname.txt comes last.
    auto list = BuildSendList(dir.path().string() + " a.txt b*.txt averylongname.txt", disk, sink);
    ASSERT_TRUE(list);
    std::vector<std::string> paths;
    for (auto& e : list->entries) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{dir.file("a.txt"), dir.file("b1.txt"), dir.file("b2.txt"),
                                               dir.file("averylongname.txt")}));
    // Four files of 3 bytes each; c.txt is in the folder but was not asked for.
    EXPECT_EQ(list->totalBytes, 12u);
    EXPECT_TRUE(sink.ids.empty());

    // A single word is taken as the path of one file, with no separate folder.
    auto one = BuildSendList(dir.file("c.txt"), disk, sink);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->fileCount(), 1);
}

TEST_F(FrameTest, SendListWithAnEmptyPatternSendsNothing) {
    Write("a.txt", "x");
    // One pattern without a match voids the whole list: a.txt exists, but nothing fits b*.txt, so
    // not even a.txt is sent.
    EXPECT_FALSE(BuildSendList(dir.path().string() + " a.txt b*.txt", disk, sink));
    EXPECT_FALSE(BuildSendList(dir.file("nothing*"), disk, sink));
    EXPECT_FALSE(BuildSendList(dir.file("b3"), disk, sink));
    // One message for each of the three refusals, whether a pattern or a plain name found nothing.
    EXPECT_EQ(sink.ids, (std::vector<int>{10025, 10025, 10025}));
}

TEST(ReceivedName, KeepsTheLastComponentOnly) {
    // out is what the received name is reduced to, nullopt meaning that it is refused. Both '/'
    // and '\\' separate components. "dir/" is refused because nothing follows its separator, and
    // the name with a NUL inside needs an explicit length of 3, or the string would end at the
    // 'a'.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"../../etc/passwd", "passwd"},
        {"C:\\DOS\\CONFIG.SYS", "CONFIG.SYS"},
        {"/abs/name", "name"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"dir/..", std::nullopt},
        {"dir/", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReceivedFileName(c.in), c.out) << c.in;
}

TEST_F(FrameTest, UniqueNamesNumberTheNameAndLowerCaseOnlyTheFile) {
    const std::string folder = dir.path().string() + "/Mixed";
    fs::create_directory(folder);
    std::string path = folder + "/ABCDEFGH.TXT";
    // With false only the case changes and no number is added. The folder "Mixed" keeps its
    // capitals, since lowering those would point to another directory on a case-sensitive disk.
    MakeUniqueName(path, false, disk);
    EXPECT_EQ(path, folder + "/abcdefgh.txt");
    std::vector<std::string> made;
    // Each round creates the file it was given, so the next one finds that name taken. With the 8
    // letters full the number replaces letters from the end: round 1 gives abcdefg1, and round 10
    // needs two digits and gives abcdef10.
    for (int i = 0; i < 11; ++i) {
        std::string p = folder + "/ABCDEFGH.TXT";
        MakeUniqueName(p, true, disk);
        test::WriteBytes(p, {});
        made.push_back(fs::path(p).filename().string());
    }
    EXPECT_EQ(made[0], "abcdefgh.txt");
    EXPECT_EQ(made[1], "abcdefg1.txt");
    EXPECT_EQ(made[9], "abcdefg9.txt");
    EXPECT_EQ(made[10], "abcdef10.txt");
    // Shorter and longer stems get the number appended, so averylongname is not cut to 8.
    // "Report.txt" collides with report.txt because the name is lowered before the check. The
    // leading dot of .bashrc belongs to the name and starts no extension.
    struct Case {
        const char* existing;
        const char* given;
        const char* expect;
    } cases[] = {
        {"report.txt", "Report.txt", "report1.txt"},
        {"averylongname.dat", "averylongname.dat", "averylongname1.dat"},
        {"noext", "noext", "noext1"},
        {".bashrc", ".bashrc", ".bashrc1"},
    };
    for (const Case& c : cases) {
        test::WriteBytes(folder + "/" + c.existing, {});
        std::string p = folder + "/" + c.given;
        MakeUniqueName(p, true, disk);
        EXPECT_EQ(p, folder + "/" + c.expect);
    }
}

// ---- ASCII ----

TEST(AsciiTranslation, Table) {
    // cr says what becomes of each CR and lf of each LF. In the last row the CR is dropped and the
    // LF grows into CR LF, so the text comes out unchanged.
    struct Case {
        CrTranslation cr;
        LfTranslation lf;
        std::string in, out;
    } cases[] = {
        {CrTranslation::None, LfTranslation::None, "a\rb\nc", "a\rb\nc"},
        {CrTranslation::AddLf, LfTranslation::None, "a\rb", "a\r\nb"},
        {CrTranslation::Strip, LfTranslation::None, "a\r\nb", "a\nb"},
        {CrTranslation::None, LfTranslation::AddCr, "a\nb", "a\r\nb"},
        {CrTranslation::None, LfTranslation::Strip, "a\r\nb", "a\rb"},
        {CrTranslation::Strip, LfTranslation::AddCr, "a\r\nb", "a\r\nb"},
    };
    for (const Case& c : cases) {
        // One input byte becomes at most two, so twice the input size is always enough room.
        std::vector<uint8_t> buf(c.in.size() * 2);
        std::size_t n =
            TranslateLineEnds(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), c.cr, c.lf, buf.data());
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(n)), c.out);
    }
}

TEST_F(FrameTest, AsciiSendGoesInPiecesASecondApart) {
    // The source has 3 + 1200 = 1203 bytes. The one CR gains an LF, so 1204 go out.
    std::string text = "a\rb";
    text += std::string(1200, 'x');
    Write("send.txt", text);
    ctx.settings.asciiSendCr = CrTranslation::AddLf;
    // The call with a path only starts the transfer; the first piece goes out with the next step.
    ASSERT_EQ(frame.SendStep(window, dir.file("send.txt"), TransferProtocol::Ascii), 1);
    EXPECT_TRUE(frame.running());
    EXPECT_EQ(window.totalFiles, 1);
    EXPECT_EQ(window.fileName, "send.txt");
    EXPECT_EQ(window.started, 1);
    frame.SendStep(window, "", TransferProtocol::Ascii);
    // A piece is 512 source bytes, here 3 + 509. The added LF makes it 513 on the line, while the
    // status text counts the source.
    EXPECT_EQ(out.sent, "a\r\nb" + std::string(509, 'x'));
    EXPECT_EQ(window.statusLines.back(), "Sending 512 Byte(s)");
    for (int i = 0; i < 5; ++i) frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(out.sent.size(), 513u);  // still paused
    EXPECT_EQ(frame.WakeAfterMs(), 1000u);
    // One millisecond short of the pause nothing more may be sent. The next millisecond releases
    // the second piece, making 1025 bytes in all.
    clock.now += 999;
    frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(out.sent.size(), 513u);
    clock.now += 1;
    frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(out.sent.size(), 1025u);
    clock.now += 1000;
    frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(out.sent.size(), 1204u);
    // Progress counts bytes of the file, not of the line, hence 1203 and not 1204.
    EXPECT_EQ(window.allDone, 1203u);
    clock.now += 1000;
    // The end is noticed only in a step after the last piece and its pause. The bound on the loop
    // makes a transfer that never ends fail the test instead of hanging it.
    for (int i = 0; i < 3 && frame.running(); ++i) frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(frame.transferState(), 1);
    EXPECT_EQ(window.ended, 1);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Completed Transfer..."}));
    EXPECT_EQ(sink.boxes[0].title, "Transfer Infomation");
}

TEST_F(FrameTest, AsciiSendStopsOnUserBreakAndOnAVanishedFile) {
    Write("one.txt", std::string(2000, 'q'));
    Write("two.txt", "z");
    frame.SendStep(window, dir.path().string() + " one.txt two.txt", TransferProtocol::Ascii);
    frame.SendStep(window, "", TransferProtocol::Ascii);
    // Stop only asks for the end; the step after it ends the transfer and shows the message.
    frame.Stop();
    frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(frame.transferState(), 2);
    EXPECT_EQ(Boxes().back(), "User break transfer...");

    frame.SendStep(window, dir.path().string() + " one.txt two.txt", TransferProtocol::Ascii);
    // The list was built while two.txt still existed, so the loss is met only when its turn comes.
    // one.txt takes four pieces (3 x 512 + 464), well within 20 rounds.
    fs::remove(dir.file("two.txt"));
    for (int i = 0; i < 20 && frame.running(); ++i) {
        clock.now += 1000;
        frame.SendStep(window, "", TransferProtocol::Ascii);
    }
    EXPECT_EQ(frame.transferState(), 2);
    EXPECT_EQ(sink.ids, (std::vector<int>{10021}));
}

TEST_F(FrameTest, SendThatCannotStartReturnsZero) {
    // A send that finds no files returns 0 and never runs, yet its state is already the failed
    // one, 2.
    EXPECT_EQ(frame.SendStep(window, dir.file("absent.txt"), TransferProtocol::Kermit), 0);
    EXPECT_FALSE(frame.running());
    EXPECT_EQ(frame.transferState(), 2);
    EXPECT_EQ(sink.ids, (std::vector<int>{10025}));
}

TEST_F(FrameTest, AsciiReceiveWritesWhatArrivesUntilAltX) {
    // Strip CR together with add CR to LF brings each arriving "\r\n" back unchanged, while a bare
    // LF gains a CR.
    ctx.settings.asciiRecvCr = CrTranslation::Strip;
    ctx.settings.asciiRecvLf = LfTranslation::AddCr;
    ASSERT_EQ(frame.ReceiveStep(window, dir.path().string(), "Capture.TXT", TransferProtocol::Ascii), 1);
    EXPECT_TRUE(frame.asciiReceiving());
    std::string expect;
    for (int i = 0; i < 3; ++i) {
        std::string chunk = std::string(1500, static_cast<char>('a' + i)) + "\r\n";
        in.Push(chunk);
        frame.AsciiReceiveStep();
        expect += std::string(1500, static_cast<char>('a' + i)) + "\r\n";
    }
    // The argument tells whether a send window is open. If so the command is refused and the
    // receive goes on.
    EXPECT_FALSE(frame.EndAsciiReceiveCommand(true));  // a send window is open
    // No step runs between this push and the end, so ending has to write what is still queued.
    in.Push("tail\n");
    EXPECT_TRUE(frame.EndAsciiReceiveCommand(false));
    expect += "tail\r\n";
    EXPECT_EQ(frame.transferState(), 1);
    EXPECT_EQ(window.delayMessages, (std::vector<std::string>{"End Ascii Receiving..."}));
    EXPECT_EQ(Read("capture.txt"), expect);
    // With the receive over there is nothing to end, so a second command returns false.
    EXPECT_FALSE(frame.EndAsciiReceiveCommand(false));
}

TEST_F(FrameTest, AsciiReceiveReplacesALinkAtTheNameInsteadOfWritingThroughIt) {
    fs::create_directory(dir.path() / "down");
    test::WriteBytes(dir.file("target.txt"), {'k', 'e', 'e', 'p'});
    // The relative target is resolved from "down", so the link leads to target.txt one level up. A
    // plain open for writing would follow it and overwrite "keep".
    fs::create_symlink("../target.txt", dir.path() / "down" / "capture.txt");
    ASSERT_EQ(frame.ReceiveStep(window, dir.file("down"), "capture.txt", TransferProtocol::Ascii), 1);
    in.Push("host text\r\n");
    frame.AsciiReceiveStep();
    EXPECT_TRUE(frame.EndAsciiReceiveCommand(false));
    EXPECT_FALSE(fs::is_symlink(dir.path() / "down" / "capture.txt"));
    EXPECT_EQ(Read("down/capture.txt"), "host text\r\n");
    EXPECT_TRUE(test::ReadBytes(dir.file("target.txt")) == std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
}

TEST_F(FrameTest, AsciiReceiveThatCannotOpenEndsFailed) {
    // The start still returns 1 here. The failure to open shows in the state, the message id and
    // the window's ended value.
    EXPECT_EQ(frame.ReceiveStep(window, dir.path().string(), "no/such/dir/file", TransferProtocol::Ascii), 1);
    EXPECT_EQ(frame.transferState(), 2);
    EXPECT_EQ(sink.ids, (std::vector<int>{10021}));
    EXPECT_EQ(window.ended, 2);
}

TEST_F(FrameTest, MissingDownloadFolderIsOfferedOrRefused) {
    const std::string missing = dir.file("new/inbox");
    // answerYes is still false, so the offer to create the folder is declined, the step returns 0
    // and nothing is made.
    EXPECT_EQ(frame.ReceiveStep(window, missing, "", TransferProtocol::Kermit), 0);
    EXPECT_FALSE(fs::exists(missing));
    window.answerYes = true;
    EXPECT_EQ(frame.ReceiveStep(window, missing, "", TransferProtocol::Kermit), 1);
    // "new" was missing as well, so the parent folder is created along with the inbox.
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_TRUE(frame.running());
    frame.Stop();
    // This step carries out the Stop and ends the transfer; it does not start another one.
    frame.ReceiveStep(window, missing, "", TransferProtocol::Kermit);
    EXPECT_EQ(frame.transferState(), 2);

    frame.scriptStarted = true;
    // A script is not asked, even though answerYes is true by now: the receive is refused with a
    // timed message.
    EXPECT_EQ(frame.ReceiveStep(window, dir.file("other"), "", TransferProtocol::Kermit), 0);
    EXPECT_EQ(window.delayMessages, (std::vector<std::string>{"Invalid Download directory..."}));
}

TEST_F(FrameTest, TransferMessagesFollowScriptAndProgressSettings) {
    // An empty file has no piece to pause after, so three steps finish it without moving the
    // clock.
    Write("f.txt", "");
    frame.SendStep(window, dir.file("f.txt"), TransferProtocol::Ascii);
    for (int i = 0; i < 3 && frame.running(); ++i) frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Completed Transfer..."}));

    frame.scriptStarted = true;
    frame.SendStep(window, dir.file("f.txt"), TransferProtocol::Ascii);
    for (int i = 0; i < 3 && frame.running(); ++i) frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(window.delayMessages, (std::vector<std::string>{"Completed Transfer..."}));

    // With progress messages off a script's transfer completes silently: both counts stay at the 1
    // left by the two earlier sends, and only the state tells the outcome.
    frame.progressMessages = false;
    frame.SendStep(window, dir.file("f.txt"), TransferProtocol::Ascii);
    for (int i = 0; i < 3 && frame.running(); ++i) frame.SendStep(window, "", TransferProtocol::Ascii);
    EXPECT_EQ(window.delayMessages.size(), 1u);
    EXPECT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(frame.transferState(), 1);
}

}  // namespace
}  // namespace lv
