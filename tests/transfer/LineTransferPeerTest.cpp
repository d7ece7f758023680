// ZMODEM, YMODEM and XMODEM against lrzsz on the other end of a socat pty
// pair, both ways: small and empty files, batches, awkward names, one big
// file, a noisy line, and a stop in the middle.
#include "transfer/TransferFrame.h"

#include "PeerLine.h"
#include "TransferFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/TransferFiles.h"
#include "transfer/ZmodemFrame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace lv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Equal arguments give equal bytes, so a failure can be repeated.
Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Bytes above 0x7F that are no valid UTF-8: the name has to travel as plain bytes, unconverted.
const std::string kThaiName = "\xCA\xC7\xD1\xCA\xB4\xD5.txt";  // TIS-620

struct Peer {
    TransferProtocol protocol;
    const char* receiver;  // lrzsz program that receives from us
    const char* sender;    // and the one that sends to us
    bool batch;            // names travel, several files per run
};

// The tests loop over these rows. Where batch is false the protocol carries no file name, so the
// receiving end is given one.
const Peer kPeers[] = {
    {TransferProtocol::Zmodem, "rz", "sz", true},
    {TransferProtocol::Ymodem, "rb", "sb", true},
    {TransferProtocol::Xmodem, "rx", "sx", false},
};

// One TransferFrame in this process works pty.a while an lrzsz program runs as a child on pty.b.
// Send and Receive drive the frame to its end and return its state; the tests start the peer
// first, then look at how it ended and at the files.
class LineTransferPeerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string out = dir.file("out"), in = dir.file("in");
    test::PtyPair pty{dir.path().string()};
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    test::RecordingObserver window;
    test::ChildProcess peer;
    // Name to content of what SetUp writes; the batch tests take both the list to send and the
    // expected bytes from it.
    std::map<std::string, Bytes> files;

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        fs::create_directories(out);
        fs::create_directories(in);
        files["empty.bin"] = {};
        // 0x18 is both ZDLE and CAN, so as data it must not be taken for a control.
        files["one.bin"] = {0x18};
        // 5000 and 3000 are no multiples of 128: they end 8 and 56 bytes into a block.
        files["five.bin"] = Random(5000, 7);
        files["with blanks.txt"] = Random(3000, 8);
        files[kThaiName] = {'T', 'h', 'a', 'i', '\n'};
        for (auto& [name, bytes] : files) test::WriteBytes(out + "/" + name, bytes);
    }

    // Read anew at each call, so a failure message shows what lrzsz had written by then; a file
    // that is not there gives an empty text.
    std::string PeerLog() {
        std::ifstream f(dir.file("peer.log"));
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // The PtyLine is input, output and clock at once, and is only pointed to: it has to outlive
    // the frame.
    TransferContext Context(test::PtyLine& line) {
        TransferContext ctx;
        ctx.input = &line;
        ctx.output = &line;
        ctx.clock = &line;
        ctx.files = &disk;
        ctx.messages = &sink;
        return ctx;
    }

    void StartPeer(std::vector<std::string> argv, const std::string& cwd) {
        argv.insert(argv.begin(), {"timeout", "--foreground", "120"});
        ASSERT_TRUE(peer.Start(argv, cwd, pty.b, dir.file("peer.log")));
    }

    // Takes the sizes from the disk, so the files must be written before; file_size throws for one
    // that is missing.
    SendList List(const std::vector<std::string>& names) {
        SendList list;
        for (const std::string& n : names) {
            list.entries.push_back({out + "/" + n, fs::file_size(out + "/" + n)});
            list.totalBytes += list.entries.back().size;
        }
        return list;
    }

    // frameSetup may change the engines' options; stop, when given, is asked
    // after each step whether to press Stop.
    int Send(test::PtyLine& line, TransferProtocol protocol, const std::vector<std::string>& names,
             const std::function<bool(TransferFrame&)>& stop = {}) {
        TransferContext ctx = Context(line);
        TransferFrame frame(ctx);
        // -1 tells a transfer that did not start from one that ended; the states the tests expect
        // are 1 for completed and 2 for stopped by the user.
        if (!frame.StartSendList(window, List(names), protocol)) return -1;
        test::DriveLine(
            line,
            [&] {
                // Asked before the step, so a Stop is in place for it. The condition the tests
                // give stays true, so Stop may be called again while the frame winds up.
                if (stop && stop(frame)) frame.Stop();
                frame.SendStep(window, "", protocol);
                return frame.running();
            },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 120);
        return frame.transferState();
    }

    int Receive(test::PtyLine& line, TransferProtocol protocol, const std::string& name = "",
                const std::function<bool(TransferFrame&)>& stop = {}) {
        TransferContext ctx = Context(line);
        TransferFrame frame(ctx);
        // The first ReceiveStep starts the transfer, the later ones with the same arguments carry
        // it on.
        if (!frame.ReceiveStep(window, in, name, protocol)) return -1;
        test::DriveLine(
            line,
            [&] {
                if (stop && stop(frame)) frame.Stop();
                frame.ReceiveStep(window, in, name, protocol);
                return frame.running();
            },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 120);
        return frame.transferState();
    }

    // XMODEM fills the last block with ^Z: the file is the sent bytes and that padding.
    void ExpectSame(const std::string& got, const Bytes& sent, bool padded) {
        // The file must exist before it is read; the assertion ends this helper, not the test that
        // called it.
        ASSERT_TRUE(fs::exists(got)) << got << "\n" << PeerLog();
        const Bytes bytes = test::ReadBytes(got);
        if (!padded) {
            // Compared inside EXPECT_TRUE so that a difference prints two sizes and not megabytes
            // of bytes.
            EXPECT_TRUE(bytes == sent) << got << " differs (" << bytes.size() << " of " << sent.size() << ")";
            return;
        }
        // The iterators below reach sent.size() bytes into the file, so a shorter one must stop
        // here.
        ASSERT_GE(bytes.size(), sent.size()) << got;
        EXPECT_EQ(bytes.size() % 128, 0u) << got;
        EXPECT_TRUE(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(sent.size())) == sent) << got;
        // For example 5000 bytes arrive as 5120, and the 120 behind them must each be 0x1A.
        EXPECT_EQ(std::count(bytes.begin() + static_cast<long>(sent.size()), bytes.end(), 0x1A),
                  static_cast<long>(bytes.size() - sent.size()));
    }
};

TEST_F(LineTransferPeerTest, SendsToLrzszInEveryProtocol) {
    for (const Peer& p : kPeers) {
        SCOPED_TRACE(p.receiver);
        // The protocols write the same names, so a file left by one could pass for the next one's.
        fs::remove_all(in);
        fs::create_directories(in);
        if (p.batch) {
            test::PtyLine line(pty.a);
            std::vector<std::string> names;
            for (auto& [name, bytes] : files) names.push_back(name);
            StartPeer({p.receiver}, in);
            EXPECT_EQ(Send(line, p.protocol, names), 1) << PeerLog();
            EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
            for (auto& [name, bytes] : files) ExpectSame(in + "/" + name, bytes, false);
            EXPECT_EQ(sink.boxes.back().text, "Completed Transfer...");
            continue;
        }
        for (const char* name : {"one.bin", "five.bin", "with blanks.txt"}) {
            test::PtyLine line(pty.a);
            // rx has to be told the name, since XMODEM carries none.
            StartPeer({p.receiver, "got.bin"}, in);
            EXPECT_EQ(Send(line, p.protocol, {name}), 1) << PeerLog();
            EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
            ExpectSame(in + "/got.bin", files[name], true);
        }
    }
}

TEST_F(LineTransferPeerTest, ReceivesFromLrzszInEveryProtocol) {
    for (const Peer& p : kPeers) {
        SCOPED_TRACE(p.sender);
        fs::remove_all(in);
        fs::create_directories(in);
        if (p.batch) {
            test::PtyLine line(pty.a);
            std::vector<std::string> argv = {p.sender};
            for (auto& [name, bytes] : files) argv.push_back(name);
            StartPeer(argv, out);
            EXPECT_EQ(Receive(line, p.protocol), 1) << PeerLog();
            EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
            // Received names are lower-cased as Kermit's are; these already are.
            for (auto& [name, bytes] : files) ExpectSame(in + "/" + name, bytes, false);
            EXPECT_EQ(window.fileNumber, static_cast<int>(files.size()));
            continue;
        }
        for (const char* name : {"one.bin", "five.bin", "with blanks.txt"}) {
            test::PtyLine line(pty.a);
            StartPeer({p.sender, name}, out);
            // The name given here is lower-cased like a received one, so the file is got.bin.
            EXPECT_EQ(Receive(line, p.protocol, "Got.bin"), 1) << PeerLog();
            EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
            ExpectSame(in + "/got.bin", files[name], true);
        }
    }
}

// The sender's time comes along; the size announced shows in the window.
TEST_F(LineTransferPeerTest, ZmodemKeepsTheFileTimeAndShowsTheSize) {
    const std::string path = out + "/five.bin";
    // 400 days back, so a file that merely has the time of its arrival fails the comparison below.
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(path, then);
    test::PtyLine line(pty.a);
    StartPeer({"sz", "five.bin"}, out);
    EXPECT_EQ(Receive(line, TransferProtocol::Zmodem), 1) << PeerLog();
    peer.Wait(10000);
    EXPECT_EQ(window.fileSize, 5000u);
    // ZMODEM sends the time in whole seconds, so up to a second may be lost; below 2 allows for
    // it.
    const auto diff = fs::last_write_time(in + "/five.bin") - then;
    EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(diff)).count(), 2);
}

// sz asks for every control to be escaped (-e): the receiver hears it in
// ZSINIT; rz hears our request in ZRINIT... and the files still match.
TEST_F(LineTransferPeerTest, ZmodemWithAllControlsEscaped) {
    const Bytes controls = [] {
        // The 32 controls with and without the high bit, 50 times over: 50 * 32 * 2 = 3200 bytes.
        Bytes b;
        for (int r = 0; r < 50; ++r)
            for (int i = 0; i < 32; ++i) b.insert(b.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i | 0x80)});
        return b;
    }();
    test::WriteBytes(out + "/controls.bin", controls);
    {
        test::PtyLine line(pty.a);
        StartPeer({"sz", "-e", "controls.bin"}, out);
        EXPECT_EQ(Receive(line, TransferProtocol::Zmodem), 1) << PeerLog();
        peer.Wait(10000);
        ExpectSame(in + "/controls.bin", controls, false);
    }
    // The second half must produce the file itself, not find the first half's.
    fs::remove(in + "/controls.bin");
    {
        test::PtyLine line(pty.a);
        StartPeer({"rz", "-e"}, in);
        EXPECT_EQ(Send(line, TransferProtocol::Zmodem, {"controls.bin"}), 1) << PeerLog();
        peer.Wait(10000);
        ExpectSame(in + "/controls.bin", controls, false);
    }
}

// rz started first (as a host's rz is) announces itself; the send goes on
// from that ZRINIT and sends neither "rz" nor a ZRQINIT of its own, also
// when rz wants every control escaped.
TEST_F(LineTransferPeerTest, ZmodemSendGoesOnFromTheZrinitRzSentFirst) {
    for (const char* option : {"", "-e"}) {
        SCOPED_TRACE(option);
        fs::remove_all(in);
        fs::create_directories(in);
        test::PtyLine line(pty.a);
        std::vector<std::string> argv = {"rz"};
        if (*option) argv.push_back(option);
        StartPeer(argv, in);
        zmodem::StartDetector detector;
        // Reads rz's opening output as a terminal would, with a limit of 500 tries. The ZRINIT is
        // used up here, so the frame can learn of it only through peerInit.
        for (int i = 0; i < 500 && !detector.hostReceiver(); ++i) {
            line.Pump(10);
            std::string got;
            while (line.RingHasData()) got += static_cast<char>(line.RingGetByte());
            detector.Scan(reinterpret_cast<const uint8_t*>(got.data()), static_cast<int>(got.size()));
        }
        ASSERT_TRUE(detector.hostReceiver()) << PeerLog();
        EXPECT_EQ(detector.kind(), zmodem::StartDetector::Kind::HostReceives);
        std::string sent;
        // Listens from here on to what we send; returning true lets each byte through unchanged.
        line.outgoing = [&](uint8_t& b) {
            sent += static_cast<char>(b);
            return true;
        };
        TransferContext ctx = Context(line);
        TransferFrame frame(ctx);
        frame.zmodem().options.peerInit = detector.hostReceiver();
        ASSERT_TRUE(frame.StartSendList(window, List({"five.bin", "with blanks.txt"}), TransferProtocol::Zmodem));
        test::DriveLine(
            line,
            [&] {
                frame.SendStep(window, "", TransferProtocol::Zmodem);
                return frame.running();
            },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 60);
        EXPECT_EQ(frame.transferState(), 1) << PeerLog();
        EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
        ExpectSame(in + "/five.bin", files["five.bin"], false);
        ExpectSame(in + "/with blanks.txt", files["with blanks.txt"], false);
        EXPECT_EQ(sent.find("rz\r"), std::string::npos);
        // The start of a hex header of type 00, ZRQINIT. The literal is in two parts because
        // \x18B00 would be read as one hex escape.
        EXPECT_EQ(sent.find("**\x18"
                            "B00"),
                  std::string::npos);
        // The request to escape came in the ZRINIT, so this shows that the flags in peerInit were
        // used.
        EXPECT_EQ(frame.zmodem().escapingAll(), *option != 0);
    }
}

TEST_F(LineTransferPeerTest, ZmodemMovesTwentyMegabytesBothWays) {
    // 20 << 20 is 20971520, more than 2^24, so file positions reach into all four bytes of a
    // header.
    const Bytes big = Random(20u << 20, 11);
    test::WriteBytes(out + "/big.bin", big);
    {
        test::PtyLine line(pty.a);
        StartPeer({"rz"}, in);
        EXPECT_EQ(Send(line, TransferProtocol::Zmodem, {"big.bin"}), 1) << PeerLog();
        EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
        ExpectSame(in + "/big.bin", big, false);
    }
    fs::remove(in + "/big.bin");
    {
        test::PtyLine line(pty.a);
        StartPeer({"sz", "big.bin"}, out);
        EXPECT_EQ(Receive(line, TransferProtocol::Zmodem), 1) << PeerLog();
        EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
        ExpectSame(in + "/big.bin", big, false);
        EXPECT_EQ(window.allDone, big.size());
    }
}

// Damages and drops bytes on the way, in both directions, at fixed counts.
struct Noise {
    // 0 switches either kind off. count is raised first, so with every = 300 the bytes 300, 600
    // and so on are hit.
    std::size_t every = 0, dropEvery = 0, count = 0;
    int damaged = 0;
    bool operator()(uint8_t& b) {
        ++count;
        // Dropping comes first: a byte due for both is dropped and counted once.
        if (dropEvery && count % dropEvery == 0) {
            ++damaged;
            return false;
        }
        if (every && count % every == 0) {
            b ^= 0x21;
            ++damaged;
        }
        return true;
    }
};

TEST_F(LineTransferPeerTest, ZmodemResumesAfterDamageAndLossBothWays) {
    const Bytes data = Random(1u << 20, 12);
    test::WriteBytes(out + "/noisy.bin", data);
    {
        test::PtyLine line(pty.a);
        Noise there{150001, 400009}, back{300, 0};
        // Handed over by std::ref so the line works on this object; with a copy, there.damaged
        // would stay 0 here.
        line.outgoing = std::ref(there);
        line.incoming = std::ref(back);  // the receiver's answers are few: hit some
        StartPeer({"rz"}, in);
        EXPECT_EQ(Send(line, TransferProtocol::Zmodem, {"noisy.bin"}), 1) << PeerLog();
        EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
        ExpectSame(in + "/noisy.bin", data, false);
        // 1048576 bytes give at least 6 changed (one in 150001) and 2 dropped (one in 400009), so
        // 5 leaves room.
        EXPECT_GE(there.damaged, 5);
    }
    fs::remove(in + "/noisy.bin");
    {
        test::PtyLine line(pty.a);
        Noise there{0, 0}, back{150001, 400009};
        line.outgoing = std::ref(there);
        line.incoming = std::ref(back);
        // Drops the lines of the send before, so the last one is about this receive.
        window.statusLines.clear();
        StartPeer({"sz", "noisy.bin"}, out);
        EXPECT_EQ(Receive(line, TransferProtocol::Zmodem), 1) << PeerLog();
        EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
        ExpectSame(in + "/noisy.bin", data, false);
        EXPECT_GE(back.damaged, 5);
        // The window told the retries.
        ASSERT_FALSE(window.statusLines.empty());
        EXPECT_EQ(window.statusLines.back().find(", 0 retries"), std::string::npos) << window.statusLines.back();
    }
}

// Stop in the middle: the peer is cancelled and quits (back at its prompt),
// this side ends failed and keeps no partial file.
TEST_F(LineTransferPeerTest, StopCancelsThePeerInEveryProtocol) {
    // Four megabytes, so that the transfer is still far from its end when the first progress
    // triggers the Stop.
    const Bytes big = Random(4u << 20, 13);
    test::WriteBytes(out + "/big.bin", big);
    for (const Peer& p : kPeers) {
        SCOPED_TRACE(p.sender);
        {
            test::PtyLine line(pty.a);
            if (p.batch) {
                StartPeer({p.receiver}, in);
            } else {
                StartPeer({p.receiver, "big.bin"}, in);
            }
            sink.clear();
            // The window is shared by the runs: an old count above 0 would press Stop before this
            // transfer had moved a byte.
            window.allDone = 0;
            EXPECT_EQ(Send(line, p.protocol, {"big.bin"}, [&](TransferFrame&) { return window.allDone > 0; }), 2);
            EXPECT_EQ(sink.boxes.back().text, "User break transfer...");
            // Any exit status will do, as a cancelled program may report an error; what counts is
            // that it ended.
            EXPECT_GE(peer.Wait(15000), 0) << "the receiver did not quit\n" << PeerLog();
        }
        fs::remove_all(in);  // what the cancelled receiver kept
        fs::create_directories(in);
        {
            test::PtyLine line(pty.a);
            StartPeer({p.sender, "big.bin"}, out);
            sink.clear();
            window.allDone = 0;
            EXPECT_EQ(
                Receive(line, p.protocol, p.batch ? "" : "big.bin", [&](TransferFrame&) { return window.allDone > 0; }),
                2);
            EXPECT_EQ(sink.boxes.back().text, "User break transfer...");
            EXPECT_GE(peer.Wait(15000), 0) << "the sender did not quit\n" << PeerLog();
            // Nothing of the stopped file may remain; the directory was emptied before this
            // receive, so a file here would be ours.
            EXPECT_FALSE(fs::exists(in + "/big.bin"));
        }
        fs::remove_all(in);
        fs::create_directories(in);
    }
}

// A link planted under the name the sender gives is replaced, not written through.
TEST_F(LineTransferPeerTest, AReceivedFileNeverWritesThroughALink) {
    test::WriteBytes(dir.file("target.txt"), {'k', 'e', 'e', 'p'});
    for (const Peer& p : kPeers) {
        // With XMODEM the sender gives no name, so there is none to plant a link under.
        if (!p.batch) continue;
        SCOPED_TRACE(p.sender);
        fs::remove_all(in);
        fs::create_directories(in);
        // Relative to the link's own directory, so it leads out of in to target.txt.
        fs::create_symlink("../target.txt", in + "/five.bin");
        test::PtyLine line(pty.a);
        StartPeer({p.sender, "five.bin"}, out);
        EXPECT_EQ(Receive(line, p.protocol), 1) << PeerLog();
        peer.Wait(10000);
        // The content comparison follows links and would pass on a link written through, so the
        // link itself and the target are checked too.
        EXPECT_FALSE(fs::is_symlink(in + "/five.bin"));
        ExpectSame(in + "/five.bin", files["five.bin"], false);
        EXPECT_EQ(test::ReadBytes(dir.file("target.txt")), Bytes({'k', 'e', 'e', 'p'}));
    }
}

}  // namespace
}  // namespace lv
