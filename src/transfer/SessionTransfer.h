// Runs the transfer frame on a Session: the protocol ring in, SendRaw out, a
// steady clock, and a zero-time timer that steps the transfer while it runs.
#pragma once

#include "session/SessionUi.h"
#include "transfer/TransferFrame.h"

#include <QObject>
#include <QTimer>

#include <string>

namespace lv {

class Session;

// Passes everything on to the window. Progress and the message line change
// with every packet; they reach it at most every kRefreshMs, the latest always.
class ProgressThrottle final : public TransferObserver {
public:
    static constexpr int kRefreshMs = 50;
    ProgressThrottle();
    TransferObserver* window = nullptr;
    // What is held back goes to the window now.
    void Flush();

    void ShowFile(std::string_view name, uint64_t size, int number) override;
    void ShowTotals(int files, uint64_t bytes) override;
    void ShowProgress(uint64_t fileDone, uint64_t allDone) override;
    void ShowStatusText(std::string_view text) override;
    void TransferMessage(const std::string& text) override;
    void PeerError(std::string_view text) override;
    void TextReply(std::string_view bytes) override;
    void ShowDelayMessage(const std::string& text, int seconds) override;
    bool AskYesNo(const std::string& title, const std::string& text) override;
    void TransferStarted() override;
    void TransferEnded(int result) override;

private:
    QTimer m_timer;  // single shot: the window was just told
    bool m_progressHeld = false, m_textHeld = false;
    uint64_t m_fileDone = 0, m_allDone = 0;
    std::string m_text;
};

class SessionTransfer final : public QObject,
                              private TransferInput,
                              private TransferOutput,
                              private TransferClock,
                              private SessionAsciiReceiver {
    Q_OBJECT
public:
    SessionTransfer(Session& session, MessageSink& messages, QObject* parent = nullptr);
    ~SessionTransfer() override;

    // Each returns false when the transfer could not start; otherwise the
    // event loop steps it and finished() tells its end.
    bool StartSend(TransferObserver& window, const std::string& fileText, TransferProtocol protocol);
    bool StartSendList(TransferObserver& window, SendList list, TransferProtocol protocol);
    bool StartReceive(TransferObserver& window, const std::string& directory, const std::string& name,
                      TransferProtocol protocol, KermitStartMode mode = KermitStartMode::Wait);
    // Alt+X on an ASCII receive.
    bool EndAsciiReceive();
    // The Stop button: the next step, due at once, ends the transfer.
    void Stop() {
        m_frame.Stop();
        if (running()) m_timer.start();
    }

    // The first count bytes waiting for the screen are a host's header that
    // opened a window: they go; the rest is shown in a later pass.
    void DropPending(int count);

    bool running() const { return m_frame.running(); }
    int transferState() const { return m_frame.transferState(); }
    TransferFrame& frame() { return m_frame; }
    // Milliseconds since the last bytes reached an ASCII receive.
    uint64_t AsciiIdleMs();

signals:
    void finished(int result);

private:
    enum class Kind { None, Send, Receive };

    bool RingHasData() override;
    uint8_t RingGetByte() override;
    std::size_t RingRead(uint8_t* out, std::size_t max) override;
    void RingClear() override;
    void DrainInput() override;
    void HandBackInput(std::string_view taken) override;
    std::size_t SendRaw(const uint8_t* bytes, std::size_t count) override;
    std::size_t QueuedOutput() override;
    uint64_t NowMs() override;
    // An ASCII receive takes the bytes that arrived while it is registered.
    void AsciiReceiveStep() override;
    void LeaveAsciiReceive();
    // The session's send-window state as it was before the transfer.
    void PutBackSendWindow();

    void Begin(Kind kind, TransferProtocol protocol);
    void Step();
    void Settle();
    void Schedule();
    void BeforeBlocking();
    void RestoreFlow();
    void ShowHandedBack();
    // The event loop exists once the application does.
    void WatchDispatcher();

    Session& m_session;
    DiskFileAccess m_files;
    TransferContext m_ctx;
    TransferFrame m_frame;
    QTimer m_timer;  // zero-time: a step is due
    QTimer m_wake;   // single shot: a time-out or a pause ends
    Kind m_kind = Kind::None;
    ProgressThrottle m_throttle;
    TransferObserver* m_window = nullptr;
    std::string m_text, m_directory, m_name;
    TransferProtocol m_protocol = TransferProtocol::Kermit;
    KermitStartMode m_mode = KermitStartMode::Wait;
    uint8_t m_savedProtocol = 0;
    bool m_savedSendWindow = false;
    uint64_t m_lastArrival = 0;
    bool m_watching = false;
    // A step is under way: a message box or question it opened runs the event
    // loop, and a second step then would take the peer's bytes from the first.
    bool m_stepping = false;
    // What a transfer turned off of the line's XON/XOFF, for RestoreFlow.
    enum class FlowOff { None, Both, Output };
    FlowOff m_flowOff = FlowOff::None;
    // Bytes after the protocol's end, for the screen once terminal mode is back.
    bool m_handBack = false;
    std::string m_handBackTaken;
};

}  // namespace lv
