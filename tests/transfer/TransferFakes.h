// In-memory stand-ins for the line, the clock and the progress window.
#pragma once

#include "transfer/KermitPacket.h"
#include "transfer/TransferIo.h"

#include <deque>
#include <string>
#include <vector>

namespace lv::test {

// Lets a transfer engine run with no device, real time or window. Input comes from a queue, output
// is kept in a string, the clock stands still until a test moves it, and whatever would be shown
// is recorded in public fields. Two queues and two outputs, each output's peer set to the other
// side's queue, form a two-way line between two engines. Nothing here locks, so both sides must be
// stepped from one thread.
class ByteQueue final : public TransferInput {
public:
    std::deque<uint8_t> bytes;
    bool RingHasData() override { return !bytes.empty(); }
    // Call only after RingHasData returned true: front() on an empty deque is undefined.
    uint8_t RingGetByte() override {
        uint8_t b = bytes.front();
        bytes.pop_front();
        return b;
    }
    void RingClear() override { bytes.clear(); }
    // What a protocol's own end gives back to the screen: its taken bytes, then the ring.
    std::string handedBack;
    // Set even when no bytes are handed back, so a test can tell an empty hand-back from none.
    bool handBack = false;
    void HandBackInput(std::string_view taken) override {
        handBack = true;
        // assign drops the text of any earlier call. With "ab" taken and "cd" still queued the
        // result is "abcd", and the queue is left empty.
        handedBack.assign(taken);
        handedBack.append(bytes.begin(), bytes.end());
        bytes.clear();
    }
    void Push(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Keeps what was sent; optionally passes it on to another queue.
class CaptureOutput final : public TransferOutput {
public:
    std::string sent;
    // Not owned; the queue must live as long as bytes are sent here.
    ByteQueue* peer = nullptr;
    std::size_t SendRaw(const uint8_t* b, std::size_t n) override {
        sent.append(reinterpret_cast<const char*>(b), n);
        if (peer) peer->bytes.insert(peer->bytes.end(), b, b + n);
        // Every byte is accepted, so a caller never sees a short write.
        return n;
    }
    // The packets sent so far, each from MARK up to its EOL.
    std::vector<std::string> Packets() const {
        std::vector<std::string> out;
        std::size_t i = 0;
        // Bytes outside a packet are skipped and the closing '\r' is left out. "\x01AB\r\x01CD"
        // gives "\x01AB" and "\x01CD", the unfinished last packet running to the end of what was
        // sent.
        while ((i = sent.find('\x01', i)) != std::string::npos) {
            std::size_t end = sent.find('\r', i);
            if (end == std::string::npos) end = sent.size();
            out.push_back(sent.substr(i, end - i));
            i = end;
        }
        return out;
    }
};

class FakeClock final : public TransferClock {
public:
    // Moves only when a test changes it, so the exact edge of a pause can be tried, such as 999 ms
    // and then 1 more.
    uint64_t now = 1000000;
    uint64_t NowMs() override { return now; }
};

class RecordingObserver : public TransferObserver {
public:
    std::vector<std::string> messages, statusLines, peerErrors, delayMessages;
    std::string reply;
    std::string fileName;
    uint64_t fileSize = 0, fileDone = 0, allDone = 0;
    // ended stays -1 until TransferEnded is called, which sets it apart from the results 1 and 2
    // that the tests expect.
    int fileNumber = 0, totalFiles = 0, ended = -1, started = 0;
    uint64_t totalBytes = 0;
    bool answerYes = false;

    void ShowFile(std::string_view name, uint64_t size, int number) override {
        fileName = name;
        fileSize = size;
        fileNumber = number;
    }
    void ShowTotals(int files, uint64_t bytes) override {
        totalFiles = files;
        totalBytes = bytes;
    }
    void ShowProgress(uint64_t f, uint64_t a) override {
        fileDone = f;
        allDone = a;
    }
    void ShowStatusText(std::string_view t) override { statusLines.emplace_back(t); }
    void TransferMessage(const std::string& t) override { messages.push_back(t); }
    void PeerError(std::string_view t) override { peerErrors.emplace_back(t); }
    void TextReply(std::string_view b) override { reply.append(b); }
    void ShowDelayMessage(const std::string& t, int) override { delayMessages.push_back(t); }
    bool AskYesNo(const std::string&, const std::string&) override { return answerYes; }
    void TransferStarted() override { ++started; }
    void TransferEnded(int r) override { ended = r; }
};

// A packet as a peer would put it on the line.
inline std::string MakePacket(int seq, char type, const std::string& data, int checkType = 1, bool eightBit = false) {
    std::vector<uint8_t> buf(kermit::kBufferSize);
    // The data is placed past the header room so that FramePacket can put the header in front of
    // it in the same buffer. It returns the offset where the packet begins and sets length. The
    // data must fit in the buffer behind that room.
    std::copy(data.begin(), data.end(), buf.begin() + kermit::kHeaderRoom);
    std::size_t length = 0;
    std::size_t start = kermit::FramePacket(buf.data(), seq, type, data.size(), checkType, '\r', length, eightBit);
    return std::string(reinterpret_cast<char*>(buf.data() + start), length);
}

}  // namespace lv::test
