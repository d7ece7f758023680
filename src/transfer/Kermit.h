// The Kermit engine: sender and receiver state machines driven one step at a
// time, reading the protocol ring and writing packets to the line.
#pragma once

#include "transfer/KermitPacket.h"
#include "transfer/TransferFiles.h"
#include "transfer/TransferIo.h"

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
    bool WaitingForInput() const { return m_started && m_waiting; }

    // What the exchange agreed on, for tests and the window.
    int checkType() const { return m_checkType; }
    int sendPacketSize() const { return m_sendSize; }
    int timeoutSeconds() const { return m_timeoutSec; }
    const kermit::Prefixing& prefixing() const { return m_prefix; }
    bool attributesAgreed() const { return m_attributes; }
    int sequence() const { return m_seq; }
    uint64_t receivedFileSize() const { return m_fileSize; }
    const std::string& receivePath() const { return m_outPath; }

    // The parameter field this side sends (opening or answering).
    std::size_t BuildParameters(uint8_t* out, bool answering) const;
    void ReadParameters(const uint8_t* data, std::size_t count);

private:
    using Action = int (KermitEngine::*)(const kermit::Packet&);
    struct Transition {
        int state;  // -1 for every state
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
    char KermitInput(kermit::Packet& packet);
    char Retry(char type);

    uint8_t* SendData() { return m_sendBuf.get() + kermit::kHeaderRoom; }
    std::size_t EncodeText(const std::string& text);
    std::size_t DataRoom() const;
    std::size_t TextRoom() const;
    bool SendPacket(char type, std::size_t dataLength);
    bool Resend();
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
    int m_state = 0;
    char m_event = 0;  // what the running action was called for
    SendList* m_list = nullptr;
    KermitStartMode m_mode = KermitStartMode::Wait;
    std::string m_argument;
    char m_pendingStart = 0;
    bool m_requestSent = false;     // an R went out and nothing came back yet
    bool m_everReceived = false;    // a receive was started in this process
    uint64_t m_endedAt = 0;         // when the last exchange ended (0: none yet)
    uint64_t m_openAt = 0;          // the opening packet waits until then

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
    bool m_peerQbinWilling = false;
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
