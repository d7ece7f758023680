// The data path against a scripted channel and clock: batches, hold, the
// capture file, transfer mode, the waits and the sends.
#include "comm/DataPath.h"
#include "config/ConfigRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace lv {
namespace {

// A channel whose input arrives at given times on a clock the test owns.
class ScriptedLink final : public DataLink {
public:
    struct Arrival {
        uint64_t at;
        std::string bytes;
    };
    std::deque<Arrival> arrivals;
    uint64_t now = 1000;
    uint64_t escapeAt = UINT64_MAX;
    std::string written;
    int reads = 0;
    bool async = true;

    void Arrive(uint64_t after, std::string bytes) {
        const uint64_t base = arrivals.empty() ? now : arrivals.back().at;
        arrivals.push_back({base + after, std::move(bytes)});
    }
    int ReadInput(int, uint8_t* buffer, int capacity) override {
        ++reads;
        if (arrivals.empty() || arrivals.front().at > now) return 0;
        Arrival& a = arrivals.front();
        const int n = std::min<int>(capacity - 1, static_cast<int>(a.bytes.size()));
        std::copy(a.bytes.begin(), a.bytes.begin() + n, buffer);
        a.bytes.erase(0, static_cast<size_t>(n));
        if (a.bytes.empty()) arrivals.pop_front();
        return n;
    }
    int WriteOutput(int, const uint8_t* bytes, int count) override {
        written.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        return count;
    }
    void SetAsyncReception(int, bool on) override { async = on; }
    bool WaitForInput(int, uint32_t maxMs) override {
        uint64_t until = now + maxMs;
        if (!arrivals.empty()) until = std::min(until, std::max(now, arrivals.front().at));
        until = std::min(until, std::max(now, escapeAt));
        now = until;
        return now >= escapeAt;
    }
    uint64_t NowMs() override { return now; }
};

class RecordingClient final : public DataPathClient {
public:
    std::string shown;
    std::string captured;
    bool captureOpen = false;
    long captureLimit = -1;  // bytes the disk takes before it is full
    int captureFailures = 0;
    int asciiSteps = 0;
    bool sendWindow = false;
    int aborted = 0;
    int batches = 0;
    DataPath* path = nullptr;
    std::size_t holdAfter = std::string::npos;  // the hold key lands after this many bytes

    void InterpretByte(uint8_t b) override {
        shown += static_cast<char>(b);
        if (shown.size() == holdAfter) path->holdScreen = true;
    }
    bool CaptureOpen() const override { return captureOpen; }
    long WriteCapture(const uint8_t* bytes, long count) override {
        long n = count;
        if (captureLimit >= 0) n = std::min<long>(count, captureLimit - static_cast<long>(captured.size()));
        captured.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        return n;
    }
    void CaptureWriteFailed() override { ++captureFailures; }
    bool SendWindowOpen() const override { return sendWindow; }
    void AsciiReceiveStep() override { ++asciiSteps; }
    void WaitAborted() override { ++aborted; }
    void BatchDisplayed() override { ++batches; }
};

class DataPathTest : public ::testing::Test {
protected:
    ConfigRecord config{};
    ScriptedLink link;
    RecordingClient client;
    std::unique_ptr<DataPath> path;

    void SetUp() override {
        SetConfigDefaults(config);
        config.online = 1;
        config.medium = kTelnet;
        path = std::make_unique<DataPath>(config, link, client);
        client.path = path.get();
    }
    static std::string Run(char first, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
        return s;
    }
};

TEST_F(DataPathTest, ABatchIsShownAndCapturedExactly) {
    client.captureOpen = true;
    link.Arrive(0, "hello, host");
    EXPECT_EQ(path->ReadAndDeliver(kTelnet), 11);
    EXPECT_EQ(client.shown, "hello, host");
    EXPECT_EQ(client.captured, "hello, host");
    EXPECT_EQ(path->pendingCount, 0);
}

TEST_F(DataPathTest, HoldCutsABatchAndTheTailGoesFirstOnRelease) {
    client.captureOpen = true;
    const std::string batch = Run('a', 2047);
    link.Arrive(0, batch);
    client.holdAfter = 1000;
    path->ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, batch.substr(0, 1000));
    EXPECT_EQ(client.captured, batch.substr(0, 1000));  // only what was shown
    ASSERT_EQ(path->pendingCount, 1047);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path->receiveBuffer), 1047), batch.substr(1000));

    link.Arrive(0, "NEW");
    EXPECT_EQ(path->ReadAndDeliver(kTelnet), 0);  // held: nothing read
    EXPECT_EQ(link.arrivals.size(), 1u);
    path->holdScreen = false;
    path->ReadAndDeliver(kTelnet);  // the tail first,
    path->ReadAndDeliver(kTelnet);  // then the new bytes
    EXPECT_EQ(client.shown, batch + "NEW");
    EXPECT_EQ(client.captured, batch + "NEW");
}

TEST_F(DataPathTest, AShortCaptureWriteIsReportedAndTheBytesStayShown) {
    client.captureOpen = true;
    client.captureLimit = 4;
    link.Arrive(0, "abcdefgh");
    path->ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "abcdefgh");
    EXPECT_EQ(client.captureFailures, 1);
}

TEST_F(DataPathTest, OfflineOrHeldNothingIsRead) {
    link.Arrive(0, "x");
    config.online = 0;
    EXPECT_EQ(path->ReadAndDeliver(kTelnet), 0);
    config.online = 1;
    path->holdScreen = true;
    EXPECT_EQ(path->ReadAndDeliver(kTelnet), 0);
    EXPECT_EQ(link.reads, 0);
}

TEST_F(DataPathTest, DuringATransferBytesGoToTheRingOnly) {
    client.captureOpen = true;
    path->transferState = 0;
    config.protocol = 0;  // Kermit
    const std::string data = std::string("\xFF\x01 packet", 9);
    link.Arrive(0, data);
    path->ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "");
    EXPECT_EQ(client.captured, "");
    std::string ring;
    while (path->RingHasData()) ring += static_cast<char>(path->RingGetByte());
    EXPECT_EQ(ring, data);
    // Back in terminal mode nothing of the transfer is shown again.
    path->transferState = 2;
    path->ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "");
}

TEST_F(DataPathTest, AsciiReceiveShowsButDoesNotCapture) {
    client.captureOpen = true;
    path->transferState = 0;
    config.protocol = 1;
    link.Arrive(0, "text");
    path->ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "text");
    EXPECT_EQ(client.captured, "");
    EXPECT_EQ(client.asciiSteps, 1);
    EXPECT_TRUE(path->RingHasData());
    // While a file is being sent, nothing is shown.
    client.sendWindow = true;
    link.Arrive(0, "more");
    path->ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "text");
    EXPECT_EQ(client.asciiSteps, 1);
}

TEST_F(DataPathTest, TheRingTakesMoreThanItsSizeBeforeTheProtocolReads) {
    path->transferState = 0;
    const std::string a = Run('a', 2047), b = Run('A', 2047);
    link.Arrive(0, a);
    link.Arrive(0, b);
    path->ReadAndDeliver(kTelnet);
    path->ReadAndDeliver(kTelnet);
    std::string ring;
    while (path->RingHasData()) ring += static_cast<char>(path->RingGetByte());
    EXPECT_EQ(ring, a + b);
}

TEST_F(DataPathTest, DrainInputDiscardsPendingAndWaitingBytes) {
    link.Arrive(0, "one");
    link.Arrive(0, "two");
    path->pendingCount = 2;
    path->DrainInput(kTelnet);
    EXPECT_EQ(path->pendingCount, 0);
    EXPECT_TRUE(link.arrivals.empty());
    EXPECT_EQ(client.shown, "");
}

// ---- waits ----

TEST_F(DataPathTest, WaitFindsTheTextAfterAFalseStartAndKeepsTheRest) {
    link.Arrive(0, "oogin: rest");
    EXPECT_TRUE(path->WaitForText(kTelnet, 5000, "ogin:"));
    ASSERT_EQ(path->pendingCount, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path->receiveBuffer), 5), " rest");
    EXPECT_EQ(client.shown, "");  // no echo unless asked
}

TEST_F(DataPathTest, WaitFindsTextSplitOverReads) {
    link.Arrive(0, "lo");
    link.Arrive(300, "g");
    link.Arrive(300, "in:");
    EXPECT_TRUE(path->WaitForText(kTelnet, 1000, "login:"));
}

TEST_F(DataPathTest, WaitEchoesWhenAsked) {
    path->echoWhileWaiting = true;
    client.captureOpen = true;
    link.Arrive(0, "xx login:yy");
    EXPECT_TRUE(path->WaitForText(kTelnet, 1000, "login:"));
    EXPECT_EQ(client.shown, "xx login:");
    EXPECT_EQ(client.batches, 1);  // the window is told to show what was echoed
    EXPECT_EQ(client.captured, "xx login:");  // and what was shown is captured
}

TEST_F(DataPathTest, TheTimeoutIsAnIdleTime) {
    for (int i = 0; i < 20; ++i) link.Arrive(4000, "noise ");  // 80 s of chatter
    link.Arrive(4000, "Password:");
    EXPECT_TRUE(path->WaitForText(kTelnet, 5000, "Password:"));
}

TEST_F(DataPathTest, AQuietLineTimesOut) {
    const uint64_t start = link.now;
    link.Arrive(100, "abc");
    link.Arrive(6000, "login:");
    EXPECT_FALSE(path->WaitForText(kTelnet, 5000, "login:"));
    EXPECT_EQ(link.now - start, 5100u);  // five seconds after the last byte
}

TEST_F(DataPathTest, EscEndsTheWaitAndLeavesUnconsumedBytesPending) {
    link.Arrive(0, "abc");
    link.escapeAt = link.now + 200;
    EXPECT_FALSE(path->WaitForText(kTelnet, 5000, "login:"));
    EXPECT_EQ(client.aborted, 1);
    EXPECT_EQ(path->WaitForAnyText(std::span<const WaitChoice>(), 5000), -1);
}

TEST_F(DataPathTest, WaitForAnyTextAnswersWithTheCodeOfTheFirstTextToArrive) {
    const WaitChoice choices[] = {{7, "BUSY"}, {3, ""}, {9, "CONNECT"}, {4, "NECT"}};
    link.Arrive(0, "ATDT\r\nCONNECT 9600");
    EXPECT_EQ(path->WaitForAnyText(choices, 1000), 9);  // "CONNECT" and "NECT" end together: order decides
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path->receiveBuffer), static_cast<size_t>(path->pendingCount)),
              " 9600");
    link.Arrive(0, "NO CARRIER");
    EXPECT_EQ(path->WaitForAnyText(choices, 1000), -1);
}

TEST_F(DataPathTest, WaitForAnyTextWithTheArrayForm) {
    const int codes[] = {1, 2};
    const char* const texts[] = {"ogin:", "word:"};
    link.Arrive(0, "Password:");
    EXPECT_EQ(path->WaitForAnyText(2, 1000, codes, texts), 2);
}

TEST_F(DataPathTest, WaitTakesPendingBytesFirst) {
    std::memcpy(path->receiveBuffer, "ogin:", 5);
    path->pendingCount = 5;
    EXPECT_TRUE(path->WaitForText(kTelnet, 10, "ogin:"));
    EXPECT_EQ(link.reads, 0);
}

// ---- sends ----

TEST_F(DataPathTest, SendFormattedSendsTextsOfAnyLength) {
    const std::string longText(500, 'z');
    EXPECT_EQ(path->SendFormatted(kTelnet, "%s!", longText.c_str()), 501);
    EXPECT_EQ(link.written, longText + "!");
}

TEST_F(DataPathTest, SendFormattedStopsAtAZeroByte) {
    path->SendFormatted(kTelnet, "%c", 0x11);
    path->SendFormatted(kTelnet, "a%cb", 0);
    EXPECT_EQ(link.written, "\x11" "a");
}

TEST_F(DataPathTest, NothingIsSentOfflineOrHeld) {
    config.online = 0;
    EXPECT_EQ(path->SendFormatted(kTelnet, "x"), 0);
    config.online = 1;
    path->holdScreen = true;
    EXPECT_EQ(path->SendFormatted(kTelnet, "x"), 0);
    const uint8_t raw[2] = {1, 2};
    EXPECT_EQ(path->SendRaw(kTelnet, raw, 2), 0);
    EXPECT_EQ(link.written, "");
    path->holdScreen = false;
    EXPECT_EQ(path->SendRaw(kTelnet, raw, 2), 2);
}

TEST_F(DataPathTest, LocalBytesAreShownNotCaptured) {
    client.captureOpen = true;
    const std::string typed = "typed";
    EXPECT_EQ(path->DisplayBytes(reinterpret_cast<const uint8_t*>(typed.data()), 5), 5);
    EXPECT_EQ(client.shown, "typed");
    EXPECT_EQ(client.captured, "");
}

}  // namespace
}  // namespace lv
