// The small interfaces a transfer engine talks through: received bytes, the
// line out, the time, the progress window and the settings it runs with.
#pragma once

#include "config/Messages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

struct ConfigRecord;
class FileAccess;

// What the protocol ring offers: bytes that arrived while a transfer runs.
class TransferInput {
public:
    virtual ~TransferInput() = default;
    virtual bool RingHasData() = 0;
    virtual uint8_t RingGetByte() = 0;
    // Takes up to max bytes at once; returns the count taken.
    virtual std::size_t RingRead(uint8_t* out, std::size_t max) {
        std::size_t n = 0;
        while (n < max && RingHasData()) out[n++] = RingGetByte();
        return n;
    }
    virtual void RingClear() = 0;
    // Discards what is waiting on the channel as well (the ring included).
    virtual void DrainInput() { RingClear(); }
    // The protocol ended by itself: what it left in the ring came after its
    // last bytes (the host's prompt) and belongs to the terminal again,
    // after `taken`, which the engine read before it knew. Without a screen
    // it is dropped with the rest.
    virtual void HandBackInput(std::string_view taken) { DrainInput(); }
};

// The line out; returns the count the channel took.
class TransferOutput {
public:
    virtual ~TransferOutput() = default;
    virtual std::size_t SendRaw(const uint8_t* bytes, std::size_t count) = 0;
    // Bytes written but not yet on their way (0 where the line cannot tell).
    virtual std::size_t QueuedOutput() { return 0; }
};

class TransferClock {
public:
    virtual ~TransferClock() = default;
    virtual uint64_t NowMs() = 0;
};

// The progress window and the user's messages. Every call has a do-nothing
// default so a caller implements only what it shows.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    // The current file: its name, size (0 when unknown), number and the totals.
    virtual void ShowFile(std::string_view name, uint64_t size, int number) {}
    virtual void ShowTotals(int files, uint64_t bytes) {}
    // Bytes of the current file and of all files done so far.
    virtual void ShowProgress(uint64_t fileDone, uint64_t allDone) {}
    // The window's message line ("Send Packet no. 3 ...").
    virtual void ShowStatusText(std::string_view text) {}
    // A transfer message the user should read ("Completed Transfer...").
    virtual void TransferMessage(const std::string& text) {}
    // The text of an error packet from the peer.
    virtual void PeerError(std::string_view text) {}
    // The answer of a host command, as it arrives.
    virtual void TextReply(std::string_view bytes) {}
    // A message shown for some seconds without a button (script transfers).
    virtual void ShowDelayMessage(const std::string& text, int seconds) {}
    // A Yes/No question; false for No.
    virtual bool AskYesNo(const std::string& title, const std::string& text) { return false; }
    // The frame started or ended a transfer (1 completed, 2 failed or stopped).
    virtual void TransferStarted() {}
    virtual void TransferEnded(int result) {}
};

enum class CrTranslation : uint8_t { None = 0, Strip = 1, AddLf = 2 };
enum class LfTranslation : uint8_t { None = 0, Strip = 1, AddCr = 2 };

// The transfer block of the configuration, as the engines use it.
struct TransferSettings {
    std::string downloadDir = ".";
    CrTranslation asciiSendCr = CrTranslation::None;
    LfTranslation asciiSendLf = LfTranslation::None;
    CrTranslation asciiRecvCr = CrTranslation::None;
    LfTranslation asciiRecvLf = LfTranslation::None;
    uint32_t kermitSendPacket = 1000;
    uint32_t kermitRecvPacket = 1000;
    bool kermitText = false;         // kermitFileType Text
    bool renameOnCollision = false;  // kermitCollision Rename
    // The line carries all 8 bits of a byte (8 data bits without parity, or
    // binary telnet): Kermit can leave the 8th bit unprefixed if the partner agrees.
    bool eightBitLine = false;
    // The connection loses and damages nothing by itself (TCP): Kermit may
    // stream if the partner offers it.
    bool reliableLine = false;
};

TransferSettings TransferSettingsFromConfig(const ConfigRecord& record);

// Everything an engine needs, owned by the caller.
struct TransferContext {
    TransferInput* input = nullptr;
    TransferOutput* output = nullptr;
    TransferClock* clock = nullptr;
    FileAccess* files = nullptr;
    TransferObserver* observer = nullptr;
    MessageSink* messages = nullptr;
    TransferSettings settings;
    bool userBreak = false;  // the Stop button
};

}  // namespace lv
