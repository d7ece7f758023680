// mendora's runtime: the print port on NetWell, the conversations on a local
// socket named from the server's process id, the block under its lock, and
// the minimised "Printer Server" window when there is a display.
#pragma once

#include "comm/NetWell.h"
#include "printserver/PrintServer.h"
#include "shared/PrnServerBlock.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QTimer;
class QWidget;
class SharedBlock;
class BlockLock;

namespace lv {

// Where the conversations of the server with process id pid arrive.
std::string PrintServerSocketPath(int32_t pid);
// The print port: $KOVAX_PRINT_PORT when it is a number from 1 to 65535, else 6000.
int PrintServerPort();

class ServerRuntime final : public QObject, private PrintServerIo, private NetEventReceiver {
    Q_OBJECT
public:
    ServerRuntime(bool anyHost, bool withWindow);
    ~ServerRuntime() override;
    // True when serving; otherwise status is the exit status (1: no block or
    // lock, 0: another server already runs).
    bool Start(int* status);
    // The window destruction: listening socket closed, block words cleared.
    void Stop();

private:
    // PrintServerIo
    int AcceptHost(std::string* peer) override;
    int ReadHost(int host, uint8_t* buffer, int capacity) override;
    void SendHost(int host, const uint8_t* bytes, int count) override;
    void CloseHost(int host) override;
    void Send(int conversation, const ConvMessage& message) override;
    void Quit() override;
    // NetEventReceiver
    void OnSocketEvent(int socket, uint16_t event, uint16_t error) override;

    void OnNewConversation();
    void OnConversationBytes(int id);
    void TryPendingAccept();
    void UpdateWindow();

    bool m_anyHost;
    bool m_withWindow;
    std::unique_ptr<SharedBlock> m_shm;
    std::unique_ptr<BlockLock> m_lock;
    std::unique_ptr<BlockMutex> m_mutex;
    std::unique_ptr<PrnServerBlock> m_block;
    std::unique_ptr<PrintServer> m_server;
    NetWell m_net;
    int m_listener = -1;
    QLocalServer* m_local = nullptr;
    struct Conversation {
        QLocalSocket* socket = nullptr;
        ConvReader reader;
    };
    std::map<int, Conversation> m_conversations;
    int m_nextConversation = 1;
    QTimer* m_acceptRetry = nullptr;
    QWidget* m_window = nullptr;
    bool m_stopped = false;
};

}  // namespace lv
