// The FTP engine against a scripted server: login, replies, queue, listing.
#include "ftp/FtpEngine.h"
#include "support/RecordingMessageSink.h"
#include "terminal/ThaiText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace lv {
namespace {

// The table starts at byte 0x80, so the argument must be 0x80 or higher: 0xC3 reads entry 0x43,
// while an ASCII letter would give a negative index. The caller tests for this first.
uint8_t kTisToKuForTest(char c) { return kTisToKu[static_cast<unsigned char>(c) - 0x80]; }

// Keeps sockets, files and the clock in memory. It raises no events itself: a test calls
// OnDataAccepted, OnDataBytes, OnDataClosed and OnTick in the order it wants to try, so no test
// here waits for real time.
struct FakeHost final : FtpHost {
    // Stands still until a test adds to it, so time limits can be checked to the millisecond.
    int64_t now = 1000;
    std::string sent;  // every control line
    bool listener = false;
    bool canListen = true;
    // 0x1234 is 4660, or 18 * 256 + 52, which is why the PORT lines below end in 18,52 and the
    // EPRT line names 4660.
    FtpEndpoint listenAt{false, "127.0.0.1", 0x1234};
    std::vector<uint16_t> dataPorts;  // passive connections asked for
    // Set by the tests after OnDataAccepted and cleared in CloseData, so finding it false
    // afterwards proves that the engine closed the connection.
    bool data = false;
    std::map<std::string, std::string> files;
    // Bytes being received gather in writing and reach files when the file is closed with keep
    // set, so a broken transfer can be told from a finished one.
    std::string openPath, writing;
    bool fileOpen = false;
    size_t readPos = 0;
    std::string dataOut;

    int64_t NowMs() override { return now; }
    bool ConnectControl(const std::string&, uint16_t) override { return true; }
    // Takes the whole line at once and reports its full length, so the engine never meets a
    // partial write here.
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
    // Gets a port and no address, so a test can check which port was chosen; the event that the
    // connection is up still has to come from the test.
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
    // Refuses an unknown path before openPath is set. ReadFile looks the path up with operator[],
    // which would otherwise create an empty file under it.
    bool OpenRead(const std::string& path) override {
        if (!files.count(path)) return false;
        openPath = path;
        readPos = 0;
        return fileOpen = true;
    }
    // Leaves the old content in files alone, so an existing file survives until CloseFile is told
    // to keep the new one.
    bool OpenWrite(const std::string& path) override {
        openPath = path;
        writing.clear();
        return fileOpen = true;
    }
    // Hands out what is left, up to capacity, and 0 at the end of the file. With a capacity of
    // 4096, a file of 5000 bytes would come as 4096, 904 and 0.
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
    // Ends reading and writing alike. Since writing is empty after a read, an empty buffer makes a
    // new empty file only where none exists; otherwise closing a file that was read with keep set
    // would wipe it.
    void CloseFile(bool keep) override {
        if (keep && !writing.empty()) files[openPath] = writing;
        if (keep && writing.empty() && !files.count(openPath)) files[openPath] = "";
        writing.clear();
        fileOpen = false;
    }
    // Empties the record as it returns it, so each check sees the lines sent since the last call,
    // and an empty result means that nothing went out in between.
    std::string TakeSent() {
        std::string s;
        s.swap(sent);
        return s;
    }
};

// Holds the latest text of each kind. A later call overwrites an earlier one, so a test must look
// before the next reply is fed, or clear the field first to see that nothing was written.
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

// Covers a directory, a file and a link, and both date forms, with a time and with a year. The
// total line is no entry, so a parsed list has three entries besides the two dot entries.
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
    // Declared after the host, view and sink it is given, so it is built last and destroyed first,
    // while they still exist.
    FtpEngine engine{host, view, messages};

    // The engine handles the bytes before this returns, so what it sent can be checked on the next
    // line. One call may carry several replies or a piece of one.
    void Feed(std::string_view text) { engine.OnControlBytes(text); }

    // Up to the listing of "/" after a password login.
    void LogIn() {
        // A failed ASSERT leaves LogIn but not the test that called it, so after a broken login
        // the later checks of that test fail as well.
        ASSERT_TRUE(engine.Connect("ftp.example:2121", "alice", "s3cret"));
        engine.OnControlConnected();
        Feed("220 ready\r\n");
        EXPECT_EQ(host.TakeSent(), "USER alice\r\n");
        Feed("331 password please\r\n");
        EXPECT_EQ(host.TakeSent(), "PASS s3cret\r\n");
        Feed("230 logged in\r\n");
        EXPECT_EQ(host.TakeSent(), "FEAT\r\n");
        // The reply opens with 211- and ends at the line with 211 and a blank. It offers no MLST,
        // which is why LIST and not MLSD is expected further down.
        Feed("211-Features:\r\n EPSV\r\n SIZE\r\n211 End\r\n");
        EXPECT_EQ(host.TakeSent(), "PWD\r\n");
        Feed("257 \"/\" is the current directory\r\n");
        EXPECT_EQ(view.remoteDir, "/");
        EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
        Feed("200 ok\r\n");
        EXPECT_EQ(host.TakeSent(), "TYPE A\r\n");
        Feed("200 ok\r\n");
        EXPECT_EQ(host.TakeSent(), "LIST\r\n");
        // The data connection is reported before the 150 arrives. Other tests report it at other
        // moments, since the two travel on separate connections.
        engine.OnDataAccepted();
        host.data = true;
        Feed("150 here it comes\r\n");
        engine.OnDataBytes(reinterpret_cast<const uint8_t*>(kListing), std::strlen(kListing));
        engine.OnDataClosed();
        Feed("226 done\r\n");
    }
};

// Follows a whole login and then checks what the window was given, what was saved and that the
// engine is idle.
TEST_F(FtpEngineTest, LogsInAndListsTheRemoteDirectory) {
    LogIn();
    EXPECT_EQ(view.server, "Server: ftp.example:2121");
    EXPECT_EQ(view.status, "Status: connected");
    // Three listing lines plus the two dot entries, which this listing does not contain and the
    // parser puts in front.
    ASSERT_EQ(view.remote.size(), 5u);
    EXPECT_EQ(view.remote[0].name, ".");
    EXPECT_EQ(view.remote[1].name, "..");
    EXPECT_EQ(view.remote[2].name, "docs");
    EXPECT_EQ(view.remote[2].kind, FtpEntryKind::Directory);
    EXPECT_EQ(view.remote[3].size, 123u);
    EXPECT_EQ(view.remote[3].modified, "Feb 02  2020");
    EXPECT_EQ(view.remote[4].name, "up");  // a link is a file entry
    EXPECT_EQ(view.remote[4].kind, FtpEntryKind::File);
    // The listing is saved as it came, line ends and total line included, and not rebuilt from the
    // parsed entries.
    EXPECT_EQ(host.files[engine.listingPath()], kListing);
    EXPECT_EQ(engine.awaited(), FtpCommand::None);
    // The password reaches the server only, never the window.
    for (const std::string* shown : {&view.server, &view.status, &view.messageLine})
        EXPECT_EQ(shown->find("s3cret"), std::string::npos);
}

// A 230 is a good reply to USER, but USER has not been sent yet, so the same code must have no
// effect as a greeting.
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
    // Drops the USER line, so that the next check sees only what the reply to USER sets off.
    host.TakeSent();
    // Split anywhere, with continuation lines that look like codes.
    Feed("230-Welcome\r\n   230 not the end\r\n331 inner\r");
    // None of the lines so far ends the reply: one has a hyphen after the code, one starts with
    // blanks, and one has another code and still lacks its line feed.
    EXPECT_EQ(host.TakeSent(), "");
    // The line feed completes the CR LF cut in two by the previous call. The closing 230 line is
    // now begun but must not count before its own line end.
    Feed("\n230 ");
    EXPECT_EQ(host.TakeSent(), "");
    Feed("done\r\n");
    // A 230 straight after USER means that no password is wanted, so PASS is left out and FEAT
    // comes next.
    EXPECT_EQ(host.TakeSent(), "FEAT\r\n");
}

TEST_F(FtpEngineTest, OverlongAndGarbageLinesAreRefused) {
    engine.Connect("h", "u", "p");
    engine.OnControlConnected();
    // No line end for 100000 bytes and no code at the start: the line has to be dropped without
    // upsetting the replies after it.
    Feed(std::string(100000, 'x') + "\r\n");
    Feed("hello there\r\n2x0 no\r\n");
    EXPECT_EQ(host.TakeSent(), "");
    // A reply whose text runs far past the buffer still counts, cut.
    Feed("220 " + std::string(50000, 'y') + "\r\n");
    // USER goes out once, for the 220. The three bad lines before it were neither taken as a
    // greeting nor did they end the connection.
    EXPECT_EQ(host.TakeSent(), "USER u\r\n");
    Feed("530 " + std::string(50000, 'z') + "\r\n");
    // The shown text is bounded by the same limit as the reply line, and it starts after the code
    // and the blank, hence zzz and not 530.
    EXPECT_LE(view.messageLine.size(), FtpEngine::kMaxReplyLine);
    EXPECT_EQ(view.messageLine.substr(0, 3), "zzz");
}

TEST_F(FtpEngineTest, CwdRefusedEmptiesTheRemoteListAndAborts) {
    LogIn();
    ASSERT_TRUE(engine.QueueCommand(FtpCommand::Cwd, "nowhere"));
    // Nothing was awaited after the login, so the command skips the queue and is sent within
    // QueueCommand.
    EXPECT_EQ(host.TakeSent(), "CWD nowhere\r\n");
    Feed("550 No such directory.\r\n");
    EXPECT_EQ(view.messageLine, "No such directory.");
    EXPECT_EQ(view.remoteDir, "--- unavaiable ---");
    // The old entries must go too: they belong to a folder that is no longer shown, and a name
    // picked from them could be the wrong file.
    EXPECT_TRUE(view.remote.empty());
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
}

TEST_F(FtpEngineTest, FifthWaitingCommandIsRefusedButAbortIsNot) {
    LogIn();
    host.TakeSent();
    std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    // Six names and one place in the air: a is sent at once, b to e fill the four waiting places,
    // and f finds the queue full. One refusal makes the whole call return false.
    EXPECT_FALSE(engine.DeleteRemote(names));
    EXPECT_EQ(host.TakeSent(), "DELE a\r\n");
    EXPECT_EQ(engine.queuedCount(), 4);
    // Sixth DELE and the closing PWD: both the queue-full box; the sixth is named.
    ASSERT_EQ(messages.boxes.size(), 3u);
    EXPECT_EQ(messages.boxes[0].text, "Ftp command queue is full, try again later");
    EXPECT_EQ(messages.boxes[0].title, "Can't Queue Command");
    EXPECT_EQ(messages.boxes[1].text, "Can't Delete file : f.");
    EXPECT_EQ(messages.boxes[2].text, "Ftp command queue is full, try again later");
    // Abort does not queue behind the others. It throws away the four waiting commands and is sent
    // although the reply to DELE a is still due.
    EXPECT_TRUE(engine.QueueCommand(FtpCommand::Abor));
    EXPECT_EQ(engine.queuedCount(), 0);
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
}

TEST_F(FtpEngineTest, CommandsWaitForTheReplyBeforeTheLast) {
    LogIn();
    host.TakeSent();
    EXPECT_TRUE(engine.DeleteRemote({"a", "b"}));
    EXPECT_EQ(host.TakeSent(), "DELE a\r\n");
    // Each 250 releases exactly one waiting command. The PWD comes last, so the folder is read
    // again after all deletions and not between them.
    Feed("250 gone\r\n");
    EXPECT_EQ(host.TakeSent(), "DELE b\r\n");
    Feed("250 gone\r\n");
    EXPECT_EQ(host.TakeSent(), "PWD\r\n");
}

TEST_F(FtpEngineTest, NamesThatWouldBreakTheCommandLineAreRefused) {
    LogIn();
    host.TakeSent();
    // The line break would end the CWD line and make the rest of the name a command of its own, so
    // the name is refused whole and not shortened.
    EXPECT_FALSE(engine.QueueCommand(FtpCommand::Cwd, "x\r\nDELE important"));
    // 128 bytes are one too many and 127 still pass. The exact comparison below also shows that
    // neither refused name left anything on the control connection.
    EXPECT_FALSE(engine.QueueCommand(FtpCommand::Cwd, std::string(128, 'n')));
    EXPECT_TRUE(engine.QueueCommand(FtpCommand::Cwd, std::string(127, 'n')));
    EXPECT_EQ(host.TakeSent(), "CWD " + std::string(127, 'n') + "\r\n");
}

TEST_F(FtpEngineTest, SendsAFileAfterTheServerIsReady) {
    LogIn();
    host.TakeSent();
    host.files["/l/zero"] = "";
    host.files["/l/big"] = std::string(5000, 'b');
    // Each item is the remote name, the local path and the size. The empty file comes first, so
    // the change from one file to the next is tested without any data.
    ASSERT_TRUE(engine.StartSend({{"zero", "/l/zero", 0}, {"big", "/l/big", 5000}}));
    EXPECT_TRUE(view.transferring);
    // The first number counts finished files, so it is 0 while the first one is being sent.
    EXPECT_EQ(view.batch, "During Sending file(s)  0/2 ...");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
    engine.OnDataAccepted();  // this server connects at PORT
    host.data = true;
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\n");
    // SendStep returns 0 while there is more to send and 2 when it may not send yet. The data
    // connection is up by now, but the server has not accepted the file.
    EXPECT_EQ(engine.SendStep(), 2);  // nothing before STOR is answered
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "STOR zero\r\n");
    Feed("150 go\r\n");
    // The state is 0 during a transfer, 1 after a good end and 2 after an abort, as the checks
    // here and in the abort test show.
    EXPECT_EQ(engine.transferState(), 0);
    // Cleared so that an empty line further down means that no rate was written.
    view.messageLine.clear();
    engine.SendStep();  // end of a 0-byte file at the first step
    // Closing the data connection is what tells the server that the file ends; with 0 bytes sent
    // there is no other sign.
    EXPECT_FALSE(host.data);
    EXPECT_EQ(view.messageLine, "");  // no rate line for 0 bytes
    EXPECT_EQ(host.TakeSent(), "");   // the next file waits for the 226
    Feed("226 stored\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
    EXPECT_EQ(view.batch, "During Sending file(s)  1/2 ...");
    // The first 200 answers PORT and brings TYPE, the second answers TYPE and brings STOR. Nothing
    // is taken in between, so both lines are found together.
    Feed("200 ok\r\n");
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\nSTOR big\r\n");
    engine.OnDataAccepted();
    host.data = true;
    // This is the only time that passes in the whole transfer, so it is the measured 10 ms.
    host.now += 10;
    Feed("150 go\r\n");
    // Goes on until the file has been read to its end. The steps run back to back, because the
    // fake clock and the fake connection never make the engine wait.
    while (engine.SendStep() == 0) {
    }
    EXPECT_EQ(host.dataOut, std::string(5000, 'b'));
    Feed("226 stored\r\n");
    // A 10 ms transfer is counted as 27 ms.
    EXPECT_EQ(view.messageLine, "5000 bytes sent in 0.027 seconds (180.84 Kbytes/sec)");
    // 5000 / 1024 is 4.883 Kbytes, and divided by 0.027 seconds that makes the 180.84 in the line
    // above.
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
    // One 200 more than there are commands to confirm. It arrives while RETR is awaited, and the
    // exact string below shows that nothing is sent for it.
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\nTYPE I\r\nRETR keep\r\n");
    Feed("550 No such file.\r\n");
    // The entry would change if the engine closed a file opened for writing with keep set, so this
    // shows that a refusal never gets that far.
    EXPECT_EQ(host.files["/l/keep"], "precious");
    EXPECT_FALSE(view.transferring);
    // No data connection came, so the listener opened for PORT is still waiting and has to be
    // closed by the engine.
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
    // Half of the announced 100 bytes, so the file is open and partly written when the abort
    // comes.
    engine.OnDataBytes(half, sizeof half);
    host.TakeSent();
    engine.Abort();
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
    EXPECT_FALSE(host.data);
    EXPECT_FALSE(host.fileOpen);
    // Uses count, since operator[] would create the very entry that must be missing.
    EXPECT_EQ(host.files.count("/l/big"), 0u);
    EXPECT_EQ(engine.transferState(), 2);
    EXPECT_FALSE(view.transferring);
    EXPECT_EQ(view.batch, "No transfer any file(s)  0/0...");
    // The server's late replies to the aborted RETR change nothing.
    Feed("426 aborted\r\n226 abort ok\r\n");
    // The 426 belongs to the RETR and the 226 to the ABOR. Taken for a transfer result, either one
    // could restart or finish a batch that no longer exists.
    EXPECT_FALSE(engine.batchRunning());
    EXPECT_EQ(host.TakeSent(), "");
}

TEST_F(FtpEngineTest, CloseQueuesAbortAndQuit) {
    LogIn();
    host.TakeSent();
    ASSERT_TRUE(engine.StartReceive({{"x", "/l/x", 1}}));
    host.TakeSent();
    engine.Disconnect();
    // Both lines go out at once although PORT has not been answered: a closing link does not wait
    // its turn.
    EXPECT_EQ(host.TakeSent(), "ABOR\r\nQUIT\r\n");
    EXPECT_EQ(view.server, "Server: none");
    EXPECT_EQ(view.status, "Status: not connected");
    EXPECT_TRUE(view.remote.empty());
}

// A server that answers ABOR with 426 for the transfer and then 226 for
// the abort: both replies are taken before the next command goes out.
TEST_F(FtpEngineTest, AbortRepliesAreTakenBeforeTheNextCommand) {
    LogIn();
    host.TakeSent();
    host.files["/l/up"] = "payload";
    ASSERT_TRUE(engine.StartReceive({{"big", "/l/big", 100}}));
    Feed("200 ok\r\n200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\nTYPE I\r\nRETR big\r\n");
    engine.OnDataAccepted();
    host.data = true;
    Feed("150 go\r\n");
    engine.Abort();
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
    // The batch is accepted while the abort is unanswered, but its PORT is held back. Sent now, it
    // would take the 426 or the 226 as its own reply.
    ASSERT_TRUE(engine.StartSend({{"up", "/l/up", 7}}));
    host.now += 6000;  // a slow server: both replies are still due
    // 6 seconds without any reply do not release the queue. The short wait of the next test runs
    // from the first reply, and here none has come.
    engine.OnTick();
    EXPECT_EQ(host.TakeSent(), "");
    Feed("426 Transfer aborted\r\n");
    EXPECT_EQ(host.TakeSent(), "");  // the 426 answers RETR, not ABOR
    host.now += 500;
    // The second reply closes the abort, and this alone sets the held batch going, with no tick
    // needed.
    Feed("226 ABOR successful\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\n");
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "STOR up\r\n");
    engine.OnDataAccepted();
    host.data = true;
    Feed("150 go\r\n");
    while (engine.SendStep() == 0) {
    }
    Feed("226 stored\r\n");
    EXPECT_EQ(host.dataOut, "payload");
    EXPECT_EQ(host.TakeSent(), "PWD\r\n");
}

// A server that answers an abort only once is not waited for forever.
TEST_F(FtpEngineTest, AnAbortAnsweredOnceStillLetsTheQueueGoOn) {
    LogIn();
    host.TakeSent();
    ASSERT_TRUE(engine.StartReceive({{"big", "/l/big", 100}}));
    // The replies to PORT, TYPE and RETR in one piece. The clock does not move here, so the
    // missing data connection is not yet a reason to go passive.
    Feed("200 ok\r\n200 ok\r\n150 go\r\n");
    host.TakeSent();
    engine.Abort();
    ASSERT_TRUE(engine.QueueCommand(FtpCommand::Cwd, "docs"));
    Feed("226 ABOR successful\r\n");
    // The 226 might be the first of two replies, so CWD stays in the queue although the abort has
    // been answered.
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
    host.now += 4000;
    // 4 seconds after the single reply the queue still waits, and after 6 it goes on, so the limit
    // lies between the two.
    engine.OnTick();
    EXPECT_EQ(host.TakeSent(), "");
    host.now += 2000;
    engine.OnTick();
    EXPECT_EQ(host.TakeSent(), "CWD docs\r\n");
    EXPECT_TRUE(engine.controlOpen());
}

TEST_F(FtpEngineTest, WaitsAreBounded) {
    // A connection that never completes.
    ASSERT_TRUE(engine.Connect("slow.example", "u", "p"));
    // OnControlConnected is never called, so the connection stays pending. 29000 ms are too few
    // and the next 1000 make up the full 30 seconds.
    host.now += 29000;
    engine.OnTick();
    EXPECT_TRUE(messages.boxes.empty());
    host.now += 1000;
    engine.OnTick();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "Can't connect FTP server: slow.example");
    EXPECT_EQ(view.messageLine, "No answer from the server in 30 seconds");
    EXPECT_FALSE(engine.controlOpen());

    // Connected, but no greeting.
    messages.clear();
    // The sink was emptied, so box 0 belongs to this attempt. The connection stands this time, and
    // the text says so: the server did not answer, not that it can't be reached.
    ASSERT_TRUE(engine.Connect("mute.example", "u", "p"));
    engine.OnControlConnected();
    host.now += 30000;
    engine.OnTick();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "The FTP server did not answer in 30 seconds");
    EXPECT_FALSE(engine.controlOpen());
    EXPECT_EQ(view.status, "Status: not connected");

    // Logged in and idle: nothing is due, nothing ends.
    messages.clear();
    // Uses the same engine again. The exact check of the first line in LogIn also shows that the
    // two failed attempts left nothing unsent behind.
    LogIn();
    // An hour without traffic. The limit applies to a reply that is due, and after the login none
    // is.
    host.now += 3600 * 1000;
    engine.OnTick();
    EXPECT_TRUE(engine.connected());
    EXPECT_TRUE(messages.boxes.empty());

    // A reply that stops coming.
    ASSERT_TRUE(engine.QueueCommand(FtpCommand::Cwd, "docs"));
    // One millisecond under the limit keeps the connection and the next one ends it, so the limit
    // itself already counts as too late.
    host.now += 29999;
    engine.OnTick();
    EXPECT_TRUE(engine.connected());
    host.now += 1;
    engine.OnTick();
    EXPECT_FALSE(engine.controlOpen());
}

// A port is two bytes, high one first: 4,1 gives 4 * 256 + 1 = 1025 and 200,10 gives 51210. The
// result is 0 for anything unusable, such as 256 as a byte, four numbers in place of six, a port
// of 99999 or one delimiter too few.
TEST(FtpPassivePortTest, RepliesOfManyServers) {
    struct Case {
        const char* text;
        bool extended;
        uint16_t port;
    } cases[] = {
        {"Entering Passive Mode (127,0,0,1,4,1).", false, 1025},
        {"Entering Passive Mode 10,1,2,3,200,10", false, 51210},
        {"=127,0,0,1,0,21", false, 21},
        {"Entering Passive Mode (1,2,3,4,256,1)", false, 0},
        {"Entering Passive Mode (1,2,3,4)", false, 0},
        {"Entering Extended Passive Mode (|||6446|)", true, 6446},
        {"Entering Extended Passive Mode (!!!6446!)", true, 6446},
        {"Entering Extended Passive Mode (|||99999|)", true, 0},
        {"Entering Extended Passive Mode (||6446|)", true, 0},
        {"no port here", true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PassivePort(c.text, c.extended), c.port) << c.text;
}

// Passive mode connects to the server it is logged in to, whatever address
// the 227 names; on IPv6 the extended commands are used.
TEST_F(FtpEngineTest, PassiveModeAndIpv6UseTheRightCommands) {
    // The 227 names 10,9,8,7 with port 4 * 256 + 1 = 1025. The host is asked for port 1025 and
    // gets no address, so the one in the reply can't lead elsewhere.
    struct Case {
        bool ipv6, passive;
        const char* setup;  // the command before TYPE
        const char* reply;
    } cases[] = {
        {false, true, "PASV\r\n", "227 Entering Passive Mode (10,9,8,7,4,1)\r\n"},
        {true, true, "EPSV\r\n", "229 Entering Extended Passive Mode (|||1025|)\r\n"},
        {true, false, "EPRT |2|::1|4660|\r\n", "200 EPRT ok\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // Each case has its own host and engine, because the passive setting and the login would
        // otherwise carry over to the next.
        FakeHost h;
        FakeView v;
        test::RecordingMessageSink m;
        FtpEngine e{h, v, m};
        if (c.ipv6) h.listenAt = {true, "::1", 0x1234};
        e.SetPassive(c.passive);
        ASSERT_TRUE(e.Connect("[::1]:21", "u", "p"));
        // The flag given here, not the address typed, decides between the plain and the extended
        // commands: all cases connect to the same text.
        e.OnControlConnected(c.ipv6);
        // Four replies at once: greeting, login without a password, a refused FEAT, and PWD. The
        // refusal must not stop the login, since a server need not know FEAT.
        e.OnControlBytes("220 hi\r\n230 in\r\n500 no FEAT\r\n257 \"/\"\r\n");
        EXPECT_EQ(h.TakeSent(), std::string("USER u\r\nFEAT\r\nPWD\r\n") + c.setup);
        e.OnControlBytes(c.reply);
        EXPECT_EQ(h.TakeSent(), "TYPE A\r\n");
        EXPECT_EQ(h.dataPorts, c.passive ? std::vector<uint16_t>{1025} : std::vector<uint16_t>{});
    }
}

TEST_F(FtpEngineTest, RefusedActiveModeFallsBackToPassive) {
    LogIn();
    host.TakeSent();
    ASSERT_TRUE(engine.StartReceive({{"f", "/l/f", 3}}));
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\n");
    // The same file is tried again with PASV, so a refused PORT costs neither the batch nor the
    // session. The listener has no more use and is closed first.
    Feed("500 Illegal PORT command\r\n");
    EXPECT_FALSE(host.listener);
    EXPECT_EQ(host.TakeSent(), "PASV\r\n");
    Feed("227 Entering Passive Mode (127,0,0,1,7,208)\r\n");
    // 7 * 256 + 208 is 2000.
    EXPECT_EQ(host.dataPorts, std::vector<uint16_t>{2000});
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\n");
    Feed("200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "RETR f\r\n");
    engine.OnDataAccepted();
    host.data = true;
    Feed("150 go\r\n");
    engine.OnDataBytes(reinterpret_cast<const uint8_t*>("abc"), 3);
    engine.OnDataClosed();
    Feed("226 done\r\n");
    EXPECT_EQ(host.files["/l/f"], "abc");
    EXPECT_TRUE(engine.passive());  // and it stays so for the session
}

// The server's data connection never comes (a firewall): after a few
// seconds the transfer is stopped, its replies taken, and done passively.
TEST_F(FtpEngineTest, AnActiveConnectionThatNeverComesFallsBackToPassive) {
    LogIn();
    host.TakeSent();
    ASSERT_TRUE(engine.StartReceive({{"f", "/l/f", 3}}));
    Feed("200 ok\r\n200 ok\r\n150 Opening data connection\r\n");
    EXPECT_EQ(host.TakeSent(), "PORT 127,0,0,1,18,52\r\nTYPE I\r\nRETR f\r\n");
    // 4900 ms are still within the wait and 5000 are not. The clock stood still before this, so
    // the wait is measured from the start of the transfer.
    host.now += 4900;
    engine.OnTick();
    EXPECT_EQ(host.TakeSent(), "");
    host.now += 100;
    engine.OnTick();
    EXPECT_EQ(host.TakeSent(), "ABOR\r\n");
    EXPECT_TRUE(view.transferring);  // the batch goes on
    // The 425 answers the RETR and the 226 after it the ABOR. PASV waits for both; sent after the
    // first, it would be paired with the 226.
    Feed("425 Can't open data connection\r\n");
    EXPECT_EQ(host.TakeSent(), "");
    Feed("226 ABOR ok\r\n");
    EXPECT_EQ(host.TakeSent(), "PASV\r\n");
    Feed("227 Entering Passive Mode (127,0,0,1,7,208)\r\n200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "TYPE I\r\nRETR f\r\n");
    engine.OnDataAccepted();
    host.data = true;
    Feed("150 go\r\n");
    engine.OnDataBytes(reinterpret_cast<const uint8_t*>("xyz"), 3);
    engine.OnDataClosed();
    Feed("226 done\r\n");
    EXPECT_EQ(host.files["/l/f"], "xyz");
    EXPECT_FALSE(view.transferring);
}

TEST_F(FtpEngineTest, MlsdIsUsedWhereTheServerOffersIt) {
    ASSERT_TRUE(engine.Connect("h", "u", "p"));
    engine.OnControlConnected();
    Feed("220 hi\r\n230 in\r\n");
    host.TakeSent();
    // The MLST line in the FEAT reply is what selects MLSD. The rest answers PWD, PORT and TYPE,
    // so the engine runs up to the listing in one call.
    Feed("211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n211 End\r\n257 \"/\"\r\n200 ok\r\n200 ok\r\n");
    EXPECT_EQ(host.TakeSent(), "PWD\r\nPORT 127,0,0,1,18,52\r\nTYPE A\r\nMLSD\r\n");
    engine.OnDataAccepted();
    host.data = true;
    std::string listing =
        "type=cdir;perm=el; /\r\n"
        "type=pdir;perm=el; ..\r\n"
        "type=dir;modify=20201231101500;unix.mode=0755; docs\r\n"
        "type=file;size=42;modify=20200101000000;unix.mode=0644;unix.owner=som;   padded.txt\r\n"
        "type=file;size=7;perm=radfw; plain\r\n"
        "no-facts-line\r\n";
    engine.OnDataBytes(reinterpret_cast<const uint8_t*>(listing.data()), listing.size());
    engine.OnDataClosed();
    Feed("226 done\r\n");
    // Six lines give five entries: cdir and pdir are covered by the two dot entries, and the line
    // without facts is dropped.
    ASSERT_EQ(view.remote.size(), 5u);
    // Without a unix.mode the perm letters are shown as they are; with one, 0755 on a directory
    // becomes drwxr-xr-x.
    EXPECT_EQ(view.remote[4].attributes, "radfw");
    EXPECT_EQ(view.remote[2].name, "docs");
    EXPECT_EQ(view.remote[2].kind, FtpEntryKind::Directory);
    EXPECT_EQ(view.remote[2].attributes, "drwxr-xr-x");
    EXPECT_EQ(view.remote[2].modified, "2020-12-31 10:15");
    // One blank ends the facts and the rest is the name, so of the three blanks two belong to it.
    EXPECT_EQ(view.remote[3].name, "  padded.txt");
    EXPECT_EQ(view.remote[3].size, 42u);
    EXPECT_EQ(view.remote[3].owner, "som");
}

// One blank separates the name from the field before it. Further blanks, and those at the end, are
// part of the name, or the file could not be asked for again.
TEST(FtpListingTest, UnixAndMsDosStylesWithTheNameAsTheRestOfTheLine) {
    struct Case {
        const char* line;
        const char* name;
        FtpEntryKind kind;
        uint64_t size;
        const char* modified;
    } cases[] = {
        {"-rw-r--r-- 1 o g 5 Jan 01 10:00   three blanks", "  three blanks", FtpEntryKind::File, 5, "Jan 01 10:00"},
        {"-rw-r--r-- 1 o g 5 Jan  1  2020 trailing ", "trailing ", FtpEntryKind::File, 5, "Jan  1  2020"},
        {"-rw-r--r-- 1 o g 4 Jan 01 10:00 \xC3\xD2\xC2\xA7\xD2\xB9.txt", "\xC3\xD2\xC2\xA7\xD2\xB9.txt",
         FtpEntryKind::File, 4, "Jan 01 10:00"},
        {"12-31-20  10:15AM       <DIR>          Program Files", "Program Files", FtpEntryKind::Directory, 0,
         "12-31-20 10:15AM"},
        {"01-02-2021  09:05PM              1234567  report 2021.doc", " report 2021.doc", FtpEntryKind::File, 1234567,
         "01-02-2021 09:05PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The parsed line stands at index 2, behind the two dot entries, so a size of 3 means that
        // the line was accepted.
        std::vector<FtpRemoteEntry> list = ParseRemoteListing(std::string(c.line) + "\r\n");
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[2].name, c.name);
        EXPECT_EQ(list[2].kind, c.kind);
        EXPECT_EQ(list[2].size, c.size);
        EXPECT_EQ(list[2].modified, c.modified);
    }
    // Not a listing line of either style.
    EXPECT_EQ(ParseRemoteListing("12-31-20 garbage\r\n1 2 3\r\n").size(), 2u);
}

// Names are shown by the Thai code and typed names go back to bytes.
TEST(FtpNamesTest, ShownByTheThaiCodeAndTypedBack) {
    const std::string tis = "\xC3\xD2\xC2\xA7\xD2\xB9.txt";  // TIS-620
    const std::string utf8 = "\xE0\xB8\xA3\xE0\xB8\xB2\xE0\xB8\xA2\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99.txt";
    std::string ku;
    // Builds the second spelling from the first by the table. ASCII bytes stay as they are,
    // because the table has no entries for them.
    for (char c : tis) ku += static_cast<unsigned char>(c) >= 0x80 ? static_cast<char>(kTisToKuForTest(c)) : c;
    EXPECT_EQ(FtpNameToUtf8(tis, 0), utf8);
    EXPECT_EQ(FtpNameToUtf8(ku, 1), utf8);
    EXPECT_EQ(FtpNameToUtf8(utf8, 0), utf8);  // a UTF-8 name stays as it is
    EXPECT_EQ(FtpNameToUtf8(utf8, 1), utf8);
    EXPECT_EQ(FtpNameToUtf8("plain", 0), "plain");
    // The literal is split because the letter a is a hex digit and would be read as part of the
    // escape. A byte without a Thai letter becomes U+FFFD and the text after it is kept.
    EXPECT_EQ(FtpNameToUtf8("\xFF"
                            "a",
                            0),
              "\xEF\xBF\xBD"
              "a");
    // These two bytes are not valid UTF-8 and this code has no letters for them, so each becomes
    // one U+FFFD.
    EXPECT_EQ(FtpNameToUtf8("\xC3\xD2", 2), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(FtpNameFromUtf8(utf8, 0), tis);
    EXPECT_EQ(FtpNameFromUtf8(utf8, 1), ku);
    EXPECT_EQ(FtpNameFromUtf8(utf8, 2), utf8);
    EXPECT_EQ(FtpNameFromUtf8("caf\xC3\xA9", 0), "caf\xC3\xA9");  // not Thai: stays UTF-8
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
    // Both slashes and backslashes count as separators. Dropped are the second "..", the name that
    // ends in a slash and so has no last part, the size that is no number, the line without a name
    // and the last line, which lacks its line feed.
    std::vector<FtpRemoteEntry> list = ParseRemoteListing(text);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "x", "passwd", "win.ini"}));
}

TEST(FtpListingTest, FieldsAreCutAndFoundCaseInsensitively) {
    // The attributes are cut to 10 characters, the owner to 8 and the group to 6, while the size
    // behind them is still read correctly.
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
    // The 1.98 comes from cutting at both steps: 2048 / 1.005 is 2037 whole bytes a second, and
    // 2037 / 1024 is 1.989. Rounding would show 1.99.
    EXPECT_EQ(FtpRateText(2048, false, 1005), "2048 bytes received in 1.005 seconds (1.98 Kbytes/sec)");
    EXPECT_EQ(FtpProgress(50, 200), 25);
    // More than the total, and a total of 0, both give 0, so no percentage above 100 and no
    // division by zero can come out.
    EXPECT_EQ(FtpProgress(300, 200), 0);
    EXPECT_EQ(FtpProgress(5, 0), 0);
    // The low 32 bits of both numbers are 0, so a cut to 32 bits would show 0 in place of 50.
    EXPECT_EQ(FtpProgress(uint64_t{3} << 32, uint64_t{6} << 32), 50);
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(SplitFtpServer("example.org", host, port));
    EXPECT_EQ(port, 21);
    EXPECT_TRUE(SplitFtpServer("example.org:2121", host, port));
    EXPECT_EQ(host, "example.org");
    EXPECT_EQ(port, 2121);
    // 99999 does not fit a 16-bit port. It is refused, as is the empty port below, and not
    // replaced by 21.
    EXPECT_FALSE(SplitFtpServer("example.org:99999", host, port));
    EXPECT_FALSE(SplitFtpServer("example.org:", host, port));
    EXPECT_TRUE(SplitFtpServer("[::1]:2121", host, port));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 2121);
    // Without brackets, several colons mean a bare IPv6 address, so the last part is not taken for
    // a port and 21 is used.
    EXPECT_TRUE(SplitFtpServer("fe80::1", host, port));
    EXPECT_EQ(host, "fe80::1");
    EXPECT_EQ(port, 21);
    EXPECT_FALSE(SplitFtpServer("[::1", host, port));
    EXPECT_FALSE(SplitFtpServer("[::1]x", host, port));
}

}  // namespace
}  // namespace lv
