// The transfer commands of the main window: "Se&nd..." (4) and "&Receive..."
// (5) open the modeless progress windows and run what they start on the
// session; Alt+X (100) ends an ASCII receive. Menu items follow running().
#pragma once

#include "transfer/SessionTransfer.h"
#include "transfer/TransferWindow.h"

#include <QObject>
#include <QPointer>

namespace lv {

class Session;

class TransferController final : public QObject {
    Q_OBJECT
public:
    TransferController(Session& session, MessageSink& messages, QWidget* parentWindow);
    ~TransferController() override;

    // Command 4: the send window, or null while a transfer runs. A script
    // window forces Kermit, presses Send itself and closes at the end.
    SendWindow* OpenSendWindow(const QString& sendText = QString(), bool script = false);
    // Command 5: the receive window; a script asks a server for the name.
    ReceiveWindow* OpenReceiveWindow(const QString& name = QString(), bool script = false);
    // Command 100: ends a running ASCII receive; false when there is none.
    bool EndAsciiReceive();

    bool running() const { return m_transfer.running(); }
    int transferState() const { return m_transfer.transferState(); }
    SessionTransfer& transfer() { return m_transfer; }
    SendWindow* sendWindow() const { return m_send; }
    ReceiveWindow* receiveWindow() const { return m_receive; }

signals:
    // "Se&nd...", "&Receive...", "&Communication..." and "&File Transfer..."
    // are greyed while this is true.
    void runningChanged(bool running);
    void transferEnded(int result);

private:
    TransferProtocol Protocol(bool script) const;
    void Started(bool ok);

    Session& m_session;
    MessageSink& m_messages;
    QWidget* m_parent;
    SessionTransfer m_transfer;
    QPointer<SendWindow> m_send;
    QPointer<ReceiveWindow> m_receive;
};

}  // namespace lv
