// Kermit against the real peers over a socat pty pair: gkermit and C-Kermit,
// both ways, C-Kermit's server (GET and host command), and a noisy relay.
#include "transfer/TransferFrame.h"

#include "PeerLine.h"
#include "TransferFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/TransferFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace lv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The seed is fixed, so every run transfers the same bytes. The map sorts by name, which makes
// one.bin the last file sent; a test relies on that.
std::map<std::string, Bytes> SampleFiles() {
    std::mt19937 rng(1234);
    std::map<std::string, Bytes> files;
    files["empty.bin"] = {};
    files["one.bin"] = {0x8d};
    Bytes few(4113);
    for (auto& b : few) b = static_cast<uint8_t>(rng());
    files["few.bin"] = few;
    // Of every seven blocks of 4096 bytes the first is zeros, so long runs of a control byte
    // alternate with data that hardly compresses.
    Bytes big(3 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = (i / 4096) % 7 == 0 ? 0 : static_cast<uint8_t>(rng());  // some long runs
    files["big.bin"] = big;
    // Mixes LF with CR LF, high bytes, a tab and the three prefix characters, all of which a
    // binary transfer must leave as they are.
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n") + "\xa1\xb2\xc3 Thai\t#&~\n";
    files["notes.txt"] = Bytes(text.begin(), text.end());
    return files;
}

class KermitPeerTest : public ::testing::Test {
protected:
    // Must stay the first member: out, in and pty are built from it in order of declaration, and
    // it is destroyed after them.
    test::TempDir dir;
    std::string out = dir.file("out"), in = dir.file("in");
    std::map<std::string, Bytes> files = SampleFiles();
    test::PtyPair pty{dir.path().string()};
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    test::RecordingObserver window;
    test::ChildProcess peer;

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        fs::create_directories(out);
        fs::create_directories(in);
        for (auto& [name, bytes] : files) test::WriteBytes(out + "/" + name, bytes);
    }

    // Every name has a space in front, so the list can follow the directory in a send text as well
    // as a C-Kermit msend command.
    std::string Names() const {
        std::string names;
        for (auto& [name, bytes] : files) names += " " + name;
        return names;
    }

    // The working directory decides where gkermit reads or stores its files. The timeout ends a
    // peer that hangs after 60 seconds. The test's own arguments go last, since "-s" takes the
    // file names behind it.
    void StartGkermit(const std::vector<std::string>& args, const std::string& cwd) {
        std::vector<std::string> argv = {"timeout", "--foreground", "60", "gkermit", "-w", "-K", "-i", "-P"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(peer.Start(argv, cwd, pty.b, dir.file("peer.log")));
    }

    // The body holds C-Kermit commands, one to a line, run in the given directory; callers put
    // their settings before the transfer command.
    void StartCkermit(const std::string& body, const std::string& cwd) {
        ASSERT_TRUE(test::StartKermitPeer(peer, pty, dir.path().string(), cwd, body));
    }

    std::string LastMessage() const { return sink.boxes.empty() ? std::string("(none)") : sink.boxes.back().text; }

    // Gives the last eight status lines and all errors of the peer, to be printed when a check
    // fails. With eight lines or fewer it starts at 0, which also keeps the unsigned subtraction
    // from wrapping.
    std::string Status() const {
        std::string text;
        const std::size_t from = window.statusLines.size() > 8 ? window.statusLines.size() - 8 : 0;
        for (std::size_t i = from; i < window.statusLines.size(); ++i) text += "\n" + window.statusLines[i];
        for (const std::string& e : window.peerErrors) text += "\npeer: " + e;
        return text;
    }

    // Returns an empty string when the log cannot be opened, so it can be used in any failure
    // message.
    std::string PeerLog() {
        std::ifstream f(dir.file("peer.log"));
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // A pty pair is an 8-bit clean line, as a serial line at 8 data bits
    // without parity is: the default settings of a session.
    TransferContext Context(test::PtyLine& line, bool eightBitLine = true) {
        TransferContext ctx;
        // One line object serves as input, output and clock. The context only points to it and to
        // the fixture's members, so the line must outlive every frame made from the context.
        ctx.input = &line;
        ctx.output = &line;
        ctx.clock = &line;
        ctx.files = &disk;
        ctx.messages = &sink;
        ctx.settings.kermitRecvPacket = 2000;
        ctx.settings.eightBitLine = eightBitLine;
        return ctx;
    }

    // What the engine agreed on in the last transfer.
    struct Agreed {
        int window = 0;
        bool streaming = false, eighthBit = false;
        int sendSize = 0;
    } agreed;

    // Runs after every step because the frame is local to Send or Receive and gone when a test
    // looks; the values of the last step remain.
    void Note(TransferFrame& frame) {
        agreed.window = frame.kermit().windowSize();
        agreed.streaming = frame.kermit().streaming();
        agreed.eighthBit = frame.kermit().prefixing().eighthBit;
        agreed.sendSize = frame.kermit().sendPacketSize();
    }

    // Sends the text's files through the frame; returns the transfer state.
    int Send(test::PtyLine& line, const std::string& text, TransferContext& ctx, int seconds = 60) {
        TransferFrame frame(ctx);
        // The first call starts the transfer, and the same call with the same arguments then moves
        // it on. The -1 for a refused start stays apart from the end states the tests expect, 1
        // for completed and 2 for failed.
        if (!frame.SendStep(window, text, TransferProtocol::Kermit)) return -1;
        test::DriveLine(
            line,
            [&] {
                frame.SendStep(window, text, TransferProtocol::Kermit);
                Note(frame);
                return frame.running();
            },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, seconds);
        return frame.transferState();
    }

    int Receive(test::PtyLine& line, TransferContext& ctx, KermitStartMode mode = KermitStartMode::Wait,
                const std::string& arg = "") {
        TransferFrame frame(ctx);
        // In Wait mode the peer begins by itself and arg stays empty. Get passes a file name in
        // arg and Command a shell command, both for a peer that runs as a server.
        if (!frame.ReceiveStep(window, in, arg, TransferProtocol::Kermit, mode)) return -1;
        test::DriveLine(
            line,
            [&] {
                frame.ReceiveStep(window, in, arg, TransferProtocol::Kermit, mode);
                Note(frame);
                return frame.running();
            },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 60);
        return frame.transferState();
    }

    void ExpectReceived(const std::map<std::string, Bytes>& expect) {
        for (auto& [name, bytes] : expect) {
            ASSERT_TRUE(fs::exists(in + "/" + name)) << name << "\n" << PeerLog();
            // Compared as a bool, so a difference reports the file name and not the bytes.
            EXPECT_TRUE(test::ReadBytes(in + "/" + name) == bytes) << name << " differs";
        }
    }
};

// The peer holds end b of the pair and the engine end a. The exit status of gkermit is checked as
// well, so both sides must regard the transfer as complete.
TEST_F(KermitPeerTest, SendsToGkermit) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    StartGkermit({"-r"}, in);
    EXPECT_EQ(Send(line, out + Names(), ctx), 1) << PeerLog();
    EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
    ExpectReceived(files);
    EXPECT_EQ(LastMessage(), "Completed Transfer...");
    // An 8-bit line: no 8th-bit prefix; gkermit takes 4000-byte packets, one at a time.
    EXPECT_FALSE(agreed.eighthBit);
    EXPECT_EQ(agreed.window, 1);
    // The context's own receive limit is 2000, so a larger send size shows that the peer's figure
    // governs this direction.
    EXPECT_GT(agreed.sendSize, 2048);
}

TEST_F(KermitPeerTest, ReceivesFromGkermit) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    std::vector<std::string> args = {"-s"};
    for (auto& [name, bytes] : files) args.push_back(name);
    StartGkermit(args, out);
    EXPECT_EQ(Receive(line, ctx), 1) << PeerLog();
    EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
    ExpectReceived(files);
}

// A link planted in the download folder under the name the peer sends is
// replaced by the received file; the file it pointed to stays as it was.
TEST_F(KermitPeerTest, AReceivedFileReplacesALinkAtItsNameInsteadOfWritingThroughIt) {
    test::WriteBytes(dir.file("target.txt"), {'k', 'e', 'e', 'p'});
    // The link target is relative to the download folder and so leads to target.txt one level up.
    // The link has the lower-case name because PLAIN.TXT is expected to be stored as plain.txt.
    fs::create_symlink("../target.txt", in + "/plain.txt");
    const Bytes plain(3000, 'p');
    test::WriteBytes(out + "/PLAIN.TXT", plain);
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);  // collision Overwrite
    StartGkermit({"-s", "PLAIN.TXT"}, out);
    EXPECT_EQ(Receive(line, ctx), 1) << PeerLog();
    EXPECT_EQ(peer.Wait(10000), 0) << PeerLog();
    EXPECT_FALSE(fs::is_symlink(in + "/plain.txt"));
    EXPECT_TRUE(test::ReadBytes(in + "/plain.txt") == plain);
    // Writing through the link would have put 3000 'p' here in place of "keep".
    EXPECT_TRUE(test::ReadBytes(dir.file("target.txt")) == Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(KermitPeerTest, SendsToCkermit) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    StartCkermit("receive", in);
    EXPECT_EQ(Send(line, out + Names(), ctx), 1) << PeerLog();
    // Only waits for the peer to end; its exit status is not checked. The proof is in the received
    // files.
    peer.Wait(10000);
    ExpectReceived(files);
}

TEST_F(KermitPeerTest, ReceivesFromCkermitWithAttributes) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    StartCkermit("msend" + Names(), out);
    EXPECT_EQ(Receive(line, ctx), 1) << PeerLog();
    peer.Wait(10000);
    // The last name in map order is one.bin, so the observer must be left with a size of 1.
    ExpectReceived(files);
    // C-Kermit announces sizes in attribute packets.
    EXPECT_EQ(window.fileSize, files.rbegin()->second.size());
}

// Text mode: LF goes out as CR LF (a binary receiver keeps them) and CR is
// dropped on receipt (a text-mode sender's lines arrive with Unix ends).
TEST_F(KermitPeerTest, TextModeKeepsLineEndsWithCkermit) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + " \xa1\xb2\n";
    test::WriteBytes(out + "/t.txt", Bytes(text.begin(), text.end()));
    {
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line);
        ctx.settings.kermitText = true;
        StartCkermit("receive", in);
        EXPECT_EQ(Send(line, out + "/t.txt", ctx), 1) << PeerLog();
        peer.Wait(10000);
        std::string crlf;
        // The text has LF ends only, so every one of them must have become CR LF at the binary
        // receiver.
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(test::ReadBytes(in + "/t.txt"), Bytes(crlf.begin(), crlf.end()));
    }
    // Without this the second half could find the file left by the first.
    fs::remove(in + "/t.txt");
    {
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line);
        ctx.settings.kermitText = true;
        TransferFrame frame(ctx);
        // Here the receiver takes its first step before the sender exists, so the frame is driven
        // directly instead of through Receive, which would run to the end of the transfer.
        ASSERT_EQ(frame.ReceiveStep(window, in, "", TransferProtocol::Kermit), 1);
        test::ChildProcess sender;
        ASSERT_TRUE(test::StartKermitPeer(sender, pty, dir.path().string(), out, "set file type text\nsend t.txt"));
        test::DriveLine(
            line,
            [&] {
                frame.ReceiveStep(window, in, "", TransferProtocol::Kermit);
                return frame.running();
            },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 60);
        EXPECT_EQ(frame.transferState(), 1);
        sender.Wait(10000);
        EXPECT_EQ(test::ReadBytes(in + "/t.txt"), Bytes(text.begin(), text.end()));
    }
}

class KermitServerTest : public KermitPeerTest {
protected:
    // A server drops what arrives while it returns to its command wait.
    static void Pause() { ::usleep(300000); }

    // Sends the generic command 'G' with "F", the protocol's request to leave server mode,
    // straight to the line without the engine. Call Pause first, or the server may drop the
    // packet.
    void Finish(test::PtyLine& line) {
        const std::string finish = test::MakePacket(0, 'G', "F");
        line.SendRaw(reinterpret_cast<const uint8_t*>(finish.data()), finish.size());
        peer.Wait(5000);
    }
};

// One server answers three requests in turn. The failed one comes last and must end in state 2
// with the peer's error recorded, not in a timeout message.
TEST_F(KermitServerTest, GetsAFileFromTheServer) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    StartCkermit("enable all\nset server display off\nserver", out);
    EXPECT_EQ(Receive(line, ctx, KermitStartMode::Get, "few.bin"), 1) << PeerLog();
    ExpectReceived({{"few.bin", files["few.bin"]}});
    Pause();
    EXPECT_EQ(Receive(line, ctx, KermitStartMode::Get, "big.bin"), 1) << PeerLog();
    ExpectReceived({{"big.bin", files["big.bin"]}});
    Pause();
    // A file the server does not have ends with its error.
    EXPECT_EQ(Receive(line, ctx, KermitStartMode::Get, "missing.bin"), 2);
    EXPECT_EQ(LastMessage(), "Failed");
    EXPECT_FALSE(window.peerErrors.empty());
    Pause();
    Finish(line);
}

TEST_F(KermitServerTest, RunsAHostCommand) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    StartCkermit("enable all\nset server display off\nserver", out);
    // The peer's shell works out 6*7, so "lanvista-42" can only come from a command that really
    // ran, not from an echo of its text. The ls finds few.bin because the server was started in
    // the out directory.
    EXPECT_EQ(Receive(line, ctx, KermitStartMode::Command, "echo lanvista-$((6*7)); ls"), 1) << PeerLog();
    EXPECT_NE(window.reply.find("lanvista-42"), std::string::npos) << window.reply;
    EXPECT_NE(window.reply.find("few.bin"), std::string::npos) << window.reply;
    EXPECT_TRUE(fs::is_empty(in));  // the answer is not stored
    Pause();
    Finish(line);
}

// Damages chosen packets on their way; counts packets by their MARK.
struct Noise {
    std::set<int> corrupt;  // packet numbers whose 5th byte is changed
    std::set<int> cut;      // packet numbers that lose their 3rd byte
    bool all = false;       // change every packet from a number on
    int from = 0;
    // Starts at -1 so that the first MARK makes it packet 0. Resent packets get numbers of their
    // own, so 40 and 41 can be a packet and its repeat.
    int packet = -1, at = 0;
    int damaged = 0;
    bool operator()(uint8_t& b) {
        // Counting by 0x01 works because control bytes in the data are quoted and never appear
        // bare.
        if (b == 0x01) {
            ++packet;
            at = 0;
        }
        // The count includes the MARK as 1, so the 3rd byte is the sequence number. The 5th exists
        // even in an empty answer, where it is the first check character.
        ++at;
        const bool hit = corrupt.count(packet) || (all && packet >= from);
        if (at == 5 && hit) {
            b ^= 0x04;
            ++damaged;
        }
        if (at == 3 && cut.count(packet)) {
            ++damaged;
            // False takes the byte off the line, so the packet arrives one short; true passes it
            // on, changed or not.
            return false;
        }
        return true;
    }
};

TEST_F(KermitPeerTest, RetryRuleRecoversFromANoisyLine) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    Noise there{{2, 9, 40, 41}, {}}, back{{3, 20, 21}, {30}};
    // With std::ref the line works on these very objects; a copy would keep its own counters and
    // leave damaged at 0 for the check below.
    line.outgoing = std::ref(there);
    line.incoming = std::ref(back);
    StartGkermit({"-r"}, in);
    EXPECT_EQ(Send(line, out + " few.bin big.bin", ctx), 1) << PeerLog();
    peer.Wait(10000);
    ExpectReceived({{"few.bin", files["few.bin"]}, {"big.bin", files["big.bin"]}});
    // Four packets out, and three changed plus one shortened coming back, make 8: every chosen
    // packet really passed and was hit.
    EXPECT_EQ(there.damaged + back.damaged, 8);
    bool retried = false;
    for (const std::string& s : window.statusLines) retried |= s.rfind("Retry send packet no.", 0) == 0;
    EXPECT_TRUE(retried);
}

// The first four answers, 0 to 3, pass intact and every later one is damaged. The sender must then
// repeat exactly five times before it gives up with state 2 and the timeout message.
TEST_F(KermitPeerTest, FiveFailuresEndTheTransfer) {
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    Noise back;
    back.all = true;
    back.from = 4;  // the peer's answers are damaged once the data flows
    line.incoming = std::ref(back);
    StartGkermit({"-r"}, in);
    EXPECT_EQ(Send(line, out + " big.bin", ctx), 2) << PeerLog();
    EXPECT_EQ(LastMessage(), "Time Out to transfer...");
    int retries = 0;
    for (const std::string& s : window.statusLines) retries += s.rfind("Retry send packet no.", 0) == 0;
    EXPECT_EQ(retries, 5);
    // The peer never saw a proper end of the transfer, so it is stopped instead of waited for.
    peer.Kill();
}

// What the line and C-Kermit's settings let the two agree on; the files
// arrive intact whatever they agreed.
struct CkermitMode {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* peerSettings;  // C-Kermit commands before the transfer
    // These two go into the engine's settings; the peer is told nothing of them except through the
    // negotiation.
    bool eightBitLine, reliableLine;
    bool windows, streaming, eighthBit;  // what is expected
};

// Adds a parameter to the fixture while keeping its helpers; the plain tests of the base class are
// not repeated for each mode.
class KermitModesTest : public KermitPeerTest, public ::testing::WithParamInterface<CkermitMode> {};

TEST_P(KermitModesTest, BothWaysWithCkermit) {
    const CkermitMode& mode = GetParam();
    {
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line, mode.eightBitLine);
        ctx.settings.reliableLine = mode.reliableLine;
        // The settings come first, on a line of their own, because they must be in force when the
        // transfer command starts.
        StartCkermit(std::string(mode.peerSettings) + "\nreceive", in);
        EXPECT_EQ(Send(line, out + Names(), ctx), 1) << PeerLog() << LastMessage() << Status();
        peer.Wait(10000);
        ExpectReceived(files);
        // Only whether windows are in use is compared, since the exact size is left to the two
        // sides.
        EXPECT_EQ(agreed.window > 1, mode.windows) << agreed.window;
        EXPECT_EQ(agreed.streaming, mode.streaming);
        EXPECT_EQ(agreed.eighthBit, mode.eighthBit);
    }
    // The receiving half must create every file anew, or leftovers of the sending half would
    // satisfy its checks.
    for (auto& [name, bytes] : files) fs::remove(in + "/" + name);
    {
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line, mode.eightBitLine);
        ctx.settings.reliableLine = mode.reliableLine;
        // Raises the packet size offered to the peer from the 2000 set by Context, so this half
        // also covers longer incoming packets.
        ctx.settings.kermitRecvPacket = 9024;
        StartCkermit(std::string(mode.peerSettings) + "\nmsend" + Names(), out);
        EXPECT_EQ(Receive(line, ctx), 1) << PeerLog() << LastMessage() << Status();
        peer.Wait(10000);
        ExpectReceived(files);
        EXPECT_EQ(agreed.window > 1, mode.windows) << agreed.window;
        EXPECT_EQ(agreed.streaming, mode.streaming);
        EXPECT_EQ(agreed.eighthBit, mode.eighthBit);
    }
}

// Streaming is expected only where the line is declared reliable and the peer has it on; when
// either is lacking, windows remain. The 8th-bit prefix is expected only on the line that is not
// 8-bit clean.
INSTANTIATE_TEST_SUITE_P(
    Kermit, KermitModesTest,
    ::testing::Values(CkermitMode{"Windows", "set window 30", true, false, true, false, false},
                      CkermitMode{"StopAndWait", "set window 1", true, false, false, false, false},
                      CkermitMode{"SevenBitLine", "set window 30", false, false, true, false, true},
                      CkermitMode{"Streaming", "set streaming on", true, true, true, true, false},
                      CkermitMode{"StreamingRefused", "set streaming off", true, true, true, false, false},
                      CkermitMode{"StreamingOnAnUnreliableLine", "set streaming on", true, false, true, false, false}),
    [](const ::testing::TestParamInfo<CkermitMode>& test) { return std::string(test.param.name); });

// The search from position 0 makes this a test for the start of the line, so the packet number
// behind the text does not matter.
bool Retried(const test::RecordingObserver& window) {
    for (const std::string& s : window.statusLines)
        if (s.rfind("Retry send packet no.", 0) == 0) return true;
    return false;
}

// Damaged and lost packets both ways under sliding windows: only what was
// lost goes again, and the files come out whole.
TEST_F(KermitPeerTest, WindowsMendANoisyLineBothWays) {
    {
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line);
        // When sending, there damages data packets and back the answers to them. Four changed and
        // one shortened going out, three and one coming back, give the 9 checked below.
        Noise there{{5, 9, 40, 41}, {60}}, back{{7, 20, 21}, {33}};
        line.outgoing = std::ref(there);
        line.incoming = std::ref(back);
        StartCkermit("set window 30\nreceive", in);
        EXPECT_EQ(Send(line, out + " few.bin big.bin", ctx), 1) << PeerLog();
        peer.Wait(10000);
        ExpectReceived({{"few.bin", files["few.bin"]}, {"big.bin", files["big.bin"]}});
        EXPECT_GT(agreed.window, 1);
        EXPECT_EQ(there.damaged + back.damaged, 9);
        EXPECT_TRUE(Retried(window));
    }
    // Removes the first half's copies, so that the second half is judged by its own files.
    fs::remove(in + "/few.bin");
    fs::remove(in + "/big.bin");
    {
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line);
        // Now the roles are swapped: outgoing packets are mostly answers and incoming ones carry
        // the data. Two damaged going out and five coming back give 7.
        Noise there{{10, 30}, {}}, back{{6, 12, 13, 50}, {70}};
        line.outgoing = std::ref(there);
        line.incoming = std::ref(back);
        StartCkermit("set window 30\nmsend few.bin big.bin", out);
        EXPECT_EQ(Receive(line, ctx), 1) << PeerLog();
        peer.Wait(10000);
        ExpectReceived({{"few.bin", files["few.bin"]}, {"big.bin", files["big.bin"]}});
        EXPECT_GT(agreed.window, 1);
        EXPECT_EQ(there.damaged + back.damaged, 7);
    }
}

// Random data hardly compresses, so even with the longest packets of about 9000 bytes this takes
// over 2300 of them. Sequence numbers run modulo 64 and so wrap many times. The limit is doubled
// to 120 seconds for the size.
TEST_F(KermitPeerTest, TwentyMegabytesToCkermit) {
    std::mt19937 rng(20);
    Bytes huge(20 * 1024 * 1024);
    for (auto& b : huge) b = static_cast<uint8_t>(rng());
    test::WriteBytes(out + "/huge.bin", huge);
    test::PtyLine line(pty.a);
    TransferContext ctx = Context(line);
    StartCkermit("receive", in);
    EXPECT_EQ(Send(line, out + "/huge.bin", ctx, 120), 1) << PeerLog();
    peer.Wait(10000);
    ExpectReceived({{"huge.bin", huge}});
}

}  // namespace
}  // namespace lv
