// The progress windows of the main window on the session's transfer.
#include "shell/TransferWiring.h"

#include "ftp/ui/FtpClientWindow.h"

#include "session/Session.h"
#include "transfer/SessionTransfer.h"
#include "transfer/TransferFiles.h"
#include "transfer/TransferWindow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <utility>

namespace lv {
namespace {

TransferProtocol ProtocolOf(const ConfigRecord& c) {
    return FrameProtocol(c.protocol);
}

bool StopsOnEsc(TransferProtocol p) {
    return p == TransferProtocol::Zmodem || p == TransferProtocol::Ymodem || p == TransferProtocol::Xmodem;
}

bool IsFtp(const ConfigRecord& c) { return c.protocol == static_cast<uint8_t>(TransferProtocol::Ftp); }

}  // namespace

TransferWiring::TransferWiring(Session& session, MessageSink& messages, QWidget* parent)
    : QObject(parent), m_session(session), m_messages(messages), m_parent(parent),
      m_transfer(std::make_unique<SessionTransfer>(session, messages)) {
    connect(m_transfer.get(), &SessionTransfer::finished, this, [this](int) {
        // The transfer puts back what it found; the windows say what is open now.
        m_session.sendWindowOpen = sendWindow() != nullptr;
        m_session.receiveWindowOpen = receiveWindow() != nullptr;
        Changed();
        if (m_scriptEnded) {
            m_transfer->frame().scriptStarted = false;
            if (m_send) m_send->SetScriptStarted(false);
            if (m_receive) m_receive->SetScriptStarted(false);
            // The script resumes in a later pass, never inside the step that ended it.
            QTimer::singleShot(0, this, std::exchange(m_scriptEnded, nullptr));
        }
    });
    // The host's transfer commands open the same windows.
    m_session.openSendWindow = [this] { CommandSend(); };
    m_session.openReceiveWindow = [this] { CommandReceive(); };
    m_session.setSendFileText = [this](const std::string& text) {
        MakeSendWindow().SetSendText(QString::fromStdString(text));
    };
    // A host's sz starts the receive by itself while no transfer runs; its rz opens the send window.
    m_session.hostTransferAt = [this](const uint8_t* bytes, int count) {
        return m_transfer->running() ? -1 : m_hostStart.Scan(bytes, count);
    };
    m_session.startHostTransfer = [this] {
        if (m_hostStart.kind() == zmodem::StartDetector::Kind::HostReceives) return OpenSendForHost();
        StartHostReceive();
    };
}

// The send goes on from the rz's ZRINIT once the user has named the files.
void TransferWiring::OpenSendForHost() {
    m_transfer->DropPending(m_hostStart.length());
    if (IsFtp(m_session.config()) && FtpTransferRunning()) return;
    SendWindow& w = MakeSendWindow();
    w.show();
    w.raise();
    m_session.sendWindowOpen = true;
    Changed();
}

void TransferWiring::StartHostReceive() {
    if (m_transfer->running() || IsFtp(m_session.config()) && FtpTransferRunning()) return;
    ReceiveWindow& w = MakeReceiveWindow();
    const std::string dir = FieldText(m_session.config().downloadDir);
    w.SetDownloadDir(QString::fromStdString(dir));
    w.show();
    w.raise();
    m_session.receiveWindowOpen = true;
    m_transfer->StartReceive(w, dir, "", TransferProtocol::Zmodem);
    Changed();
}

TransferWiring::~TransferWiring() {
    m_session.openSendWindow = nullptr;
    m_session.openReceiveWindow = nullptr;
    m_session.setSendFileText = nullptr;
    m_session.hostTransferAt = nullptr;
    m_session.startHostTransfer = nullptr;
    // The transfer goes first: it still points at its window.
    m_transfer.reset();
    delete m_send;
    delete m_receive;
    m_session.sendWindowOpen = m_session.receiveWindowOpen = false;
}

SendWindow* TransferWiring::sendWindow() const { return m_send && m_send->isVisible() ? m_send.data() : nullptr; }

ReceiveWindow* TransferWiring::receiveWindow() const {
    return m_receive && m_receive->isVisible() ? m_receive.data() : nullptr;
}

SendWindow& TransferWiring::MakeSendWindow() {
    if (m_send) return *m_send;
    m_send = new SendWindow(m_parent);
    m_send->SetFrame(&m_transfer->frame());
    m_send->installEventFilter(this);
    connect(m_send, &SendWindow::sendClicked, this, [this](const QString& text) { StartSend(text.toStdString()); });
    connect(m_send, &SendWindow::infoClicked, this, [this](const QString& text) { ShowSendInfo(text.toStdString()); });
    connect(m_send, &QDialog::finished, this, &TransferWiring::WindowClosed);
    connect(m_send, &TransferWindow::stopClicked, this, [this] { m_transfer->Stop(); });
    return *m_send;
}

ReceiveWindow& TransferWiring::MakeReceiveWindow() {
    if (m_receive) return *m_receive;
    m_receive = new ReceiveWindow(m_parent);
    m_receive->SetFrame(&m_transfer->frame());
    m_receive->installEventFilter(this);
    connect(m_receive, &ReceiveWindow::receiveClicked, this,
            [this](const QString& name) { StartReceive(name.toStdString()); });
    connect(m_receive, &QDialog::finished, this, &TransferWiring::WindowClosed);
    connect(m_receive, &TransferWindow::stopClicked, this, [this] { m_transfer->Stop(); });
    return *m_receive;
}

// With FTP both commands open the one FTP client window as the send window.
void TransferWiring::OpenFtpWindow() {
    FtpClientWindow::Open(m_parent, m_session.config(), [this] {
        m_session.sendWindowOpen = false;
        if (transferStateChanged) transferStateChanged();
    });
    m_session.sendWindowOpen = true;
}

bool TransferWiring::FtpTransferRunning() {
    const FtpClientWindow* ftp = FtpClientWindow::Current();
    return ftp && ftp->transferState() == 0;
}

void TransferWiring::CommandSend() {
    if (m_session.data().transferState == 0) return;
    if (IsFtp(m_session.config())) return OpenFtpWindow();
    SendWindow& w = MakeSendWindow();
    w.show();
    w.raise();
    m_session.sendWindowOpen = true;
}

void TransferWiring::CommandReceive() {
    if (m_session.data().transferState == 0) return;
    if (IsFtp(m_session.config())) return OpenFtpWindow();
    ReceiveWindow& w = MakeReceiveWindow();
    w.SetDownloadDir(QString::fromStdString(FieldText(m_session.config().downloadDir)));
    w.show();
    w.raise();
    m_session.receiveWindowOpen = true;
}

bool TransferWiring::CommandEndAsciiReceive() {
    if (!m_transfer->running() || sendWindow() || ProtocolOf(m_session.config()) != TransferProtocol::Ascii)
        return false;
    const bool ended = m_transfer->EndAsciiReceive();
    Changed();
    return ended;
}

bool TransferWiring::StartScriptTransfer(bool send, const std::string& argument, std::function<void()> ended) {
    if (m_transfer->running()) return false;
    TransferWindow& window = send ? static_cast<TransferWindow&>(MakeSendWindow()) : MakeReceiveWindow();
    window.SetScriptStarted(true);
    m_transfer->frame().scriptStarted = true;
    m_scriptEnded = std::move(ended);
    if (send) {
        m_send->SetSendText(QString::fromStdString(argument));
        m_session.sendWindowOpen = true;
    } else {
        m_receive->SetFileName(QString::fromStdString(argument));
        m_receive->SetDownloadDir(QString::fromStdString(FieldText(m_session.config().downloadDir)));
        m_session.receiveWindowOpen = true;
    }
    window.show();
    const TransferProtocol protocol = ScriptProtocol(m_session.config().protocol);
    const bool started =
        send ? m_transfer->StartSend(*m_send, argument, protocol)
             : m_transfer->StartReceive(*m_receive, FieldText(m_session.config().downloadDir), argument, protocol,
                                        KermitStartMode::Get);
    // Whatever a host's rz asked for before, this transfer answers it.
    if (started) m_hostStart.Forget();
    if (!started) {
        m_scriptEnded = nullptr;
        m_transfer->frame().scriptStarted = false;
        window.SetScriptStarted(false);
        window.close();
    }
    Changed();
    return started;
}

void TransferWiring::StartSend(const std::string& text) {
    if (m_transfer->running() || !m_send) return;
    // A host's rz waits: ZMODEM, whatever the configured protocol.
    const auto& host = m_hostStart.hostReceiver();
    auto& zmodem = m_transfer->frame().zmodem().options;
    zmodem.peerInit = host;
    const TransferProtocol protocol = host ? TransferProtocol::Zmodem : ProtocolOf(m_session.config());
    const bool started = m_transfer->StartSend(*m_send, text, protocol);
    zmodem.peerInit.reset();
    if (started) m_hostStart.Forget();
    Changed();
}

void TransferWiring::StartReceive(const std::string& name) {
    if (m_transfer->running() || !m_receive) return;
    if (m_transfer->StartReceive(*m_receive, FieldText(m_session.config().downloadDir), name,
                                 ProtocolOf(m_session.config())))
        m_hostStart.Forget();
    Changed();
}

void TransferWiring::ShowSendInfo(const std::string& text) {
    DiskFileAccess files;
    auto* info = new SendInfoWindow(QString::fromStdString(text), files, m_messages, m_send);
    info->setAttribute(Qt::WA_DeleteOnClose);
    info->show();
}

void TransferWiring::WindowClosed() {
    // The send window closed on a waiting host rz: it is cancelled and returns to its prompt.
    if (!sendWindow() && !m_transfer->running() && m_hostStart.hostReceiver()) {
        m_hostStart.Forget();
        m_session.SendRaw(zmodem::kCancelSequence, sizeof zmodem::kCancelSequence);
    }
    m_session.sendWindowOpen = sendWindow() != nullptr;
    m_session.receiveWindowOpen = receiveWindow() != nullptr;
    Changed();
}

// A progress window stays while its transfer runs (its Close is greyed too).
bool TransferWiring::eventFilter(QObject* watched, QEvent* event) {
    // The kind of event first: a window being destroyed still sends others,
    // when the pointers below may no longer be read as their windows.
    const bool closing = event->type() == QEvent::Close ||
                         (event->type() == QEvent::KeyPress &&
                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape);
    if (!closing) return QObject::eventFilter(watched, event);
    const bool ours = watched == m_send.data() || watched == m_receive.data();
    if (ours && m_transfer->running()) {
        // Esc stops a ZMODEM, YMODEM or XMODEM transfer (the peer is cancelled).
        if (event->type() == QEvent::KeyPress && StopsOnEsc(ProtocolOf(m_session.config()))) m_transfer->Stop();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TransferWiring::Changed() {
    if (transferStateChanged) transferStateChanged();
}

}  // namespace lv
