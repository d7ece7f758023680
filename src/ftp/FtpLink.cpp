// The FTP engine's sockets and files over Qt.
#include "ftp/FtpLink.h"

#include "config/Messages.h"

#include <QFile>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace lv {

namespace {
// A STOR step waits while this much is still queued on the data socket.
constexpr qint64 kWriteBacklog = 64 * 1024;
}

FtpLink::FtpLink(FtpView& view, MessageSink& messages, QObject* parent)
    : QObject(parent), m_engine(*this, view, messages), m_messages(messages) {
    m_clock.start();
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &FtpLink::Step);
}

FtpLink::~FtpLink() {
    m_stepTimer.stop();
    // The engine goes with us: no notifications reach it from here on.
    for (QTcpSocket* socket : {m_data, m_control}) {
        if (!socket) continue;
        socket->disconnect(this);
        socket->abort();
    }
}

int64_t FtpLink::NowMs() { return m_clock.elapsed(); }

bool FtpLink::ConnectControl(const std::string& host, uint16_t port) {
    CloseControl();
    m_control = new QTcpSocket(this);
    QTcpSocket* socket = m_control;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_control) return;
        m_peer = socket->peerAddress();
        m_engine.OnControlConnected();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_control) ControlReadable();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == m_control) m_engine.OnControlWritable();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_control) return;
        bool neverConnected = m_peer.isNull();
        if (error != QAbstractSocket::RemoteHostClosedError && neverConnected) {
            m_control = nullptr;
            socket->deleteLater();
            m_engine.OnControlFailed();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != m_control) return;
        ControlReadable();
        if (socket != m_control) return;
        m_control = nullptr;
        socket->deleteLater();
        m_engine.OnControlClosed();
    });
    m_peer.clear();
    socket->connectToHost(QString::fromStdString(host), port);
    return true;
}

void FtpLink::ControlReadable() {
    while (m_control && m_control->bytesAvailable() > 0) {
        QByteArray bytes = m_control->read(1460);
        m_engine.OnControlBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

int FtpLink::SendControl(std::string_view line) {
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) return 0;
    qint64 written = m_control->write(line.data(), static_cast<qint64>(line.size()));
    return static_cast<int>(written);
}

void FtpLink::CloseControl() {
    if (!m_control) return;
    QTcpSocket* socket = m_control;
    m_control = nullptr;
    socket->disconnectFromHost();
    socket->deleteLater();
}

bool FtpLink::OpenListener(uint32_t& address, uint16_t& port) {
    CloseListener();
    if (!m_control) return false;
    // Only the interface that reaches the server; and IPv4, for PORT.
    QHostAddress local = m_control->localAddress();
    bool ok = false;
    quint32 v4 = local.toIPv4Address(&ok);
    if (!ok) {
        m_messages.ShowMessage("Error Message", "Can't get local IP address", MessageIcon::Exclamation);
        return false;
    }
    m_listener = new QTcpServer(this);
    m_listener->setMaxPendingConnections(5);
    if (!m_listener->listen(QHostAddress(v4), 0)) {
        m_messages.ShowMessage("Error Message", m_listener->errorString().toStdString(), MessageIcon::Exclamation);
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &FtpLink::Accept);
    address = v4;
    port = m_listener->serverPort();
    return true;
}

void FtpLink::CloseListener() {
    if (!m_listener) return;
    m_listener->close();
    m_listener->deleteLater();
    m_listener = nullptr;
}

void FtpLink::Accept() {
    if (!m_listener) return;
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Only the server we logged in to may bring or take our data.
        if (m_data || socket->peerAddress().toIPv4Address() != m_peer.toIPv4Address()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_data = socket;
        socket->setParent(this);  // outlives the listener
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket == m_data) DataReadable();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (socket == m_data && m_engine.transferState() == 0) WantSendSteps();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_data) DataClosed();
        });
        CloseListener();
        m_engine.OnDataAccepted();
        if (socket->state() != QAbstractSocket::ConnectedState) DataClosed();
        else if (socket->bytesAvailable() > 0) DataReadable();
        return;
    }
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
    m_data = nullptr;
    socket->deleteLater();
    m_engine.OnDataClosed();
}

int FtpLink::SendData(const uint8_t* bytes, size_t count) {
    if (!m_data) return -1;
    return static_cast<int>(m_data->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count)));
}

void FtpLink::CloseData() {
    if (!m_data) return;
    QTcpSocket* socket = m_data;
    m_data = nullptr;
    // Queued bytes still go out before the close.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

bool FtpLink::OpenRead(const std::string& path) {
    m_writeFile.reset();
    m_readFile = std::make_unique<QFile>(QString::fromStdString(path));
    if (!m_readFile->open(QIODevice::ReadOnly)) {
        m_readFile.reset();
        return false;
    }
    return true;
}

bool FtpLink::OpenWrite(const std::string& path) {
    m_readFile.reset();
    // Written beside the target and renamed over it only when complete.
    m_writeFile = std::make_unique<QSaveFile>(QString::fromStdString(path));
    if (!m_writeFile->open(QIODevice::WriteOnly)) {
        m_writeFile.reset();
        return false;
    }
    return true;
}

long FtpLink::ReadFile(uint8_t* buffer, size_t capacity) {
    if (!m_readFile) return -1;
    return static_cast<long>(m_readFile->read(reinterpret_cast<char*>(buffer), static_cast<qint64>(capacity)));
}

bool FtpLink::WriteFile(const uint8_t* bytes, size_t count) {
    if (!m_writeFile) return false;
    return m_writeFile->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count)) ==
           static_cast<qint64>(count);
}

void FtpLink::CloseFile(bool keep) {
    if (m_writeFile) {
        if (keep) m_writeFile->commit();
        else m_writeFile->cancelWriting();
    }
    m_writeFile.reset();
    m_readFile.reset();
}

void FtpLink::WantSendSteps() {
    if (!m_stepTimer.isActive()) m_stepTimer.start();
}

void FtpLink::Step() {
    // Several steps per turn of the event loop, up to the write backlog;
    // bytesWritten restarts the steps once the socket has drained.
    for (int i = 0; i < 32; ++i) {
        if (m_engine.transferState() != 0) {
            m_stepTimer.stop();
            emit TransferStateChanged(m_engine.transferState());
            return;
        }
        if (m_data && m_data->bytesToWrite() > kWriteBacklog) {
            m_stepTimer.stop();
            return;
        }
        int state = m_engine.SendStep();
        if (state != 0) {
            m_stepTimer.stop();
            emit TransferStateChanged(state);
            return;
        }
    }
}

}  // namespace lv
