// The progress windows of the main window on the session's transfer.
#include "shell/ui/TransferWiring.h"

#include "config/ui/DialogSupport.h"

#include "ftp/ui/FtpClientWindow.h"

#include "session/Session.h"
#include "shell/MenuCommands.h"
#include "shell/ui/WindowCommands.h"
#include "transfer/SessionTransfer.h"
#include "transfer/TransferFiles.h"
#include "transfer/ui/TransferWindow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <utility>

namespace lv {
namespace {

TransferProtocol ProtocolOf(const ConfigRecord& c) { return FrameProtocol(c.protocol); }

bool StopsOnEsc(TransferProtocol p) {
    return p == TransferProtocol::Zmodem || p == TransferProtocol::Ymodem || p == TransferProtocol::Xmodem;
}

bool IsFtp(const ConfigRecord& c) { return c.protocol == static_cast<uint8_t>(TransferProtocol::Ftp); }

}  // namespace

TransferWiring::TransferWiring(Session& session, MessageSink& messages, WindowCommands& commands, QWidget* parent)
    : QObject(parent),
      m_session(session),
      m_messages(messages),
      m_commands(commands),
      m_parent(parent),
      m_transfer(std::make_unique<SessionTransfer>(session, messages)) {
    connect(m_transfer.get(), &SessionTransfer::finished, this, [this](int) {
        // The transfer puts back what it found; the windows say what is open now.
        FollowWindows();
        Changed();
        if (m_scriptEnded) {
            m_transfer->frame().scriptStarted = false;
            if (m_send) m_send->SetScriptStarted(false);
            if (m_receive) m_receive->SetScriptStarted(false);
            // The script resumes in a later pass, never inside the step that ended it.
            QTimer::singleShot(0, this, std::exchange(m_scriptEnded, nullptr));
        }
    });
    m_session.SetTransferHandler(this);
    commands.AddCommand(cmd::Send, [this](int) {
        CommandSend();
        return false;
    });
    commands.AddCommand(cmd::Receive, [this](int) {
        CommandReceive();
        return false;
    });
    commands.AddCommand(cmd::EndAsciiReceive, [this](int) { return CommandEndAsciiReceive(); });
}

// The send goes on from the rz's ZRINIT once the user has named the files.
void TransferWiring::OpenSendForHost() {
    m_transfer->DropPending(m_hostStart.length());
    if (IsFtp(m_session.config()) && FtpTransferRunning()) return;
    SendWindow& w = MakeSendWindow();
    w.show();
    w.raise();
    m_session.BeginSendWindow();
    Changed();
}

// The host's transfer commands open the same windows.
void TransferWiring::OpenSendWindow() { CommandSend(); }
void TransferWiring::OpenReceiveWindow() { CommandReceive(); }
void TransferWiring::SetSendFileText(const std::string& text) { MakeSendWindow().SetSendText(ShownPath(text)); }

// A host's sz starts the receive by itself while no transfer runs; its rz opens the send window.
int TransferWiring::HostTransferAt(const uint8_t* bytes, int count) {
    return m_transfer->running() ? -1 : m_hostStart.Scan(bytes, count);
}
void TransferWiring::StartHostTransfer() {
    if (m_hostStart.kind() == zmodem::StartDetector::Kind::HostReceives) return OpenSendForHost();
    StartHostReceive();
}

void TransferWiring::StartHostReceive() {
    if (m_transfer->running() || (IsFtp(m_session.config()) && FtpTransferRunning())) return;
    ReceiveWindow& w = MakeReceiveWindow();
    const std::string dir = FieldText(m_session.config().downloadDir);
    w.SetDownloadDir(ShownPath(dir));
    w.show();
    w.raise();
    m_session.BeginReceiveWindow();
    m_transfer->StartReceive(w, dir, "", TransferProtocol::Zmodem);
    Changed();
}

TransferWiring::~TransferWiring() {
    if (m_session.transferHandler() == this) m_session.SetTransferHandler(nullptr);
    // The transfer goes first: it still points at its window.
    m_transfer.reset();
    delete m_send;
    delete m_receive;
    m_session.EndSendWindow();
    m_session.EndReceiveWindow();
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
    connect(m_send, &SendWindow::sendClicked, this, [this](const QString& text) { StartSend(PathBytes(text)); });
    connect(m_send, &SendWindow::infoClicked, this, [this](const QString& text) { ShowSendInfo(PathBytes(text)); });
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
            [this](const QString& name) { StartReceive(PathBytes(name)); });
    connect(m_receive, &QDialog::finished, this, &TransferWiring::WindowClosed);
    connect(m_receive, &TransferWindow::stopClicked, this, [this] { m_transfer->Stop(); });
    return *m_receive;
}

// With FTP both commands open the one FTP client window as the send window.
void TransferWiring::OpenFtpWindow() {
    FtpClientWindow::Open(m_parent, m_session.config(), [this] {
        m_session.EndSendWindow();
        Changed();
    });
    m_session.BeginSendWindow();
}

bool TransferWiring::FtpTransferRunning() {
    const FtpClientWindow* ftp = FtpClientWindow::Current();
    return ftp && ftp->transferState() == 0;
}

void TransferWiring::CommandSend() {
    if (m_session.data().transferState == kTransferRunning) return;
    if (IsFtp(m_session.config())) return OpenFtpWindow();
    SendWindow& w = MakeSendWindow();
    w.show();
    w.raise();
    m_session.BeginSendWindow();
}

void TransferWiring::CommandReceive() {
    if (m_session.data().transferState == kTransferRunning) return;
    if (IsFtp(m_session.config())) return OpenFtpWindow();
    ReceiveWindow& w = MakeReceiveWindow();
    w.SetDownloadDir(ShownPath(FieldText(m_session.config().downloadDir)));
    w.show();
    w.raise();
    m_session.BeginReceiveWindow();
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
        m_send->SetSendText(ShownPath(argument));
        m_session.BeginSendWindow();
    } else {
        m_receive->SetFileName(ShownPath(argument));
        m_receive->SetDownloadDir(ShownPath(FieldText(m_session.config().downloadDir)));
        m_session.BeginReceiveWindow();
    }
    window.show();
    const TransferProtocol protocol = ScriptProtocol(m_session.config().protocol);
    const bool started = send ? m_transfer->StartSend(*m_send, argument, protocol)
                              : m_transfer->StartReceive(*m_receive, FieldText(m_session.config().downloadDir),
                                                         argument, protocol, KermitStartMode::Get);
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
    auto* info = new SendInfoWindow(text, files, m_messages, m_send);
    info->setAttribute(Qt::WA_DeleteOnClose);
    info->show();
}

void TransferWiring::WindowClosed() {
    // The send window closed on a waiting host rz: it is cancelled and returns to its prompt.
    if (!sendWindow() && !m_transfer->running() && m_hostStart.hostReceiver()) {
        m_hostStart.Forget();
        m_session.SendRaw(zmodem::kCancelSequence, sizeof zmodem::kCancelSequence);
    }
    FollowWindows();
    Changed();
}

void TransferWiring::FollowWindows() {
    if (sendWindow())
        m_session.BeginSendWindow();
    else
        m_session.EndSendWindow();
    if (receiveWindow())
        m_session.BeginReceiveWindow();
    else
        m_session.EndReceiveWindow();
}

// A progress window stays while its transfer runs (its Close is greyed too).
bool TransferWiring::eventFilter(QObject* watched, QEvent* event) {
    // The kind of event first: a window being destroyed still sends others,
    // when the pointers below may no longer be read as their windows.
    const bool closing = event->type() == QEvent::Close ||
                         (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape);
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

// A transfer started or ended: the menu items follow transferState.
void TransferWiring::Changed() { m_commands.RefreshCommandStates(); }

}  // namespace lv
