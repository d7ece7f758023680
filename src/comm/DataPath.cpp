// The data path: batches from the channel to the screen, the capture file or
// the protocol ring; the text waits; the sends.
#include "comm/DataPath.h"

#include "comm/TextMatcher.h"
#include "config/ConfigRecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lv {
namespace {
constexpr int kKeepAliveEvery = 512;  // bytes between window pumps
constexpr uint8_t kProtocolAscii = 1;
}  // namespace

DataPath::DataPath(ConfigRecord& config, DataLink& link, DataPathClient& client)
    : m_config(config), m_link(link), m_client(client) {}

bool DataPath::Online() const { return m_config.online != 0; }

void DataPath::SetAsyncReception(int medium, bool on) { m_link.SetAsyncReception(medium, on); }

int DataPath::FetchInput(int medium) {
    if (pendingCount > 0) return pendingCount;
    const int n = m_link.ReadInput(medium, receiveBuffer, kReceiveBufferSize);
    return n < 0 ? 0 : n;
}

int DataPath::ReadAndDeliver(int medium) {
    if (!Online() || holdScreen) return 0;
    if (transferState != 0) m_client.ShowCursorLine();
    // Bytes left over from a batch cut short go first, in any mode: a fresh
    // read lands at the start of the buffer and would overwrite them.
    if (pendingCount >= 1) DeliverReceived(pendingCount);
    if (holdScreen || pendingCount >= 1) return 0;
    const int n = m_link.ReadInput(medium, receiveBuffer, kReceiveBufferSize);
    if (n <= 0) return 0;
    pendingCount = n;
    DeliverReceived(n);
    return n;
}

// Drops the first `used` bytes of what is pending; the rest moves to the front.
void DataPath::ConsumeFront(int used) {
    const int held = std::max(pendingCount, 0);
    const int rest = held - used;
    if (rest > 0 && used > 0) std::memmove(receiveBuffer, receiveBuffer + used, static_cast<std::size_t>(rest));
    pendingCount = std::max(rest, 0);
}

void DataPath::DeliverReceived(int count) {
    if (count <= 0) return;
    count = std::min(count, kReceiveBufferSize);
    if (pendingCount < count) pendingCount = count;
    if (transferState != 0) {
        m_terminalOutput = true;
        const int shown = DisplayReceived(count);
        m_terminalOutput = false;
        if (shown > 0 && m_client.CaptureOpen()) {
            if (m_client.WriteCapture(receiveBuffer, shown) != shown) m_client.CaptureWriteFailed();
        }
        ConsumeFront(shown);
        return;
    }
    protocolRing.Put(receiveBuffer, static_cast<std::size_t>(count));
    if (!m_client.SendWindowOpen() && m_config.protocol == kProtocolAscii) {
        DisplayReceived(count);
        m_client.AsciiReceiveStep();
    }
    // The ring has them now; leaving them pending would show them again later.
    ConsumeFront(count);
}

int DataPath::DisplayReceived(int count) {
    return DisplayBytes(receiveBuffer, std::min(count, kReceiveBufferSize));
}

int DataPath::DisplayBytes(const uint8_t* bytes, int count) {
    ++m_displayDepth;
    int i = 0;
    for (; i < count; ++i) {
        if (i > 0 && i % kKeepAliveEvery == 0) m_client.KeepAlive();
        if (holdScreen) break;
        const uint8_t b = bytes[i];
        // Asked per byte: the host turns auto print on and off inside a batch.
        if (m_terminalOutput && m_client.AutoPrintOn()) m_client.AutoPrintByte(b);
        m_client.InterpretByte(b);
    }
    --m_displayDepth;
    m_client.BatchDisplayed();
    return i;
}

void DataPath::DrainInput(int medium) {
    if (!Online()) return;
    // What is pending has waited too; it goes with the rest.
    pendingCount = 0;
    if (medium == kSerial) {
        m_link.ReadInput(medium, receiveBuffer, kReceiveBufferSize);
    } else if (medium == kTelnet) {
        while (m_link.ReadInput(medium, receiveBuffer, kReceiveBufferSize) >= 1) {
        }
    }
}

bool DataPath::WaitForText(int medium, uint32_t timeoutMs, std::string_view text) {
    const WaitChoice choice{1, text};
    return WaitForAnyText(std::span<const WaitChoice>(&choice, 1), timeoutMs) == 1;
}

int DataPath::WaitForAnyText(int count, uint32_t timeoutMs, const int* codes, const char* const* texts) {
    std::vector<WaitChoice> choices;
    for (int i = 0; i < std::min(count, kMaxWaitTexts); ++i) choices.push_back({codes[i], texts[i] ? texts[i] : ""});
    return WaitForAnyText(choices, timeoutMs);
}

int DataPath::WaitForAnyText(std::span<const WaitChoice> choices, uint32_t timeoutMs) {
    const int medium = m_config.medium;
    std::vector<TextMatcher> matchers;
    for (std::size_t i = 0; i < choices.size() && i < static_cast<std::size_t>(kMaxWaitTexts); ++i)
        matchers.emplace_back(choices[i].text);

    int count = FetchInput(medium);
    pendingCount = count;
    int position = 0;
    int result = -1;
    bool found = false;
    bool echoed = false;
    uint64_t last = m_link.NowMs();
    for (;;) {
        if (count > 0) {
            const uint8_t b = receiveBuffer[position++];
            --count;
            --pendingCount;
            if (echoWhileWaiting) {
                m_client.InterpretByte(b);
                echoed = true;
            }
            for (std::size_t i = 0; i < matchers.size(); ++i) {
                if (matchers[i].Feed(b)) {
                    result = choices[i].code;
                    found = true;
                    break;
                }
            }
            if (found) break;
            last = m_link.NowMs();
            continue;
        }
        // Nothing in hand: show what was echoed, let the window run (Esc),
        // then read or sleep.
        if (echoed) {
            m_client.BatchDisplayed();
            echoed = false;
        }
        if (m_link.WaitForInput(medium, 0)) {
            m_client.WaitAborted();
            break;
        }
        count = FetchInput(medium);
        pendingCount = count;
        position = 0;
        if (count > 0) continue;
        const uint64_t idle = m_link.NowMs() - last;
        if (idle >= timeoutMs) break;
        if (m_link.WaitForInput(medium, static_cast<uint32_t>(timeoutMs - idle))) {
            m_client.WaitAborted();
            break;
        }
        count = FetchInput(medium);
        pendingCount = count;
        position = 0;
    }
    if (echoed) m_client.BatchDisplayed();
    if (count >= 1) {
        std::memmove(receiveBuffer, receiveBuffer + position, static_cast<std::size_t>(count));
        pendingCount = count;
    } else {
        pendingCount = 0;
    }
    return result;
}

int DataPath::SendFormatted(int medium, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return 0;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(std::strlen(text.c_str()));  // its length by the terminating zero
    return SendText(medium, text);
}

int DataPath::SendText(int medium, std::string_view text) {
    return SendRaw(medium, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

int DataPath::SendRaw(int medium, const uint8_t* bytes, int count) {
    if (!Online() || holdScreen || count <= 0) return 0;
    return m_link.WriteOutput(medium, bytes, count);
}

}  // namespace lv
