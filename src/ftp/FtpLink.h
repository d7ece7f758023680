// The FTP engine on real sockets and files: the control connection, the
// active-mode data listener on the control connection's local address, and
// the send steps of a STOR paced by the socket's write buffer.
#pragma once

#include "ftp/FtpEngine.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <memory>

class QFile;
class QSaveFile;
class QTcpServer;
class QTcpSocket;

namespace lv {

class FtpLink final : public QObject, public FtpHost {
    Q_OBJECT
public:
    FtpLink(FtpView& view, MessageSink& messages, QObject* parent = nullptr);
    ~FtpLink() override;

    FtpEngine& engine() { return m_engine; }

    // FtpHost
    int64_t NowMs() override;
    bool ConnectControl(const std::string& host, uint16_t port) override;
    int SendControl(std::string_view line) override;
    void CloseControl() override;
    bool OpenListener(uint32_t& address, uint16_t& port) override;
    void CloseListener() override;
    int SendData(const uint8_t* bytes, size_t count) override;
    void CloseData() override;
    bool OpenRead(const std::string& path) override;
    bool OpenWrite(const std::string& path) override;
    long ReadFile(uint8_t* buffer, size_t capacity) override;
    bool WriteFile(const uint8_t* bytes, size_t count) override;
    void CloseFile(bool keep) override;
    void WantSendSteps() override;

signals:
    // transferState after a send step; 0 while a STOR runs.
    void TransferStateChanged(int state);

private:
    void ControlReadable();
    void Accept();
    void DataReadable();
    void DataClosed();
    void Step();

    FtpEngine m_engine;
    MessageSink& m_messages;
    QElapsedTimer m_clock;
    QTcpSocket* m_control = nullptr;
    QTcpServer* m_listener = nullptr;
    QTcpSocket* m_data = nullptr;
    QHostAddress m_peer;
    std::unique_ptr<QFile> m_readFile;
    std::unique_ptr<QSaveFile> m_writeFile;
    QTimer m_stepTimer;
};

}  // namespace lv
