// The Kermit engine against a scripted peer: parameter exchange, the retry
// rule, time-outs, names of received files, and two engines end to end.
#include "transfer/Kermit.h"

#include "TransferFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/SendList.h"
#include "transfer/TransferFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace lv {
namespace {

// The number a printable character of a packet stands for.
int UnCharOf(char c) { return kermit::UnChar(static_cast<uint8_t>(c)); }

using kermit::Packet;
using test::MakePacket;

// Parameters a typical peer sends: MAXL 94, TIME 5, no padding, EOL CR,
// QCTL #, QBIN Y, check 3, repeat ~, long packets + attributes, no windows, 2000.
const std::string kPeerParams = "~% @-#Y3~* 5$";

struct Side {
    test::ByteQueue in;
    test::CaptureOutput out;
    test::RecordingObserver observer;
    TransferContext ctx;
    std::unique_ptr<KermitEngine> engine;

    Side(test::FakeClock& clock, FileAccess& files, const std::string& downloadDir) {
        ctx.input = &in;
        ctx.output = &out;
        ctx.clock = &clock;
        ctx.files = &files;
        ctx.observer = &observer;
        ctx.settings.downloadDir = downloadDir;
        engine = std::make_unique<KermitEngine>(ctx);
    }
    // The packets sent since the last call, parsed with the given check.
    std::vector<Packet> Sent(int checkType, std::vector<std::string>& keep) {
        keep = out.Packets();
        out.sent.clear();
        std::vector<Packet> packets;
        for (const std::string& s : keep)
            packets.push_back(kermit::ParsePacket(reinterpret_cast<const uint8_t*>(s.data()), s.size(), checkType));
        return packets;
    }
};

class KermitEngineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FakeClock clock;
    DiskFileAccess files;
    Side side{clock, files, dir.path().string()};
    std::vector<std::string> keep;

    int Receive(KermitStartMode mode = KermitStartMode::Wait, const std::string& arg = "") {
        return side.engine->KermitReceiveStep(mode, arg);
    }
    // Steps the receiver until it has taken everything waiting.
    int Feed(const std::string& line, KermitStartMode mode = KermitStartMode::Wait) {
        side.in.Push(line);
        int r = 0;
        for (int i = 0; i < 4 && r == 0; ++i) r = Receive(mode);
        return r;
    }
    Packet Last(int checkType) {
        auto packets = side.Sent(checkType, keep);
        return packets.empty() ? Packet{} : packets.back();
    }
    std::string Data(const Packet& p) { return std::string(reinterpret_cast<const char*>(p.data), p.length); }
    // A data field decoded with what the exchange agreed.
    std::string Text(const Packet& p) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(kermit::DecodeData(side.engine->prefixing(), p.data, p.length, out));
        return std::string(out.begin(), out.end());
    }
};

TEST_F(KermitEngineTest, AnswersSendInitWithItsParametersAndTakesCheckThree) {
    ASSERT_EQ(Receive(), 0);
    ASSERT_EQ(Feed(MakePacket(0, 'S', kPeerParams)), 0);
    Packet ack = Last(1);  // the answer to S still has a 1-character check
    ASSERT_EQ(ack.type, 'Y');
    EXPECT_EQ(ack.seq, 0);
    const std::string d = Data(ack);
    ASSERT_EQ(d.size(), 13u);
    EXPECT_EQ(d[0], '~');      // MAXL
    EXPECT_EQ(d[1], ' ' + 8);  // TIME
    EXPECT_EQ(d[4], '-');      // EOL
    EXPECT_EQ(d[5], '#');
    EXPECT_EQ(d[6], '&');  // the peer was willing: ask for 8th-bit prefixing
    EXPECT_EQ(d[7], '3');
    EXPECT_EQ(d[8], '~');
    EXPECT_EQ(d[9], ' ' + 10);  // long packets and attributes (a receive runs)
    EXPECT_EQ(d[10], ' ');
    EXPECT_EQ(UnCharOf(d[11]) * 95 + UnCharOf(d[12]), 1000);
    EXPECT_EQ(side.engine->checkType(), 3);
    EXPECT_TRUE(side.engine->prefixing().eighthBit);
    EXPECT_TRUE(side.engine->prefixing().repeat);
    EXPECT_TRUE(side.engine->attributesAgreed());
    EXPECT_EQ(side.engine->timeoutSeconds(), 5);
    EXPECT_EQ(side.engine->sendPacketSize(), 21 * 95 + 4);  // "5$" = 1999
}

TEST_F(KermitEngineTest, MissingParametersTakeTheirDefaults) {
    side.engine->ReadParameters(nullptr, 0);
    EXPECT_EQ(side.engine->sendPacketSize(), 80);
    EXPECT_EQ(side.engine->timeoutSeconds(), 5);
    EXPECT_EQ(side.engine->prefixing().qctlIn, '#');
    EXPECT_FALSE(side.engine->prefixing().eighthBit);
    EXPECT_FALSE(side.engine->prefixing().repeat);
    const uint8_t odd[] = {' ' + 5, ' ', ' ', '@', ' ' + 40, '!', '%', '7', ' ', ' ' + 2};
    side.engine->ReadParameters(odd, sizeof odd);
    EXPECT_EQ(side.engine->sendPacketSize(), 500);  // long packets without a size
    EXPECT_EQ(side.engine->timeoutSeconds(), 5);
    EXPECT_EQ(side.engine->prefixing().qctlIn, '!');
    EXPECT_TRUE(side.engine->prefixing().eighthBit);
    EXPECT_EQ(side.engine->prefixing().qbin, '%');
}

TEST_F(KermitEngineTest, ReceivesAFileWithAttributesIntoTheDownloadFolder) {
    Receive();
    Feed(MakePacket(0, 'S', kPeerParams));
    Last(1);
    Feed(MakePacket(1, 'F', "sub/DIR/Report.TXT", 3));
    EXPECT_EQ(Last(3).type, 'Y');
    Feed(MakePacket(2, 'A', "!\"10", 3));  // "!" of 10: 10240 bytes
    EXPECT_EQ(side.engine->receivedFileSize(), 10240u);
    EXPECT_EQ(side.observer.fileSize, 10240u);
    Feed(MakePacket(3, 'D', "ab~~c&#M", 3));
    Feed(MakePacket(4, 'D', "xyz", 3));
    Feed(MakePacket(5, 'Z', "", 3));
    auto acks = side.Sent(3, keep);
    ASSERT_EQ(acks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(acks[i].seq, 2 + static_cast<int>(i));
    EXPECT_EQ(Feed(MakePacket(6, 'B', "", 3)), 1);
    EXPECT_EQ(side.observer.messages.back(), "Completed Transfer...");
    const std::string path = dir.file("report.txt");
    EXPECT_EQ(side.engine->receivePath(), path);
    auto bytes = test::ReadBytes(path);
    std::string expect = "ab" + std::string(94, 'c') + "\x8d" + "xyz";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expect);
}

TEST_F(KermitEngineTest, RefusesNamesThatAreNotAFileName) {
    for (const std::string name : {"..", ".", "dir/", "a/.."}) {
        side.engine->Restart();
        Receive();
        Feed(MakePacket(0, 'S', kPeerParams));
        Last(1);
        EXPECT_EQ(Feed(MakePacket(1, 'F', name, 3)), 2) << name;
        Packet e = Last(3);
        EXPECT_EQ(e.type, 'E');
        EXPECT_EQ(Text(e), "Cannot write to file...");
        EXPECT_EQ(side.observer.messages.back(), "Cannot write to file...");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(KermitEngineTest, FailureDeletesThePartlyReceivedFile) {
    Receive();
    Feed(MakePacket(0, 'S', kPeerParams));
    Feed(MakePacket(1, 'F', "part.bin", 3));
    Feed(MakePacket(2, 'D', "hello", 3));
    ASSERT_TRUE(std::filesystem::exists(dir.file("part.bin")));
    EXPECT_EQ(Feed(MakePacket(3, 'E', "disk on fire", 3)), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("part.bin")));
    EXPECT_EQ(side.observer.messages.back(), "Failed");
    ASSERT_EQ(side.observer.peerErrors.size(), 1u);
    EXPECT_EQ(side.observer.peerErrors[0], "disk on fire");
}

TEST_F(KermitEngineTest, AFileLargerThanTheFreeSpaceIsRefused) {
    Receive();
    Feed(MakePacket(0, 'S', kPeerParams));
    Feed(MakePacket(1, 'F', "huge.bin", 3));
    Last(3);
    // "!" of 10^15 K: more than any disk here.
    EXPECT_EQ(Feed(MakePacket(2, 'A', "!01000000000000000", 3)), 2);
    Packet e = Last(3);
    EXPECT_EQ(e.type, 'E');
    EXPECT_EQ(Text(e), "Disk space not enough to receive file(s)...");
    EXPECT_FALSE(std::filesystem::exists(dir.file("huge.bin")));
}

TEST_F(KermitEngineTest, AnErrorPacketEndsTheTransferWhateverItsNumber) {
    Receive();
    Feed(MakePacket(0, 'S', kPeerParams));
    Feed(MakePacket(1, 'F', "x.bin", 3));
    EXPECT_EQ(Feed(MakePacket(40, 'E', "cancelled", 3)), 2);
    EXPECT_EQ(side.observer.peerErrors.back(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.bin")));
}

TEST_F(KermitEngineTest, ACorruptedPacketIsNeverTakenAsAnAck) {
    test::WriteBytes(dir.file("c.txt"), {'z'});
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    auto list = BuildSendList(dir.file("c.txt"), disk, sink);
    side.engine->KermitSendStep(*list);
    side.in.Push(MakePacket(0, 'Y', kPeerParams));
    side.engine->KermitSendStep(*list);
    ASSERT_EQ(Last(3).type, 'F');
    std::string bad = MakePacket(2, 'Y', "", 3);  // next number, but damaged
    bad[bad.size() - 2] ^= 1;
    side.in.Push(bad);
    side.engine->KermitSendStep(*list);
    Packet again = Last(3);
    EXPECT_EQ(again.type, 'F');  // the file header goes again
    EXPECT_EQ(again.seq, 1);
}

TEST_F(KermitEngineTest, DuplicatePacketIsAnsweredAgainWithoutMovingOn) {
    Receive();
    Feed(MakePacket(0, 'S', kPeerParams));
    Feed(MakePacket(1, 'F', "dup.bin", 3));
    Feed(MakePacket(2, 'D', "one", 3));
    Last(3);
    Feed(MakePacket(2, 'D', "one", 3));  // our ACK was lost
    Packet again = Last(3);
    EXPECT_EQ(again.type, 'Y');
    EXPECT_EQ(again.seq, 2);
    EXPECT_EQ(side.engine->sequence(), 3);
    Feed(MakePacket(3, 'D', "two", 3));
    Feed(MakePacket(4, 'Z', "", 3));
    auto bytes = test::ReadBytes(dir.file("dup.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "onetwo");
}

TEST_F(KermitEngineTest, SenderTakesANakForTheNextPacketAsAnAck) {
    test::WriteBytes(dir.file("n.txt"), {'h', 'i'});
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    auto list = BuildSendList(dir.file("n.txt"), disk, sink);
    ASSERT_TRUE(list);
    ASSERT_EQ(side.engine->KermitSendStep(*list), 0);
    Packet s = Last(1);
    ASSERT_EQ(s.type, 'S');
    EXPECT_EQ(Data(s)[7], '3');
    EXPECT_EQ(Data(s)[9], ' ' + 2 + 4);  // no receive yet: no attributes offered; windows are
    side.in.Push(MakePacket(0, 'Y', kPeerParams));
    side.engine->KermitSendStep(*list);
    Packet f = Last(3);
    ASSERT_EQ(f.type, 'F');
    EXPECT_EQ(f.seq, 1);
    EXPECT_EQ(Data(f), "n.txt");
    side.in.Push(MakePacket(2, 'N', "", 3));
    side.engine->KermitSendStep(*list);
    Packet d = Last(3);
    ASSERT_EQ(d.type, 'D');
    EXPECT_EQ(d.seq, 2);
    EXPECT_EQ(Data(d), "hi");
    // A NAK for the packet itself makes it go again.
    side.in.Push(MakePacket(2, 'N', "", 3));
    side.engine->KermitSendStep(*list);
    Packet again = Last(3);
    EXPECT_EQ(again.type, 'D');
    EXPECT_EQ(again.seq, 2);
    EXPECT_EQ(side.observer.statusLines.back(), "Retry send packet no. 2 in times 1 ...");
}

TEST_F(KermitEngineTest, FiveTimeOutsEndTheTransfer) {
    ASSERT_EQ(Receive(), 0);
    int naks = 0;
    int result = 0;
    for (int i = 0; i < 10 && result == 0; ++i) {
        Receive();
        EXPECT_EQ(side.engine->WakeAfterMs(), 8000u);
        clock.now += 8000;
        result = Receive();
        for (const Packet& p : side.Sent(1, keep)) {
            if (p.type == 'N') ++naks;
            if (p.type == 'E') {
                EXPECT_EQ(Text(p), "Time Out to transfer...");
            }
        }
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(naks, 5);
    EXPECT_EQ(side.observer.messages.back(), "Time Out to transfer...");
}

TEST_F(KermitEngineTest, APartPacketAtTheTimeOutIsTakenAsCorrupted) {
    Receive();
    std::string s = MakePacket(0, 'S', kPeerParams);
    side.in.Push(s.substr(0, 6));
    EXPECT_EQ(Receive(), 0);
    clock.now += 7999;
    EXPECT_EQ(Receive(), 0);
    EXPECT_TRUE(side.Sent(1, keep).empty());
    clock.now += 1;
    EXPECT_EQ(Receive(), 0);
    Packet nak = Last(1);
    EXPECT_EQ(nak.type, 'N');
    EXPECT_EQ(nak.seq, 0);
    side.in.Push(s);
    Receive();
    EXPECT_EQ(Last(1).type, 'Y');
}

TEST_F(KermitEngineTest, StopSendsAnErrorPacket) {
    Receive();
    side.ctx.userBreak = true;
    EXPECT_EQ(Receive(), 2);
    Packet e = Last(1);
    EXPECT_EQ(e.type, 'E');
    EXPECT_EQ(Data(e), "User break transfer...");
    EXPECT_EQ(side.observer.messages.back(), "User break transfer...");
}

TEST_F(KermitEngineTest, GetAsksTheServerAfterTheInitExchange) {
    EXPECT_EQ(Receive(KermitStartMode::Get, "data.bin"), 0);
    Packet i = Last(1);
    ASSERT_EQ(i.type, 'I');
    EXPECT_EQ(i.seq, 0);
    side.in.Push(MakePacket(0, 'Y', kPeerParams));
    Receive(KermitStartMode::Get, "data.bin");
    Packet r = Last(1);  // server commands still use the 1-character check
    ASSERT_EQ(r.type, 'R');
    EXPECT_EQ(r.seq, 0);
    EXPECT_EQ(Data(r), "data.bin");
    // No answer: the first time-out sends a NAK without counting a try.
    Receive(KermitStartMode::Get, "data.bin");
    clock.now += 5000;
    Receive(KermitStartMode::Get, "data.bin");
    EXPECT_EQ(Last(1).type, 'N');
    side.in.Push(MakePacket(0, 'E', "no such file"));
    EXPECT_EQ(Receive(KermitStartMode::Get, "data.bin"), 2);
    EXPECT_EQ(side.observer.messages.back(), "Failed");
    EXPECT_EQ(side.observer.peerErrors.back(), "no such file");
}

TEST_F(KermitEngineTest, HostCommandReplyIsPassedOnNotStored) {
    Receive(KermitStartMode::Command, "ls -l");
    Last(1);
    side.in.Push(MakePacket(0, 'E', "I not understood"));  // a server may refuse I; go on
    Receive(KermitStartMode::Command, "ls -l");
    Packet c = Last(1);
    ASSERT_EQ(c.type, 'C');
    EXPECT_EQ(Data(c), "ls -l");
    Feed(MakePacket(0, 'S', kPeerParams), KermitStartMode::Command);
    Feed(MakePacket(1, 'X', "", 3), KermitStartMode::Command);
    Feed(MakePacket(2, 'D', "total 0#M#J", 3), KermitStartMode::Command);
    Feed(MakePacket(3, 'Z', "", 3), KermitStartMode::Command);
    EXPECT_EQ(Feed(MakePacket(4, 'B', "", 3), KermitStartMode::Command), 1);
    EXPECT_EQ(side.observer.reply, "total 0\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(KermitEngineTest, ShortReplyInTheAckEndsTheCommand) {
    Receive(KermitStartMode::Command, "pwd");
    side.in.Push(MakePacket(0, 'Y', kPeerParams));
    Receive(KermitStartMode::Command, "pwd");
    side.in.Push(MakePacket(0, 'Y', "/home/user"));
    EXPECT_EQ(Receive(KermitStartMode::Command, "pwd"), 1);
    EXPECT_EQ(side.observer.reply, "/home/user");
}

// The two characters of a long-packet size.
std::string Size(int r) {
    return {static_cast<char>(kermit::ToChar(r / 95)), static_cast<char>(kermit::ToChar(r % 95))};
}

std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// How QBIN, CAPAS, WINDO and the mode flags of a partner's parameters, with
// the kind of line, decide what both sides use.
TEST_F(KermitEngineTest, NegotiationFollowsTheLineAndThePartner) {
    struct Case {
        const char* what;
        bool eightBitLine, reliableLine;
        std::string params;
        bool eighthBit;
        char answeredQbin;
        int window, sendSize;
        bool streaming;
    };
    const std::string head = "~% @-#";
    const Case cases[] = {
        {"willing, 7-bit line", false, false, head + "Y3~* " + Size(1000), true, '&', 1, 1000, false},
        {"willing, 8-bit line", true, false, head + "Y3~* " + Size(1000), false, 'Y', 1, 1000, false},
        {"asks, 8-bit line", true, false, head + "&3~* " + Size(1000), true, 'Y', 1, 1000, false},
        {"refuses", false, false, head + "N3~* " + Size(1000), false, 'Y', 1, 1000, false},
        {"its own prefix", false, false, head + "%3~* " + Size(1000), true, 'Y', 1, 1000, false},
        // A partner that stops at the size may have the basic 2048-byte store.
        {"basic fields only", true, false, head + "Y3~* " + Size(5000), false, 'Y', 1, 2048, false},
        {"more fields", true, false, head + "Y3~* " + Size(5000) + "0___", false, 'Y', 1, 5000, false},
        {"windows", true, false, head + "Y3~." + "4" + Size(9024) + "0___F", false, 'Y', 20, 9024, false},
        {"too wide a window", true, false, head + "Y3~." + "~" + Size(9024), false, 'Y', 31, 2048, false},
        {"a window but no window bit", true, false, head + "Y3~*4" + Size(9024), false, 'Y', 1, 2048, false},
        {"streams, reliable", true, true, head + "Y3~* " + Size(4000) + "0___N", false, 'Y', 1, 4000, true},
        {"streams, not reliable", true, false, head + "Y3~* " + Size(4000) + "0___N", false, 'Y', 1, 4000, false},
        {"flags not valid", true, true, head + "Y3~* " + Size(4000) + "0___(", false, 'Y', 1, 4000, false},
    };
    for (const Case& c : cases) {
        side.ctx.settings.eightBitLine = c.eightBitLine;
        side.ctx.settings.reliableLine = c.reliableLine;
        side.engine->Restart();
        Receive();
        Feed(MakePacket(0, 'S', c.params));
        Packet ack = Last(1);
        ASSERT_EQ(ack.type, 'Y') << c.what;
        const std::string answer = Data(ack);
        EXPECT_EQ(side.engine->prefixing().eighthBit, c.eighthBit) << c.what;
        EXPECT_EQ(answer[6], c.answeredQbin) << c.what;
        EXPECT_EQ(side.engine->windowSize(), c.window) << c.what;
        EXPECT_EQ(UnCharOf(answer[10]), c.window > 1 ? c.window : 0) << c.what;
        EXPECT_EQ(side.engine->sendPacketSize(), c.sendSize) << c.what;
        EXPECT_EQ(side.engine->streaming(), c.streaming) << c.what;
        // The mode flags go back only to a partner that streams, on a reliable line.
        EXPECT_EQ(answer.size(), c.streaming ? 18u : 13u) << c.what;
    }
}

// A partner that speaks only the basic subset: its answers follow the basic
// rules to the letter, and it sees the basic exchange, on either kind of line.
class SubsetPartnerTest : public KermitEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SubsetPartnerTest, SendingToItKeepsToTheBasicExchange) {
    side.ctx.settings.eightBitLine = GetParam();
    side.ctx.settings.reliableLine = GetParam();
    const std::vector<uint8_t> bytes = RandomBytes(9000, 5);
    test::WriteBytes(dir.file("s.bin"), bytes);
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    auto list = BuildSendList(dir.file("s.bin"), disk, sink);
    ASSERT_TRUE(list);
    ASSERT_EQ(side.engine->KermitSendStep(*list), 0);
    Packet s = Last(1);
    ASSERT_EQ(s.type, 'S');
    const char ourQbin = Data(s)[6];
    EXPECT_EQ(ourQbin, GetParam() ? 'Y' : '&');
    // "&" to a "Y", else "Y"; no windows; a size above the 2048 its store holds.
    side.in.Push(MakePacket(0, 'Y', std::string("~( @-#") + (ourQbin == 'Y' ? '&' : 'Y') + "3~* " + Size(5000)));
    kermit::Prefixing theirs;
    theirs.eighthBit = true;
    theirs.repeat = true;
    std::vector<uint8_t> got;
    std::string types;
    int result = 0, seq = 0;
    for (int round = 0; round < 100 && result == 0; ++round) {
        result = side.engine->KermitSendStep(*list);
        auto sent = side.Sent(3, keep);
        if (result != 0) {
            EXPECT_TRUE(sent.empty());
            break;
        }
        ASSERT_EQ(sent.size(), 1u) << "one packet, then its answer";
        const Packet& p = sent[0];
        ASSERT_NE(p.type, 'Q');
        seq = (seq + 1) % 64;
        EXPECT_EQ(p.seq, seq);
        types += p.type;
        for (char c : keep[0]) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "an unprefixed 8th bit";
        if (p.type == 'D') {
            EXPECT_TRUE(kermit::DecodeData(theirs, p.data, p.length, got));
            // Up to the 2048 its store holds, not the 5000 it announced.
            ASSERT_EQ(keep[0][1], ' ');
            const int n = UnCharOf(keep[0][4]) * 95 + UnCharOf(keep[0][5]);
            EXPECT_LE(n, 2048);
            if (got.size() < bytes.size()) {
                EXPECT_GT(n, 2040);
            }
        }
        side.in.Push(MakePacket(p.seq, 'Y', "", 3));
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(types, "F" + std::string(8, 'D') + "ZB");  // 9000 bytes, prefixed, in packets of 2048
    EXPECT_EQ(side.engine->windowSize(), 1);
    EXPECT_FALSE(side.engine->streaming());
}

TEST_P(SubsetPartnerTest, ReceivingFromItAnswersWithTheBasicValues) {
    side.ctx.settings.eightBitLine = GetParam();
    side.ctx.settings.reliableLine = GetParam();
    Receive();
    // Its opening: 8th-bit prefix asked for, check 3, long packets, no windows.
    Feed(MakePacket(0, 'S', "~( @-#&3~\" " + Size(1000)));
    auto sent = side.Sent(1, keep);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Data(sent[0]), "~( @-#Y3~* " + Size(1000));
    kermit::Prefixing theirs;
    theirs.eighthBit = true;
    theirs.repeat = true;
    const std::vector<uint8_t> bytes = RandomBytes(3000, 6);
    std::vector<std::string> packets = {MakePacket(1, 'F', "b.bin", 3)};
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::vector<uint8_t> field(1000);
        std::size_t used = 0;
        const std::size_t n =
            kermit::EncodeData(theirs, bytes.data() + done, bytes.size() - done, true, field.data(), 994, used);
        done += used;
        packets.push_back(MakePacket(static_cast<int>(packets.size() + 1), 'D',
                                     std::string(field.begin(), field.begin() + static_cast<long>(n)), 3));
    }
    packets.push_back(MakePacket(static_cast<int>(packets.size() + 1), 'Z', "", 3));
    packets.push_back(MakePacket(static_cast<int>(packets.size() + 1), 'B', "", 3));
    int result = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        result = Feed(packets[i]);
        sent = side.Sent(3, keep);
        ASSERT_EQ(sent.size(), 1u) << i;
        EXPECT_EQ(sent[0].type, 'Y');
        EXPECT_EQ(sent[0].seq, static_cast<int>(i + 1));
        EXPECT_EQ(sent[0].length, 0u);
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(test::ReadBytes(dir.file("b.bin")) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Kermit, SubsetPartnerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "EightBitReliableLine" : "SevenBitLine");
                         });

// Parameters of a partner with windows of 8, long packets and attributes.
const std::string kWindowParams = "~% @-#Y3~.(" + Size(9024) + "0___F";

std::string Sequence(const std::vector<Packet>& packets) {
    std::string text;
    for (const Packet& p : packets) text += std::string(1, p.type) + std::to_string(p.seq) + " ";
    return text;
}

TEST_F(KermitEngineTest, WindowsKeepPacketsAheadOfTurnAndAskForTheMissingOne) {
    Receive();
    Feed(MakePacket(0, 'S', kWindowParams));
    EXPECT_EQ(side.engine->windowSize(), 8);
    Last(1);
    Feed(MakePacket(1, 'F', "w.bin", 3));
    Feed(MakePacket(2, 'D', "one", 3));
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "Y1 Y2 ");
    // 3 is lost: 4 is kept and acknowledged at once, 3 asked for.
    Feed(MakePacket(4, 'D', "three", 3));
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "Y4 N3 ");
    Feed(MakePacket(3, 'D', "two", 3));
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "Y3 ");
    EXPECT_EQ(side.engine->sequence(), 5);
    // An old copy means its ACK was lost; a copy of a kept one too.
    Feed(MakePacket(2, 'D', "one", 3));
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "Y2 ");
    // Nothing for the whole time-out: the first one missing is asked for.
    Receive();
    clock.now += 5000;
    Receive();
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "N5 ");
    Feed(MakePacket(6, 'B', "", 3));  // ahead: kept, not acknowledged yet
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "N5 ");
    EXPECT_EQ(Feed(MakePacket(5, 'Z', "", 3)), 1);
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "Y5 Y6 ");
    auto bytes = test::ReadBytes(dir.file("w.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "onetwothree");
}

TEST_F(KermitEngineTest, WindowsSendAheadAndResendOnlyWhatIsRefused) {
    side.ctx.settings.eightBitLine = true;
    std::vector<uint8_t> bytes(2000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
    test::WriteBytes(dir.file("w.txt"), bytes);
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    auto list = BuildSendList(dir.file("w.txt"), disk, sink);
    side.engine->KermitSendStep(*list);
    Last(1);
    // Windows of 4, packets of 100: 94 data bytes each.
    side.in.Push(MakePacket(0, 'Y', "~% @-#Y3 &$" + Size(100) + "0___\""));
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "F1 ");
    side.in.Push(MakePacket(1, 'Y', "", 3));
    side.engine->KermitSendStep(*list);
    auto first = side.Sent(3, keep);
    EXPECT_EQ(Sequence(first), "D2 D3 D4 D5 ");
    const std::string d3 = keep[1];
    EXPECT_TRUE(side.engine->WaitingForInput());  // the window is full
    side.in.Push(MakePacket(3, 'N', "", 3));
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "D3 ");
    EXPECT_EQ(keep[0], d3);
    EXPECT_EQ(side.observer.statusLines.back(), "Retry send packet no. 3 in times 1 ...");
    // Later ones acknowledged first: the window waits for its oldest.
    side.in.Push(MakePacket(3, 'Y', "", 3) + MakePacket(4, 'Y', "", 3));
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "");
    side.in.Push(MakePacket(2, 'Y', "", 3));
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "D6 D7 D8 ");
    EXPECT_EQ(side.observer.allDone, 3u * 94);
    // No answer for the whole time-out: the oldest goes again.
    side.engine->KermitSendStep(*list);
    clock.now += 5000;
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "D5 ");
    // The rest, each acknowledged as it comes.
    std::vector<uint8_t> got(bytes.begin(), bytes.begin() + 3 * 94);
    std::map<int, std::vector<uint8_t>> data;
    int result = 0;
    for (int seq : {5, 6, 7, 8}) side.in.Push(MakePacket(seq, 'Y', "", 3));
    std::string tail;
    for (int round = 0; round < 100 && result == 0; ++round) {
        result = side.engine->KermitSendStep(*list);
        for (const Packet& p : side.Sent(3, keep)) {
            tail += p.type;
            side.in.Push(MakePacket(p.seq, 'Y', "", 3));
        }
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(tail.substr(tail.size() - 2), "ZB");
    EXPECT_EQ(side.observer.allDone, bytes.size());
}

// Parameters of a partner that streams.
const std::string kStreamParams = "~% @-#Y3~* " + Size(100) + "0___N";

TEST_F(KermitEngineTest, StreamingSendsEveryDataPacketWithoutWaiting) {
    side.ctx.settings.eightBitLine = true;
    side.ctx.settings.reliableLine = true;
    std::vector<uint8_t> bytes(2000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
    test::WriteBytes(dir.file("s.txt"), bytes);
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    auto list = BuildSendList(dir.file("s.txt"), disk, sink);
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(UnCharOf(Data(Last(1)).back()) & 8, 8);  // it offers streaming
    side.in.Push(MakePacket(0, 'Y', kStreamParams));
    side.engine->KermitSendStep(*list);
    EXPECT_TRUE(side.engine->streaming());
    side.Sent(3, keep);
    side.in.Push(MakePacket(1, 'Y', "", 3));
    std::string types;
    for (int round = 0; round < 10 && types.find('Z') == std::string::npos; ++round) {
        side.engine->KermitSendStep(*list);
        for (const Packet& p : side.Sent(3, keep)) types += p.type;
    }
    EXPECT_EQ(types, std::string(22, 'D') + "Z");  // 2000 bytes, 94 a packet, no answer asked for
    EXPECT_TRUE(side.engine->WaitingForInput());
    side.in.Push(MakePacket(24, 'Y', "", 3));
    side.engine->KermitSendStep(*list);
    EXPECT_EQ(Last(3).type, 'B');
    side.in.Push(MakePacket(25, 'Y', "", 3));
    EXPECT_EQ(side.engine->KermitSendStep(*list), 1);
}

TEST_F(KermitEngineTest, StreamingReceiverAcknowledgesNoDataAndEndsAtAGap) {
    side.ctx.settings.reliableLine = true;
    Receive();
    Feed(MakePacket(0, 'S', kStreamParams));
    EXPECT_TRUE(side.engine->streaming());
    EXPECT_EQ(UnCharOf(Data(Last(1)).back()) & 8, 8);
    Feed(MakePacket(1, 'F', "s.bin", 3));
    Feed(MakePacket(2, 'D', "ab", 3));
    Feed(MakePacket(3, 'D', "cd", 3));
    Feed(MakePacket(4, 'Z', "", 3));
    EXPECT_EQ(Sequence(side.Sent(3, keep)), "Y1 Y4 ");
    Feed(MakePacket(5, 'F', "t.bin", 3));
    Feed(MakePacket(6, 'D', "ab", 3));
    EXPECT_EQ(Feed(MakePacket(8, 'D', "ef", 3)), 2);  // 7 went missing
    Packet e = Last(3);
    EXPECT_EQ(e.type, 'E');
    EXPECT_EQ(Text(e), "Corrupted Packet..");
    auto bytes = test::ReadBytes(dir.file("s.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcd");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.bin")));
}

// A server drops what comes while it returns to its command wait, so the
// opening packet of an exchange that follows another at once waits a little;
// the step loop sleeps meanwhile instead of spinning.
TEST_F(KermitEngineTest, AnExchangeRightAfterAnotherOpensOnceTheServerIsBack) {
    Receive(KermitStartMode::Command, "pwd");
    EXPECT_EQ(Last(1).type, 'I');  // the first exchange opens at once
    side.in.Push(MakePacket(0, 'Y', kPeerParams));
    Receive(KermitStartMode::Command, "pwd");
    side.in.Push(MakePacket(0, 'Y', "/home/user"));
    ASSERT_EQ(Receive(KermitStartMode::Command, "pwd"), 1);
    Last(1);

    for (const KermitStartMode mode : {KermitStartMode::Get, KermitStartMode::Command}) {
        side.engine->Restart();
        EXPECT_EQ(Receive(mode, "next"), 0);
        EXPECT_TRUE(side.out.Packets().empty()) << "opened while the server was still settling";
        const uint64_t wait = side.engine->WakeAfterMs();
        EXPECT_GT(wait, 0u);
        EXPECT_FALSE(side.engine->WaitingForInput());
        clock.now += wait;
        Receive(mode, "next");
        EXPECT_EQ(Last(1).type, 'I');
        side.in.Push(MakePacket(0, 'Y', kPeerParams));
        Receive(mode, "next");
        side.in.Push(MakePacket(0, 'E', "refused"));
        EXPECT_EQ(Receive(mode, "next"), 2);
        Last(1);
    }

    // A send that follows opens with its S packet the same way.
    test::TempDir from;
    const std::string file = from.file("up.txt");
    std::ofstream(file) << "x";
    SendList list;
    list.entries.push_back({file, 1});
    list.totalBytes = 1;
    side.engine->Restart();
    EXPECT_EQ(side.engine->KermitSendStep(list), 0);
    EXPECT_TRUE(side.out.Packets().empty());
    clock.now += side.engine->WakeAfterMs();
    side.engine->KermitSendStep(list);
    EXPECT_EQ(Last(1).type, 'S');
}

// Two engines on one in-memory line.
// Text mode, receive packet size, an 8-bit line, a reliable one.
struct EndToEnd : ::testing::TestWithParam<std::tuple<bool, uint32_t, bool, bool>> {};

TEST_P(EndToEnd, FilesArriveIntact) {
    auto [text, packetSize, eightBit, reliable] = GetParam();
    test::TempDir from, to;
    test::FakeClock clock;
    DiskFileAccess disk;
    Side sender(clock, disk, ""), receiver(clock, disk, to.path().string());
    sender.out.peer = &receiver.in;
    receiver.out.peer = &sender.in;
    for (Side* s : {&sender, &receiver}) {
        s->ctx.settings.kermitText = text;
        s->ctx.settings.kermitRecvPacket = packetSize;
        s->ctx.settings.eightBitLine = eightBit;
        s->ctx.settings.reliableLine = reliable;
    }
    std::mt19937 rng(42);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty.bin", {}}, {"one.bin", {0x8d}}, {"runs.bin", {}}, {"random.bin", {}}};
    files[2].second.assign(5000, 'a');
    files[2].second.insert(files[2].second.end(), 300, 0);
    files[3].second.resize(70000);
    for (auto& b : files[3].second) b = static_cast<uint8_t>(text ? (rng() % 5 == 0 ? '\n' : 'a' + rng() % 26) : rng());
    for (auto& [name, bytes] : files) test::WriteBytes(from.file(name), bytes);
    test::RecordingMessageSink sink;
    auto list = BuildSendList(from.path().string() + " empty.bin one.bin runs.bin random.bin", disk, sink);
    ASSERT_TRUE(list);
    int rs = 0, rr = 0;
    for (int i = 0; i < 200000 && (rs == 0 || rr == 0); ++i) {
        if (rr == 0) rr = receiver.engine->KermitReceiveStep(KermitStartMode::Wait, "");
        if (rs == 0) rs = sender.engine->KermitSendStep(*list);
    }
    ASSERT_EQ(rs, 1);
    ASSERT_EQ(rr, 1);
    for (auto& [name, bytes] : files) EXPECT_EQ(test::ReadBytes(to.file(name)), bytes) << name;
    EXPECT_EQ(sender.observer.allDone, 75301u);
}

INSTANTIATE_TEST_SUITE_P(
    Kermit, EndToEnd,
    ::testing::Values(std::make_tuple(false, 1000u, false, false), std::make_tuple(false, 60u, false, false),
                      std::make_tuple(false, 99999u, false, false), std::make_tuple(true, 1000u, false, false),
                      std::make_tuple(false, 9024u, true, false), std::make_tuple(false, 9024u, true, true),
                      std::make_tuple(true, 60u, true, true)));

}  // namespace
}  // namespace lv
