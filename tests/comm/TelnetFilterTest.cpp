// The telnet filter byte for byte: data, option answers, the terminal-type
// sub-negotiation and its limits.
#include "comm/TelnetFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// Stands in for the connection under the filter: each call to SendTelnet becomes one entry in
// sends, so a test can check both the bytes sent and how they were split into calls.
class RecordingSender final : public TelnetSender {
public:
    std::vector<Bytes> sends;
    // Compared with the number of sends recorded so far. The default of -1 matches no count, so
    // nothing fails. A failed send is not recorded, so the count stays at failAt and later sends
    // fail too until sends is cleared.
    int failAt = -1;  // index of the send that fails
    int SendTelnet(const uint8_t* bytes, int count) override {
        if (static_cast<int>(sends.size()) == failAt) return -1;
        sends.emplace_back(bytes, bytes + count);
        return count;
    }
    // Joins the sends in order, for tests where the bytes matter but their division into calls
    // does not.
    Bytes All() const {
        Bytes all;
        for (const Bytes& s : sends) all.insert(all.end(), s.begin(), s.end());
        return all;
    }
};

// Lets a test mix braced command bytes with Text() in one stream, in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class TelnetFilterTest : public ::testing::Test {
protected:
    // Declared before filter, which is constructed with it: members are built in this order and
    // destroyed in reverse.
    RecordingSender sender;
    TelnetFilter filter{sender};
    void SetUp() override { filter.Reset("VT100"); }
    // Passes one read through the filter and returns the data left for the screen. The output
    // buffer is as large as the input, so this relies on the filter writing no more bytes than it
    // was given; the second resize trims it to the count returned. State carries over between
    // calls, which is how tests split a command across reads.
    Bytes Feed(const Bytes& in) {
        Bytes out(in.size());
        out.resize(filter.Filter(in.data(), in.size(), out.data()));
        return out;
    }
};

// The four opening commands, then binary both ways so typed Thai keeps its
// eighth bit, then the offer to report the window size.
TEST_F(TelnetFilterTest, StartSendsTheOpeningCommands) {
    ASSERT_TRUE(filter.StartNegotiation());
    EXPECT_EQ(sender.All(), (Bytes{kIac, kWill, 24,    kIac, kDo,  3,   kIac, kWont, 1,     kIac,    kDo,
                                   1,    kIac,  kWill, 0,    kIac, kDo, 0,    kIac,  kWill, kOptNaws}));
    // Seven commands of three bytes make the 21 bytes above, with one send for each command.
    ASSERT_EQ(sender.sends.size(), 7u);
}

// Frames the size bytes as IAC SB NAWS ... IAC SE. They are taken as they stand on the wire, width
// then height, high byte first, so a case must write a doubled 255 itself: width 255 is 0, 255,
// 255 and height 511 is 1, 255, 255.
Bytes SizeReport(std::initializer_list<uint8_t> size) { return Cat({{kIac, kSb, kOptNaws}, Bytes(size), {kIac, kSe}}); }

// Window size: offered at the start or answered when the host asks first,
// sent once agreed and after every change, never before consent or after a
// refusal; a 255 in the numbers is doubled.
TEST_F(TelnetFilterTest, WindowSizeIsReportedOnceAgreedAndOnEveryChange) {
    struct Case {
        const char* name;
        bool offered;                              // StartNegotiation ran first
        std::vector<Bytes> host;                   // what the host sends, in turn
        std::vector<std::pair<int, int>> resizes;  // after the host's bytes
        Bytes expected;                            // everything sent after the start
    };
    // The first report is 80 by 24 because no case sets a size before the host's bytes. Setting
    // 132 by 24 twice gives one report, since an unchanged size is not sent again. When the host
    // asks first, WILL goes out before the report; after an offer, that WILL has already been sent
    // and is not repeated.
    const Case cases[] = {
        {"agreed after the offer",
         true,
         {{kIac, kDo, kOptNaws}},
         {{132, 24}, {132, 24}},
         Cat({SizeReport({0, 80, 0, 24}), SizeReport({0, 132, 0, 24})})},
        {"host asks first",
         false,
         {{kIac, kDo, kOptNaws}},
         {{80, 25}},
         Cat({{kIac, kWill, kOptNaws}, SizeReport({0, 80, 0, 24}), SizeReport({0, 80, 0, 25})})},
        {"asked twice answers once",
         true,
         {{kIac, kDo, kOptNaws}, {kIac, kDo, kOptNaws}},
         {},
         SizeReport({0, 80, 0, 24})},
        {"refused: nothing sent", true, {{kIac, kDont, kOptNaws}}, {{132, 25}}, {}},
        {"no consent yet: nothing sent", true, {}, {{160, 24}}, {}},
        {"withdrawn after consent",
         true,
         {{kIac, kDo, kOptNaws}, {kIac, kDont, kOptNaws}},
         {{132, 24}},
         Cat({SizeReport({0, 80, 0, 24}), {kIac, kWont, kOptNaws}})},
        {"a 255 is doubled",
         true,
         {{kIac, kDo, kOptNaws}},
         {{255, 511}},
         Cat({SizeReport({0, 80, 0, 24}), SizeReport({0, 255, 255, 1, 255, 255})})},
    };
    for (const Case& c : cases) {
        // Each case has its own sender and filter, so consent and size from one case cannot reach
        // the next.
        RecordingSender out;
        TelnetFilter f(out);
        f.Reset("VT100");
        if (c.offered) {
            ASSERT_TRUE(f.StartNegotiation());
        }
        // Marks where the opening commands end, so only what follows them is compared; it is 0
        // when nothing was offered.
        const size_t startSends = out.sends.size();
        for (const Bytes& b : c.host) {
            Bytes data(b.size());
            // The host's bytes here are all commands, so no data may come out.
            EXPECT_EQ(f.Filter(b.data(), b.size(), data.data()), 0u) << c.name;
        }
        for (auto [cols, rows] : c.resizes) f.SetWindowSize(cols, rows);
        Bytes sent;
        for (size_t i = startSends; i < out.sends.size(); ++i)
            sent.insert(sent.end(), out.sends[i].begin(), out.sends[i].end());
        EXPECT_EQ(sent, c.expected) << c.name;
    }
}

// A new connection starts without consent but keeps the size last set.
TEST_F(TelnetFilterTest, ResetForgetsConsentButKeepsTheSize) {
    ASSERT_TRUE(filter.StartNegotiation());
    EXPECT_EQ(Feed({kIac, kDo, kOptNaws}), Bytes{});
    filter.SetWindowSize(132, 24);
    filter.Reset("VT100");
    EXPECT_FALSE(filter.windowSizeAgreed());
    // Drops the sends made before the reset, so the checks below see only what the new connection
    // sends.
    sender.sends.clear();
    filter.SetWindowSize(132, 24);
    EXPECT_TRUE(sender.sends.empty());
    // Reset also forgets that the size was offered, and StartNegotiation does not run again here,
    // so the host's DO is answered with WILL before the report.
    EXPECT_EQ(Feed({kIac, kDo, kOptNaws}), Bytes{});
    EXPECT_EQ(sender.All(), Cat({{kIac, kWill, kOptNaws}, SizeReport({0, 132, 0, 24})}));
}

// File transfer goes without 8th-bit prefixes only while the host agreed to
// binary both ways.
TEST_F(TelnetFilterTest, BinaryBothWaysNeedsBothConsents) {
    ASSERT_TRUE(filter.StartNegotiation());
    EXPECT_FALSE(filter.binaryBothWays());
    // DO is the host's consent to receive binary, and WILL below is its promise to send it. Each
    // covers one direction, so neither is enough alone.
    Feed({kIac, kDo, kOptBinary});
    EXPECT_FALSE(filter.binaryBothWays());
    Feed({kIac, kWill, kOptBinary});
    EXPECT_TRUE(filter.binaryBothWays());
    Feed({kIac, kWont, kOptBinary});
    EXPECT_FALSE(filter.binaryBothWays());
    Feed({kIac, kWill, kOptBinary});
    Feed({kIac, kDont, kOptBinary});
    EXPECT_FALSE(filter.binaryBothWays());
    // Only DO has to be repeated: the WILL fed before the DONT still holds, as the two directions
    // are tracked separately.
    Feed({kIac, kDo, kOptBinary});
    EXPECT_TRUE(filter.binaryBothWays());
    filter.Reset("VT100");
    EXPECT_FALSE(filter.binaryBothWays());
}

TEST_F(TelnetFilterTest, StartStopsAtTheFirstFailedSend) {
    // The send at index 0 succeeds and is recorded; the next returns -1, which must make
    // StartNegotiation return false.
    sender.failAt = 1;
    EXPECT_FALSE(filter.StartNegotiation());
    EXPECT_EQ(sender.sends.size(), 1u);
}

TEST_F(TelnetFilterTest, DataPassesAndCommandsAreRemoved) {
    EXPECT_EQ(Feed(Cat({Text("ab"), {kIac, kWont, 99}, Text("c")})), Text("abc"));
    EXPECT_TRUE(sender.sends.empty());  // WONT of another option needs no answer
}

// A telnet server sends the data byte 255 as IAC IAC, and NOP, GA and the like
// carry no option byte: neither may swallow the data that follows.
TEST_F(TelnetFilterTest, DoubledIacIsDataAndTwoByteCommandsTakeNoOption) {
    // The doubled IAC yields one data byte 255. The 0xFE after it has the value of DONT, but must
    // pass as data because the pair is already complete.
    EXPECT_EQ(Feed(Cat({{kIac, kIac, 0xFE}, Text("-x")})), (Bytes{0xFF, 0xFE, '-', 'x'}));
    EXPECT_EQ(Feed(Cat({Text("a"), {kIac, 241}, Text("b"), {kIac, 249}, Text("c"), {kIac, kBrk}, Text("d")})),
              Text("abcd"));
    // A lone IAC at the end of a read is held back. The IAC that opens the next read completes the
    // pair, giving one 255 followed by the e.
    EXPECT_EQ(Feed({kIac}), Bytes{});
    EXPECT_EQ(Feed({kIac, 'e'}), (Bytes{0xFF, 'e'}));
    EXPECT_TRUE(sender.sends.empty());
    // State 0 means that no command is pending.
    EXPECT_EQ(filter.telnetState(), 0);
}

TEST_F(TelnetFilterTest, CommandSplitAcrossReadsIsStillACommand) {
    // The command IAC DO 24 is spread over three reads, with data before and after it, so the
    // filter must remember first the IAC and then the DO.
    EXPECT_EQ(Feed({'x', kIac}), Text("x"));
    EXPECT_EQ(Feed({kDo}), Bytes{});
    EXPECT_EQ(Feed({24, 'y'}), Text("y"));
    EXPECT_EQ(sender.All(), (Bytes{kIac, kWill, 24}));
}

TEST_F(TelnetFilterTest, HostAsksForTheTerminalType) {
    Feed({kIac, kDo, 24});
    Feed({kIac, kSb, 24, kSubSend, kIac, kSe});
    // One send answers DO, and two carry the terminal type: the header first, then IS, the name
    // and IAC SE.
    ASSERT_EQ(sender.sends.size(), 3u);
    EXPECT_EQ(sender.sends[0], (Bytes{kIac, kWill, 24}));
    EXPECT_EQ(sender.sends[1], (Bytes{kIac, kSb, 24}));
    EXPECT_EQ(sender.sends[2], Cat({{kSubIs}, Text("VT100"), {kIac, kSe}}));
    EXPECT_EQ(filter.telnetState(), 0);
}

TEST_F(TelnetFilterTest, OverLongSubNegotiationIsNeitherAnsweredNorShown) {
    Bytes in{kIac, kSb, 24, kSubSend};
    // With the option and SEND, the payload comes to 62 bytes. It starts like a valid request, yet
    // must go unanswered because it is too long, and the filter must still find IAC SE to let the
    // following data through.
    for (int i = 0; i < 60; ++i) in.push_back('a');  // past the 41 bytes kept
    in.insert(in.end(), {kIac, kSe, 'd', 'e'});
    EXPECT_EQ(Feed(in), Text("de"));
    EXPECT_TRUE(sender.sends.empty());
    EXPECT_EQ(filter.telnetState(), 0);
}

TEST_F(TelnetFilterTest, SubNegotiationOtherThanSendIsNotAnswered) {
    EXPECT_EQ(Feed({kIac, kSb, 24, kSubIs, 'X', kIac, kSe, 'k'}), Text("k"));
    EXPECT_TRUE(sender.sends.empty());
}

// IAC IAC inside is a payload byte 255: only IAC SE ends the sub-negotiation.
TEST_F(TelnetFilterTest, DoubledIacInsideSubNegotiationKeepsWaitingForSe) {
    // The second IAC belongs to the pair, so the SE after it is payload and so is the x. Nothing
    // comes out until the real IAC SE in the next read.
    EXPECT_EQ(Feed({kIac, kSb, 24, kSubSend, kIac, kIac, kSe, 'x'}), Bytes{});
    EXPECT_TRUE(sender.sends.empty());
    EXPECT_EQ(Feed({kIac, kSe, 'y'}), Text("y"));
    // The request is still answered, in the usual two sends, although other bytes follow SEND in
    // the payload.
    ASSERT_EQ(sender.sends.size(), 2u);
    EXPECT_EQ(sender.sends[0], (Bytes{kIac, kSb, 24}));
}

// Whatever the option, its sub-negotiation never reaches the screen; the
// data around it does, and nothing is answered.
TEST_F(TelnetFilterTest, SubNegotiationsOfAnyOptionNeverReachTheScreen) {
    struct Case {
        const char* what;
        Bytes payload;  // between IAC SB and IAC SE, the option first
    };
    Bytes longOne{99};
    // With the option byte this makes 301 bytes, well past what the filter keeps, so dropping the
    // excess must not let it leak out as data.
    for (int i = 0; i < 300; ++i) longOne.push_back(static_cast<uint8_t>('A' + i % 26));
    const Case cases[] = {
        {"window size", {31, 0, 80, 0, 24}},
        {"window size with a doubled 255", {31, 0, kIac, kIac, 0, 24}},
        {"terminal speed", {32, kSubIs, '3', '8', '4', '0', '0'}},
        {"an unknown option", {200, 'h', 'i', 'd', 'd', 'e', 'n'}},
        {"an empty one", {39}},
        {"an over-long unknown one", longOne},
    };
    for (const Case& c : cases) {
        // The cases share the fixture's filter, so each starts from a reset state and an empty
        // record.
        filter.Reset("VT100");
        sender.sends.clear();
        const Bytes in = Cat({Text("before"), {kIac, kSb}, c.payload, {kIac, kSe}, Text("after")});
        EXPECT_EQ(Feed(in), Text("beforeafter")) << c.what;
        EXPECT_TRUE(sender.sends.empty()) << c.what;
        // And byte by byte, as reads may split it anywhere.
        filter.Reset("VT100");
        Bytes out;
        // Every boundary between two bytes becomes a boundary between reads, so each state in the
        // sequence has to survive the return from Filter.
        for (uint8_t b : in) {
            const Bytes one = Feed({b});
            out.insert(out.end(), one.begin(), one.end());
        }
        EXPECT_EQ(out, Text("beforeafter")) << c.what << " byte by byte";
    }
}

// A command in place of SE ends the sub-negotiation and is taken as a command.
TEST_F(TelnetFilterTest, ACommandInsideASubNegotiationEndsIt) {
    EXPECT_EQ(Feed({kIac, kSb, 31, 0, 80, kIac, kDo, 99, 'o', 'k'}), Text("ok"));
    // DO for an unsupported option gets WONT and then DONT, hence two sends; the unfinished
    // window-size payload gets no answer.
    ASSERT_EQ(sender.sends.size(), 2u);
    EXPECT_EQ(sender.sends[0], (Bytes{kIac, kWont, 99}));
}

// The first bytes inetutils-telnetd sends and what the session answers.
TEST_F(TelnetFilterTest, AnswersATelnetdOpening) {
    Feed({kIac, kWill, 37, kIac, kWill, 38, kIac, kDo, 24, kIac, kDo, 32, kIac, kDo, 35, kIac, kDo, 39, kIac, kDo, 36});
    // Each WILL is refused with one DONT. DO 24 is accepted with WILL, while each of the other
    // four DOs gets WONT and DONT: eleven commands in all.
    EXPECT_EQ(sender.All(), (Bytes{kIac,  kDont, 37,    kIac,  kDont, 38,    kIac,  kWill, 24,    kIac,  kWont,
                                   32,    kIac,  kDont, 32,    kIac,  kWont, 35,    kIac,  kDont, 35,    kIac,
                                   kWont, 39,    kIac,  kDont, 39,    kIac,  kWont, 36,    kIac,  kDont, 36}));
}

// One row of the option table: the echo flag before, the command received, the exact bytes
// answered and the echo flag after.
struct OptionCase {
    const char* name;
    bool echoOffBefore;
    uint8_t command;
    uint8_t option;
    Bytes answer;
    bool echoOffAfter;
};

class OptionAnswerTest : public TelnetFilterTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionAnswerTest, AnswersByTheTable) {
    const OptionCase& c = GetParam();
    // After Reset the flag says that the host's echo is off, so only rows that start with echo on
    // need this step. The filter answers it with DO 1, which is why the sends are cleared before
    // the row's own command.
    if (!c.echoOffBefore) Feed({kIac, kWill, 1});  // host echoes: flag clear
    ASSERT_EQ(filter.hostEchoOff(), c.echoOffBefore);
    sender.sends.clear();
    Feed({kIac, c.command, c.option});
    EXPECT_EQ(sender.All(), c.answer);
    EXPECT_EQ(filter.hostEchoOff(), c.echoOffAfter);
}

// A command that changes nothing gets no answer, as with WILL echo while echo is on; this keeps
// two ends from answering each other for ever. WILL 3 while echo is off also asks for echo with DO
// 1, but the flag stays set until the host agrees. In the last row 249 takes no option, so the 31
// is plain data and nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionAnswerTest,
    ::testing::Values(OptionCase{"WillEchoWhileOff", true, kWill, 1, {kIac, kDo, 1}, false},
                      OptionCase{"WillEchoWhileOn", false, kWill, 1, {}, false},
                      OptionCase{"WontEchoWhileOn", false, kWont, 1, {kIac, kDont, 1}, true},
                      OptionCase{"WontEchoWhileOff", true, kWont, 1, {}, true},
                      OptionCase{"DoEcho", true, kDo, 1, {kIac, kWont, 1, kIac, kDo, 1}, false},
                      OptionCase{"DontEcho", true, kDont, 1, {kIac, kWont, 1}, false},
                      OptionCase{"WillSgaWhileOff", true, kWill, 3, {kIac, kDo, 3, kIac, kDo, 1}, true},
                      OptionCase{"WillSgaWhileOn", false, kWill, 3, {}, false},
                      OptionCase{"WontSgaWhileOn", false, kWont, 3, {kIac, kDont, 3}, true},
                      OptionCase{"DoSgaIsNotListed", true, kDo, 3, {}, true},
                      OptionCase{"DoTerminalType", true, kDo, 24, {kIac, kWill, 24}, true},
                      OptionCase{"WillTerminalTypeIsNotListed", true, kWill, 24, {}, true},
                      OptionCase{"DoBinaryIsConsent", true, kDo, 0, {}, true},
                      OptionCase{"WillBinaryIsConsent", true, kWill, 0, {}, true},
                      OptionCase{"DontBinary", true, kDont, 0, {kIac, kWont, 0}, true},
                      OptionCase{"WontBinary", true, kWont, 0, {}, true},
                      OptionCase{"WillOther", true, kWill, 39, {kIac, kDont, 39}, true},
                      OptionCase{"DoOther", true, kDo, 39, {kIac, kWont, 39, kIac, kDont, 39}, true},
                      OptionCase{"DontOther", true, kDont, 39, {kIac, kWont, 39}, true},
                      OptionCase{"WontOther", true, kWont, 31, {}, true},
                      OptionCase{"OtherCommand", true, 249, 31, {}, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct NameCase {
    const char* name;
    std::string terminal;
    std::string reported;
};

class TerminalNameTest : public TelnetFilterTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TerminalNameTest, ReportsTheUpperCasedNameOrUnknown) {
    // Replaces the VT100 set by SetUp, so the name under test is the one reported.
    filter.Reset(GetParam().terminal);
    filter.SendTerminalType();
    // SendTerminalType is called directly, without a request from the host, so only the header and
    // the name are sent.
    ASSERT_EQ(sender.sends.size(), 2u);
    EXPECT_EQ(sender.sends[1], Cat({{kSubIs}, Text(GetParam().reported), {kIac, kSe}}));
}

// Forty characters is the longest name reported: 40 letters come back in upper case, while 41 give
// UNKNOWN, as an empty name does.
INSTANTIATE_TEST_SUITE_P(Names, TerminalNameTest,
                         ::testing::Values(NameCase{"Ansi", "ansi", "ANSI"},
                                           NameCase{"OnlyLettersChange", "vt-220x", "VT-220X"},
                                           NameCase{"Empty", "", "UNKNOWN"},
                                           NameCase{"Forty", std::string(40, 'q'), std::string(40, 'Q')},
                                           NameCase{"FortyOne", std::string(41, 'q'), "UNKNOWN"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TerminalTypeNameTest, NamesTheFourTerminals) {
    EXPECT_EQ(TerminalTypeName(0), "VT100");
    EXPECT_EQ(TerminalTypeName(1), "VT220");
    EXPECT_EQ(TerminalTypeName(2), "VT320");
    EXPECT_EQ(TerminalTypeName(3), "ANSI");
    // A number outside the four gives an empty name, which the filter would report as UNKNOWN.
    EXPECT_EQ(TerminalTypeName(9), "");
}

}  // namespace
}  // namespace lv
