// The data path against a scripted channel and clock: batches, hold, the
// capture file, transfer mode, the waits and the sends.
#include "comm/DataPath.h"
#include "comm/Utf8Host.h"
#include "config/ConfigRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <vector>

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
    EXPECT_EQ(client.batches, 1);             // the window is told to show what was echoed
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
    EXPECT_EQ(link.written,
              "\x11"
              "a");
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

// ---- runs ----

// Takes runs the way the terminal does: every byte it is handed, except that
// a byte which calls out ends the run there. '!' and 0xFF (also the cell of a
// malformed UTF-8 piece) call out and begin a hold, '+' and '-' switch auto
// print on and off; a window pump may begin a hold too. Without runs it takes
// one byte at a time, as the data path's default does.
class RunClient final : public DataPathClient {
public:
    explicit RunClient(bool runs) : m_runs(runs) {}
    DataPath* path = nullptr;
    std::string shown, printed, captured;
    std::vector<std::size_t> pumps;    // bytes shown at each window pump
    std::vector<std::size_t> batches;  // bytes shown at the end of each batch
    std::size_t holdAtPump = 0;        // the pump with this number (from 1) begins a hold
    std::size_t longestRun = 0;
    bool printing = false;

    void InterpretByte(uint8_t b) override { Take(b); }
    std::size_t InterpretBytes(std::span<const uint8_t> bytes) override {
        if (!m_runs) return DataPathClient::InterpretBytes(bytes);
        std::size_t i = 0;
        while (i < bytes.size() && !Take(bytes[i++])) {
        }
        longestRun = std::max(longestRun, i);
        return i;
    }
    void KeepAlive() override {
        pumps.push_back(shown.size());
        if (pumps.size() == holdAtPump) path->holdScreen = true;
    }
    void BatchDisplayed() override { batches.push_back(shown.size()); }
    bool AutoPrintOn() const override { return printing; }
    bool AutoPrintByte(uint8_t b) override {
        printed += static_cast<char>(b);
        return true;
    }
    bool CaptureOpen() const override { return true; }
    long WriteCapture(const uint8_t* bytes, long count) override {
        captured.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        return count;
    }

private:
    bool Take(uint8_t b) {  // true when the byte called out
        shown += static_cast<char>(b);
        switch (b) {
        case '!':
        case 0xFF: path->holdScreen = true; return true;
        case '+': printing = true; return true;
        case '-': printing = false; return true;
        default: return false;
        }
    }
    bool m_runs;
};

struct Delivered {
    std::string shown, printed, captured;
    std::vector<std::size_t> pumps, batches;
    std::vector<std::size_t> stops;  // bytes shown when each delivery ended
    std::size_t longestRun = 0;
};

// The host's bytes arrive at once and are read in batches of the receive
// buffer; each hold is released before the next read.
Delivered Deliver(const std::string& input, uint8_t thaiCode, std::size_t holdAtPump, bool runs) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    config.medium = kTelnet;
    config.thaiCode = thaiCode;
    ScriptedLink link;
    RunClient client(runs);
    DataPath path(config, link, client);
    client.path = &path;
    client.holdAtPump = holdAtPump;
    link.Arrive(0, input);
    Delivered out;
    for (int guard = 0; guard < 10000 && (!link.arrivals.empty() || path.pendingCount > 0); ++guard) {
        path.holdScreen = false;
        path.ReadAndDeliver(kTelnet);
        out.stops.push_back(client.shown.size());
    }
    out.shown = client.shown;
    out.printed = client.printed;
    out.captured = client.captured;
    out.pumps = client.pumps;
    out.batches = client.batches;
    out.longestRun = client.longestRun;
    return out;
}

// Stretches of text, long and short, between the bytes that call out, so
// that runs cross the pump points (every 512 bytes of a batch) and the ends
// of the reads (2047 bytes).
std::string HostText(uint32_t seed, bool utf8) {
    std::mt19937 random(seed);
    static const char* kPieces[] = {"!", "+", "-", "\xFF", "\xE0!", "\xE0x", "!\xE0\xB8\x81", "\xE0\xB8", "\xB8"};
    std::string s;
    while (s.size() < 20000) {
        s += kPieces[random() % (utf8 ? 9 : 4)];
        const std::size_t stretch = random() % 2 ? random() % 40 : random() % 1500;
        for (std::size_t i = 0; i < stretch; ++i) {
            if (utf8 && random() % 8 == 0)
                s += "\xE0\xB8\x81";  // Thai: three bytes a character
            else
                s += static_cast<char>('a' + random() % 26);
        }
    }
    return s;
}

// Auto print as the bytes switch it: each shown byte is printed when
// printing was on before it.
std::string PrintedOf(const std::string& shown) {
    std::string printed;
    bool on = false;
    for (char c : shown) {
        if (on) printed += c;
        if (c == '+') on = true;
        if (c == '-') on = false;
    }
    return printed;
}

// Runs change nothing the user or the host can see: what is shown, printed
// and captured, where each hold stops a batch, where the window is pumped.
TEST(DataPathRuns, RunsDeliverWhatByteByByteDelivers) {
    struct Case {
        const char* name;
        uint8_t thaiCode;
        uint32_t seed;
        std::size_t holdAtPump;
    };
    const Case cases[] = {
        {"TIS-620", 0, 1, 3},
        {"TIS-620, a pump holds first", 0, 2, 1},
        {"UTF-8", kThaiCodeUtf8, 3, 2},
        {"UTF-8, a pump holds late", kThaiCodeUtf8, 4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = HostText(c.seed, c.thaiCode == kThaiCodeUtf8);
        const Delivered bytes = Deliver(input, c.thaiCode, c.holdAtPump, false);
        const Delivered runs = Deliver(input, c.thaiCode, c.holdAtPump, true);
        EXPECT_GT(runs.longestRun, 400u) << "runs were taken";
        EXPECT_EQ(runs.shown, bytes.shown);
        EXPECT_EQ(runs.printed, bytes.printed);
        EXPECT_EQ(runs.printed, PrintedOf(runs.shown));
        EXPECT_EQ(runs.captured, bytes.captured);
        EXPECT_EQ(runs.captured, input) << "every byte shown once, in order";
        if (c.thaiCode == kThaiCodeUtf8) {
            Utf8HostDecoder decoder;
            std::string cells(2 * input.size(), '\0');
            cells.resize(decoder.Decode(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                        reinterpret_cast<uint8_t*>(cells.data())));
            EXPECT_EQ(runs.shown, cells) << "decoded as the decoder does in one piece";
        } else {
            EXPECT_EQ(runs.shown, input);
        }
        EXPECT_EQ(runs.stops, bytes.stops);
        EXPECT_EQ(runs.pumps, bytes.pumps);
        EXPECT_EQ(runs.batches, bytes.batches);
        EXPECT_GT(bytes.stops.size(), 10u) << "holds cut batches";
        EXPECT_GT(runs.pumps.size(), 10u);
        if (c.thaiCode == kThaiCodeUtf8) continue;
        // Byte by byte the window is pumped before bytes 512, 1024 and 1536
        // of a batch, whenever the batch gets that far.
        std::size_t start = 0, pump = 0;
        for (std::size_t end : runs.batches) {
            for (std::size_t at = start + 512; at < end; at += 512) {
                ASSERT_LT(pump, runs.pumps.size());
                EXPECT_EQ(runs.pumps[pump++], at);
            }
            if (pump < runs.pumps.size() && runs.pumps[pump] == end && end - start >= 512 && (end - start) % 512 == 0)
                ++pump;  // a hold stopped the batch right at a pump point
            start = end;
        }
        EXPECT_EQ(pump, runs.pumps.size());
    }
}

// UTF-8: the window is pumped before the first character that starts 512
// bytes or more into the batch, as byte by byte, whatever the runs.
TEST(DataPathRuns, AUtf8PumpComesAtACharacterFrom512Bytes) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    config.thaiCode = kThaiCodeUtf8;
    ScriptedLink link;
    RunClient client(true);
    DataPath path(config, link, client);
    client.path = &path;
    // Bytes 511-513 are one character; the rest is ASCII up to the read's 2047.
    link.Arrive(0, std::string(511, 'a') + "\xE0\xB8\x81" + std::string(2047 - 514, 'b'));
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.pumps, (std::vector<std::size_t>{512, 1022, 1534}));  // in cells shown
    EXPECT_EQ(client.shown.size(), 2045u);
}

// A hold that a byte begins inside a run stops the batch right after that
// byte; the rest waits, in order, and is shown once the hold ends.
TEST(DataPathRuns, AHoldInsideARunStopsRightAfterItsByte) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    ScriptedLink link;
    RunClient client(true);
    DataPath path(config, link, client);
    client.path = &path;
    link.Arrive(0, "abc!def");
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "abc!");
    EXPECT_EQ(client.captured, "abc!");
    ASSERT_EQ(path.pendingCount, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path.receiveBuffer), 3), "def");
    path.holdScreen = false;
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "abc!def");
}

// UTF-8: a hold falls between characters. The other cell of a character
// whose first cell began the hold is still shown, and a character after the
// hold stays undecoded in the buffer rather than half in the decoder.
TEST(DataPathRuns, AUtf8HoldFallsBetweenCharacters) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    config.thaiCode = kThaiCodeUtf8;
    ScriptedLink link;
    RunClient client(true);
    DataPath path(config, link, client);
    client.path = &path;
    link.Arrive(0,
                "a\xE0x\xE0\xB8\x81"
                "b");  // E0 x: a malformed piece (0xFF, then x)
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, "a\xFFx");
    ASSERT_EQ(path.pendingCount, 4);
    path.holdScreen = false;
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown,
              "a\xFFx\xA1"
              "b");

    // The read ends inside a character that follows the hold: it stays in
    // the buffer, whole, and joins the rest of itself from the next read.
    client.shown.clear();
    link.Arrive(0, std::string(2045, 'c') +
                       "!\xE0\xB8\x81"
                       "d");
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, std::string(2045, 'c') + "!");
    ASSERT_EQ(path.pendingCount, 1);
    path.holdScreen = false;
    path.ReadAndDeliver(kTelnet);
    path.ReadAndDeliver(kTelnet);
    EXPECT_EQ(client.shown, std::string(2045, 'c') +
                                "!\xA1"
                                "d");
}

}  // namespace
}  // namespace lv
