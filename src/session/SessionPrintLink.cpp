// The print-server link of a network session.
#include "session/SessionPrintLink.h"
#include "shared/FlockMutex.h"

#include "config/ConfigRecord.h"
#include "print/SessionPrinter.h"
#include "session/Session.h"
#include "shared/PrnServerBlock.h"
#include "shared/SharedBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

namespace lv {
namespace {

// Since kStartWaitMs is 5000, polling every 20 ms gives a launched server at most 250 checks
// before WaitForServer gives up.
constexpr int kStartPollMs = 20;
constexpr int kConnectWaitMs = 1000;
constexpr int kCloseWriteMs = 500;

// ServerLive and Register both build the path here, so the file that is probed is the one
// connected to. For pid 4242 the name ends in "mendora-4242.sock".
std::string SocketPath(int32_t pid) { return RuntimeDir() + "/mendora-" + std::to_string(pid) + ".sock"; }

// The addresses the telnet host goes by, as the print server compares them.
std::string HostAddresses(const std::string& tcpHost) {
    std::string host = tcpHost;
    const auto colon = host.rfind(':');
    // Only a lone colon is taken as the port separator: "myhost:23" becomes "myhost", while in
    // "::1" the first and last colon differ and the text stays whole.
    if (colon != std::string::npos && host.find(':') == colon) host.resize(colon);
    QList<QHostAddress> addresses;
    QHostAddress literal;
    // An address literal skips the name lookup, which blocks the caller until it is answered.
    if (literal.setAddress(QString::fromStdString(host)))
        addresses.append(literal);
    else
        addresses = QHostInfo::fromName(QString::fromStdString(host)).addresses();
    std::string text;
    for (const QHostAddress& a : addresses) {
        bool v4 = false;
        const quint32 ip = a.toIPv4Address(&v4);
        // An IPv4 address mapped into IPv6 is written in dotted form, so it matches the same host
        // given as plain IPv4. Each address ends in a newline; a failed lookup yields an empty
        // text.
        text += (v4 ? QHostAddress(ip).toString() : a.toString()).toStdString() + "\n";
    }
    return text;
}

}  // namespace

SessionPrintLink::SessionPrintLink(Session& session) : QObject(&session), m_session(session) {
    session.SetTickStep(TickStep::PrintAck, [this] { AcknowledgeTick(); });
}

SessionPrintLink::~SessionPrintLink() {
    Close();
    // The step's lambda captures this, so it must be gone before the object is.
    m_session.SetTickStep(TickStep::PrintAck, nullptr);
}

// $KOVAX_PRINT_SERVER names the program; "none" turns the link off.
std::string SessionPrintLink::ServerProgram() const {
    const char* env = std::getenv("KOVAX_PRINT_SERVER");
    // A variable that is set but empty counts as unset and falls through to the program beside
    // this executable.
    if (env && *env) return env;
    return (QCoreApplication::applicationDirPath() + "/mendora").toStdString();
}

// Can be called repeatedly: m_block is assigned last, so a non-null m_block means the memory, lock
// and mutex beneath it exist too. Each of these refers to the one made before it, so keep both
// this order and the members' declaration order, which destroys them in reverse.
bool SessionPrintLink::MapBlock() {
    if (m_block) return true;
    try {
        m_shm = SharedBlock::Open(kPrnServerBlockName, kPrnServerBlockSize, nullptr);
        if (!m_shm) return false;
        m_lock = std::make_unique<BlockLock>(kPrnServerLockName);
    } catch (const std::exception&) {
        // If the lock's constructor throws, the mapping is dropped as well, so the next call
        // starts from nothing.
        m_shm.reset();
        return false;
    }
    m_mutex = std::make_unique<FlockMutex>(*m_lock);
    m_block = std::make_unique<PrnServerBlock>(std::span<uint8_t>(m_shm->data(), kPrnServerBlockSize), *m_mutex,
                                               [](int32_t pid) { return ProcessAlive(pid); });
    return true;
}

bool SessionPrintLink::ServerLive() {
    if (!m_block) return false;
    const int32_t pid = m_block->ServerWindow();
    // A recorded pid may outlast its process, and a running server may not have created its socket
    // yet, so all three conditions must hold before Register is worth trying.
    return pid > 0 && ProcessAlive(pid) && ::access(SocketPath(pid).c_str(), F_OK) == 0;
}

int SessionPrintLink::SessionCount() { return m_block ? m_block->SessionCount() : 0; }

// Returns before the link is up when a server has to be launched; WaitForServer then finishes the
// job from the timer. m_open is set early so that a second call during that wait does nothing, and
// the failures here and in WaitForServer clear it so that Open can be tried again.
void SessionPrintLink::Open() {
    if (m_open) return;
    const std::string program = ServerProgram();
    if (program == "none") return;
    m_open = true;
    if (!MapBlock()) {
        m_session.ui().ShowMessage("Error Message", "Can't open print server...", MessageIcon::Exclamation);
        m_open = false;
        return;
    }
    if (ServerLive()) {
        Register();
        return;
    }
    // Started detached, the server does not end with this process and can go on serving other
    // sessions.
    if (!QProcess::startDetached(QString::fromStdString(program), {}, QDir::currentPath())) {
        m_session.ui().ShowMessage("Error Message", "Can't open print server...", MessageIcon::Exclamation);
        m_open = false;
        return;
    }
    // The server sets up its block when it starts; registering waits for it.
    m_waitedMs = 0;
    // The timer is made and connected once, then reused by later calls; connecting it again would
    // run WaitForServer several times per timeout.
    if (!m_startWait) {
        m_startWait = new QTimer(this);
        m_startWait->setInterval(kStartPollMs);
        connect(m_startWait, &QTimer::timeout, this, [this] { WaitForServer(); });
    }
    m_startWait->start();
}

void SessionPrintLink::WaitForServer() {
    if (ServerLive()) {
        m_startWait->stop();
        Register();
        return;
    }
    // Counts polls, not elapsed time, so a busy event loop stretches the wait beyond kStartWaitMs.
    m_waitedMs += kStartPollMs;
    if (m_waitedMs < kStartWaitMs) return;
    m_startWait->stop();
    m_open = false;
    m_session.ui().ShowMessage("Error Message", "Can't open print server...", MessageIcon::Exclamation);
}

// Needs a mapped block and a live server. The session enters the block before the socket connects,
// so a failed connection has to take the entry out again.
void SessionPrintLink::Register() {
    const int32_t server = m_block->ServerWindow();
    const auto id = static_cast<int32_t>(m_session.sessionId());
    // The 21st session has no print link.
    if (!m_block->AddSession(static_cast<int32_t>(::getpid()), id)) return;
    m_registered = true;
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::readyRead, this, [this] { OnBytes(); });
    connect(m_socket, &QLocalSocket::disconnected, this, [this] { OnDisconnected(); });
    m_socket->connectToServer(QString::fromStdString(SocketPath(server)));
    if (!m_socket->waitForConnected(kConnectWaitMs)) {
        m_socket->deleteLater();
        m_socket = nullptr;
        m_block->RemoveSession(id);
        m_registered = false;
        m_open = false;
        m_session.ui().ShowMessage("Message", "Can't connect with print server...", MessageIcon::Exclamation);
        return;
    }
    // A fresh reader keeps half a frame left from an earlier connection from being joined to the
    // new stream.
    m_reader = ConvReader();
    ConvMessage connectMessage;
    connectMessage.type = ConvType::Connect;
    connectMessage.item = kPrintService;
    connectMessage.text = kPrintTopic;
    // The three opening messages go out in this order without waiting for replies; OnBytes handles
    // the answers later.
    Send(connectMessage);
    ConvMessage advise;
    advise.type = ConvType::AdviseStart;
    advise.item = SessionItem(m_session.sessionId());
    Send(advise);
    ConvMessage hosts;
    hosts.type = ConvType::HostAddresses;
    hosts.item = advise.item;
    hosts.text = HostAddresses(FieldText(m_session.config().tcpHost));
    Send(hosts);
}

void SessionPrintLink::Send(const ConvMessage& m) {
    if (!m_socket) return;
    const std::vector<uint8_t> frame = EncodeConv(m);
    m_socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
}

void SessionPrintLink::OnBytes() {
    if (!m_socket) return;
    const QByteArray bytes = m_socket->readAll();
    m_reader.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<std::size_t>(bytes.size())));
    // One read may hold several frames or only part of one. The loop takes each complete message,
    // and the reader keeps the rest for the next call.
    while (auto m = m_reader.Next()) {
        switch (m->type) {
        case ConvType::ConnectReply:
            if (!m->flag)
                m_session.ui().ShowMessage("Message", "Can't connect with print server...", MessageIcon::Exclamation);
            break;
        case ConvType::AdviseStartReply:
            m_adviseRunning = m->flag;
            // Claiming waits for the advise loop, so the next host connection is not assigned to a
            // session that cannot receive print data yet.
            if (m_adviseRunning && claimOnOpen && m_session.ui().HasKeyboardFocus()) Claim();
            break;
        case ConvType::AdviseData: {
            ConvMessage reply;
            reply.type = ConvType::AdviseDataReply;
            reply.item = m->item;
            reply.flag = PrintLinkCallback(m->item, m->data);
            Send(reply);
            // A printer that keeps up is acknowledged at once, not on the tick.
            if (reply.flag && m_session.printer().engine().PrintBufferFlush() && m_session.printer().BufferEmpty())
                AcknowledgeTick();
            break;
        }
        default: break;
        }
        // Handling a message may end in Close or OnDisconnected, which both set m_socket to null.
        if (!m_socket) return;
    }
    if (m_reader.failed()) m_socket->abort();
}

// Refuses data for another session's item. Accepted data is cut at kPrintBlockSize, and the
// acknowledgement stays owed until the print buffer is empty.
bool SessionPrintLink::PrintLinkCallback(const std::string& item, const std::vector<uint8_t>& data) {
    if (item.size() > 32 || item != SessionItem(m_session.sessionId())) return false;
    const std::size_t n = std::min<std::size_t>(data.size(), kPrintBlockSize);
    // Every byte of the block counts, zero bytes too.
    m_session.printer().AddBytes(std::span<const uint8_t>(data.data(), n));
    printAckOwed = true;
    return true;
}

// Called from the tick and directly from OnBytes. The debt is a flag, not a count, so blocks taken
// before the buffer drains share one acknowledgement. Without a connection it is dropped, not
// carried over to the next server.
void SessionPrintLink::AcknowledgeTick() {
    if (!printAckOwed || !m_session.printer().BufferEmpty()) return;
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState) PostAck();
    printAckOwed = false;
}

void SessionPrintLink::PostAck() {
    ConvMessage ack;
    ack.type = ConvType::WindowMessage;
    ack.message = kPrintAckMessage;
    ack.wParam = 0;
    ack.lParam = m_session.sessionId();
    Send(ack);
}

void SessionPrintLink::Claim() {
    // MapBlock comes last, so the block is not mapped for a session that cannot use the link. It
    // also lets a claim work before Open has run.
    if (!IsNetworkMedium(m_session.medium()) || ServerProgram() == "none" || !MapBlock()) return;
    m_block->SetClaimant(static_cast<int32_t>(m_session.sessionId()));
}

// Runs from the socket's own signal, hence deleteLater and not delete. printAckOwed is left for
// AcknowledgeTick to clear once the buffer is empty.
void SessionPrintLink::OnDisconnected() {
    // The server went away: this session has no print link until it connects again.
    if (m_socket) m_socket->deleteLater();
    m_socket = nullptr;
    m_adviseRunning = false;
    if (m_registered && m_block) m_block->RemoveSession(static_cast<int32_t>(m_session.sessionId()));
    m_registered = false;
    m_open = false;
}

void SessionPrintLink::Close() {
    if (m_startWait) m_startWait->stop();
    if (!m_open) return;
    m_open = false;
    // While the server is still being awaited there is no block entry or socket to undo; stopping
    // the timer was enough.
    if (!m_registered) return;
    m_registered = false;
    m_block->RemoveSession(static_cast<int32_t>(m_session.sessionId()));
    if (m_socket) {
        ConvMessage stop;
        stop.type = ConvType::AdviseStop;
        stop.item = SessionItem(m_session.sessionId());
        Send(stop);
        // This session's entry is already removed, so the count covers the others only: with two
        // sessions the first to close sees 1 and leaves the server running, the second sees 0 and
        // asks it to close.
        if (m_block->SessionCount() == 0) {
            ConvMessage close;
            close.type = ConvType::WindowMessage;
            close.message = kPrintCloseMessage;
            Send(close);
        }
        // Cut the signals before disconnecting, or OnDisconnected would run in the middle of this
        // teardown.
        m_socket->disconnect(this);
        // Send only queues the frames; this gives them up to 500 ms to leave before the socket is
        // closed.
        m_socket->waitForBytesWritten(kCloseWriteMs);
        m_socket->disconnectFromServer();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_adviseRunning = false;
    printAckOwed = false;
}

}  // namespace lv
