// Kermit block checks, prefix encoding and packet framing.
#include "transfer/KermitPacket.h"

#include "TransferFakes.h"

#include <gtest/gtest.h>

#include <random>

namespace lv::kermit {
namespace {

// The argument true says that no input follows, so a run at the end goes out at once. The check on
// consumed makes a field too small for the input fail here rather than return a shortened string.
std::string Encode(const Prefixing& p, const std::string& s, std::size_t room = 4000) {
    std::vector<uint8_t> out(room + 8);
    std::size_t consumed = 0;
    std::size_t n =
        EncodeData(p, reinterpret_cast<const uint8_t*>(s.data()), s.size(), true, out.data(), room, consumed);
    EXPECT_EQ(consumed, s.size());
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

Prefixing Full() {
    Prefixing p;
    p.eighthBit = true;
    p.repeat = true;
    return p;
}

TEST(KermitCheck, CrcMatchesTheKermitCheckValue) {
    const std::string s = "123456789";
    EXPECT_EQ(KermitCrc16(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0x2189);
}

// Bytes 'A' and 'c' get their top bit set in b only. All three check types must still agree, and
// their characters must be printable, 32 to 126, to travel unquoted.
TEST(KermitCheck, TopBitIsIgnored) {
    const uint8_t a[] = {'A', 'b', 'c'}, b[] = {'A' | 0x80, 'b', 'c' | 0x80};
    for (int type = 1; type <= 3; ++type) {
        uint8_t ca[3], cb[3];
        std::size_t n = BlockCheck(type, a, 3, ca);
        ASSERT_EQ(n, static_cast<std::size_t>(type));
        BlockCheck(type, b, 3, cb);
        EXPECT_EQ(std::string(ca, ca + n), std::string(cb, cb + n)) << "type " << type;
        for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(ca[i] >= 32 && ca[i] < 127);
    }
}

// The count travels as one character, 32 plus the length, so a group holds at most 94. Here 200 is
// 94 + 94 + 12, with 126 being '~' and 44 being ','.
TEST(KermitEncode, RunOf200IsThreeGroups) { EXPECT_EQ(Encode(Full(), std::string(200, 'a')), "~~a~~a~,a"); }

// The top bit goes first as '&' and leaves 0x0d; that control byte is then quoted with '#' and
// flipped by 0x40 into 'M'.
TEST(KermitEncode, EighthBitControlByte) { EXPECT_EQ(Encode(Full(), "\x8d"), "&#M"); }

// A prefix character is quoted only while its own prefixing is on, and a run is compressed from
// three bytes up. Without 8th-bit prefixing a control byte keeps its top bit through the flip:
// 0x8d becomes '#' and 0xcd.
TEST(KermitEncode, Table) {
    Prefixing none;
    Prefixing eight;
    eight.eighthBit = true;
    struct Case {
        const char* what;
        Prefixing p;
        std::string in, out;
    } cases[] = {
        {"run of two stays two bytes", Full(), "xxy", "xxy"},
        {"run of three compresses", Full(), "aaab", "~#ab"},
        {"run of 94 is one group", Full(), std::string(94, 'z'), "~~z"},
        {"run of 95 leaves one", Full(), std::string(95, 'z'), "~~zz"},
        {"control prefix quoted", Full(), "#", "##"},
        {"8th-bit prefix quoted", Full(), "&", "#&"},
        {"repeat prefix quoted", Full(), "~", "#~"},
        {"no repeat: tilde plain", eight, "~", "~"},
        {"no 8th bit: ampersand plain", none, "&", "&"},
        {"control bytes", none, std::string("\x00\x1f\x7f", 3), "#@#_#?"},
        {"8-bit byte without prefixing", none, "\xc1", "\xc1"},
        {"8-bit control without prefixing", none, "\x8d", "#\xcd"},
        {"8-bit DEL", eight, "\xff", "&#?"},
        {"quoted 8-bit prefix char", eight, "\xa6", "&#&"},
        {"run of control bytes", Full(), std::string(5, '\r'), "~%#M"},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.p, c.in), c.out) << c.what;
}

TEST(KermitEncode, TextModeSendsCrLf) {
    Prefixing p = Full();
    p.text = true;
    EXPECT_EQ(Encode(p, "a\nb"), "a#M#Jb");
    std::vector<uint8_t> out;
    const std::string wire = "a#M#Jb";
    ASSERT_TRUE(DecodeData(p, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "a\nb");
}

// The 'a' leaves two of three places, too few for "&#M", so encoding stops before that byte. With
// a room of two nothing fits, and consumed must be set to 0 rather than keep its old value.
TEST(KermitEncode, GroupNeverStraddlesTheField) {
    uint8_t out[8];
    std::size_t consumed = 9;
    const uint8_t in[] = {'a', 0x8d};
    std::size_t n = EncodeData(Full(), in, 2, true, out, 3, consumed);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(consumed, 1u);
    n = EncodeData(Full(), in + 1, 1, true, out, 2, consumed);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(consumed, 0u);
}

// With more input to come the three 'a' may be the start of a longer run, so they stay unconsumed
// for the caller to offer again.
TEST(KermitEncode, RunAtTheEndOfAPieceWaitsForMore) {
    uint8_t out[16];
    std::size_t consumed = 0;
    const uint8_t in[] = {'b', 'a', 'a', 'a'};
    std::size_t n = EncodeData(Full(), in, 4, false, out, 16, consumed);
    EXPECT_EQ(std::string(out, out + n), "b");
    EXPECT_EQ(consumed, 1u);
}

TEST(KermitDecode, RoundTripsRandomBytesUnderEveryPrefixing) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(20000);
    for (auto& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 'q' : rng());  // with runs
    for (int mask = 0; mask < 4; ++mask) {
        Prefixing p;
        p.eighthBit = mask & 1;
        p.repeat = mask & 2;
        // A single byte grows to three at most, as in "&#M", and a repeated one to five for the
        // whole run, so the input always fits in one call.
        std::vector<uint8_t> wire(data.size() * 5);
        std::size_t consumed = 0;
        std::size_t n = EncodeData(p, data.data(), data.size(), true, wire.data(), wire.size(), consumed);
        ASSERT_EQ(consumed, data.size());
        if (p.eighthBit) {
            for (std::size_t i = 0; i < n; ++i) ASSERT_LT(wire[i], 0x80);
        }
        std::vector<uint8_t> back;
        ASSERT_TRUE(DecodeData(p, wire.data(), n, back));
        EXPECT_EQ(back, data) << "mask " << mask;
    }
}

// Each field ends inside a group: after a control prefix, an 8th-bit prefix, a repeat prefix, or a
// repeat count with no byte behind it.
TEST(KermitDecode, RefusesACutField) {
    Prefixing p = Full();
    std::vector<uint8_t> out;
    for (std::string bad : {"ab#", "&", "~", "~%"})
        EXPECT_FALSE(DecodeData(p, reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), out)) << bad;
}

TEST(KermitFrame, NormalAndLongPacketsParseBack) {
    for (int check = 1; check <= 3; ++check) {
        for (std::size_t len : {0u, 10u, 89u, 90u, 91u, 500u, 2041u}) {
            std::string data(len, 'x');
            for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<char>(33 + i % 90);
            std::string wire = test::MakePacket(17, 'D', data, check);
            // The one-character length counts sequence, type, data and check, up to 94. With a
            // 3-character check 89 bytes just fit and 90 do not; with one character 91 still fit.
            // A space in the length place marks the long form.
            const bool isLong = len + static_cast<std::size_t>(check) + 2 > 94;
            EXPECT_EQ(wire[1] == ' ', isLong) << len << "/" << check;
            ASSERT_EQ(wire.back(), '\r');
            Packet p = ParsePacket(reinterpret_cast<const uint8_t*>(wire.data()), wire.size() - 1, check);
            ASSERT_EQ(p.type, 'D') << len << "/" << check;
            EXPECT_EQ(p.seq, 17);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), p.length), data);
        }
    }
}

TEST(KermitFrame, DamagedPacketsAreRefused) {
    const std::string data(300, 'k');
    for (int check = 1; check <= 3; ++check) {
        for (bool isLong : {false, true}) {
            const std::string good = test::MakePacket(5, 'D', isLong ? data : "hello", check);
            const std::size_t n = good.size() - 1;
            // Starts behind the MARK and stops before the closing CR. One flipped bit in the
            // length, header, data or check must yield type 'Q', the parser's answer to a bad
            // packet.
            for (std::size_t at = 1; at < n; ++at) {
                std::string bad = good;
                bad[at] = static_cast<char>(bad[at] ^ 0x01);
                Packet p = ParsePacket(reinterpret_cast<const uint8_t*>(bad.data()), n, check);
                EXPECT_EQ(p.type, 'Q') << "check " << check << " at " << at;
            }
            Packet cut = ParsePacket(reinterpret_cast<const uint8_t*>(good.data()), n - 2, check);
            EXPECT_EQ(cut.type, 'Q');
        }
    }
}

}  // namespace
}  // namespace lv::kermit
