// kovax-cli session's ZMODEM, YMODEM and XMODEM steps over a serial pty with
// lrzsz on the far end, and their exit status on failure.
#include "PeerLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace lv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test gets a fresh directory and a pty pair with one program on each end: StartCli runs
// kovax-cli, which SetUp points at pty.a through KOVAX_COM1, and StartPeer runs an lrzsz program
// on pty.b. Files to send lie in out, received ones land in in, and a and b hold the bytes to
// compare with.
class LineTransferCliTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Members are built in the order they are declared, so dir must stay above pty, out and in,
    // which take their paths from it.
    test::PtyPair pty{dir.path().string()};
    std::string out = dir.file("out"), in = dir.file("in");
    test::ChildProcess peer, cli;
    Bytes a, b;

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        fs::create_directories(out);
        fs::create_directories(in);
        std::mt19937 rng(9);
        a.resize(200000);
        b.resize(1);
        for (auto& x : a) x = static_cast<uint8_t>(rng());
        b[0] = 0xFF;
        test::WriteBytes(out + "/a.bin", a);
        test::WriteBytes(out + "/b.bin", b);
        ::setenv("KOVAX_COM1", pty.a.c_str(), 1);
    }

    // An ASSERT in a helper leaves only the helper: when the start fails, the test body still goes
    // on to its Wait.
    void StartCli(std::vector<std::string> args) {
        // timeout ends a hung program after 60 seconds with status 124, which matches no status
        // expected here; --foreground leaves the program able to use the terminal.
        std::vector<std::string> argv = {"timeout", "--foreground",
                                         "60",      std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli",
                                         "session", dir.file("none.ini"),
                                         "--set",   "medium=0",
                                         "--idle",  "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(cli.Start(argv, dir.path().string(), "", dir.file("cli.err"), dir.file("cli.out")));
    }
    // cwd matters to the peer: rz stores into it and sb finds its bare file names there.
    void StartPeer(const std::vector<std::string>& argv, const std::string& cwd) {
        std::vector<std::string> full = {"timeout", "--foreground", "60"};
        full.insert(full.end(), argv.begin(), argv.end());
        ASSERT_TRUE(peer.Start(full, cwd, pty.b, dir.file("peer.log")));
    }
    std::string Text(const std::string& path) {
        auto bytes = test::ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(LineTransferCliTest, ConsecutiveZmodemSendsFormOneBatch) {
    StartPeer({"rz"}, in);
    // The peer is one rz, which quits once a sender ends its session; a second session for b.bin
    // would find nobody to answer.
    StartCli({"--zmodem-send", out + "/a.bin", "--zmodem-send", out + "/b.bin"});
    EXPECT_EQ(cli.Wait(30000), 0) << Text(dir.file("cli.err"));
    EXPECT_EQ(peer.Wait(10000), 0) << Text(dir.file("peer.log"));
    EXPECT_EQ(test::ReadBytes(in + "/a.bin"), a);
    EXPECT_EQ(test::ReadBytes(in + "/b.bin"), b);
    EXPECT_NE(Text(dir.file("cli.err")).find("Transfer Infomation: Completed Transfer..."), std::string::npos);
}

TEST_F(LineTransferCliTest, YmodemAndXmodemReceiveSteps) {
    StartPeer({"sb", "a.bin", "b.bin"}, out);
    StartCli({"--ymodem-receive", in});
    EXPECT_EQ(cli.Wait(30000), 0) << Text(dir.file("cli.err"));
    EXPECT_EQ(peer.Wait(10000), 0) << Text(dir.file("peer.log"));
    EXPECT_EQ(test::ReadBytes(in + "/a.bin"), a);
    EXPECT_EQ(test::ReadBytes(in + "/b.bin"), b);

    // XMODEM needs a new pair of programs, as sb and the first kovax-cli have ended; cli2.err
    // keeps the second run's messages apart.
    test::ChildProcess sender;
    ASSERT_TRUE(sender.Start({"timeout", "--foreground", "60", "sx", "b.bin"}, out, pty.b, dir.file("peer.log")));
    test::ChildProcess second;
    std::vector<std::string> argv = {"timeout",
                                     "--foreground",
                                     "60",
                                     std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli",
                                     "session",
                                     dir.file("none.ini"),
                                     "--set",
                                     "medium=0",
                                     "--idle",
                                     "1",
                                     "--xmodem-receive",
                                     in + "/one.bin"};
    ASSERT_TRUE(second.Start(argv, dir.path().string(), "", dir.file("cli2.err"), dir.file("cli2.out")));
    EXPECT_EQ(second.Wait(30000), 0) << Text(dir.file("cli2.err"));
    EXPECT_EQ(sender.Wait(10000), 0) << Text(dir.file("peer.log"));
    const Bytes one = test::ReadBytes(in + "/one.bin");
    // One byte fills one 128-byte block: 0xFF and 127 bytes of padding, since XMODEM announces no
    // size to cut it by.
    ASSERT_EQ(one.size(), 128u);
    EXPECT_EQ(one[0], 0xFF);
}

// A failed step ends the run with status 4 and the steps after it are not run.
TEST_F(LineTransferCliTest, AFailedStepEndsWithStatusFour) {
    // SetUp writes no missing.bin and no peer is started, so the first step cannot succeed.
    StartCli({"--zmodem-send", out + "/missing.bin", "--send", "never^M"});
    EXPECT_EQ(cli.Wait(30000), 4) << Text(dir.file("cli.err"));
    StartCli({"--xmodem-send"});
    EXPECT_EQ(cli.Wait(30000), 2);  // a step without its value is a usage error
}

}  // namespace
}  // namespace lv
