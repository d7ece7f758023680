// The ZMODEM, YMODEM and XMODEM engines against each other on an in-memory
// line (a damaging one too), and the ZMODEM frame codec on its own.
#include "transfer/TransferFrame.h"

#include "TransferFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/TransferFiles.h"
#include "transfer/ZmodemFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

namespace lv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Every byte value, ZDLE and the flow-control bytes in runs.
Bytes Awkward() {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
    // '@' stands before 0x0D and 0x8D because a ZMODEM writer may escape a CR only behind '@'.
    // With the 256 single values this makes 256 + 40 * 10 = 656 bytes.
    for (int i = 0; i < 40; ++i) b.insert(b.end(), {0x18, 0x18, 0x11, 0x13, '@', 0x0D, 0x91, 0x93, '@', 0x8D});
    return b;
}

TEST(ZmodemFrameTest, HeadersAndSubpacketsSurviveTheRoundTrip) {
    struct Case {
        bool crc32, escapeAll, hex;
    };
    // Hex header, binary with CRC-16, binary with CRC-32, then both binary kinds again with every
    // control escaped. The hex case keeps crc32 false, as a hex header carries a CRC-16.
    for (Case c : {Case{false, false, true}, Case{false, false, false}, Case{true, false, false},
                   Case{true, true, false}, Case{false, true, false}}) {
        zmodem::Writer w;
        w.SetEscapeAll(c.escapeAll);
        Bytes line;
        // The position itself contains ZDLE (0x18), CR (0x0D) and XON (0x11), so a binary header
        // needs escaping too, not just the data.
        const zmodem::Header h = zmodem::Header::At(zmodem::ZDATA, 0x12180D11);
        if (c.hex) {
            w.HexHeader(line, h);
        } else {
            w.BinaryHeader(line, h, c.crc32);
        }
        const Bytes data = Awkward();
        // ZCRCG says another subpacket follows, ZCRCW ends the frame; the reader must stay in data
        // after the first and leave it after the second, which readingData() shows at the end.
        w.Subpacket(line, data.data(), data.size(), zmodem::ZCRCG, c.crc32);
        w.Subpacket(line, data.data(), 3, zmodem::ZCRCW, c.crc32);
        // What the line must never carry raw.
        for (std::size_t i = 0; i < line.size(); ++i) {
            const uint8_t b = line[i];
            // DLE and XOFF, with and without the high bit. XON (0x11) is not tested, since the
            // protocol itself puts a raw one behind hex headers and ZCRCW.
            EXPECT_TRUE(b != 0x10 && b != 0x90 && b != 0x13 && b != 0x93) << i;
            if (c.escapeAll && !c.hex) {
                // (b & 0x60) == 0 picks the controls of both halves: 0x85 & 0x60 is 0 and counts,
                // 0x41 & 0x60 is 0x40 and does not. ZDLE has to be let through, as it introduces
                // the escapes.
                EXPECT_FALSE((b & 0x60) == 0 && b != 0x18 && b != 0x11 && b != 0x0D && b != 0x8A);
            }
        }
        zmodem::Reader r;
        std::vector<zmodem::Event> events;
        std::vector<Bytes> packets;
        for (uint8_t b : line) {
            const zmodem::Event e = r.Push(b);
            if (e == zmodem::Event::None) continue;
            events.push_back(e);
            if (e == zmodem::Event::Header) {
                EXPECT_EQ(r.header().Position(), 0x12180D11u);
                EXPECT_EQ(r.headerCrc32(), c.crc32 && !c.hex);
                // The reader does not know by itself that data follows this header; it has to be
                // told before the next byte is pushed.
                r.ExpectData();
            }
            if (e == zmodem::Event::Data) packets.push_back(r.data());
        }
        ASSERT_EQ(events.size(), 3u) << c.crc32 << c.escapeAll << c.hex;
        EXPECT_EQ(events[0], zmodem::Event::Header);
        EXPECT_EQ(packets.size(), 2u);
        if (packets.size() == 2) {
            EXPECT_EQ(packets[0], data);
            EXPECT_EQ(packets[1], Bytes(data.begin(), data.begin() + 3));
        }
        EXPECT_EQ(r.end(), zmodem::ZCRCW);
        EXPECT_FALSE(r.readingData());
    }
}

// The loops keep the last event that is not None, so a damaged frame must both report the damage
// and report nothing else after it.
TEST(ZmodemFrameTest, DamageAndCancelAreReported) {
    zmodem::Writer w;
    Bytes line;
    w.BinaryHeader(line, zmodem::Header::At(zmodem::ZDATA, 5), true);
    const Bytes data = Random(300, 1);
    w.Subpacket(line, data.data(), data.size(), zmodem::ZCRCE, true);
    Bytes damaged = line;
    // Index 40 is inside the subpacket: the header is 3 lead-in bytes and 9 for type, position and
    // CRC-32, at most doubled by escapes, so 21 at the most.
    damaged[40] ^= 0x01;
    zmodem::Reader r;
    zmodem::Event last = zmodem::Event::None;
    for (uint8_t b : damaged) {
        const zmodem::Event e = r.Push(b);
        if (e == zmodem::Event::Header) r.ExpectData();
        if (e != zmodem::Event::None) last = e;
    }
    EXPECT_EQ(last, zmodem::Event::BadData);
    // A header with a bad check is not taken.
    Bytes header;
    w.HexHeader(header, zmodem::Header::At(zmodem::ZRPOS, 9));
    // Behind the four characters '*', '*', ZDLE and 'B' come two type digits, so index 6 is the
    // first digit of the position. It stays a valid hex digit, which leaves the check as the one
    // thing that can refuse the header.
    header[6] = header[6] == '0' ? '1' : '0';
    zmodem::Reader r2;
    last = zmodem::Event::None;
    for (uint8_t b : header)
        if (const zmodem::Event e = r2.Push(b); e != zmodem::Event::None) last = e;
    EXPECT_EQ(last, zmodem::Event::BadHeader);
    // Five CANs in a row, wherever they come.
    zmodem::Reader r3;
    // The '*' pair and the first CAN could begin a header, as CAN and ZDLE are the same byte; the
    // count of CANs must run on regardless.
    for (uint8_t b : Bytes{'*', '*', 0x18, 0x18, 0x18, 0x18}) EXPECT_EQ(r3.Push(b), zmodem::Event::None);
    EXPECT_EQ(r3.Push(0x18), zmodem::Event::Cancel);
}

// The check value every CRC-32 catalogue gives, and the same sum whether the
// bytes come at once (eight at a time inside) or one by one, at any length.
TEST(ZmodemFrameTest, Crc32OfABlockEqualsTheSumByteByByte) {
    const char* check = "123456789";
    // Crc32Update takes and returns the running register: the caller starts it at 0xFFFFFFFF and
    // inverts the result at the end.
    EXPECT_EQ(~zmodem::Crc32Update(reinterpret_cast<const uint8_t*>(check), 9, 0xFFFFFFFFu), 0xCBF43926u);
    const Bytes data = Random(100, 8);
    // Lengths 0 to 100 cover the empty block, blocks shorter than eight bytes and every remainder
    // after whole groups of eight.
    for (std::size_t n = 0; n <= data.size(); ++n) {
        uint32_t single = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) single = zmodem::Crc32Update(&data[i], 1, single);
        EXPECT_EQ(zmodem::Crc32Update(data.data(), n, 0xFFFFFFFFu), single) << n;
    }
}

// The reader takes blocks of any size and reports what it reports byte by
// byte, at the same bytes: escapes, flow controls and a cut ZDLE pair across
// block borders, a damaged subpacket, one over the size limit, a cancel.
TEST(ZmodemFrameTest, BlocksOfAnySizeReadAsByteByByte) {
    zmodem::Writer w;
    Bytes line = {'r', 'z', '\r', 0x11};
    w.HexHeader(line, zmodem::Header::At(zmodem::ZDATA, 0));
    const Bytes awkward = Awkward(), random = Random(3000, 9);
    w.Subpacket(line, awkward.data(), awkward.size(), zmodem::ZCRCG, false);
    w.Subpacket(line, random.data(), 1024, zmodem::ZCRCQ, false);
    // Taken before the subpacket is appended, so the flipped bit falls 500 bytes into it. A new
    // header follows, from which the reader can pick up again.
    const std::size_t damageAt = line.size() + 500;
    w.Subpacket(line, random.data(), random.size(), zmodem::ZCRCG, false);
    line[damageAt] ^= 0x04;
    w.BinaryHeader(line, zmodem::Header::At(zmodem::ZDATA, 7), true);
    w.Subpacket(line, random.data(), 2000, zmodem::ZCRCE, true);
    w.BinaryHeader(line, zmodem::Header::At(zmodem::ZDATA, 9), true);
    // Ten bytes over the limit: nothing is damaged on the way, so the size alone makes this one
    // BadData.
    const Bytes big = Random(zmodem::kMaxSubpacket + 10, 10);
    w.Subpacket(line, big.data(), big.size(), zmodem::ZCRCW, true);
    w.BinaryHeader(line, zmodem::Header::At(zmodem::ZDATA, 11), true);
    w.Subpacket(line, random.data(), 100, zmodem::ZCRCG, true);
    // ZCRCG left the frame open, so 'a' and 'b' start another subpacket and the CANs arrive in the
    // middle of its data.
    line.insert(line.end(), {'a', 'b', 0x18, 0x18, 0x18, 0x18, 0x18, 0x18});

    struct Seen {
        zmodem::Event event;
        std::size_t at;  // the byte that completed it
        Bytes data;
        bool operator==(const Seen&) const = default;
    };
    // A header always carries data here, as ZDATA does.
    auto take = [](zmodem::Reader& r, zmodem::Event e, std::size_t at, std::vector<Seen>& seen) {
        if (e == zmodem::Event::Header) r.ExpectData();
        seen.push_back({e, at, e == zmodem::Event::Data ? r.data() : Bytes{}});
    };
    std::vector<Seen> bytewise;
    zmodem::Reader one;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (const zmodem::Event e = one.Push(line[i]); e != zmodem::Event::None) take(one, e, i, bytewise);
    ASSERT_GE(bytewise.size(), 8u);
    auto count = [&](zmodem::Event e) {
        return std::count_if(bytewise.begin(), bytewise.end(), [e](const Seen& s) { return s.event == e; });
    };
    // Awkward and the subpackets of 1024, 2000 and 100 bytes; the two BadData are the flipped bit
    // and the oversized one.
    EXPECT_EQ(count(zmodem::Event::Data), 4);
    EXPECT_EQ(count(zmodem::Event::BadData), 2);
    EXPECT_EQ(bytewise.back().event, zmodem::Event::Cancel);

    // 1 sets the block call against the single-byte one, 2, 3 and 7 cut escapes and check values
    // at changing places, and line.size() hands over everything at once.
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1023},
                              std::size_t{4096}, line.size()}) {
        std::vector<Seen> seen;
        zmodem::Reader r;
        for (std::size_t start = 0; start < line.size(); start += block) {
            const std::size_t end = std::min(line.size(), start + block);
            std::size_t at = start;
            while (at < end) {
                std::size_t used = 0;
                // Push stops behind the byte that completes an event and tells in used how far it
                // got; the rest of the block is offered again, after take() has had the chance to
                // call ExpectData.
                const zmodem::Event e = r.Push(line.data() + at, end - at, used);
                ASSERT_GT(used, 0u);
                ASSERT_LE(at + used, end);
                at += used;
                if (e != zmodem::Event::None) {
                    // at has already moved on, so the completing byte is at - 1, the index the
                    // bytewise run noted as i.
                    take(r, e, at - 1, seen);
                } else {
                    EXPECT_EQ(at, end);
                }
            }
        }
        EXPECT_EQ(seen, bytewise) << "blocks of " << block;
    }
}

// A host's sz and rz announce themselves in terminal output; the detector
// tells which, where it begins, what the ZRINIT said, and how long the rz
// waits (until other output shows it gave up).
TEST(ZmodemStartDetector, FindsTheHostsSenderAndReceiver) {
    using Kind = zmodem::StartDetector::Kind;
    auto hex = [](uint8_t type, uint32_t pos) {
        Bytes b;
        zmodem::Writer().HexHeader(b, zmodem::Header::At(type, pos));
        return std::string(b.begin(), b.end());
    };
    // A hex header is 4 lead-in characters, 2 type digits, 8 position digits and 4 check digits,
    // 18 in all; CR LF XON behind it make 21.
    const std::string init = hex(zmodem::ZRINIT, 0x23000000), rqinit = hex(zmodem::ZRQINIT, 0);
    std::string badInit = init;
    badInit[16] = badInit[16] == '0' ? '1' : '0';  // a check digit
    struct Case {
        // Fed to one detector in turn, as terminal output arrives in pieces. A ZRINIT cut after 9
        // characters leaves 12 of its 21 for the second batch, and is reported there at 0 with
        // length 12.
        std::vector<std::string> batches;
        // "rz waiting to receive." has 22 characters, so the header behind it is at 22; of three
        // stars the first is text, so that row gives 1.
        int at;  // in the last batch, -1: nothing found
        Kind kind;
        int length;    // ZRINIT: its bytes in that batch, CR LF XON included
        // The remaining line end of a ZRINIT, even as CR, 0x8A and XON, leaves the rz waiting; a
        // text such as "rz: giving up" ends it.
        bool waiting;  // a host rz waits afterwards
    } cases[] = {
        {{"rz waiting to receive." + init}, 22, Kind::HostReceives, 21, true},
        {{"$ sz a\r\n" + rqinit}, 8, Kind::HostSends, 0, false},
        {{"***" + init.substr(2)}, 1, Kind::HostReceives, 21, true},
        {{init.substr(0, 9), init.substr(9)}, 0, Kind::HostReceives, 12, true},
        {{init.substr(0, 18), "\r"}, -1, Kind::HostReceives, 18, true},
        {{badInit}, -1, Kind::HostSends, 0, false},
        {{init, "\r\x8a\x11"}, -1, Kind::HostReceives, 21, true},
        {{init, "rz: giving up\r\n$ "}, -1, Kind::HostReceives, 21, false},
        {{init, rqinit}, 0, Kind::HostSends, 0, false},
        {{"**\x18"
          "B0x" +
          rqinit.substr(4)},
         -1,
         Kind::HostSends,
         0,
         false},
    };
    for (const Case& c : cases) {
        zmodem::StartDetector d;
        int at = -1;
        // at keeps the result of the last batch only, while kind, length and hostReceiver() may
        // still tell of a header found in an earlier one.
        for (const std::string& batch : c.batches)
            at = d.Scan(reinterpret_cast<const uint8_t*>(batch.data()), static_cast<int>(batch.size()));
        const std::string name = c.batches.front().substr(0, 12);
        EXPECT_EQ(at, c.at) << name;
        EXPECT_EQ(d.hostReceiver().has_value(), c.waiting) << name;
        // -1 with HostSends marks the rows where no header is found in any batch, so kind and
        // length have nothing to tell.
        if (c.at < 0 && c.kind == Kind::HostSends) continue;
        EXPECT_EQ(d.kind(), c.kind) << name;
        if (c.kind == Kind::HostReceives) {
            EXPECT_EQ(d.length(), c.length) << name;
        }
        if (c.waiting) {
            EXPECT_EQ(d.hostReceiver()->b[3], 0x23) << name;
        }
    }
}

// Two frames on one in-memory line; a filter may damage either direction.
class LineTransferEngineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string out = dir.file("out"), in = dir.file("in");
    DiskFileAccess disk;
    test::RecordingMessageSink sinkA, sinkB;
    test::RecordingObserver windowA, windowB;
    test::ByteQueue qa, qb;  // what reaches A, what reaches B
    test::FakeClock clock;
    using Filter = std::function<bool(uint8_t&)>;
    // A filter may change the byte through its reference or return false to drop it; an empty one
    // lets it pass.
    Filter aToB, bToA;
    bool rename = false;  // the receiver's collision rule

    class FilteredOutput final : public TransferOutput {
    public:
        test::ByteQueue* peer = nullptr;
        // Points at the fixture's member, so a filter set after SetUp still takes effect.
        Filter* filter = nullptr;
        std::size_t SendRaw(const uint8_t* b, std::size_t n) override {
            for (std::size_t i = 0; i < n; ++i) {
                uint8_t x = b[i];
                if (*filter && !(*filter)(x)) continue;
                peer->bytes.push_back(x);
            }
            // A dropped byte counts as sent: the sender must not learn of the loss from here.
            return n;
        }
    } outA, outB;

    void SetUp() override {
        fs::create_directories(out);
        fs::create_directories(in);
        // Crosswise: what A sends lands in qb, which B reads, and the other way round.
        outA.peer = &qb;
        outA.filter = &aToB;
        outB.peer = &qa;
        outB.filter = &bToA;
    }

    TransferContext Context(test::ByteQueue& q, TransferOutput& o, test::RecordingMessageSink& sink) {
        TransferContext c;
        c.input = &q;
        c.output = &o;
        c.clock = &clock;
        c.files = &disk;
        c.messages = &sink;
        c.settings.renameOnCollision = rename;
        return c;
    }

    // A sends the files to B; returns both transfer states.
    std::pair<int, int> Run(TransferProtocol protocol, const std::vector<std::string>& names,
                            const std::function<void(TransferFrame&, TransferFrame&)>& setup = {},
                            const std::string& receiveName = "") {
        TransferContext ca = Context(qa, outA, sinkA), cb = Context(qb, outB, sinkB);
        TransferFrame a(ca), b(cb);
        // Options must be in place before either side starts, as the receiver's opening ZRINIT
        // already carries some of them.
        if (setup) setup(a, b);
        SendList list;
        for (const std::string& n : names) {
            const std::string p = out + "/" + n;
            list.entries.push_back({p, fs::file_size(p)});
            list.totalBytes += fs::file_size(p);
        }
        EXPECT_EQ(b.ReceiveStep(windowB, in, receiveName, protocol), 1);
        EXPECT_EQ(a.StartSendList(windowA, std::move(list), protocol), 1);
        // The bound turns two sides waiting for each other into a failed state check rather than a
        // hang.
        for (int i = 0; i < 2000000 && (a.running() || b.running()); ++i) {
            if (a.running()) a.SendStep(windowA, "", protocol);
            if (b.running()) b.ReceiveStep(windowB, in, receiveName, protocol);
            // Time moves only while neither side has anything to read.
            if (qa.bytes.empty() && qb.bytes.empty()) clock.now += 100;
        }
        return {a.transferState(), b.transferState()};
    }

    void Put(const std::string& name, const Bytes& bytes) { test::WriteBytes(out + "/" + name, bytes); }
    Bytes Got(const std::string& name) { return test::ReadBytes(in + "/" + name); }
};

// The host's output right behind a sender's end goes back to the screen,
// whether the sender's "OO" came, was lost, or its ZFIN came twice.
TEST(ZmodemReceiveEnd, HostOutputAfterTheEndIsHandedBack) {
    Bytes fin;
    zmodem::Writer w;
    w.HexHeader(fin, zmodem::Header::At(zmodem::ZFIN, 0));
    const std::string finText(fin.begin(), fin.end());
    struct Case {
        std::string after;  // what follows the sender's first ZFIN
        std::string shown;
        // 2 where the sender repeats its ZFIN: the receiver has to answer the second one too, as a
        // sender that missed the first answer is still waiting for one.
        int finAnswers;
    } cases[] = {
        {"OOsz-ended-0> ", "sz-ended-0> ", 1},
        {"sz-ended-0> ", "sz-ended-0> ", 1},
        {finText + "OOprompt> ", "prompt> ", 2},
        {"OO", "", 1},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        DiskFileAccess disk;
        test::RecordingMessageSink sink;
        test::RecordingObserver window;
        test::ByteQueue line;
        test::CaptureOutput sent;
        test::FakeClock clock;
        TransferContext ctx;
        ctx.input = &line;
        ctx.output = &sent;
        ctx.clock = &clock;
        ctx.files = &disk;
        ctx.messages = &sink;
        TransferFrame frame(ctx);
        ASSERT_EQ(frame.ReceiveStep(window, dir.path().string(), "", TransferProtocol::Zmodem), 1);
        // ZFIN is the first header the receiver sees: a session without files still counts as
        // completed.
        line.Push(finText + c.after);
        for (int i = 0; i < 100 && frame.running(); ++i)
            frame.ReceiveStep(window, dir.path().string(), "", TransferProtocol::Zmodem);
        EXPECT_EQ(frame.transferState(), kTransferCompleted) << c.after;
        EXPECT_TRUE(line.handBack) << c.after;
        EXPECT_EQ(line.handedBack, c.shown) << c.after;
        int answers = 0;
        for (std::size_t at = 0; (at = sent.sent.find(finText, at)) != std::string::npos; at += finText.size())
            ++answers;
        EXPECT_EQ(answers, c.finAnswers) << c.after;
    }
}

// The same for a sender: what follows the receiver's ZFIN and its CR LF (the
// host's prompt after its rz) goes back to the screen, also when it came in
// one block with the whole exchange.
TEST(ZmodemSendEnd, HostOutputAfterTheReceiversFinIsHandedBack) {
    auto hex = [](uint8_t type, uint8_t f0) {
        Bytes b;
        zmodem::Writer().HexHeader(b, zmodem::Header::Flags(type, f0));
        return std::string(b.begin(), b.end());
    };
    const std::string init = hex(zmodem::ZRINIT, zmodem::CANFDX | zmodem::CANOVIO | zmodem::CANFC32);
    // ZSKIP turns the one file down, so the exchange gets to its end without file data.
    const std::string skip = hex(zmodem::ZSKIP, 0), fin = hex(zmodem::ZFIN, 0);
    // First each answer comes after the sender had steps to act on the one before, then all of
    // them lie in one block before the first SendStep, where the prompt must not be swallowed with
    // the ZFIN.
    for (bool together : {false, true}) {
        test::TempDir dir;
        DiskFileAccess disk;
        test::RecordingMessageSink sink;
        test::RecordingObserver window;
        test::ByteQueue line;
        test::CaptureOutput sent;
        test::FakeClock clock;
        TransferContext ctx;
        ctx.input = &line;
        ctx.output = &sent;
        ctx.clock = &clock;
        ctx.files = &disk;
        ctx.messages = &sink;
        test::WriteBytes(dir.file("a.bin"), Random(100, 11));
        TransferFrame frame(ctx);
        frame.zmodem().options.sendRzCommand = false;
        SendList list;
        list.entries.push_back({dir.file("a.bin"), 100});
        list.totalBytes = 100;
        ASSERT_EQ(frame.StartSendList(window, std::move(list), TransferProtocol::Zmodem), 1);
        const std::string answers[] = {init, skip, fin + "$ "};
        if (together) line.Push(answers[0] + answers[1] + answers[2]);
        for (int k = 0; k < 3 && !together; ++k) {
            line.Push(answers[k]);
            for (int i = 0; i < 5 && frame.running(); ++i) frame.SendStep(window, "", TransferProtocol::Zmodem);
        }
        for (int i = 0; i < 20 && frame.running(); ++i) frame.SendStep(window, "", TransferProtocol::Zmodem);
        EXPECT_EQ(frame.transferState(), kTransferCompleted) << together;
        EXPECT_TRUE(line.handBack) << together;
        EXPECT_EQ(line.handedBack, "$ ") << together;
        EXPECT_EQ(frame.zmodem().skipped(), 1);
        EXPECT_NE(sent.sent.find(fin + "OO"), std::string::npos);
    }
}

// A send that starts from a ZRINIT read before (the host's rz) asks nothing:
// its first bytes are the file header, in the checks the ZRINIT offered.
TEST(ZmodemSendFromKnownInit, StartsWithTheFileHeader) {
    for (bool crc32 : {true, false}) {
        test::TempDir dir;
        DiskFileAccess disk;
        test::RecordingMessageSink sink;
        test::RecordingObserver window;
        test::ByteQueue line;
        test::CaptureOutput sent;
        test::FakeClock clock;
        TransferContext ctx;
        ctx.input = &line;
        ctx.output = &sent;
        ctx.clock = &clock;
        ctx.files = &disk;
        ctx.messages = &sink;
        test::WriteBytes(dir.file("a.bin"), Random(100, 12));
        TransferFrame frame(ctx);
        // The CANFC32 bit is what the two runs differ in; it decides here which check the sender
        // uses.
        const uint8_t caps = zmodem::CANFDX | zmodem::CANOVIO | (crc32 ? zmodem::CANFC32 : 0);
        frame.zmodem().options.peerInit = zmodem::Header::Flags(zmodem::ZRINIT, caps);
        SendList list;
        list.entries.push_back({dir.file("a.bin"), 100});
        ASSERT_EQ(frame.StartSendList(window, std::move(list), TransferProtocol::Zmodem), 1);
        // A binary header begins with one '*', ZDLE and 'C' for CRC-32 or 'A' for CRC-16; 4 is the
        // type ZFILE. The letter is a string of its own because \x18C would be read as a single
        // hex escape.
        const std::string fileHeader = std::string("*\x18") + (crc32 ? "C" : "A") + "\x04";
        // No SendStep has run yet: StartSendList itself has to send the header.
        EXPECT_EQ(sent.sent.substr(0, 4), fileHeader) << crc32;
        EXPECT_EQ(sent.sent.find("rz\r"), std::string::npos);
        EXPECT_FALSE(frame.zmodem().options.peerInit) << "used once";
        EXPECT_TRUE(frame.running());
    }
}

TEST_F(LineTransferEngineTest, ZmodemBatchInBothCheckModesAndWithEscapedControls) {
    struct Case {
        bool crc32, escapeAll;
        // The receive window offered in ZRINIT. With 4096 the sender has to wait for
        // acknowledgements on the way: 70000 bytes take 18 windows.
        uint16_t window;
    };
    for (Case c : {Case{true, false, 0}, Case{false, false, 0}, Case{true, true, 0}, Case{false, false, 4096}}) {
        fs::remove_all(in);
        fs::create_directories(in);
        Put("a.bin", Random(70000, 3));
        Put("empty", {});
        Put("odd.bin", Awkward());
        bool crcSeen = false, escSeen = false;
        auto [sa, sb] =
            Run(TransferProtocol::Zmodem, {"a.bin", "empty", "odd.bin"}, [&](TransferFrame& a, TransferFrame& b) {
                // Check, escaping and window are set on the receiver; the sender follows what the
                // ZRINIT asks for.
                b.zmodem().options.offerCrc32 = c.crc32;
                b.zmodem().options.escapeAll = c.escapeAll;
                b.zmodem().options.receiveWindow = c.window;
                a.zmodem().options.sendRzCommand = false;
            });
        EXPECT_EQ(sa, 1) << c.crc32 << c.escapeAll << c.window;
        EXPECT_EQ(sb, 1);
        EXPECT_EQ(Got("a.bin"), test::ReadBytes(out + "/a.bin"));
        EXPECT_TRUE(fs::exists(in + "/empty") && fs::file_size(in + "/empty") == 0);
        EXPECT_EQ(Got("odd.bin"), Awkward());
        EXPECT_EQ(sinkA.boxes.back().text, "Completed Transfer...");
        (void)crcSeen;
        (void)escSeen;
    }
}

// Received names follow the Kermit rules: lower-cased, numbered with Rename.
TEST_F(LineTransferEngineTest, ReceivedNamesAreLowerCasedAndNumberedOnCollision) {
    for (TransferProtocol protocol : {TransferProtocol::Zmodem, TransferProtocol::Ymodem}) {
        fs::remove_all(in);
        fs::create_directories(in);
        const Bytes data = Random(3000, 6);
        Put("Report.TXT", data);
        // Three runs: the first writes report.txt, the second replaces it, the third finds it
        // there with rename on and writes report1.txt. A report2.txt would mean that the second
        // run had numbered too.
        for (bool renameOn : {false, false, true}) {
            rename = renameOn;
            auto [sa, sb] = Run(protocol, {"Report.TXT"});
            EXPECT_EQ(sa, 1);
            EXPECT_EQ(sb, 1);
        }
        EXPECT_EQ(Got("report.txt"), data);
        EXPECT_EQ(Got("report1.txt"), data);
        EXPECT_FALSE(fs::exists(in + "/report2.txt"));
        rename = false;
    }
}

TEST_F(LineTransferEngineTest, YmodemBatchKeepsNamesAndExactSizes) {
    // 70001 is 546 * 128 + 113, so the last block is padded and has to be cut at the announced
    // size.
    Put("a.bin", Random(70001, 4));
    Put("empty", {});
    // The one byte equals the ^Z padding: dropping padding by its value would lose it, the
    // announced size keeps it.
    Put("one", {0x1A});
    auto [sa, sb] = Run(TransferProtocol::Ymodem, {"a.bin", "empty", "one"});
    EXPECT_EQ(sa, 1);
    EXPECT_EQ(sb, 1);
    EXPECT_EQ(Got("a.bin"), test::ReadBytes(out + "/a.bin"));
    EXPECT_TRUE(fs::exists(in + "/empty") && fs::file_size(in + "/empty") == 0);
    EXPECT_EQ(Got("one"), Bytes{0x1A});
}

// XMODEM carries no size: the last block arrives padded with ^Z.
TEST_F(LineTransferEngineTest, XmodemWithCrcChecksumAndLongBlocks) {
    struct Case {
        bool crc, oneK;
        std::size_t padded;
    };
    // 5000 bytes need 40 blocks of 128 or 5 of 1024, which is 5120 either way.
    for (Case c : {Case{true, false, 5120}, Case{false, false, 5120}, Case{true, true, 5120}}) {
        fs::remove_all(in);
        fs::create_directories(in);
        const Bytes data = Random(5000, 5);
        Put("x.bin", data);
        auto [sa, sb] = Run(
            TransferProtocol::Xmodem, {"x.bin"},
            [&](TransferFrame& a, TransferFrame& b) {
                // The receiver picks CRC or checksum, since it opens the transfer; the sender
                // picks the block length.
                b.xmodem().options.crc = c.crc;
                a.xmodem().options.oneK = c.oneK;
            },
            "Got.BIN");
        EXPECT_EQ(sa, 1) << c.crc << c.oneK;
        EXPECT_EQ(sb, 1);
        // A name given by the caller is lower-cased too: "Got.BIN" is stored as got.bin.
        Bytes got = Got("got.bin");
        ASSERT_EQ(got.size(), c.padded);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 5000), data);
        EXPECT_EQ(std::count(got.begin() + 5000, got.end(), 0x1A), static_cast<long>(c.padded - 5000));
    }
}

}  // namespace
}  // namespace lv
