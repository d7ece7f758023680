// The UTF-8 host code's cost: Thai host output through the data path into
// the screen, as UTF-8 (decoded) and as the same text in TIS-620.
#include "comm/DataPath.h"
#include "comm/Utf8Host.h"
#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

using namespace lv;

namespace {

// LANVISTA_BENCH_MB sets another size (of the TIS-620 text) for a quick run.
const std::size_t kTextBytes = [] {
    const char* mb = std::getenv("LANVISTA_BENCH_MB");
    return (mb && std::atoi(mb) > 0 ? static_cast<std::size_t>(std::atoi(mb)) : 20u) * 1000u * 1000u;
}();

// Thai lines with upper and lower vowels and tone marks, a frame, line ends.
std::string ThaiScreenful() {
    std::string s;
    for (int line = 0; line < 24; ++line) {
        s += "\x84 ";
        for (int w = 0; w < 6; ++w)
            s += "\xCA\xC7\xD1\xCA\xB4\xD5\xA4\xC3\xD1\xBA \xBB\xC3\xD0\xE0\xB7\xC8\xE4\xB7\xC2 ";
        s += "\x84\r\n";
    }
    return s;
}

class Feed final : public DataLink {
public:
    const std::string* text = nullptr;
    std::size_t at = 0;
    int ReadInput(int, uint8_t* buffer, int capacity) override {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(capacity), text->size() - at);
        std::memcpy(buffer, text->data() + at, n);
        at += n;
        return static_cast<int>(n);
    }
    int WriteOutput(int, const uint8_t*, int count) override { return count; }
    void SetAsyncReception(int, bool) override {}
    bool WaitForInput(int, uint32_t) override { return false; }
    uint64_t NowMs() override { return 0; }
};

class Screen final : public DataPathClient {
public:
    explicit Screen(Terminal& t) : terminal(t) {}
    Terminal& terminal;
    void InterpretByte(uint8_t b) override { terminal.InterpretByte(b); }
    // Runs, as the session hands them to its terminal.
    std::size_t InterpretBytes(std::span<const uint8_t> bytes) override {
        return terminal.InterpretUntilHostCall(bytes);
    }
};

double Run(const std::string& text, uint8_t thaiCode) {
    ConfigRecord config{};
    SetConfigDefaults(config);
    config.online = 1;
    config.thaiCode = thaiCode;
    NullTerminalHost host;
    Terminal terminal(config, host);
    terminal.Start();
    Feed feed;
    feed.text = &text;
    Screen screen(terminal);
    DataPath path(config, feed, screen);
    const auto start = std::chrono::steady_clock::now();
    while (feed.at < text.size()) path.ReadAndDeliver(kTelnet);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string screenful = ThaiScreenful();
    std::string tis;
    while (tis.size() < kTextBytes) tis += screenful;
    // The same text from a UTF-8 host: Thai letters take three bytes, the frame three.
    std::string utf8;
    for (const char b : tis) {
        if (static_cast<unsigned char>(b) == 0x84)
            utf8 += "\xE2\x94\x82";
        else
            utf8 += TisToUtf8(std::string(1, b));
    }
    const double chars = static_cast<double>(tis.size()) / 1e6;
    Run(tis, 0);  // warm up
    const double tisSeconds = Run(tis, 0);
    const double utf8Seconds = Run(utf8, kThaiCodeUtf8);
    std::printf("TIS-620 into the screen   %8.1f MB/s   %8.1f M characters/s\n", chars / tisSeconds,
                chars / tisSeconds);
    std::printf("UTF-8 into the screen     %8.1f MB/s   %8.1f M characters/s\n",
                static_cast<double>(utf8.size()) / 1e6 / utf8Seconds, chars / utf8Seconds);
    std::printf("decoder cost              %8.0f %% of the TIS-620 time for the same characters\n",
                (utf8Seconds - tisSeconds) / tisSeconds * 100.0);
    return 0;
}
