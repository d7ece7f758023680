// The ZMODEM engine: a sender and a receiver driven one step at a time,
// reading the protocol ring and writing frames to the line. A step never
// waits; time-outs run across steps on the context's clock.
#pragma once

#include "transfer/LineTransfer.h"
#include "transfer/TransferIo.h"
#include "transfer/ZmodemFrame.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct SendList;
class InFile;
class OutFile;

class ZmodemEngine {
public:
    // Options a test or a caller may change before a transfer.
    struct Options {
        bool offerCrc32 = true;        // a receiver offers 32-bit frames
        bool escapeAll = false;        // ask the peer to escape every control
        uint16_t receiveWindow = 0;    // a receiver's buffer (0: stream)
        std::size_t blockSize = 1024;  // a sender's subpacket
        bool sendRzCommand = true;     // "rz\r" first, so a host shell starts its receiver
        // The receiver's ZRINIT, read before the send began (a host's rz
        // announced itself): the next send goes on from it without asking.
        std::optional<zmodem::Header> peerInit;
    };

    explicit ZmodemEngine(TransferContext& context);
    ~ZmodemEngine();
    ZmodemEngine(const ZmodemEngine&) = delete;
    ZmodemEngine& operator=(const ZmodemEngine&) = delete;

    Options options;

    void Restart();
    // 0 go on, 1 completed, 2 failed or stopped.
    int SendStep(SendList& list);
    int ReceiveStep();

    uint64_t WakeAfterMs();
    // What the engine had taken from the ring behind its own last byte (a
    // receive that ended on the host's output instead of "OO", the host's
    // prompt behind a ZFIN): it belongs to the screen.
    const std::string& afterEnd() const { return m_afterEnd; }
    bool WaitingForInput() const { return m_started && m_state != State::Streaming && m_state != State::Draining; }

    // What the exchange agreed, for tests.
    bool usingCrc32() const { return m_crc32; }
    bool escapingAll() const { return m_writer.escapeAll(); }
    int retries() const { return m_progress.retries(); }
    int skipped() const { return m_skipped; }

private:
    enum class State {
        // Sender.
        WaitReceiverInit,
        WaitInitAck,
        WaitFilePosition,
        Streaming,
        WaitAck,
        WaitEofAnswer,
        WaitFinish,
        // Receiver.
        WaitFileHeader,
        ReadFileInfo,
        ReadInitData,
        WaitData,
        ReadData,
        WaitOverAndOut,
        // Both: a cancel went out and the line is let run dry.
        Draining,
    };

    void Reset(bool sending);
    void Send(std::vector<uint8_t>& bytes);
    void SendHex(uint8_t type, uint32_t pos);
    void SendHexFlags(uint8_t type, uint8_t f0, uint8_t f1 = 0);
    void Wait(State state, uint64_t timeoutMs);
    bool TimedOut() const;
    int Fail(const std::string& text, bool cancelPeer);
    int Cancel(const std::string& text);
    int Finish();
    int Drain();
    void RemoveReceiveFile();
    // Reads what the ring holds in blocks and hands each event on; stops at
    // an end, a drain or kInputPerStep bytes. A block is used up unless the
    // transfer ended inside it.
    int TakeInput();
    void DropInput() { m_inPos = m_inCount = 0; }

    // Sender.
    int SenderEvent(zmodem::Event e);
    int SenderTimeOut();
    int TakeReceiverInit(const zmodem::Header& h);
    int NextFile();
    void SendFileHeader();
    bool SeekTo(uint64_t pos);
    void StartData(uint64_t pos);
    int StreamSome();
    void CloseSendFile();

    // Receiver.
    int ReceiverEvent(zmodem::Event e);
    int OverAndOutByte(uint8_t b);
    int ReceiverTimeOut();
    void SendReceiverInit();
    int OnFileInfo();
    int OnData();
    int EndOfFile();

    TransferContext& m_ctx;
    bool m_started = false;
    bool m_sending = false;
    State m_state = State::WaitReceiverInit;
    uint64_t m_waitStart = 0, m_timeoutMs = 0;
    int m_tries = 0;   // of the current wait
    int m_errors = 0;  // line errors in a row
    zmodem::Reader m_reader;
    std::vector<uint8_t> m_in;  // a block from the ring, read from m_inPos
    std::size_t m_inPos = 0, m_inCount = 0;
    zmodem::Writer m_writer;
    std::vector<uint8_t> m_out;
    bool m_crc32 = false;
    ProgressLine m_progress;
    int m_result = 0;  // kept while draining
    std::string m_resultText;
    uint64_t m_lastInput = 0;
    int m_skipped = 0;
    int m_fileNumber = 0;
    uint64_t m_allDone = 0;

    // Sending.
    SendList* m_list = nullptr;
    std::unique_ptr<InFile> m_inFile;
    std::string m_sendPath;
    uint64_t m_fileSize = 0;
    uint64_t m_sendPos = 0;  // the next byte to go out
    uint64_t m_filePos = 0;  // where the file is read next
    uint64_t m_ackedPos = 0;
    uint64_t m_allBefore = 0;  // bytes of earlier files
    uint16_t m_peerWindow = 0;
    bool m_peerStreams = true;
    bool m_fileEnd = false;
    std::vector<uint8_t> m_block;

    // Receiving.
    std::unique_ptr<OutFile> m_outFile;
    std::string m_outPath;
    uint64_t m_recvPos = 0;
    uint64_t m_announced = 0;
    int64_t m_mtime = -1;
    int m_overAndOut = 0;
    bool m_finRepeat = false;  // a repeated ZFIN is being read after the answer
    std::string m_afterEnd;
};

}  // namespace lv
