// The small engines of communications: text matching, the protocol ring,
// the port error table, line settings and the port map.
#include "comm/LineSettings.h"
#include "comm/PortErrors.h"
#include "comm/ProtocolRing.h"
#include "comm/TextMatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace lv {
namespace {

// The byte index (1-based) at which the text is first seen, 0 for never.
std::size_t FoundAt(const std::string& text, const std::string& stream) {
    // A new matcher for each call, fed one byte at a time as a line would deliver them. The result
    // is the position of the byte that completes the text, counted from 1 so that 0 is free for
    // never.
    TextMatcher m(text);
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (m.Feed(static_cast<uint8_t>(stream[i]))) return i + 1;
    return 0;
}

// at is where the text ends in the stream, not where it starts: "ogin:" in "login:" gives 6.
struct MatchCase {
    const char* text;
    const char* stream;
    std::size_t at;
};

TEST(TextMatcherTest, FindsTheTextWhereverItStarts) {
    // The hard rows are those where a failed match contains the start of the next. For "abcabd" in
    // "abcabcabd", the third c breaks the match after "abcab", but the last "ab" must still count;
    // c, a, b and d then complete the text at byte 9. A matcher that went back to nothing would
    // miss it.
    const MatchCase cases[] = {
        {"ogin:", "login:", 6},     {"ogin:", "oogin:", 6},  // a false start does not hide the real one
        {"ogin:", "ogiogin:", 8},   {"aab", "aaab", 4},     {"abab", "abababx", 4},
        {"abcabd", "abcabcabd", 9}, {"ogin:", "ogin", 0},   {"Password:", "password:", 0},  // case matters
        {"", "anything", 0},  // an empty text never matches
    };
    for (const MatchCase& c : cases) EXPECT_EQ(FoundAt(c.text, c.stream), c.at) << c.text << " in " << c.stream;
}

TEST(TextMatcherTest, StartsAfreshAfterAMatch) {
    // On "aaaa" the matcher reports at bytes 2 and 4; if matches could overlap it would also
    // report at 3.
    TextMatcher m("aa");
    EXPECT_FALSE(m.Feed('a'));
    EXPECT_TRUE(m.Feed('a'));
    EXPECT_FALSE(m.Feed('a'));  // the second a of the match is not reused
    EXPECT_TRUE(m.Feed('a'));
}

// Bytes above 0x7F are negative where char is signed, so text and stream must be compared as the
// same type. The doubled A1 is also a false start.
TEST(TextMatcherTest, HighBytesMatch) { EXPECT_EQ(FoundAt("\xA1\xD2", "x\xA1\xA1\xD2"), 4u); }

TEST(ProtocolRingTest, KeepsEveryUnreadByteInOrderWhenMoreArriveThanItHolds) {
    ProtocolRing ring;
    std::string sent;
    // Multiplying by 7 runs through all 256 byte values, zero included, before it repeats, so
    // neighbours differ and a swapped or lost byte shows.
    for (int i = 0; i < 5000; ++i) sent += static_cast<char>(i * 7);
    // The first Put alone brings more than the ring's initial size, so growth must also work
    // within a single call.
    ring.Put(reinterpret_cast<const uint8_t*>(sent.data()), 3000);
    ring.Put(reinterpret_cast<const uint8_t*>(sent.data()) + 3000, 2000);
    EXPECT_EQ(ring.ringCount, 5000u);
    EXPECT_GE(ring.Capacity(), 5000u);
    std::string got;
    while (ring.HasData()) got += static_cast<char>(ring.GetByte());
    EXPECT_EQ(got, sent);
}

TEST(ProtocolRingTest, GrowingKeepsOrderAfterTheIndexesHaveWrapped) {
    ProtocolRing ring;
    std::string expect;
    uint8_t next = 0;
    // next runs on from one call to the next and goes from 255 back to 0, so the stream is one
    // unbroken count.
    auto put = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) {
            ring.Put(&next, 1);
            expect += static_cast<char>(next);
        }
    };
    std::string got;
    // Does not ask HasData first; the caller must not take more than is unread.
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) got += static_cast<char>(ring.GetByte());
    };
    // Leaves 300 bytes unread, from index 1200 up to 1500.
    put(1500);
    take(1200);  // the tail is now far into the ring
    // 300 + 1700 = 2000 unread, which still fits in 2048. The write index passes the end and stops
    // at 3200 - 2048 = 1152, just below the tail at 1200.
    put(1700);   // wraps at 2048 and stays within capacity
    EXPECT_EQ(ring.Capacity(), ProtocolRing::kInitialSize);
    // 2000 + 900 = 2900 no longer fits. The unread bytes lie in two pieces at that time, the older
    // at the end of the ring and the newer at its start, so growing must join them in that order
    // and not just copy the block.
    put(900);  // now more than 2048 unread: must grow, not overwrite
    while (ring.HasData()) take(1);
    EXPECT_EQ(got, expect);
}

TEST(ProtocolRingTest, ClearEmptiesIt) {
    ProtocolRing ring;
    const uint8_t b[3] = {1, 2, 3};
    ring.Put(b, 3);
    ring.Clear();
    EXPECT_FALSE(ring.HasData());
    // Clear also takes the head back to 0, beyond making the ring empty.
    EXPECT_EQ(ring.ringHead, 0u);
}

struct ErrorCase {
    uint32_t flags;
    PortErrorResult result;
    const char* text;
};

TEST(PortErrorTextTest, TheFirstFlagOfTheTableIsTold) {
    // Rows with two flags fix the order of the table: break comes before framing, framing before
    // parity. Parity with a timeout stays Hard, while a timeout or a full output alone is Passing.
    const ErrorCase cases[] = {
        {0, PortErrorResult::None, ""},
        {kPortBreak | kPortFraming, PortErrorResult::Hard, "Hardware detected a break condition..."},
        {kPortFraming | kPortParity, PortErrorResult::Hard, "Hardware detected a framming error..."},
        {kPortParity, PortErrorResult::Hard, "Hardware detected an Parity Error..."},
        {kPortNotSelected | kPortIoError, PortErrorResult::Hard, "Hardware is not selected..."},
        {kPortIoError, PortErrorResult::Hard, "I/O error occured during communication..."},
        {kPortBadMode, PortErrorResult::Hard, "Invalid of communication handle..."},
        {kPortOutOfPaper | kPortTimeout, PortErrorResult::Hard, "Device is out of paper..."},
        {kPortOverrun | kPortQueueOverflow, PortErrorResult::Hard, "The buffer overrun has occurred..."},
        {kPortQueueOverflow, PortErrorResult::Hard, "The Receive buffer overrun has occurred..."},
        {kPortParity | kPortTimeout, PortErrorResult::Hard, "Hardware detected an Parity Error..."},
        {kPortTimeout | kPortOutputFull, PortErrorResult::Passing, "Time Out occured during communication..."},
        {kPortOutputFull, PortErrorResult::Passing, "The Transmit buffer is full..."},
    };
    for (const ErrorCase& c : cases) {
        // New for each row, so one row's message cannot pass for the next one's.
        std::string text;
        EXPECT_EQ(DescribePortErrors(c.flags, text), c.result) << c.flags;
        EXPECT_EQ(text, c.text) << c.flags;
    }
}

TEST(LineSettingsTest, TextFromTheRecordIndexes) {
    // The arguments are indexes in the order baud, parity, data, stop, not the values themselves:
    // 8, 2, 0, 1 reads as 115200, E, 7 data bits and 2 stop bits.
    EXPECT_EQ(LineSettingsText(4, 0, 1, 0), "baud=9600 parity=N data=8 stop=1");
    EXPECT_EQ(LineSettingsText(8, 2, 0, 1), "baud=115200 parity=E data=7 stop=2");
    EXPECT_EQ(LineSettingsText(0, 1, 1, 0), "baud=300 parity=O data=8 stop=1");
    EXPECT_EQ(LineSettingsText(4, 7, 1, 0), "baud=9600 parity=N data=8 stop=1");  // unknown parity: none
}

TEST(LineSettingsTest, ParsesOverTheCurrentSettings) {
    auto s = ParseLineSettingsText("baud=2400 parity=E", LineSettings{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->baud, 2400u);
    EXPECT_EQ(s->parity, 'E');
    EXPECT_EQ(s->dataBits, 8u);  // kept
    // One bad part refuses the whole text: an empty value, a value outside the allowed ones, an
    // unknown name, or a word where a number belongs.
    for (const char* bad : {"baud=", "parity=X", "data=9", "stop=3", "speed=1", "baud=fast"})
        EXPECT_FALSE(ParseLineSettingsText(bad, LineSettings{})) << bad;
}

TEST(LineSettingsTest, FlowLimitsOfTheSessionQueue) {
    // A third and two thirds of the queue, rounded down: 2048 / 3 is 682.67 and 4096 / 3 is
    // 1365.33.
    EXPECT_EQ(FlowLimits(2048).xonLimit, 682);
    EXPECT_EQ(FlowLimits(2048).xoffLimit, 1365);
}

TEST(PortMapTest, PortIdsAndNames) {
    // COM1 to COM4 are 0 to 3 and LPT1 to LPT4 are 10 to 13; the ids between and around them are
    // no ports and have an empty name.
    for (int id : {0, 1, 2, 3, 10, 11, 12, 13}) EXPECT_TRUE(IsPortId(id)) << id;
    for (int id : {-1, 4, 5, 9, 14, 20, 30}) EXPECT_FALSE(IsPortId(id)) << id;
    EXPECT_EQ(PortName(0), "COM1");
    EXPECT_EQ(PortName(13), "LPT4");
    EXPECT_EQ(PortName(4), "");
}

// FakeEnv is a plain function and cannot capture, so the test lends it its map through this
// pointer. It must be set before FakeEnv is called.
std::map<std::string, std::string>* g_env = nullptr;
const char* FakeEnv(const char* name) {
    // Answers as getenv does, with null for a name that is not set. The text belongs to the map
    // and lasts only as long as its entry.
    auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(PortMapTest, DefaultsAndOverrides) {
    // The variable carries the port's name, one above its id: KOVAX_COM2 changes id 1.
    std::map<std::string, std::string> env{{"KOVAX_COM2", "/dev/ttyUSB0"}, {"KOVAX_LPT1", ""}};
    g_env = &env;
    EXPECT_EQ(PortDevicePath(0, FakeEnv), "/dev/ttyS0");
    EXPECT_EQ(PortDevicePath(1, FakeEnv), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath(3, FakeEnv), "/dev/ttyS3");
    EXPECT_EQ(PortDevicePath(10, FakeEnv), "/dev/lp0");  // an empty override is no override
    EXPECT_EQ(PortDevicePath(13, FakeEnv), "/dev/lp3");
    EXPECT_EQ(PortDevicePath(5, FakeEnv), "");
    // env ends with this test, so the pointer must not outlive it.
    g_env = nullptr;
}

}  // namespace
}  // namespace lv
