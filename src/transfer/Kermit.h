// The Kermit engine: sender and receiver state machines driven one step at a
// time, reading the protocol ring and writing packets to the line.
#pragma once

#include "transfer/KermitPacket.h"
#include "transfer/TransferFiles.h"
#include "transfer/TransferIo.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace lv {

struct SendList;
class InFile;
class OutFile;

enum class KermitStartMode : char { Wait = 'v', Get = 'r', Command = 'c' };

class KermitEngine {
public:
    static constexpr int kMaxRetry = 5;
    static constexpr int kMaxWindow = 31;  // below half the sequence space

    explicit KermitEngine(TransferContext& context);
    ~KermitEngine();
    KermitEngine(const KermitEngine&) = delete;
    KermitEngine& operator=(const KermitEngine&) = delete;

    // Makes the next step call the first one of a new transfer.
    void Restart();
    // 0 go on, 1 completed, 2 failed or stopped.
    int KermitSendStep(SendList& list);
    int KermitReceiveStep(KermitStartMode mode, const std::string& argument);

    // Milliseconds until a step has something to do without new input:
    // 0 when one is due now.
    uint64_t WakeAfterMs();
    // True while the engine waits for bytes from the peer.
    bool WaitingForInput() const { return m_started && m_waiting && !m_busy; }

    // What the exchange agreed on, for tests and the window.
    int checkType() const { return m_checkType; }
    int sendPacketSize() const { return m_sendSize; }
    int timeoutSeconds() const { return m_timeoutSec; }
    const kermit::Prefixing& prefixing() const { return m_prefix; }
    // 1 for stop and wait; more when the partner took sliding windows.
    int windowSize() const { return m_window; }
    bool streaming() const { return m_streaming; }
    bool attributesAgreed() const { return m_attributes; }
    int sequence() const { return m_seq; }
    uint64_t receivedFileSize() const { return m_fileSize; }
    const std::string& receivePath() const { return m_outPath; }

    // The parameter field this side sends (opening or answering).
    std::size_t BuildParameters(uint8_t* out, bool answering) const;
    void ReadParameters(const uint8_t* data, std::size_t count);

private:
    // Where an exchange stands. One machine runs at a time, so the sender
    // and the receiver each number their own states; the tables in
    // Kermit.cpp say what moves them on.
    enum class State : int {
        Any = -1,  // a table row for every state
        Start = 0,
        // Sender: the packet whose answer it waits for.
        SenderInitOrEof = 1,   // S or Z: the next file follows
        SenderFileOrData = 2,  // F or D: the file's data follows
        SenderBreak = 3,       // B: the exchange ends
        // Receiver: what it waits for.
        ReceiverInit = 1,        // S
        ReceiverFile = 2,        // F, X or B
        ReceiverData = 3,        // D or Z
        ReceiverServerInit = 4,  // the server's answer to I
        ReceiverCommand = 5,     // the server's answer to C
        ReceiverFirstData = 6,   // A, D or Z after the file header
    };
    using Action = int (KermitEngine::*)(const kermit::Packet&);
    struct Transition {
        State state;
        char event;
        Action action;
    };
    static const Transition kSenderTable[];
    static const Transition kReceiverTable[];

    int Dispatch(const Transition* table, std::size_t count, char event, const kermit::Packet& p);
    // The opening packet of an exchange that follows another one closely waits a little.
    void HoldOpeningAfterExchange();
    bool OpeningHeld();
    int Ended(int result);
    void Reset();
    char ReadPacketLine(kermit::Packet& packet);
    bool CollectPacket();
    char KermitInput(kermit::Packet& packet);
    char Retry(char type);
    uint8_t OwnQbin(bool answering) const;
    bool Checks8() const { return m_ctx.settings.eightBitLine; }

    // Sliding windows and streaming on the receiving side.
    bool ReceiveWindowed() const;
    char WindowInput(char type, kermit::Packet& packet);
    bool TakeHeld(kermit::Packet& packet);
    void SendNak(int seq);
    void ResendAck(int seq);
    void SendEmptyAck(int seq);
    // Sliding windows and streaming on the sending side: the data of a file.
    int DataPhaseStep();
    int TakeDataReply(char type, const kermit::Packet& p);
    bool SendWindowSlot(int seq);
    void SlideWindow();
    int FinishData();

    uint8_t* SendData() { return m_sendBuf.get() + kermit::kHeaderRoom; }
    void FrameInto(uint8_t* buffer, int seq, char type, std::size_t dataLength, std::size_t& start,
                   std::size_t& length) const;
    std::size_t EncodeText(const std::string& text);
    std::size_t DataRoom() const;
    std::size_t TextRoom() const;
    bool SendPacket(char type, std::size_t dataLength);
    bool Resend();
    bool Emit(const uint8_t* bytes, std::size_t count);
    bool FlushGathered();
    bool SendAck(std::size_t dataLength = 0);
    void SendError(const std::string& text);
    void Show(const std::string& text);
    int Fail(const std::string& text, bool sendError, bool removeFile);
    void CloseSendFile();
    void RemoveReceiveFile();
    bool FillReadBuffer();
    long FillData(uint8_t* out, std::size_t room, uint64_t& used);
    bool PrepareNext();
    bool WriteDecoded(const kermit::Packet& p);

    // Sender actions.
    int OnSendNextFile(const kermit::Packet& p);
    int OnDataAck(const kermit::Packet& p);
    int OnEndAck(const kermit::Packet& p);
    int OnSenderError(const kermit::Packet& p);
    int OnSenderCorrupted(const kermit::Packet& p);
    int OnSenderTimeOut(const kermit::Packet& p);
    // Receiver actions.
    int OnStartWait(const kermit::Packet& p);
    int OnStartServer(const kermit::Packet& p);
    int OnSendInit(const kermit::Packet& p);
    int OnInitFailed(const kermit::Packet& p);
    int OnFileHeader(const kermit::Packet& p);
    int OnTextHeader(const kermit::Packet& p);
    int OnTextReplyHeader(const kermit::Packet& p);
    int OnBreak(const kermit::Packet& p);
    int OnHeaderFailed(const kermit::Packet& p);
    int OnData(const kermit::Packet& p);
    int OnFirstData(const kermit::Packet& p);
    int OnEndOfFile(const kermit::Packet& p);
    int OnDataFailed(const kermit::Packet& p);
    int OnServerAnswer(const kermit::Packet& p);
    int OnServerFailed(const kermit::Packet& p);
    int OnShortReply(const kermit::Packet& p);
    int OnReplyFailed(const kermit::Packet& p);
    int OnAttributes(const kermit::Packet& p);

    TransferContext& m_ctx;
    bool m_started = false;
    bool m_sending = false;
    State m_state = State::Start;
    char m_event = 0;  // what the running action was called for
    SendList* m_list = nullptr;
    KermitStartMode m_mode = KermitStartMode::Wait;
    std::string m_argument;
    char m_pendingStart = 0;
    bool m_requestSent = false;   // an R went out and nothing came back yet
    bool m_everReceived = false;  // a receive was started in this process
    uint64_t m_endedAt = 0;       // when the last exchange ended (0: none yet)
    uint64_t m_openAt = 0;        // the opening packet waits until then

    // Line state.
    int m_seq = 0;
    int m_retry = 0;
    int m_checkType = 1;
    int m_sendSize = 80;
    int m_timeoutSec = 8;
    int m_npad = 0;
    uint8_t m_padc = 0;
    uint8_t m_peerEol = 13;
    bool m_paramsRead = false;
    uint8_t m_peerQbin = 0;      // what the partner sent in QBIN
    bool m_peerWindows = false;  // the partner offered sliding windows
    int m_peerWindow = 0;
    bool m_peerStreams = false;   // the partner is willing to stream
    bool m_peerSaysMore = false;  // its parameters go on past the long-packet size
    int m_peerCheck = 1;
    bool m_attributes = false;
    kermit::Prefixing m_prefix;

    std::unique_ptr<uint8_t[]> m_sendBuf;
    std::unique_ptr<uint8_t[]> m_recvBuf;
    std::unique_ptr<uint8_t[]> m_nextBuf;  // the next D or Z, framed while the peer works
    bool m_nextReady = false;
    char m_nextType = 'D';
    std::size_t m_nextStart = 0, m_nextLength = 0;
    uint64_t m_nextConsumed = 0;
    std::size_t m_lastStart = 0, m_lastLength = 0;
    std::size_t m_recvCount = 0;
    bool m_inPacket = false;
    bool m_waiting = false;
    uint64_t m_waitStart = 0;
    bool m_busy = false;        // a step is due without input (window open, stream, packets left)
    bool m_outputFull = false;  // streaming waits for the line to take what is queued
    std::vector<uint8_t> m_in;  // bytes taken from the ring, not yet looked at
    bool m_gather = false;      // answers wait in m_gathered until the step ends
    std::vector<uint8_t> m_gathered;
    std::size_t m_inPos = 0, m_inLen = 0;

    // Windows: agreed size, and streaming.
    int m_window = 1;
    bool m_streaming = false;
    // Receiving: packets that came ahead of their turn, by sequence number.
    struct HeldPacket {
        std::vector<uint8_t> bytes;  // from MARK, without EOL
        bool held = false;
        bool acked = false;  // its ACK went out on arrival
        bool naked = false;
    };
    // Sequence numbers run 0-63, one slot each.
    static std::size_t Slot(int seq) { return static_cast<std::size_t>(seq & 63); }
    std::array<HeldPacket, 64> m_held;
    std::array<std::vector<uint8_t>, 64> m_ackCopy;  // the last ACK sent for each number
    std::vector<uint8_t> m_heldCurrent;              // the held packet being dealt with
    // Sending: the data packets not yet acknowledged, from m_winBase on.
    struct SentPacket {
        std::unique_ptr<uint8_t[]> buffer;
        std::size_t start = 0, length = 0;
        uint64_t consumed = 0;
        bool acked = false;
    };
    std::array<SentPacket, 64> m_sent;
    bool m_dataPhase = false;
    bool m_headerAcked = false;
    int m_winBase = 0, m_winCount = 0;
    bool m_fileEnded = false;

    // Sending a file.
    std::unique_ptr<InFile> m_inFile;
    std::vector<uint8_t> m_readBuf;
    std::size_t m_readPos = 0, m_readLen = 0;
    bool m_readEof = false;
    uint64_t m_lastConsumed = 0;
    int m_fileNumber = 0;
    uint64_t m_fileDone = 0, m_allDone = 0;

    // Receiving a file.
    std::unique_ptr<OutFile> m_outFile;
    std::string m_outPath;
    std::vector<uint8_t> m_decoded;
    bool m_textReply = false;
    uint64_t m_fileSize = 0;
};

}  // namespace lv
