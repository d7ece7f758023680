// kovax-cli session's transfer steps over a serial pty, with gkermit and a
// C-Kermit server on the far end, and Kermit over telnet to C-Kermit's own
// TCP listener.
#include "PeerLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace lv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs kovax-cli as a child process against a real far end and judges it by exit status, log text
// and the bytes left on disk. SetUp fills the out folder with source files, leaves in empty for
// arrivals, and names pty end A in KOVAX_COM1, which the CLI inherits. A Kermit program or the
// test itself works end B. Kermit peers start before the CLI, so that they are ready for its first
// packets. The telnet tests reuse the folders and child processes but connect over TCP instead.
class TransferCliTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, so it must stay declared after it. Destruction runs in reverse: cli and peer
    // are killed first, then the pty's socat, and the folder goes last.
    test::PtyPair pty{dir.path().string()};
    std::string out = dir.file("out"), in = dir.file("in");
    test::ChildProcess peer, cli;
    Bytes big, small;

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        fs::create_directories(out);
        fs::create_directories(in);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 rng(5);
        big.resize(300000);
        for (auto& b : big) b = static_cast<uint8_t>(rng());
        small = {'h', 'i', '\n'};
        test::WriteBytes(out + "/big.bin", big);
        test::WriteBytes(out + "/small.txt", small);
        ::setenv("KOVAX_COM1", pty.a.c_str(), 1);
    }

    // The given steps go after the common options in the order passed. timeout hands on the CLI's
    // own exit status, which is what cli.Wait then returns.
    void StartCli(std::vector<std::string> args) {
        std::vector<std::string> argv = {"timeout", "--foreground",
                                         "60",      std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli",
                                         "session", dir.file("none.ini"),
                                         "--set",   "medium=0",
                                         "--idle",  "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        // A failed assertion here leaves only this helper, not the calling test. The test still
        // fails, because Wait then returns -1.
        ASSERT_TRUE(cli.Start(argv, dir.path().string(), "", dir.file("cli.err"), dir.file("cli.out")));
    }
    std::string Text(const std::string& path) {
        auto b = test::ReadBytes(path);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(TransferCliTest, ConsecutiveSendsFormOneListToGkermit) {
    // gkermit has end B as both stdin and stdout, and in as its working folder, so received files
    // land there. It is started for a single receive, so both files must reach it in one
    // transaction.
    ASSERT_TRUE(peer.Start({"timeout", "--foreground", "60", "gkermit", "-w", "-K", "-i", "-P", "-r"}, in, pty.b,
                           dir.file("peer.log")));
    StartCli({"--kermit-send", out + "/big.bin", "--kermit-send", out + "/small.txt"});
    EXPECT_EQ(cli.Wait(30000), 0) << Text(dir.file("cli.err"));
    EXPECT_EQ(peer.Wait(10000), 0) << Text(dir.file("peer.log"));
    EXPECT_EQ(test::ReadBytes(in + "/big.bin"), big);
    EXPECT_EQ(test::ReadBytes(in + "/small.txt"), small);
    // Matched exactly as the program prints it, spelling included.
    EXPECT_NE(Text(dir.file("cli.err")).find("Transfer Infomation: Completed Transfer..."), std::string::npos);
}

TEST_F(TransferCliTest, ReceivesIntoAFolderFromCkermit) {
    // The script changes to out before the body runs, which is why msend can use bare names.
    ASSERT_TRUE(test::StartKermitPeer(peer, pty, dir.path().string(), out, "msend big.bin small.txt"));
    StartCli({"--kermit-receive", in});
    EXPECT_EQ(cli.Wait(30000), 0) << Text(dir.file("cli.err"));
    // The status is not checked; this only gives the peer time to end. The files below decide the
    // result.
    peer.Wait(10000);
    EXPECT_EQ(test::ReadBytes(in + "/big.bin"), big);
    EXPECT_EQ(test::ReadBytes(in + "/small.txt"), small);
}

TEST_F(TransferCliTest, AsksAServerAndStopsAtTheFirstFailure) {
    ASSERT_TRUE(
        test::StartKermitPeer(peer, pty, dir.path().string(), out, "enable all\nset server display off\nserver"));
    // One server answers the steps in turn. The sum shows that a shell ran the command: a mere
    // echo of the request would hold $((40+2)), not 42.
    StartCli({"--kermit-get", "big.bin", in, "--kermit-command", "echo answer-$((40+2))", "--kermit-get", "missing.bin",
              in, "--kermit-get", "small.txt", in});
    EXPECT_EQ(cli.Wait(40000), 4) << Text(dir.file("cli.err"));
    // None of the steps tells the server to finish, so the test ends it.
    peer.Kill();
    EXPECT_EQ(test::ReadBytes(in + "/big.bin"), big);
    EXPECT_NE(Text(dir.file("cli.out")).find("answer-42"), std::string::npos) << Text(dir.file("cli.out"));
    EXPECT_NE(Text(dir.file("cli.err")).find("Transfer Infomation: Failed"), std::string::npos);
    EXPECT_FALSE(fs::exists(in + "/small.txt"));  // not run after the failure
}

TEST_F(TransferCliTest, AsciiReceiveEndsOnAnIdleLine) {
    StartCli({"--set", "asciiRecvCr=1", "--ascii-receive", in + "/Capture.LOG"});
    // The test plays the host and keeps this end open until the CLI has exited, so that silence
    // and not a hang-up ends the capture.
    int host = ::open(pty.b.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    ::usleep(800000);
    const std::string lines = "one\r\ntwo\r\n";
    ASSERT_EQ(::write(host, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    EXPECT_EQ(cli.Wait(20000), 0) << Text(dir.file("cli.err"));
    ::close(host);
    // The file name arrives in lower case, and each CR LF has become a lone LF.
    EXPECT_EQ(Text(in + "/capture.log"), "one\ntwo\n");
    EXPECT_NE(Text(dir.file("cli.err")).find("End Ascii Receiving..."), std::string::npos);
}

TEST_F(TransferCliTest, AsciiSendTranslatesLineEnds) {
    std::string text(600, 'x');
    text[10] = '\n';
    test::WriteBytes(out + "/page.txt", Bytes(text.begin(), text.end()));
    // Non-blocking, so that a read with nothing waiting returns at once and the loop below keeps
    // its time limit.
    int host = ::open(pty.b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host, 0);
    StartCli({"--set", "asciiSendLf=2", "--ascii-send", out + "/page.txt"});
    std::string got;
    // 600 characters with one LF grown to CR LF make 601 bytes, and a leading XON makes 602.
    // Without the XON the loop just runs out its 400 rounds of 10 ms, about 4 seconds.
    for (int i = 0; i < 400 && got.size() < 602; ++i) {
        char buf[1024];
        ssize_t n = ::read(host, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        ::usleep(10000);
    }
    EXPECT_EQ(cli.Wait(20000), 0) << Text(dir.file("cli.err"));
    ::close(host);
    if (!got.empty() && got[0] == '\x11') got.erase(0, 1);  // the serial line's XON
    std::string expect = text;
    expect.replace(10, 1, "\r\n");
    EXPECT_EQ(got, expect);
}

// A free port on 127.0.0.1 for a peer to listen on.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0, so the kernel picks a port and getsockname reads it back. A failure
    // returns 0, which the caller rejects.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Whether something listens on the port (probing by connecting would take
// the peer's one connection).
bool Listening(int port) {
    // The table shows ports as four upper-case hex digits after the address: 8080 becomes ":1F90".
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is LISTEN. The length check keeps the subtraction from wrapping on a short
        // field, and the heading row fails on its state.
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
    }
    return false;
}

struct TelnetStreamCase {
    const char* name;
    bool send;  // kovax-cli sends
};

// The first base brings the fixture, the second only adds GetParam.
class TelnetStreamingTest : public TransferCliTest, public ::testing::WithParamInterface<TelnetStreamCase> {};

// TCP is reliable: both ends stream (no ACK per data packet), and a file of
// several MB (more than any socket buffer, so the sender must keep pace with
// the connection) arrives whole.
TEST_P(TelnetStreamingTest, StreamsAFileOfSeveralMegabytes) {
    Bytes file(6 * 1024 * 1024);
    std::mt19937 rng(20);
    for (auto& b : file) b = static_cast<uint8_t>(rng());
    test::WriteBytes(out + "/stream.bin", file);
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const bool send = GetParam().send;
    // The peer does the opposite of the CLI. It runs in the in folder, so stream.bin ends up there
    // in both directions.
    const std::string transfer = send ? "receive" : "send " + out + "/stream.bin";
    ASSERT_TRUE(peer.Start(
        {"timeout", "--foreground", "60", "kermit", "-Y", "-C",
         "set host * " + std::to_string(port) + ",set streaming on," + transfer + ",statistics /verbose,exit"},
        in, "", dir.file("peer.log")));
    bool up = false;
    // Polls for up to 5 seconds (250 times 20 ms), since a connection made before the peer listens
    // would be refused.
    for (int i = 0; i < 250 && !(up = Listening(port)); ++i) ::usleep(20000);
    ASSERT_TRUE(up) << Text(dir.file("peer.log"));
    // StartCli is not used because it fixes medium=0, the serial line.
    std::vector<std::string> argv = {"timeout", "--foreground",
                                     "60",      std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli",
                                     "session", dir.file("none.ini"),
                                     "--set",   "medium=1",
                                     "--set",   "tcpHost=127.0.0.1:" + std::to_string(port),
                                     "--idle",  "1"};
    if (send) {
        argv.insert(argv.end(), {"--kermit-send", out + "/stream.bin"});
    } else {
        argv.insert(argv.end(), {"--kermit-receive", in});
    }
    ASSERT_TRUE(cli.Start(argv, dir.path().string(), "", dir.file("cli.err"), dir.file("cli.out")));
    EXPECT_EQ(cli.Wait(50000), 0) << Text(dir.file("cli.err"));
    EXPECT_EQ(peer.Wait(10000), 0) << Text(dir.file("peer.log"));
    EXPECT_TRUE(test::ReadBytes(in + "/stream.bin") == file);
    // With no stdio or out file given, the peer's stdout goes to the log too, so its statistics
    // are found there. The searches below depend on their exact spacing.
    const std::string stats = Text(dir.file("peer.log"));
    EXPECT_NE(stats.find("(streaming)"), std::string::npos) << stats;
    EXPECT_NE(stats.find("timeouts               : 0"), std::string::npos) << stats;
    EXPECT_NE(stats.find("retransmissions        : 0"), std::string::npos) << stats;
}

INSTANTIATE_TEST_SUITE_P(Both, TelnetStreamingTest,
                         ::testing::Values(TelnetStreamCase{"Send", true}, TelnetStreamCase{"Receive", false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace lv
