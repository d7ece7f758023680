// Runs the transfer frame on a Session: the protocol ring in, SendRaw out, a
// steady clock, and a zero-time timer that steps the transfer while it runs.
#pragma once

#include "transfer/TransferFrame.h"

#include <QObject>
#include <QTimer>

#include <string>

namespace lv {

class Session;

class SessionTransfer final : public QObject, private TransferInput, private TransferOutput, private TransferClock {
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
    std::size_t SendRaw(const uint8_t* bytes, std::size_t count) override;
    uint64_t NowMs() override;

    void Begin(Kind kind, TransferProtocol protocol);
    void Step();
    void Settle();
    void Schedule();
    void BeforeBlocking();
    // The event loop exists once the application does.
    void WatchDispatcher();

    Session& m_session;
    DiskFileAccess m_files;
    TransferContext m_ctx;
    TransferFrame m_frame;
    QTimer m_timer;  // zero-time: a step is due
    QTimer m_wake;   // single shot: a time-out or a pause ends
    Kind m_kind = Kind::None;
    TransferObserver* m_window = nullptr;
    std::string m_text, m_directory, m_name;
    TransferProtocol m_protocol = TransferProtocol::Kermit;
    KermitStartMode m_mode = KermitStartMode::Wait;
    uint8_t m_savedProtocol = 0;
    bool m_savedSendWindow = false;
    uint64_t m_lastArrival = 0;
    bool m_watching = false;
};

}  // namespace lv
