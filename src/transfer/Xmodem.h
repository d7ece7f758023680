// The XMODEM and YMODEM engine: numbered blocks of 128 or 1024 bytes with a
// checksum or CRC-16, each answered before the next; YMODEM adds block 0
// with the file's name and size and sends a batch. Driven one step at a time.
#pragma once

#include "transfer/LineTransfer.h"
#include "transfer/TransferIo.h"

#include <memory>
#include <string>
#include <vector>

namespace lv {

struct SendList;
class InFile;
class OutFile;

enum class XmodemVariant { Xmodem, Ymodem };

class XmodemEngine {
public:
    struct Options {
        bool crc = true;    // a receiver asks for CRC-16 (else the checksum)
        bool oneK = false;  // an XMODEM sender uses 1 KB blocks (YMODEM always does)
    };

    explicit XmodemEngine(TransferContext& context);
    ~XmodemEngine();
    XmodemEngine(const XmodemEngine&) = delete;
    XmodemEngine& operator=(const XmodemEngine&) = delete;

    Options options;
    void SetVariant(XmodemVariant v) { m_variant = v; }

    void Restart();
    // 0 go on, 1 completed, 2 failed or stopped. An XMODEM receive writes
    // the named file in the download folder.
    int SendStep(SendList& list);
    int ReceiveStep(const std::string& name);

    uint64_t WakeAfterMs();
    bool WaitingForInput() const { return m_started && m_state != State::Draining; }

    bool usingCrc() const { return m_crc; }
    int retries() const { return m_progress.retries(); }

private:
    enum class State {
        // Sender.
        WaitStart,
        WaitBlockAck,
        WaitEotAck,
        // Receiver.
        WaitBlock,
        Draining,
    };

    void Reset(bool sending);
    void Wait(State s, uint64_t ms);
    bool TimedOut() const;
    void SendByte(uint8_t b);
    int Fail(const std::string& text, bool cancelPeer);
    int Drain();
    int Finish();

    // Sender.
    int SenderByte(uint8_t b);
    int OpenNext();
    void BuildHeaderBlock(bool last);
    bool BuildDataBlock();
    void FrameBlock(uint8_t seq, const uint8_t* data, std::size_t size);
    void SendBlock();

    // Receiver.
    void SendStart();
    int ReceiverByte(uint8_t b);
    int OnBlock();
    int OnHeaderBlock(const uint8_t* data, std::size_t size);
    int OnEot();
    bool OpenXmodemFile(const std::string& name);
    void RemoveReceiveFile();

    TransferContext& m_ctx;
    XmodemVariant m_variant = XmodemVariant::Xmodem;
    bool m_started = false;
    bool m_sending = false;
    State m_state = State::WaitStart;
    uint64_t m_waitStart = 0, m_timeoutMs = 0;
    int m_tries = 0;
    bool m_crc = true;
    ProgressLine m_progress;
    int m_result = 0;
    std::string m_resultText;
    uint64_t m_lastInput = 0;
    int m_fileNumber = 0;
    uint64_t m_fileDone = 0, m_allDone = 0;
    int m_cans = 0;

    // Sending.
    SendList* m_list = nullptr;
    std::unique_ptr<InFile> m_inFile;
    std::string m_sendPath;
    uint64_t m_fileSize = 0;
    uint8_t m_seq = 0;
    bool m_headerPending = false;  // YMODEM: block 0 goes next
    bool m_batchEnd = false;       // the empty block 0 went out
    bool m_dataStarted = false;    // YMODEM: the receiver's C after block 0 came
    bool m_eofRead = false;
    std::vector<uint8_t> m_frame;  // the block on the line, for a resend
    std::size_t m_blockData = 0;   // file bytes in it

    // Receiving.
    std::string m_name;
    std::unique_ptr<OutFile> m_outFile;
    std::string m_outPath;
    uint8_t m_expect = 1;
    bool m_haveHeader = false;  // YMODEM: block 0 of the current file came
    uint64_t m_announced = 0;   // size from block 0 (0: unknown)
    int64_t m_mtime = -1;
    std::vector<uint8_t> m_in;  // the block being read
    std::size_t m_need = 0;
    int m_startsSent = 0;
};

}  // namespace lv
