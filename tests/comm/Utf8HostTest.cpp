// The UTF-8 host code: decoding into cell bytes (whole, split at every
// point, malformed), the data path around it, and typed text going out.
#include "comm/DataPath.h"
#include "comm/Utf8Host.h"
#include "config/ConfigRecord.h"
#include "terminal/ScreenText.h"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

constexpr char R = static_cast<char>(kReplacementByte);

std::string DecodeWhole(const std::string& in, bool c1 = false) {
    Utf8HostDecoder d;
    d.SetC1Controls(c1);
    std::string out(2 * in.size(), '\0');
    out.resize(
        d.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

struct DecodeCase {
    const char* name;
    std::string in;
    std::string out;
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

// Every case also decodes the same when cut into two reads at any point.
TEST_P(Utf8Decode, WholeAndSplitAtEveryPoint) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeWhole(c.in), c.out);
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
        Utf8HostDecoder d;
        std::string out;
        uint8_t cells[2];
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            const int n = d.Push(static_cast<uint8_t>(c.in[i]), cells);
            out.append(reinterpret_cast<const char*>(cells), static_cast<std::size_t>(n));
            if (i + 1 == cut) {
                EXPECT_EQ(out, DecodeWhole(c.in.substr(0, cut))) << "nothing complete waits at cut " << cut;
            }
        }
        EXPECT_EQ(out, c.out) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        DecodeCase{"Ascii", "ls -l\r\n\x1b[1m", "ls -l\r\n\x1b[1m"},
        // KO KAI, SARA I, MAI EK, then the last Thai letter U+0E5B.
        DecodeCase{"ThaiCluster", "\xE0\xB8\x81\xE0\xB8\xB4\xE0\xB9\x88 \xE0\xB9\x9B", "\xA1\xD4\xE8 \xFB"},
        DecodeCase{"ThaiBlockOutsideTis", "\xE0\xB9\x9C", std::string(1, R)},  // U+0E5C
        DecodeCase{"SingleFrame", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82\xE2\x94\xBC",
                   "\x80\x85\x81\x84\x8A"},
        DecodeCase{"DoubleFrame", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x95\x91\xE2\x95\xAC",
                   "\x8B\x90\x8C\x8F\x95"},
        DecodeCase{"HeavyAndRoundDrawLight", "\xE2\x94\x81\xE2\x95\xAD\xE2\x95\xAF", "\x85\x80\x83"},
        DecodeCase{"DiagonalHasNoCell", "\xE2\x95\xB1", std::string(1, R)},
        DecodeCase{"OtherCharactersOneMarkEach", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80x", std::string(3, R) + "x"},
        DecodeCase{"NoBreakSpace", "\xC2\xA0", "\xA0"},
        DecodeCase{"LeadBeforeAscii",
                   "\xE0\xB8"
                   "A",
                   std::string(1, R) + "A"},
        DecodeCase{"LeadBeforeLead", "\xC3\xE0\xB8\x81", std::string(1, R) + "\xA1"},
        DecodeCase{"StrayContinuations",
                   "\x80\xBF"
                   "a",
                   std::string(2, R) + "a"},
        DecodeCase{"Overlong", "\xC0\xAF\xE0\x80\xAF", std::string(5, R)},
        DecodeCase{"Surrogate", "\xED\xA0\x80", std::string(3, R)},
        DecodeCase{"BeyondUnicode", "\xF4\x90\x80\x80\xF5\xFF", std::string(6, R)},
        DecodeCase{"TisBytesFromAConfusedHost", "\xA1\xD4 ok", std::string(2, R) + " ok"},
        DecodeCase{"C1WithoutEightBitControls",
                   "\xC2\x9B"
                   "1m",
                   std::string(1, R) + "1m"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Utf8Decode, C1ControlsWithEightBitControls) {
    EXPECT_EQ(DecodeWhole("\xC2\x9B"
                          "1m",
                          true),
              "\x9B"
              "1m");
}

// Every cell byte that has a Unicode form comes back from it: what the
// screen shows as a frame or a Thai letter is what a UTF-8 host sends for it.
TEST(Utf8Decode, EveryFrameAndThaiByteComesBackFromItsCodePoint) {
    for (int b = 0x80; b <= 0x95; ++b)
        EXPECT_EQ(CellByteOfCodePoint(FrameCodePoint(static_cast<uint8_t>(b)), false), b) << b;
    for (int b = 0xA1; b <= 0xFB; ++b)
        EXPECT_EQ(CellByteOfCodePoint(CellCodePoint(static_cast<uint8_t>(b), 0), false), b) << b;
}

TEST(Utf8Encode, TypedTextGoesOutAsUtf8) {
    EXPECT_EQ(TisToUtf8("a\xA1\xD4\xE8\xFB\xA0"), "a\xE0\xB8\x81\xE0\xB8\xB4\xE0\xB9\x88\xE0\xB9\x9B\xC2\xA0");
    EXPECT_EQ(TisToUtf8("\x1b[A\x9B\x85\xFF"), "\x1b[A\x9B\x85\xFF") << "controls and bytes with no letter pass";
    EXPECT_EQ(DecodeWhole(TisToUtf8("\xA1\xD4\xE8 x")), "\xA1\xD4\xE8 x");
}

// The data path with a UTF-8 host: a character cut between reads is joined,
// the capture file keeps the bytes as received, auto print gets cell bytes.
class Link final : public DataLink {
public:
    std::string next;
    int ReadInput(int, uint8_t* buffer, int) override {
        const int n = static_cast<int>(next.size());
        std::copy(next.begin(), next.end(), buffer);
        next.clear();
        return n;
    }
    int WriteOutput(int, const uint8_t*, int count) override { return count; }
    void SetAsyncReception(int, bool) override {}
    bool WaitForInput(int, uint32_t) override { return false; }
    uint64_t NowMs() override { return 0; }
};

class Client final : public DataPathClient {
public:
    std::string shown, captured, printed;
    DataPath* path = nullptr;
    std::size_t holdAfter = std::string::npos;  // the hold key lands after this many cells
    void InterpretByte(uint8_t b) override {
        shown += static_cast<char>(b);
        if (shown.size() == holdAfter) path->holdScreen = true;
    }
    bool AutoPrintOn() const override { return true; }
    bool AutoPrintByte(uint8_t b) override {
        printed += static_cast<char>(b);
        return true;
    }
    bool CaptureOpen() const override { return true; }
    long WriteCapture(const uint8_t* bytes, long count) override {
        captured.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
        return count;
    }
};

TEST(Utf8DataPath, SplitCharacterJoinedCaptureRawPrintDecoded) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    config.thaiCode = kThaiCodeUtf8;
    Link link;
    Client client;
    DataPath path(config, link, client);
    link.next = "A\xE0\xB8";
    path.ReadAndDeliver(kTelnet);
    link.next = "\x81\xE2\x94\x80";
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "A\xA1\x85");
    EXPECT_EQ(client.printed, client.shown);
    EXPECT_EQ(client.captured, "A\xE0\xB8\x81\xE2\x94\x80");

    config.thaiCode = 0;  // TIS again: bytes pass untouched
    link.next = "\xA1";
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "A\xA1\x85\xA1");
}

// Hold falls between characters: what was not shown stays pending as the
// host sent it and comes out whole, once, when the hold ends.
TEST(Utf8DataPath, HoldBetweenCharactersLosesAndRepeatsNothing) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    config.thaiCode = kThaiCodeUtf8;
    Link link;
    Client client;
    DataPath path(config, link, client);
    client.path = &path;
    client.holdAfter = 2;
    link.next = "\xE0\xB8\x81\xE0\xB8\xB4x\xE2\x94\x80";
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "\xA1\xD4");
    EXPECT_EQ(path.pendingCount, 4);
    EXPECT_EQ(client.captured, "\xE0\xB8\x81\xE0\xB8\xB4") << "capture follows what was shown";
    path.holdScreen = false;
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "\xA1\xD4x\x85");
    EXPECT_EQ(client.captured, "\xE0\xB8\x81\xE0\xB8\xB4x\xE2\x94\x80");
}

}  // namespace
}  // namespace lv
