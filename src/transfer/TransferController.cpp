// Opening the progress windows and starting what their buttons ask for.
#include "transfer/TransferController.h"

#include "session/Session.h"

namespace lv {

// The window buttons start transfers through m_transfer, and every end comes back here through
// finished. A start that fails after it began also ends in finished, so runningChanged(false) can
// arrive with no true before it. The frame's script mark is cleared first, so listeners see it
// already off.
TransferController::TransferController(Session& session, MessageSink& messages, QWidget* parentWindow)
    : QObject(parentWindow), m_session(session), m_messages(messages), m_parent(parentWindow),
      m_transfer(session, messages) {
    connect(&m_transfer, &SessionTransfer::finished, this, [this](int result) {
        m_transfer.frame().scriptStarted = false;
        emit runningChanged(false);
        emit transferEnded(result);
    });
}

TransferController::~TransferController() {
    // The windows belong to the parent window, not to this object, yet hold a pointer to the frame
    // inside m_transfer. They must go before the members do; one already closed left its QPointer
    // null, and deleting null does nothing.
    delete m_send.data();
    delete m_receive.data();
}

TransferProtocol TransferController::Protocol(bool script) const {
    if (script) return TransferProtocol::Kermit;
    // Read before the start, because a running transfer puts its own protocol in this field until
    // it ends. 1 gives ASCII, any other value Kermit.
    return m_session.config().protocol == 1 ? TransferProtocol::Ascii : TransferProtocol::Kermit;
}

void TransferController::Started(bool ok) {
    // A start can succeed and be over before it returns, with finished already emitted. A true
    // sent then would have no false after it.
    if (ok && m_transfer.running()) emit runningChanged(true);
}

SendWindow* TransferController::OpenSendWindow(const QString& sendText, bool script) {
    if (running()) return nullptr;
    if (m_send) {
        if (!sendText.isEmpty()) m_send->SetSendText(sendText);
        m_send->raise();
        return m_send;
    }
    auto* window = new SendWindow(m_parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetFrame(&m_transfer.frame());
    window->SetScriptStarted(script);
    window->SetSendText(sendText);
    m_send = window;
    m_session.sendWindowOpen = true;
    connect(window, &QObject::destroyed, this, [this] { m_session.sendWindowOpen = false; });
    connect(window, &SendWindow::sendClicked, this, [this, window, script](const QString& text) {
        m_transfer.frame().scriptStarted = script;
        Started(m_transfer.StartSend(*window, text.toStdString(), Protocol(script)));
    });
    connect(window, &SendWindow::infoClicked, this, [this, window](const QString& text) {
        DiskFileAccess disk;
        auto* info = new SendInfoWindow(text, disk, m_messages, window);
        info->setAttribute(Qt::WA_DeleteOnClose);
        info->show();
    });
    window->show();
    // Pressed only once sendClicked is connected, or the click would start nothing.
    if (script) window->PressSend();
    return window;
}

ReceiveWindow* TransferController::OpenReceiveWindow(const QString& name, bool script) {
    if (running()) return nullptr;
    if (m_receive) {
        if (!name.isEmpty()) m_receive->SetFileName(name);
        m_receive->raise();
        return m_receive;
    }
    auto* window = new ReceiveWindow(m_parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetFrame(&m_transfer.frame());
    window->SetScriptStarted(script);
    window->SetFileName(name);
    window->SetDownloadDir(QString::fromStdString(FieldText(m_session.config().downloadDir)));
    m_receive = window;
    m_session.receiveWindowOpen = true;
    connect(window, &QObject::destroyed, this, [this] { m_session.receiveWindowOpen = false; });
    connect(window, &ReceiveWindow::receiveClicked, this, [this, window, script](const QString& file) {
        m_transfer.frame().scriptStarted = script;
        // Read again at each click, so a directory changed while the window is open is the one
        // used.
        const std::string dir = FieldText(m_session.config().downloadDir);
        // Only a script that names a file asks the peer for it; a script without a name, or a name
        // typed by hand, waits for the sender.
        const KermitStartMode mode = script && !file.isEmpty() ? KermitStartMode::Get : KermitStartMode::Wait;
        Started(m_transfer.StartReceive(*window, dir, file.toStdString(), Protocol(script), mode));
    });
    window->show();
    if (script) window->PressReceive();
    return window;
}

bool TransferController::EndAsciiReceive() {
    return m_transfer.EndAsciiReceive();
}

}  // namespace lv
