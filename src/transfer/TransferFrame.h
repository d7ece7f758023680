// The transfer frame: starts, steps and ends a Kermit or ASCII send or
// receive, keeps transferState and the send list, and routes the messages.
#pragma once

#include "config/TransferState.h"
#include "transfer/AsciiTransfer.h"
#include "transfer/Kermit.h"
#include "transfer/SendList.h"
#include "transfer/TransferIo.h"
#include "transfer/Xmodem.h"
#include "transfer/Zmodem.h"

#include <optional>
#include <string>

namespace lv {

class MessageSink;

enum class TransferProtocol : uint8_t { Kermit = 0, Ascii = 1, Ftp = 2, Zmodem = 3, Ymodem = 4, Xmodem = 5 };

// The configured protocol as the frame runs it (FTP and unknown values: Kermit).
TransferProtocol FrameProtocol(uint8_t protocol);
// What a script's SEND and RECEIVE run: the configured ZMODEM, YMODEM or
// XMODEM, otherwise Kermit (RECEIVE then asks a Kermit server).
TransferProtocol ScriptProtocol(uint8_t protocol);

class TransferFrame {
public:
    // context.messages must be set; the frame routes the engines' messages.
    explicit TransferFrame(TransferContext& context);
    TransferFrame(const TransferFrame&) = delete;
    TransferFrame& operator=(const TransferFrame&) = delete;

    // 0 when the send could not start, else 1. The first call starts.
    int SendStep(TransferObserver& window, const std::string& fileText, TransferProtocol protocol);
    // Starts a send of a list built elsewhere (several patterns from several
    // folders); later steps go through SendStep. 0 when it could not start.
    int StartSendList(TransferObserver& window, SendList list, TransferProtocol protocol);
    // 0 when the receive could not start, else 1. For ASCII the name is the
    // file to write; for Kermit the argument of the start mode.
    int ReceiveStep(TransferObserver& window, const std::string& directory, const std::string& name,
                    TransferProtocol protocol, KermitStartMode mode = KermitStartMode::Wait);
    // An ASCII receive takes what arrived; called by the data path.
    void AsciiReceiveStep();
    void EndAsciiReceive();
    // Alt+X: ends a running ASCII receive; false when there is none.
    bool EndAsciiReceiveCommand(bool sendWindowOpen);
    // The Stop button.
    void Stop() { m_ctx.userBreak = true; }

    // A TransferState.
    int transferState() const { return m_transferState; }
    bool running() const { return m_transferState == kTransferRunning; }
    bool asciiReceiving() const { return running() && m_kind == Kind::AsciiReceive; }
    bool sending() const {
        return running() && (m_kind == Kind::KermitSend || m_kind == Kind::AsciiSend || m_kind == Kind::ZmodemSend ||
                             m_kind == Kind::XmodemSend);
    }
    // Milliseconds until the running transfer has work without new input.
    uint64_t WakeAfterMs();
    // Whether the next step needs bytes from the line before it can move.
    bool WaitingForInput() const;

    // Script windows: progress boxes become timed messages.
    bool scriptStarted = false;
    // Progress messages on (a script's REXEC turns them off).
    bool progressMessages = true;

    KermitEngine& kermit() { return m_kermit; }
    ZmodemEngine& zmodem() { return m_zmodem; }
    XmodemEngine& xmodem() { return m_xmodem; }
    const SendList* sendList() const { return m_list ? &*m_list : nullptr; }

private:
    enum class Kind {
        None,
        KermitSend,
        AsciiSend,
        KermitReceive,
        AsciiReceive,
        ZmodemSend,
        ZmodemReceive,
        XmodemSend,
        XmodemReceive
    };

    // Passes the engines' calls to the window; shows transfer messages.
    class Router final : public TransferObserver {
    public:
        explicit Router(TransferFrame& frame) : m_frame(frame) {}
        TransferObserver* window = nullptr;
        void ShowFile(std::string_view name, uint64_t size, int number) override;
        void ShowTotals(int files, uint64_t bytes) override;
        void ShowProgress(uint64_t fileDone, uint64_t allDone) override;
        void ShowStatusText(std::string_view text) override;
        void TransferMessage(const std::string& text) override;
        void PeerError(std::string_view text) override;
        void TextReply(std::string_view bytes) override;

    private:
        TransferFrame& m_frame;
    };

    bool AllocateBuffers();
    bool StartSend(TransferObserver& window, std::optional<SendList> list, TransferProtocol protocol);
    void EndSend(int result);
    void EndReceive(int result);
    void EndInput(int result);

    TransferContext& m_ctx;
    Router m_router;
    KermitEngine m_kermit;
    AsciiSender m_asciiSender;
    AsciiReceiver m_asciiReceiver;
    ZmodemEngine m_zmodem;
    XmodemEngine m_xmodem;
    int m_transferState = kTransferIdle;
    Kind m_kind = Kind::None;
    TransferObserver* m_window = nullptr;
    std::optional<SendList> m_list;
    KermitStartMode m_mode = KermitStartMode::Wait;
    std::string m_argument;
};

}  // namespace lv
