// The FTP engine against a scripted server: login, replies, queue, listing.
#include "ftp/FtpEngine.h"
#include "support/RecordingMessageSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace lv {
namespace {

struct FakeHost final : FtpHost {
    int64_t now = 1000;
    std::string sent;  // every control line
    bool listener = false;
    bool canListen = true;
    FtpEndpoint listenAt{false, "127.0.0.1", 0x1234};
    std::vector<uint16_t> dataPorts;  // passive connections asked for
    bool data = false;
    std::map<std::string, std::string> files;
    std::string openPath, writing;
    bool fileOpen = false;
    size_t readPos = 0;
    std::string dataOut;

    int64_t NowMs() override { return now; }
    bool ConnectControl(const std::string&, uint16_t) override { return true; }
    int SendControl(std::string_view line) override {
        sent += line;
        return static_cast<int>(line.size());
    }
    void CloseControl() override {}
    bool OpenListener(FtpEndpoint& local) override {
        if (!canListen) return false;
        listener = true;
        local = listenAt;
        return true;
    }
    bool ConnectData(uint16_t port) override {
        dataPorts.push_back(port);
        return true;
    }
    void CloseListener() override { listener = false; }
    int SendData(const uint8_t* bytes, size_t count) override {
        dataOut.append(reinterpret_cast<const char*>(bytes), count);
        return static_cast<int>(count);
    }
    void CloseData() override { data = false; }
    bool OpenRead(const std::string& path) override {
        if (!files.count(path)) return false;
        openPath = path;
        readPos = 0;
        return fileOpen = true;
    }
    bool OpenWrite(const std::string& path) override {
        openPath = path;
        writing.clear();
        return fileOpen = true;
    }
    long ReadFile(uint8_t* buffer, size_t capacity) override {
        const std::string& f = files[openPath];
        size_t n = std::min(capacity, f.size() - readPos);
        std::copy_n(f.data() + readPos, n, buffer);
        readPos += n;
        return static_cast<long>(n);
    }
    bool WriteFile(const uint8_t* bytes, size_t count) override {
        writing.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    void CloseFile(bool keep) override {
        if (keep && !writing.empty()) files[openPath] = writing;
        if (keep && writing.empty() && !files.count(openPath)) files[openPath] = "";
        writing.clear();
        fileOpen = false;
    }
    std::string TakeSent() {
        std::string s;
        s.swap(sent);
        return s;
    }
};

struct FakeView final : FtpView {
    std::string server, status, remoteDir, messageLine, batch;
    std::vector<FtpRemoteEntry> remote;
    bool transferring = false;
    void ShowServer(const std::string& t) override { server = t; }
    void ShowStatus(const std::string& t) override { status = t; }
    void ShowRemoteDir(const std::string& t) override { remoteDir = t; }
    void ShowMessageLine(const std::string& t) override { messageLine = t; }
    void ShowBatch(const std::string& t) override { batch = t; }
    void SetTransferring(bool on) override { transferring = on; }
    void RemoteListChanged(const std::vector<FtpRemoteEntry>& list) override { remote = list; }
};

constexpr const char* kListing =
    "total 3\r\n"
    "drwxr-xr-x   2 owner    group        4096 Jan 01 10:00 docs\r\n"
    "-rw-r--r--   1 owner    group         123 Feb 02  2020 readme.txt\r\n"
    "lrwxrwxrwx   1 owner    group           4 Mar 03 11:11 up -> docs\r\n";

class FtpEngineTest : public ::testing::Test {
protected:
    FakeHost host;
    FakeView view;
    test::RecordingMessageSink messages;
    FtpEngine engine{host, view, messages};

    void Feed(std::string_view text) { engine.OnControlBytes(text); }

    // Up to the listing of "/" after a password login.
    void LogIn() {
        ASSERT_TRUE(engine.Connect("ftp.example:2121", "alice", "s3cret"));
        engine.OnControlConnected();
        Feed("220 ready\r\n");
        EXPECT_EQ(host.TakeSent(), "USER alice\r\n");
        Feed("331 password please\r\n");
        EXPECT_EQ(host.TakeSent(), "PASS s3cret\r\n");
        Feed("230 logged in\r\n");
        EXPECT_EQ(host.TakeSent(), "FEAT\r\n");
        Feed("211-Features:\r\n EPSV\r\n SIZE\r\n211 End\r\n");
        EXPECT_EQ(host.TakeSent(), "PWD\r\n");
        Feed("257 \"/\" is the current directory\r\n");
        EXPECT_EQ(view.remoteDir, "/");
        EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
        Feed("200 ok\r\n");
        EXPECT_EQ(host.TakeSent(), "TYPE A\r\n");
        Feed("200 ok\r\n");
        EXPECT_EQ(host.TakeSent(), "LIST\r\n");
        engine.OnDataAccepted();
        host.data = true;
        Feed("150 here it comes\r\n");
        engine.OnDataBytes(reinterpret_cast<const uint8_t*>(kListing), std::strlen(kListing));
        engine.OnDataClosed();
        Feed("226 done\r\n");
    }
};

TEST_F(FtpEngineTest, LogsInAndListsTheRemoteDirectory) {
    LogIn();
    EXPECT_EQ(view.server, "Server: ftp.example:2121");
    EXPECT_EQ(view.status, "Status: connected");
    ASSERT_EQ(view.remote.size(), 5u);
    EXPECT_EQ(view.remote[0].name, ".");
    EXPECT_EQ(view.remote[1].name, "..");
    EXPECT_EQ(view.remote[2].name, "docs");
    EXPECT_EQ(view.remote[2].kind, FtpEntryKind::Directory);
    EXPECT_EQ(view.remote[3].size, 123u);
    EXPECT_EQ(view.remote[3].modified, "Feb 02  2020");
    EXPECT_EQ(view.remote[4].name, "up");  // a link is a file entry
    EXPECT_EQ(view.remote[4].kind, FtpEntryKind::File);
    EXPECT_EQ(host.files[engine.listingPath()], kListing);
    EXPECT_EQ(engine.awaited(), FtpCommand::None);
    // The password reaches the server only, never the window.
    for (const std::string* shown : {&view.server, &view.status, &view.messageLine})
        EXPECT_EQ(shown->find("s3cret"), std::string::npos);
}

TEST_F(FtpEngineTest, GreetingOtherThan220StartsNoLogin) {
    engine.Connect("h", "u", "p");
    engine.OnControlConnected();
    Feed("230 already\r\n");
    EXPECT_EQ(host.TakeSent(), "");
}

TEST_F(FtpEngineTest, MultiLineReplyActsOnItsLastLineOnly) {
    engine.Connect("h", "u", "p");
    engine.OnControlConnected();
    Feed("220 hi\r\n");
    host.TakeSent();
    // Split anywhere, with continuation lines that look like codes.
    Feed("230-Welcome\r\n   230 not the end\r\n331 inner\r");
    EXPECT_EQ(host.TakeSent(), "");
    Feed("\n230 ");
    EXPECT_EQ(host.TakeSent(), "");
    Feed("done\r\n");
    EXPECT_EQ(host.TakeSent(), "FEAT\r\n");
}

TEST_F(FtpEngineTest, OverlongAndGarbageLinesAreRefused) {
    engine.Connect("h", "u", "p");
    engine.OnControlConnected();
    Feed(std::string(100000, 'x') + "\r\n");
    Feed("hello there\r\n2x0 no\r\n");
    EXPECT_EQ(host.TakeSent(), "");
    // A reply whose text runs far past the buffer still counts, cut.
    Feed("220 " + std::string(50000, 'y') + "\r\n");
    EXPECT_EQ(host.TakeSent(), "USER u\r\n");
    Feed("530 " + std::string(50000, 'z') + "\r\n");
    EXPECT_LE(view.messageLine.size(), FtpEngine::kMaxReplyLine);
    EXPECT_EQ(view.messageLine.substr(0, 3), "zzz");
}

TEST_F(FtpEngineTest, CwdRefusedEmptiesTheRemoteListAndAborts) {
    LogIn();
    ASSERT_TRUE(engine.QueueCommand(FtpCommand::Cwd, "nowhere"));
    EXPECT_EQ(host.TakeSent(), "CWD nowhere\r\n");
    Feed("550 No such directory.\r\n");
    EXPECT_EQ(view.messageLine, "No such directory.");
    EXPECT_EQ(view.remoteDir, "--- unavaiable ---");
    EXPECT_TRUE(view.remote.empty());
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
}

TEST_F(FtpEngineTest, FifthWaitingCommandIsRefusedButAbortIsNot) {
    LogIn();
    host.TakeSent();
    std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    EXPECT_FALSE(engine.DeleteRemote(names));
    EXPECT_EQ(host.TakeSent(), "DELE a\r\n");
    EXPECT_EQ(engine.queuedCount(), 4);
    // Sixth DELE and the closing PWD: both the queue-full box; the sixth is named.
    ASSERT_EQ(messages.boxes.size(), 3u);
    EXPECT_EQ(messages.boxes[0].text, "Ftp command queue is full, try again later");
    EXPECT_EQ(messages.boxes[0].title, "Can't Queue Command");
    EXPECT_EQ(messages.boxes[1].text, "Can't Delete file : f.");
    EXPECT_EQ(messages.boxes[2].text, "Ftp command queue is full, try again later");
    EXPECT_TRUE(engine.QueueCommand(FtpCommand::Abor));
    EXPECT_EQ(engine.queuedCount(), 0);
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
}

TEST_F(FtpEngineTest, CommandsWaitForTheReplyBeforeTheLast) {
    LogIn();
    host.TakeSent();
    EXPECT_TRUE(engine.DeleteRemote({"a", "b"}));
    EXPECT_EQ(host.TakeSent(), "DELE a\r\n");
    Feed("250 gone\r\n");
    EXPECT_EQ(host.TakeSent(), "DELE b\r\n");
    Feed("250 gone\r\n");
    EXPECT_EQ(host.TakeSent(), "PWD\r\n");
}

TEST_F(FtpEngineTest, NamesThatWouldBreakTheCommandLineAreRefused) {
    LogIn();
    host.TakeSent();
    EXPECT_FALSE(engine.QueueCommand(FtpCommand::Cwd, "x\r\nDELE important"));
    EXPECT_FALSE(engine.QueueCommand(FtpCommand::Cwd, std::string(128, 'n')));
    EXPECT_TRUE(engine.QueueCommand(FtpCommand::Cwd, std::string(127, 'n')));
    EXPECT_EQ(host.TakeSent(), "CWD " + std::string(127, 'n') + "\r\n");
}

TEST_F(FtpEngineTest, SendsAFileAfterTheServerIsReady) {
    LogIn();
    host.TakeSent();
    host.files["/l/zero"] = "";
    host.files["/l/big"] = std::string(5000, 'b');
    ASSERT_TRUE(engine.StartSend({{"zero", "/l/zero", 0}, {"big", "/l/big", 5000}}));
    EXPECT_TRUE(view.transferring);
    EXPECT_EQ(view.batch, "During Sending file(s)  0/2 ...");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
    engine.OnDataAccepted();  // this server connects at PORT
    host.data = true;
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\n");
    EXPECT_EQ(engine.SendStep(), 2);  // nothing before STOR is answered
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "STOR zero\r\n");
    Feed("150 go\r\n");
    EXPECT_EQ(engine.transferState(), 0);
    view.messageLine.clear();
    engine.SendStep();  // end of a 0-byte file at the first step
    EXPECT_FALSE(host.data);
    EXPECT_EQ(view.messageLine, "");  // no rate line for 0 bytes
    EXPECT_EQ(host.TakeSent(), "");   // the next file waits for the 226
    Feed("226 stored\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
    EXPECT_EQ(view.batch, "During Sending file(s)  1/2 ...");
    Feed("200 ok\r\n");
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\nSTOR big\r\n");
    engine.OnDataAccepted();
    host.data = true;
    host.now += 10;
    Feed("150 go\r\n");
    while (engine.SendStep() == 0) {}
    EXPECT_EQ(host.dataOut, std::string(5000, 'b'));
    Feed("226 stored\r\n");
    // A 10 ms transfer is counted as 27 ms.
    EXPECT_EQ(view.messageLine, "5000 bytes sent in 0.027 seconds (180.84 Kbytes/sec)");
    EXPECT_EQ(engine.transferState(), 1);
    EXPECT_FALSE(view.transferring);
    EXPECT_EQ(host.TakeSent(), "PWD\r\n");
}

TEST_F(FtpEngineTest, ARefusedRetrKeepsTheLocalFileAndEndsTheBatch) {
    LogIn();
    host.TakeSent();
    host.files["/l/keep"] = "precious";
    ASSERT_TRUE(engine.StartReceive({{"keep", "/l/keep", 8}}));
    Feed("200 ok\r\n200 ok\r\n");
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\nTYPE I\r\nRETR keep\r\n");
    Feed("550 No such file.\r\n");
    EXPECT_EQ(host.files["/l/keep"], "precious");
    EXPECT_FALSE(view.transferring);
    EXPECT_FALSE(host.listener);
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
}

TEST_F(FtpEngineTest, AbortMidReceiveDiscardsThePartialFile) {
    LogIn();
    host.TakeSent();
    ASSERT_TRUE(engine.StartReceive({{"big", "/l/big", 100}}));
    Feed("200 ok\r\n200 ok\r\n");
    engine.OnDataAccepted();
    host.data = true;
    Feed("150 go\r\n");
    const uint8_t half[50] = {};
    engine.OnDataBytes(half, sizeof half);
    host.TakeSent();
    engine.Abort();
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
    EXPECT_FALSE(host.data);
    EXPECT_FALSE(host.fileOpen);
    EXPECT_EQ(host.files.count("/l/big"), 0u);
    EXPECT_EQ(engine.transferState(), 2);
    EXPECT_FALSE(view.transferring);
    EXPECT_EQ(view.batch, "No transfer any file(s)  0/0...");
    // The server's late replies to the aborted RETR change nothing.
    Feed("426 aborted\r\n226 abort ok\r\n");
    EXPECT_FALSE(engine.batchRunning());
    EXPECT_EQ(host.TakeSent(), "");
}

TEST_F(FtpEngineTest, CloseQueuesAbortAndQuit) {
    LogIn();
    host.TakeSent();
    ASSERT_TRUE(engine.StartReceive({{"x", "/l/x", 1}}));
    host.TakeSent();
    engine.Disconnect();
    EXPECT_EQ(host.TakeSent(), "ABOR\r\nQUIT\r\n");
    EXPECT_EQ(view.server, "Server: none");
    EXPECT_EQ(view.status, "Status: not connected");
    EXPECT_TRUE(view.remote.empty());
}

TEST(FtpListingTest, HostileNamesKeepOnlyTheirLastComponent) {
    std::string text =
        "total 9\n"
        "-rw-r--r-- 1 o g 1 Jan 01 10:00 ../x\n"
        "-rw-r--r-- 1 o g 1 Jan 01 10:00 /etc/passwd\n"
        "-rw-r--r-- 1 o g 1 Jan 01 10:00 a\\..\\..\\win.ini\n"
        "drwxr-xr-x 1 o g 1 Jan 01 10:00 ..\n"
        "drwxr-xr-x 1 o g 1 Jan 01 10:00 dir/\n"
        "-rw-r--r-- 1 o g nan Jan 01 10:00 badsize\n"
        "-rw-r--r-- 1 o g 1 Jan 01\n"
        "-rw-r--r-- 1 o g 7 Jan 01 10:00 no-line-feed";
    std::vector<FtpRemoteEntry> list = ParseRemoteListing(text);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "x", "passwd", "win.ini"}));
}

TEST(FtpListingTest, FieldsAreCutAndFoundCaseInsensitively) {
    std::string text = "total 1\n-rw-r--r--x 1 averyverylongowner longgroup 42 Jan 01 10:00 Name.TXT\n";
    std::vector<FtpRemoteEntry> list = ParseRemoteListing(text);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].attributes, "-rw-r--r--");
    EXPECT_EQ(list[2].owner, "averyver");
    EXPECT_EQ(list[2].group, "longgr");
    const FtpRemoteEntry* found = FindRemoteEntry(list, "name.txt");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 42u);
    // An empty folder (servers send nothing at all) still leads up and out.
    for (std::string_view empty : {"", "total 0\r\n"}) {
        std::vector<FtpRemoteEntry> dots = ParseRemoteListing(empty);
        ASSERT_EQ(dots.size(), 2u);
        EXPECT_EQ(dots[0].name, ".");
        EXPECT_EQ(dots[1].name, "..");
        EXPECT_EQ(dots[1].kind, FtpEntryKind::Directory);
    }
}

TEST(FtpTextTest, BatchRateProgressAndServer) {
    EXPECT_EQ(FtpBatchText(FtpBatchKind::None, 0, 0), "No transfer any file(s)  0/0...");
    EXPECT_EQ(FtpBatchText(FtpBatchKind::Delete, 2, 5), "During Deleting file(s)  2/5 ...");
    EXPECT_EQ(FtpRateText(2048, false, 1005), "2048 bytes received in 1.005 seconds (1.98 Kbytes/sec)");
    EXPECT_EQ(FtpProgress(50, 200), 25);
    EXPECT_EQ(FtpProgress(300, 200), 0);
    EXPECT_EQ(FtpProgress(5, 0), 0);
    EXPECT_EQ(FtpProgress(uint64_t{3} << 32, uint64_t{6} << 32), 50);
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(SplitFtpServer("example.org", host, port));
    EXPECT_EQ(port, 21);
    EXPECT_TRUE(SplitFtpServer("example.org:2121", host, port));
    EXPECT_EQ(host, "example.org");
    EXPECT_EQ(port, 2121);
    EXPECT_FALSE(SplitFtpServer("example.org:99999", host, port));
    EXPECT_FALSE(SplitFtpServer("example.org:", host, port));
}

}  // namespace
}  // namespace lv
