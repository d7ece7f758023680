// A small TCP library over Qt sockets, shaped like the helper the session,
// FTP and the print server were designed against: sockets are small integers,
// -1 is failure, and readiness arrives as (socket, event, error) notifications
// with the Windows Sockets event bits.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QTcpSocket;
class QTcpServer;

namespace lv {

class MessageSink;

enum NetEvent : uint16_t {
    kFdRead = 0x01,
    kFdWrite = 0x02,
    kFdOob = 0x04,
    kFdAccept = 0x08,
    kFdConnect = 0x10,
    kFdClose = 0x20,
};
inline constexpr uint16_t kSessionEvents = kFdRead | kFdWrite | kFdConnect | kFdClose;  // 0x33
inline constexpr uint16_t kListenEvents = kFdRead | kFdWrite | kFdAccept | kFdClose;    // 0x2B

// Windows Sockets error numbers reported in notifications and LastError.
enum NetError : uint16_t {
    kWsaNoError = 0,
    kWsaEInval = 10022,
    kWsaEWouldBlock = 10035,
    kWsaENotSock = 10038,
    kWsaEAddrInUse = 10048,
    kWsaENetDown = 10050,
    kWsaENetUnreach = 10051,
    kWsaEConnAborted = 10053,
    kWsaEConnReset = 10054,
    kWsaENotConn = 10057,
    kWsaETimedOut = 10060,
    kWsaEConnRefused = 10061,
    kWsaEHostUnreach = 10065,
    kWsaHostNotFound = 11001,
};

// Receives the notifications (the window of the original design).
class NetEventReceiver {
public:
    virtual ~NetEventReceiver() = default;
    virtual void OnSocketEvent(int socket, uint16_t event, uint16_t error) = 0;
};

// The text for an error number.
std::string NetErrorText(int code);

class NetWell : public QObject {
    Q_OBJECT
public:
    explicit NetWell(QObject* parent = nullptr);
    ~NetWell() override;

    // host may be "name" or "name:port"; a port in host wins over service.
    // Returns a socket at once or -1; completion arrives as connect and write.
    int ConnectTCP(const std::string& host, const std::string& service, NetEventReceiver* receiver, uint16_t events);
    // Listens on every local address (remote hosts print through it); -1 on failure.
    int ListenTCP(const std::string& port, int backlog, NetEventReceiver* receiver, uint16_t events);
    int AcceptTCP(int listener, std::string* peer, NetEventReceiver* receiver, uint16_t events);
    // The count taken or -1.
    int SendData(int socket, const uint8_t* bytes, int count);
    // The count read, 0 when nothing waits, -1 on error; never blocks.
    int RecvData(int socket, uint8_t* buffer, int capacity);
    // Cancels notifications and closes; bytes still waiting are read into
    // buffer (when given) and counted.
    int CloseTCP(int socket, uint8_t* buffer, int capacity);
    // Send (4097) or receive (4098) buffer size.
    void GetBuf(int socket, int size, int option);
    // Local IPv4 address in network byte order, 0 when unknown.
    static uint32_t GetHostID();
    // Tells the user about an error.
    static void WSAperror(int code, MessageSink& messages);
    // Re-registers a socket: receiver and events (0 for none).
    bool AsyncSelect(int socket, NetEventReceiver* receiver, uint16_t events);
    int LastError() const { return m_lastError; }
    // Bytes waiting on a socket.
    int Pending(int socket) const;
    // Bytes written to the socket and not yet taken by the system.
    std::size_t Queued(int socket) const;

    // The local port of a listening socket (tests listen on "0").
    int LocalPort(int socket) const;

private:
    struct Entry;
    Entry* Find(int socket) const;
    int Add(std::unique_ptr<Entry> entry);
    void Wire(int socket);
    void Post(int socket, uint16_t event, uint16_t error);
    void PostRead(int socket);

    std::map<int, std::unique_ptr<Entry>> m_sockets;
    int m_nextSocket = 3;
    int m_lastError = 0;
};

}  // namespace lv
