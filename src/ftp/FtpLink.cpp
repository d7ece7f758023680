// The FTP engine's sockets and files over Qt and POSIX.
#include "ftp/FtpLink.h"

#include "config/FileReplace.h"
#include "config/Messages.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

namespace {

// A STOR step waits while this much is still queued on the data socket.
constexpr qint64 kWriteBacklog = 64 * 1024;
// Unread input held above the kernel's buffer; beyond it TCP holds the server back.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// The tick runs four times a second, so a wait measured by OnTick can end up to about 250 ms late.
constexpr int kTickMs = 250;
constexpr int kCloseGraceMs = 5000;

// Brings addresses to one form so they can be compared and shown: an IPv4-mapped IPv6 address
// becomes plain IPv4, and an IPv6 address loses its scope. The result is not fit for connecting to
// a link-local peer, which needs the scope.
QHostAddress Plain(const QHostAddress& address) {
    bool v4 = false;
    quint32 value = address.toIPv4Address(&v4);
    if (v4) return QHostAddress(value);
    QHostAddress copy = address;
    copy.setScopeId({});
    return copy;
}

// Lets queued bytes go out, then closes; the socket outlives its owner.
void LetGo(QTcpSocket* socket) {
    // Dropping every connection first keeps the closing socket from calling back into its former
    // owner. Without a parent it is no longer deleted along with the FtpLink, so it must delete
    // itself on each path below.
    socket->disconnect();
    socket->setParent(nullptr);
    socket->flush();
    socket->disconnectFromHost();
    // With nothing left to send the close can finish at once. The disconnected signal has then
    // already passed, and waiting for it would leave the socket to the timer.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never takes the queued bytes cannot hold the socket longer than kCloseGraceMs.
    // The socket is also the timer's context, so an earlier deletion cancels the call.
    QTimer::singleShot(kCloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

}  // namespace

FtpLink::FtpLink(FtpView& view, MessageSink& messages, QObject* parent)
    : QObject(parent), m_engine(*this, view, messages), m_messages(messages) {
    m_clock.start();
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &FtpLink::Step);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_engine.OnTick();
        // Checked after OnTick, since the engine may drop the link there. ConnectControl starts
        // the timer again.
        if (!m_control) m_tick.stop();
    });
}

FtpLink::~FtpLink() {
    m_stepTimer.stop();
    m_tick.stop();
    // The engine goes with us: no notifications reach it from here on.
    for (QTcpSocket* socket : {m_data, m_connecting}) {
        if (!socket) continue;
        // abort can emit disconnected, whose handler would call the engine in the middle of
        // destruction. The control socket is let go instead, so that its last queued lines can
        // still leave.
        socket->disconnect(this);
        socket->abort();
    }
    if (m_control) LetGo(m_control);
    m_control = nullptr;
    CloseFile(false);
}

// Milliseconds since construction, not the time of day; only differences between two values mean
// anything.
int64_t FtpLink::NowMs() { return m_clock.elapsed(); }

bool FtpLink::ConnectControl(const std::string& host, uint16_t port) {
    CloseControl();
    m_control = new QTcpSocket(this);
    m_control->setReadBufferSize(kReadBufferBytes);
    m_controlUp = false;
    // Each handler captures its socket and compares it with m_control, so a late signal from a
    // replaced connection does nothing.
    QTcpSocket* socket = m_control;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_control) return;
        m_peer = Plain(socket->peerAddress());
        // Unlike m_peer this keeps the scope, which ConnectData needs to reach a link-local
        // server.
        m_peerRoute = socket->peerAddress();
        m_controlUp = true;
        m_engine.OnControlConnected(Plain(socket->localAddress()).protocol() == QAbstractSocket::IPv6Protocol);
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_control) ControlReadable();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == m_control) m_engine.OnControlWritable();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_control) return;
        // Only an error before the connection was up counts as a failed connect. Later ones are
        // left to the disconnected handler, which reports OnControlClosed.
        if (error != QAbstractSocket::RemoteHostClosedError && !m_controlUp) {
            m_control = nullptr;
            socket->deleteLater();
            m_engine.OnControlFailed();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != m_control) return;
        // The server's last reply may still be buffered when the connection ends, so it is
        // delivered before OnControlClosed. The engine may close or replace the link while reading
        // it, hence the second check.
        ControlReadable();
        if (socket != m_control) return;
        m_control = nullptr;
        socket->deleteLater();
        m_engine.OnControlClosed();
    });
    // A null m_peer makes ConnectData refuse until the new connection is up, so the previous
    // server's address is not used.
    m_peer.clear();
    socket->connectToHost(QString::fromStdString(host), port);
    m_tick.start();
    return true;
}

void FtpLink::ControlReadable() {
    // m_control is tested on every pass because OnControlBytes may close the link. Pieces do not
    // follow line ends: 3000 waiting bytes arrive as 1460, 1460 and 80.
    while (m_control && m_control->bytesAvailable() > 0) {
        QByteArray bytes = m_control->read(1460);
        m_engine.OnControlBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

int FtpLink::SendControl(std::string_view line) {
    // Not being connected yet gives 0, nothing taken, rather than the -1 of an error.
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) return 0;
    qint64 written = m_control->write(line.data(), static_cast<qint64>(line.size()));
    return static_cast<int>(written);
}

void FtpLink::CloseControl() {
    if (!m_control) return;
    QTcpSocket* socket = m_control;
    m_control = nullptr;
    m_controlUp = false;
    LetGo(socket);
}

bool FtpLink::OpenListener(FtpEndpoint& local) {
    CloseListener();
    if (!m_control) return false;
    // Only the interface that reaches the server (a link-local one keeps its scope).
    QHostAddress address = m_control->localAddress();
    bool v4 = false;
    quint32 value = address.toIPv4Address(&v4);
    if (v4) address = QHostAddress(value);
    if (address.isNull()) {
        m_messages.ShowMessage("Error Message", "Can't get local IP address", MessageIcon::Exclamation);
        return false;
    }
    m_listener = new QTcpServer(this);
    m_listener->setMaxPendingConnections(5);
    // Port 0 lets the system pick a free port; serverPort below tells which one it was.
    if (!m_listener->listen(address, 0)) {
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &FtpLink::Accept);
    local.ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    local.address = Plain(address).toString().toStdString();
    local.port = m_listener->serverPort();
    return true;
}

void FtpLink::CloseListener() {
    if (!m_listener) return;
    m_listener->close();
    // Accept calls this while the listener is still emitting newConnection, so deletion has to
    // wait for the event loop.
    m_listener->deleteLater();
    m_listener = nullptr;
}

void FtpLink::Accept() {
    if (!m_listener) return;
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Only the server we logged in to may bring or take our data.
        if (m_data || Plain(socket->peerAddress()) != m_peer) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A pending connection is a child of its QTcpServer and would be deleted with it, so it is
        // adopted before CloseListener.
        socket->setParent(this);  // outlives the listener
        CloseListener();
        TakeData(socket);
        // CloseListener has cleared m_listener, so the loop must not go round again.
        return;
    }
}

bool FtpLink::ConnectData(uint16_t port) {
    if (m_peer.isNull() || m_data) return false;
    if (m_connecting) {
        m_connecting->disconnect(this);
        m_connecting->abort();
        m_connecting->deleteLater();
    }
    auto* socket = new QTcpSocket(this);
    m_connecting = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_connecting) return;
        m_connecting = nullptr;
        // Removes the connect-phase handlers; TakeData installs those for a running data
        // connection.
        socket->disconnect(this);
        TakeData(socket);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket != m_connecting) return;
        m_connecting = nullptr;
        socket->deleteLater();
        m_engine.OnDataFailed();
    });
    // The server's own address, whatever its reply named.
    socket->connectToHost(m_peerRoute, port);
    return true;
}

void FtpLink::TakeData(QTcpSocket* socket) {
    m_data = socket;
    socket->setReadBufferSize(kReadBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_data) DataReadable();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == m_data && m_engine.transferState() == kTransferRunning) WantSendSteps();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_data) DataClosed();
    });
    m_engine.OnDataAccepted();
    // The engine may have closed the data connection inside OnDataAccepted. If not, bytes or a
    // close that came before the handlers were attached would raise no new signal, so both are
    // looked for here.
    if (socket != m_data) return;
    if (socket->state() != QAbstractSocket::ConnectedState)
        DataClosed();
    else if (socket->bytesAvailable() > 0)
        DataReadable();
}

void FtpLink::DataReadable() {
    while (m_data && m_data->bytesAvailable() > 0) {
        QByteArray bytes = m_data->read(2048);
        m_engine.OnDataBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

void FtpLink::DataClosed() {
    DataReadable();
    if (!m_data) return;
    QTcpSocket* socket = m_data;
    // Cleared before OnDataClosed, because ConnectData refuses while m_data is set and the engine
    // may start the next transfer from that event.
    m_data = nullptr;
    socket->deleteLater();
    m_engine.OnDataClosed();
}

int FtpLink::SendData(const uint8_t* bytes, size_t count) {
    if (!m_data) return -1;
    // QTcpSocket queues what it is given, so the count says nothing about delivery. Step limits
    // the queue by watching bytesToWrite.
    return static_cast<int>(m_data->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count)));
}

void FtpLink::CloseData() {
    if (m_connecting) {
        m_connecting->disconnect(this);
        m_connecting->abort();
        m_connecting->deleteLater();
        m_connecting = nullptr;
    }
    if (!m_data) return;
    QTcpSocket* socket = m_data;
    m_data = nullptr;
    socket->disconnect(this);
    // Queued bytes still go out before the close.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    // A socket that was already unconnected emits no disconnected signal, so it is deleted here.
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

bool FtpLink::OpenRead(const std::string& path) {
    CloseFile(false);
    m_readFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return m_readFd >= 0;
}

bool FtpLink::OpenWrite(const std::string& path) {
    // An unfinished file from an earlier transfer is discarded, its temporary included.
    CloseFile(false);
    // Written beside the target under a fresh name and renamed over it when
    // whole, so nothing ever writes through a link standing at the target.
    m_writeFd = CreateTemporaryBeside(path, m_partPath);
    if (m_writeFd < 0) return false;
    m_writePath = path;
    return true;
}

long FtpLink::ReadFile(uint8_t* buffer, size_t capacity) {
    if (m_readFd < 0) return -1;
    for (;;) {
        ssize_t n = ::read(m_readFd, buffer, capacity);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

bool FtpLink::WriteFile(const uint8_t* bytes, size_t count) {
    if (m_writeFd < 0) return false;
    while (count > 0) {
        ssize_t n = ::write(m_writeFd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 counts as failure, or the loop might never end. After a short write the
        // rest is retried: with 1500 of 2048 bytes taken, the next pass writes 548.
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void FtpLink::CloseFile(bool keep) {
    if (m_readFd >= 0) ::close(m_readFd);
    m_readFd = -1;
    if (m_writeFd < 0) return;
    // close can report a delayed write error, so a failure here also prevents the rename and the
    // temporary is removed.
    bool ok = ::close(m_writeFd) == 0;
    m_writeFd = -1;
    if (keep && ok && CommitTemporary(m_partPath, m_writePath)) return;
    ::unlink(m_partPath.c_str());
    // Silent when the caller discards the file; only a file meant to be kept is worth a message.
    if (keep) m_messages.ShowMessage("Error Message", "Can't write to received file", MessageIcon::Exclamation);
}

void FtpLink::WantSendSteps() {
    if (!m_stepTimer.isActive()) m_stepTimer.start();
}

void FtpLink::Step() {
    // Several steps per turn of the event loop, up to the write backlog;
    // bytesWritten restarts the steps once the socket has drained.
    for (int i = 0; i < 32; ++i) {
        // A reply or an abort may have ended the transfer since the last step, so the new state is
        // announced from here too.
        if (m_engine.transferState() != kTransferRunning) {
            m_stepTimer.stop();
            emit TransferStateChanged(m_engine.transferState());
            return;
        }
        // Exactly 65536 queued bytes still allow another step; 65537 pause the timer.
        if (m_data && m_data->bytesToWrite() > kWriteBacklog) {
            m_stepTimer.stop();
            return;
        }
        int state = m_engine.SendStep();
        if (state != kTransferRunning) {
            m_stepTimer.stop();
            emit TransferStateChanged(state);
            return;
        }
    }
}

}  // namespace lv
