// The TCP helper over QTcpSocket/QTcpServer. Notifications are posted through
// the event loop, as window messages were, so a handler never runs inside
// the call that caused it.
#include "comm/NetWell.h"

#include "config/Messages.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>

namespace lv {

// Runs TCP connections and listeners behind integer ids and reports connect, read, write, accept
// and close to a receiver as event bits. Socket signals lead to Post, which defers each event to
// the event loop and looks the id up again when it fires, so events for a closed id vanish.
// Received bytes go from the socket to the entry's inbox and on to the caller of RecvData, which
// asks for the next read event while bytes remain. Failing calls leave their code in the shared
// m_lastError.
struct NetWell::Entry {
    QPointer<QTcpSocket> socket;
    QPointer<QTcpServer> server;
    // Not owned, and null drops the events. A receiver that goes away earlier must first be
    // replaced through AsyncSelect or have its socket closed, because queued events still use this
    // pointer.
    NetEventReceiver* receiver = nullptr;
    uint16_t events = 0;
    bool readPosted = false;
    // Remembers that the connection ended, so AsyncSelect can announce the close to a receiver
    // that asks for it later.
    bool peerClosed = false;
    // An error and the disconnected signal can both report the same end; whichever comes first
    // sets this and the other posts nothing.
    bool closePosted = false;
    // Set when the close is handed to the receiver, which keeps it to one delivery even if several
    // are queued.
    bool closeDelivered = false;
    // Tells a failed attempt from a broken connection, and stays set after the connection ends.
    bool connected = false;
    // Input taken from the socket in large pieces and handed out in small
    // ones, so the socket is refilled once per many receives, not per receive.
    std::vector<uint8_t> inbox;
    // Index of the first unread byte; the bytes before it were handed out and are dropped at the
    // next refill.
    std::size_t inboxAt = 0;

    std::size_t Unread() const { return inbox.size() - inboxAt; }
    // Bytes waiting here and in the socket.
    qint64 Waiting() const { return static_cast<qint64>(Unread()) + (socket ? socket->bytesAvailable() : 0); }
};

namespace {

constexpr int kLingerMs = 30000;
// What a socket holds beyond the kernel's buffer: once full, Qt stops reading,
// the kernel's window closes and the host waits, so a fast host cannot make
// this process hold everything it sends. Far above one receive batch (2048),
// so reading never waits on it.
constexpr qint64 kReadBufferBytes = 128 * 1024;
// The inbox beside it: refilled from the socket only when it runs low.
constexpr std::size_t kInboxBytes = 128 * 1024;
constexpr std::size_t kInboxLow = 16 * 1024;

// Tops the inbox up from the socket once it runs low.
void FillInbox(QTcpSocket& s, std::vector<uint8_t>& inbox, std::size_t& at) {
    // Past this test fewer than 16384 bytes are unread, so the erase moves little and more than
    // 112 KiB are free for the read.
    if (inbox.size() - at >= kInboxLow || s.bytesAvailable() <= 0) return;
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(at));
    at = 0;
    const std::size_t had = inbox.size();
    // Grown to full size so the socket can write straight into it, then cut to what arrived: 1000
    // unread bytes and a read of 5000 leave 6000. A failed read counts as 0 and keeps the unread
    // bytes.
    inbox.resize(kInboxBytes);
    const qint64 n = s.read(reinterpret_cast<char*>(inbox.data() + had), static_cast<qint64>(kInboxBytes - had));
    inbox.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
}

// Takes up to capacity bytes from the inbox.
int TakeInbox(std::vector<uint8_t>& inbox, std::size_t& at, uint8_t* buffer, int capacity) {
    // The capacity must not be negative, as the cast would make it huge; both callers check that
    // it is above 0.
    const std::size_t n = std::min(inbox.size() - at, static_cast<std::size_t>(capacity));
    std::copy_n(inbox.data() + at, n, buffer);
    at += n;
    return static_cast<int>(n);
}

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {kWsaEInval, "Invalid argument."},
    {kWsaEWouldBlock, "The operation would block."},
    {kWsaENotSock, "This is not a socket."},
    {kWsaEAddrInUse, "The address is already in use."},
    {kWsaENetDown, "The network is down."},
    {kWsaENetUnreach, "The network cannot be reached."},
    {kWsaEConnAborted, "The connection was aborted."},
    {kWsaEConnReset, "The connection was reset by the host."},
    {kWsaENotConn, "The socket is not connected."},
    {kWsaETimedOut, "The connection timed out."},
    {kWsaEConnRefused, "The connection was refused."},
    {kWsaEHostUnreach, "The host cannot be reached."},
    {kWsaHostNotFound, "The host is not known."},
};

uint16_t ErrorNumber(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return kWsaEConnRefused;
    // A close by the host is a normal end, so it carries no error code.
    case QAbstractSocket::RemoteHostClosedError: return kWsaNoError;
    case QAbstractSocket::HostNotFoundError: return kWsaHostNotFound;
    case QAbstractSocket::SocketTimeoutError: return kWsaETimedOut;
    case QAbstractSocket::NetworkError: return kWsaENetUnreach;
    case QAbstractSocket::AddressInUseError: return kWsaEAddrInUse;
    default: return kWsaEConnReset;
    }
}

// "host:port" (one colon only, so a bare IPv6 address stays whole).
void SplitHost(const std::string& text, std::string& host, std::string& port) {
    const auto colon = text.rfind(':');
    // "::1" has its first and last colon at different places and stays whole. Without a single
    // colon the port is left untouched, which lets ConnectTCP preset it.
    if (colon != std::string::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    } else {
        host = text;
    }
}

// Accepts numbers only, no service names. Port 0 passes here: ConnectTCP refuses it, while
// ListenTCP lets the system choose a port.
bool ParsePort(const std::string& text, quint16& port) {
    bool ok = false;
    const uint value = QString::fromStdString(text).toUInt(&ok);
    if (!ok || value > 65535) return false;
    port = static_cast<quint16>(value);
    return true;
}

}  // namespace

std::string NetErrorText(int code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return "Network error " + std::to_string(code) + ".";
}

NetWell::NetWell(QObject* parent) : QObject(parent) {}

NetWell::~NetWell() {
    for (auto& [id, entry] : m_sockets) {
        if (entry->socket) {
            // The signals are cut first, so abort cannot call back into this object while the map
            // is being walked.
            entry->socket->disconnect(this);
            entry->socket->abort();
            delete entry->socket;
        }
        if (entry->server) delete entry->server;
    }
}

// The entry is held by pointer, so the result stays good while other sockets are added, but not
// after CloseTCP on the same id.
NetWell::Entry* NetWell::Find(int socket) const {
    auto it = m_sockets.find(socket);
    return it == m_sockets.end() ? nullptr : it->second.get();
}

int NetWell::Add(std::unique_ptr<Entry> entry) {
    // Ids count up and are not reused, so an event queued for a closed socket cannot reach a newer
    // one.
    const int id = m_nextSocket++;
    m_sockets[id] = std::move(entry);
    return id;
}

void NetWell::Post(int socket, uint16_t event, uint16_t error) {
    // With this object as the timer's context, nothing fires after it is destroyed. The id is
    // captured, not the entry, because the socket may be closed before the timer runs.
    QTimer::singleShot(0, this, [this, socket, event, error]() {
        Entry* e = Find(socket);
        if (!e) return;
        // Cleared before the receiver runs, so a RecvData inside the handler can queue the next
        // read.
        if (event == kFdRead) e->readPosted = false;
        // The mask is tested when the event fires, so a change made by AsyncSelect also applies to
        // events already queued.
        if (!e->receiver || !(e->events & event)) return;
        if (event == kFdClose) {
            if (e->closeDelivered) return;
            // Data that came before the close is read before the close is told.
            if ((e->events & kFdRead) && e->Waiting() > 0) {
                // The close goes back in the queue behind a read, again and again until the input
                // is used up, so a receiver that asks for reads must take its data to be told of
                // the close.
                PostRead(socket);
                Post(socket, kFdClose, error);
                return;
            }
            e->closeDelivered = true;
        }
        // The handler may close this very socket and free the entry, so nothing may use e after
        // this call.
        e->receiver->OnSocketEvent(socket, event, error);
    });
}

// One read notification at a time, as the original re-enables FD_READ only
// after each receive.
void NetWell::PostRead(int socket) {
    Entry* e = Find(socket);
    if (!e || e->readPosted || !(e->events & kFdRead)) return;
    e->readPosted = true;
    Post(socket, kFdRead, 0);
}

// Call it after Add, because the entry is looked up by id without a null test, and before
// connectToHost, so that no signal is missed.
void NetWell::Wire(int id) {
    QTcpSocket* s = Find(id)->socket;
    s->setReadBufferSize(kReadBufferBytes);
    connect(s, &QTcpSocket::connected, this, [this, id]() {
        if (Entry* e = Find(id)) e->connected = true;
        Post(id, kFdConnect, 0);
        Post(id, kFdWrite, 0);
    });
    connect(s, &QTcpSocket::readyRead, this, [this, id]() { PostRead(id); });
    connect(s, &QTcpSocket::disconnected, this, [this, id]() {
        Entry* e = Find(id);
        if (!e || e->closePosted) return;
        e->peerClosed = true;
        e->closePosted = true;
        Post(id, kFdClose, 0);
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
        Entry* e = Find(id);
        if (!e) return;
        const uint16_t code = ErrorNumber(error);
        m_lastError = code;
        if (error == QAbstractSocket::RemoteHostClosedError) return;  // disconnected follows
        // An error before the connection stood is the outcome of the attempt, so it travels as
        // kFdConnect with a code and not as a close.
        if (!e->connected) {
            Post(id, kFdConnect, code);  // the attempt failed
            return;
        }
        if (!e->closePosted) {
            // Marked here so that the disconnected signal that follows does not queue a second
            // close without the error code.
            e->closePosted = true;
            e->peerClosed = true;
            Post(id, kFdClose, code);
        }
    });
}

int NetWell::ConnectTCP(const std::string& hostText, const std::string& service, NetEventReceiver* receiver,
                        uint16_t events) {
    // The service is only the default port: "host:2323" with service "23" connects to 2323.
    std::string host, portText = service;
    SplitHost(hostText, host, portText);
    quint16 port = 0;
    if (host.empty() || !ParsePort(portText, port) || port == 0) {
        m_lastError = kWsaEInval;
        return -1;
    }
    // The name is looked up at once, so an unknown host fails here.
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host))) {
        // This lookup blocks the caller until the resolver answers; a literal address skips it.
        const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            m_lastError = kWsaHostNotFound;
            return -1;
        }
        address = info.addresses().first();
        // The first IPv4 address is preferred; the first address of the list serves only when
        // there is none.
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a;
                break;
            }
        }
    }
    auto entry = std::make_unique<Entry>();
    entry->socket = new QTcpSocket(this);
    entry->receiver = receiver;
    entry->events = events;
    QTcpSocket* s = entry->socket;
    const int id = Add(std::move(entry));
    Wire(id);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s->connectToHost(address, port);
    // The id only says that the attempt has begun; its outcome arrives later as kFdConnect, with 0
    // or an error code.
    return id;
}

int NetWell::ListenTCP(const std::string& portText, int backlog, NetEventReceiver* receiver, uint16_t events) {
    quint16 port = 0;
    if (!ParsePort(portText, port)) {
        m_lastError = kWsaEInval;
        return -1;
    }
    auto entry = std::make_unique<Entry>();
    entry->server = new QTcpServer(this);
    entry->receiver = receiver;
    entry->events = events;
    entry->server->setMaxPendingConnections(backlog > 0 ? backlog : 1);
    if (!entry->server->listen(QHostAddress::Any, port)) {
        m_lastError = kWsaEAddrInUse;
        // The entry is not in the map yet and its QPointer does not own the server, so it is
        // deleted by hand.
        delete entry->server;
        return -1;
    }
    QTcpServer* server = entry->server;
    const int id = Add(std::move(entry));
    connect(server, &QTcpServer::newConnection, this, [this, id]() { Post(id, kFdAccept, 0); });
    return id;
}

// Takes one waiting connection and gives it an id, receiver and event mask of its own, apart from
// the listener's.
int NetWell::AcceptTCP(int listener, std::string* peer, NetEventReceiver* receiver, uint16_t events) {
    Entry* l = Find(listener);
    if (!l || !l->server || !l->server->hasPendingConnections()) {
        m_lastError = kWsaEWouldBlock;
        return -1;
    }
    auto entry = std::make_unique<Entry>();
    entry->socket = l->server->nextPendingConnection();
    // Qt makes the new socket a child of the server; moving it here lets the connection outlive
    // the listener.
    entry->socket->setParent(this);
    entry->connected = true;
    entry->receiver = receiver;
    entry->events = events;
    if (peer) *peer = entry->socket->peerAddress().toString().toStdString();
    QTcpSocket* s = entry->socket;
    const int id = Add(std::move(entry));
    Wire(id);
    Post(id, kFdWrite, 0);
    // Bytes that came before Wire attached its handlers gave a signal nobody heard, so they are
    // announced here.
    if (s->bytesAvailable() > 0) PostRead(id);
    // Queues the next accept, so a receiver that takes one connection per event still gets them
    // all.
    if (l->server->hasPendingConnections()) Post(listener, kFdAccept, 0);
    return id;
}

int NetWell::SendData(int socket, const uint8_t* bytes, int count) {
    Entry* e = Find(socket);
    if (!e || !e->socket || e->socket->state() != QAbstractSocket::ConnectedState) {
        m_lastError = e ? kWsaENotConn : kWsaENotSock;
        return -1;
    }
    if (count <= 0) return 0;
    // The bytes go into Qt's write buffer, so the count says what was accepted, not what has left;
    // Queued tells how much still waits.
    const qint64 n = e->socket->write(reinterpret_cast<const char*>(bytes), count);
    if (n < 0) {
        m_lastError = kWsaEConnReset;
        return -1;
    }
    return static_cast<int>(n);
}

int NetWell::RecvData(int socket, uint8_t* buffer, int capacity) {
    Entry* e = Find(socket);
    if (!e || !e->socket) {
        m_lastError = kWsaENotSock;
        return -1;
    }
    if (capacity <= 0) return 0;
    // With 20000 bytes unread and a capacity of 2048 the socket is not touched: 2048 are copied,
    // 17952 stay, and another read event is queued below.
    FillInbox(*e->socket, e->inbox, e->inboxAt);
    int n = TakeInbox(e->inbox, e->inboxAt, buffer, capacity);
    if (n == 0) {
        // Nothing was waiting: a read of the socket itself tells an error.
        const qint64 direct = e->socket->read(reinterpret_cast<char*>(buffer), capacity);
        if (direct < 0) {
            m_lastError = kWsaEConnReset;
            return -1;
        }
        n = static_cast<int>(direct);
    }
    // A receiver may therefore call RecvData once per kFdRead and still get everything.
    if (e->Waiting() > 0) PostRead(socket);
    return n;
}

// Returns how many unread bytes were saved into the buffer, or -1 for an unknown id. What does not
// fit, or comes without a buffer, is discarded.
int NetWell::CloseTCP(int socket, uint8_t* buffer, int capacity) {
    auto it = m_sockets.find(socket);
    if (it == m_sockets.end()) return -1;
    std::unique_ptr<Entry> entry = std::move(it->second);
    // The id is dead from here on, so events still queued for it find no entry.
    m_sockets.erase(it);
    int count = 0;
    if (entry->socket) {
        QTcpSocket* s = entry->socket;
        // The receiver is not told of a close that its own side asked for.
        s->disconnect(this);
        if (buffer && capacity > 0) {
            // The inbox holds the older bytes, so it is emptied before the socket is read.
            count = TakeInbox(entry->inbox, entry->inboxAt, buffer, capacity);
            if (count < capacity && s->bytesAvailable() > 0) {
                const qint64 n = s->read(reinterpret_cast<char*>(buffer + count), capacity - count);
                count += n > 0 ? static_cast<int>(n) : 0;
            }
        }
        if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
            // What was sent still goes out before the close (an FTP data
            // connection ends this way); a peer that never reads is cut off.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // The timer has the socket as its context, so it lapses if the socket finishes and is
            // deleted earlier.
            QTimer::singleShot(kLingerMs, s, [s]() {
                s->abort();
                s->deleteLater();
            });
            s->disconnectFromHost();
        } else {
            // With nothing left to send, or no standing connection, the socket is dropped at once
            // without lingering.
            if (s->state() == QAbstractSocket::ConnectedState) s->disconnectFromHost();
            s->abort();
            s->deleteLater();
        }
    }
    if (entry->server) {
        entry->server->close();
        entry->server->deleteLater();
    }
    return count;
}

// Sets the size of a system socket buffer and returns nothing; other options, listeners and
// unknown ids are ignored.
void NetWell::GetBuf(int socket, int size, int option) {
    Entry* e = Find(socket);
    if (!e || !e->socket) return;
    if (option == 4097) e->socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, size);
    if (option == 4098) e->socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, size);
}

uint32_t NetWell::GetHostID() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return htonl(a.toIPv4Address());
    }
    return 0;
}

void NetWell::WSAperror(int code, MessageSink& messages) {
    messages.ShowMessage("Error Message", NetErrorText(code), MessageIcon::Exclamation);
}

bool NetWell::AsyncSelect(int socket, NetEventReceiver* receiver, uint16_t events) {
    Entry* e = Find(socket);
    if (!e) return false;
    e->receiver = receiver;
    e->events = events;
    // Lets waiting data be posted afresh for the new receiver. A read queued earlier may still
    // fire as well, so a receiver must cope with kFdRead when nothing is left.
    e->readPosted = false;
    // As with the original, data already waiting is announced again.
    if ((events & kFdRead) && e->Waiting() > 0) PostRead(socket);
    // A close that the previous mask or a null receiver swallowed is posted again, with code 0
    // even if an error caused it.
    if ((events & kFdClose) && e->peerClosed && !e->closeDelivered) Post(socket, kFdClose, 0);
    return true;
}

int NetWell::Pending(int socket) const {
    Entry* e = Find(socket);
    return e ? static_cast<int>(e->Waiting()) : 0;
}

std::size_t NetWell::Queued(int socket) const {
    Entry* e = Find(socket);
    return e && e->socket ? static_cast<std::size_t>(e->socket->bytesToWrite()) : 0;
}

int NetWell::LocalPort(int socket) const {
    Entry* e = Find(socket);
    if (!e) return 0;
    // For a listener opened on port 0 this is how the port chosen by the system is learned.
    if (e->server) return e->server->serverPort();
    if (e->socket) return e->socket->localPort();
    return 0;
}

}  // namespace lv
