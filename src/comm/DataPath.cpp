// The data path: batches from the channel to the screen, the capture file or
// the protocol ring; the text waits; the sends.
#include "comm/DataPath.h"

#include "comm/TextMatcher.h"
#include "config/ConfigRecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lv {
namespace {
constexpr int kKeepAliveEvery = 512;  // bytes between window pumps
constexpr uint8_t kProtocolAscii = 1;
// Held screen bytes come from the line only by the waits and the ASCII
// receiver (terminal reception stops); past this the display copy is cut.
constexpr std::size_t kMaxHeldBytes = 8u << 20;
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
    if (ReceptionHeld()) {
        // The leftover of a cut batch joins the held bytes; the rest stays on the line.
        if (pendingCount >= 1) DeliverReceived(pendingCount);
        return 0;
    }
    if (transferState != kTransferRunning) m_client.ShowCursorLine();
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
    if (transferState != kTransferRunning && m_displayHold) {
        Hold(Held::Received, receiveBuffer, count);
        // Capture and auto-print see the bytes when they are shown.
        ConsumeFront(count);
        return;
    }
    if (transferState != kTransferRunning) {
        // What follows a host's transfer start belongs to the transfer, not the screen.
        const int start = m_client.HostTransferAt(receiveBuffer, count);
        const int limit = start < 0 ? count : start;
        m_terminalOutput = true;
        const int shown = limit > 0 ? DisplayReceived(limit) : 0;
        m_terminalOutput = false;
        if (shown > 0 && m_client.CaptureOpen()) {
            if (m_client.WriteCapture(receiveBuffer, shown) != shown) m_client.CaptureWriteFailed();
        }
        ConsumeFront(shown);
        if (start >= 0 && shown == limit) {
            m_client.StartHostTransfer();
            if (transferState == kTransferRunning && pendingCount > 0) DeliverReceived(pendingCount);
        }
        return;
    }
    protocolRing.Put(receiveBuffer, static_cast<std::size_t>(count));
    if (!m_client.SendWindowOpen() && m_config.protocol == kProtocolAscii) {
        DisplayBytes(receiveBuffer, count);
        m_client.AsciiReceiveStep();
    }
    // The ring has them now; leaving them pending would show them again later.
    ConsumeFront(count);
}

int DataPath::DisplayReceived(int count) { return Interpret(receiveBuffer, std::min(count, kReceiveBufferSize)); }

void DataPath::ShowLiteral(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int count = static_cast<int>(text.size());
    if (m_displayHold) {
        Hold(Held::Literal, bytes, count);
        return;
    }
    for (int i = 0; i < count; ++i) m_client.WriteLiteral(bytes[i]);
    m_client.BatchDisplayed();
}

void DataPath::SetDisplayHold(bool on) {
    if (on == m_displayHold) return;
    m_displayHold = on;
    if (!on) ShowHeld();
}

void DataPath::Hold(Held kind, const uint8_t* bytes, int count) {
    if (count <= 0 || m_heldBytes >= kMaxHeldBytes) return;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kMaxHeldBytes - m_heldBytes);
    if (m_held.empty() || m_held.back().kind != kind) m_held.push_back({kind, {}});
    m_held.back().bytes.append(reinterpret_cast<const char*>(bytes), n);
    m_heldBytes += n;
}

// In the order they came. A window pump inside may begin a hold again: the
// rest then stays first in line.
void DataPath::ShowHeld() {
    if (m_showingHeld) return;
    m_showingHeld = true;
    while (!m_held.empty() && !m_displayHold && !holdScreen) {
        HeldPiece piece = std::move(m_held.front());
        m_held.pop_front();
        m_heldBytes -= piece.bytes.size();
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.bytes.data());
        const int count = static_cast<int>(piece.bytes.size());
        int shown = count;
        if (piece.kind == Held::Literal) {
            for (int i = 0; i < count; ++i) m_client.WriteLiteral(bytes[i]);
            m_client.BatchDisplayed();
        } else {
            m_terminalOutput = piece.kind == Held::Received;
            shown = Interpret(bytes, count);
            m_terminalOutput = false;
            // Received bytes are captured when they are shown, as always.
            if (piece.kind == Held::Received && shown > 0 && m_client.CaptureOpen() &&
                m_client.WriteCapture(bytes, shown) != shown)
                m_client.CaptureWriteFailed();
        }
        if (shown < count) {
            piece.bytes.erase(0, static_cast<std::size_t>(shown));
            m_heldBytes += piece.bytes.size();
            m_held.push_front(std::move(piece));
        }
    }
    m_showingHeld = false;
}

int DataPath::DisplayBytes(const uint8_t* bytes, int count) {
    const int shown = Interpret(bytes, count);
    if (m_displayHold && shown < count) Hold(Held::Local, bytes + shown, count - shown);
    return shown;
}

int DataPath::Interpret(const uint8_t* bytes, int count) {
    if (m_displayHold || count <= 0) return 0;
    ++m_displayDepth;
    const bool utf8 = m_config.thaiCode == kThaiCodeUtf8;
    if (utf8)
        m_utf8.SetC1Controls(m_config.controlBits == 1);
    else
        m_utf8.Reset();
    // Runs between the window pumps, which fall where they would byte by
    // byte; a hold ends a run at the byte where it began.
    int i = 0;
    int keepAlive = kKeepAliveEvery;
    while (i < count) {
        if (i >= keepAlive) {
            m_client.KeepAlive();
            keepAlive += kKeepAliveEvery;
        }
        if (holdScreen || m_displayHold) break;
        i += utf8 ? InterpretUtf8Run(bytes + i, count - i, keepAlive - i)
                  : InterpretRun(bytes + i, std::min(count, keepAlive) - i);
    }
    --m_displayDepth;
    m_client.BatchDisplayed();
    return i;
}

// Bytes from the front until a hold begins; how many were interpreted.
int DataPath::InterpretRun(const uint8_t* bytes, int count) {
    int i = 0;
    while (i < count && !holdScreen && !m_displayHold) {
        if (Printing()) {
            // Byte by byte: the host turns auto print on and off inside a batch.
            m_client.AutoPrintByte(bytes[i]);
            m_client.InterpretByte(bytes[i++]);
            continue;
        }
        const auto rest = static_cast<std::size_t>(count - i);
        i += static_cast<int>(std::clamp<std::size_t>(m_client.InterpretBytes({bytes + i, rest}), 1, rest));
    }
    return i;
}

// A UTF-8 host: the interpreter, the printer and the screen see cell bytes.
// The characters that start before limit are decoded and their cells
// interpreted together. A hold falls between characters, as it would one
// character at a time; a character cut by the end of a read waits in the
// decoder. Returns the input bytes used.
int DataPath::InterpretUtf8Run(const uint8_t* bytes, int count, int limit) {
    if (Printing()) {
        // One character, its cells asked for auto print one by one.
        uint8_t cells[2];
        int n = 0;
        const auto used = static_cast<int>(m_utf8.Step(bytes, static_cast<std::size_t>(count), cells, n));
        for (int k = 0; k < n; ++k) InterpretOne(cells[k]);
        return used;
    }
    const Utf8HostDecoder before = m_utf8;
    uint8_t cells[2 * kKeepAliveEvery];
    int used = 0;
    int n = 0;
    while (used < limit && used < count) {
        if (used + 8 <= limit && used + 8 <= count && !m_utf8.Pending()) {
            // Eight ASCII bytes are eight cells.
            uint64_t word;
            std::memcpy(&word, bytes + used, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                std::memcpy(cells + n, &word, sizeof word);
                used += 8;
                n += 8;
                continue;
            }
        }
        int produced = 0;
        const auto avail = static_cast<std::size_t>(count - used);
        used += static_cast<int>(m_utf8.Step(bytes + used, avail, cells + n, produced));
        n += produced;
    }
    int done = 0;
    while (done < n) {
        const auto rest = static_cast<std::size_t>(n - done);
        done += static_cast<int>(std::clamp<std::size_t>(m_client.InterpretBytes({cells + done, rest}), 1, rest));
        if (done < n && (holdScreen || m_displayHold || Printing())) break;
    }
    if (done == n && !holdScreen && !m_displayHold) return used;
    // A hold or auto print began inside: the run ends with the character of
    // the last cell shown. Decoding again up to it sets the decoder there.
    m_utf8 = before;
    int at = 0;
    int upTo = 0;
    while (upTo < done) {
        uint8_t again[2];
        int produced = 0;
        at += static_cast<int>(m_utf8.Step(bytes + at, static_cast<std::size_t>(count - at), again, produced));
        upTo += produced;
    }
    for (; done < upTo; ++done) InterpretOne(cells[done]);
    return at;
}

void DataPath::InterpretOne(uint8_t b) {
    // Asked per byte: the host turns auto print on and off inside a batch.
    if (Printing()) m_client.AutoPrintByte(b);
    m_client.InterpretByte(b);
}

void DataPath::DrainInput(int medium) {
    if (!Online()) return;
    // What is pending has waited too; it goes with the rest.
    pendingCount = 0;
    if (medium == kSerial) {
        m_link.ReadInput(medium, receiveBuffer, kReceiveBufferSize);
    } else if (IsNetworkMedium(medium)) {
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
    std::string toCapture;  // what the wait showed, for the capture file
    auto showEchoed = [&] {
        m_client.BatchDisplayed();
        echoed = false;
        if (!toCapture.empty() && m_client.CaptureOpen()) {
            const long n = static_cast<long>(toCapture.size());
            if (m_client.WriteCapture(reinterpret_cast<const uint8_t*>(toCapture.data()), n) != n)
                m_client.CaptureWriteFailed();
        }
        toCapture.clear();
    };
    uint64_t last = m_link.NowMs();
    for (;;) {
        if (count > 0) {
            const uint8_t b = receiveBuffer[position++];
            --count;
            --pendingCount;
            if (echoWhileWaiting && m_displayHold) {
                Hold(Held::Local, &b, 1);
            } else if (echoWhileWaiting) {
                // Shown from the host, so auto print takes it as well.
                const bool outer = std::exchange(m_terminalOutput, true);
                InterpretOne(b);
                m_terminalOutput = outer;
                toCapture += static_cast<char>(b);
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
        if (echoed) showEchoed();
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
    if (echoed) showEchoed();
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
