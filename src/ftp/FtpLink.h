// The FTP engine on real sockets and files: the control connection, the
// data connection (a listener on the control connection's local address, or
// a connection to the server's passive port), local files by their bytes,
// and the send steps of a STOR paced by the socket's write buffer.
#pragma once

#include "ftp/FtpEngine.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

namespace lv {

class FtpLink final : public QObject, public FtpHost {
    Q_OBJECT
public:
    FtpLink(FtpView& view, MessageSink& messages, QObject* parent = nullptr);
    // A QUIT already sent still reaches the server.
    ~FtpLink() override;

    FtpEngine& engine() { return m_engine; }

    // FtpHost
    int64_t NowMs() override;
    bool ConnectControl(const std::string& host, uint16_t port) override;
    int SendControl(std::string_view line) override;
    void CloseControl() override;
    bool OpenListener(FtpEndpoint& local) override;
    void CloseListener() override;
    bool ConnectData(uint16_t port) override;
    int SendData(const uint8_t* bytes, size_t count) override;
    void CloseData() override;
    bool OpenRead(const std::string& path) override;
    bool OpenWrite(const std::string& path) override;
    long ReadFile(uint8_t* buffer, size_t capacity) override;
    bool WriteFile(const uint8_t* bytes, size_t count) override;
    void CloseFile(bool keep) override;
    void WantSendSteps() override;

signals:
    // transferState after a send step; kTransferRunning while a STOR runs.
    void TransferStateChanged(int state);

private:
    void ControlReadable();
    void Accept();
    void TakeData(QTcpSocket* socket);
    void DataReadable();
    void DataClosed();
    void Step();

    FtpEngine m_engine;
    MessageSink& m_messages;
    QElapsedTimer m_clock;
    QTcpSocket* m_control = nullptr;
    QTcpServer* m_listener = nullptr;
    QTcpSocket* m_data = nullptr;
    QTcpSocket* m_connecting = nullptr;  // a passive data connection on its way
    QHostAddress m_peer;                 // the server, for comparing
    QHostAddress m_peerRoute;            // the same with its scope, for connecting
    bool m_controlUp = false;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::string m_writePath;  // the file a receive becomes
    std::string m_partPath;   // where it is written until complete
    QTimer m_stepTimer;
    QTimer m_tick;
};

}  // namespace lv
