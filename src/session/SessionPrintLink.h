// The session's link to the print server: started with a network
// connection (the server is launched when none runs, with a bounded wait),
// registration in the print-server block, the conversation and its advise
// loop, print blocks into the print buffer, and the acknowledgement request
// once the print buffer has drained (the one-second tick as the fallback).
#pragma once

#include "shared/PrintConversation.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class QLocalSocket;
class QTimer;
class SharedBlock;
class BlockLock;

namespace lv {

class BlockMutex;
class PrnServerBlock;
class Session;

class SessionPrintLink final : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartWaitMs = 5000;

    explicit SessionPrintLink(Session& session);
    ~SessionPrintLink() override;

    // ConnectTcp's part: server, registration, conversation, advise start.
    void Open();
    // DisconnectTcp's part: unregister, stop the advise loop, and tell the
    // server to close when no session is left.
    void Close();
    // The session gained the keyboard focus (or, headless, went on line).
    void Claim();
    // The next host connection belongs to this session once its advise loop runs.
    bool claimOnOpen = true;

    int SessionCount();
    // The block names a server whose process runs.
    bool ServerLive();
    // Advise data (the conversation's callback); true when the block was taken.
    bool PrintLinkCallback(const std::string& item, const std::vector<uint8_t>& data);
    // The tick's step, after the print buffer's flush.
    void AcknowledgeTick();

    bool printAckOwed = false;
    bool registered() const { return m_registered; }
    bool adviseRunning() const { return m_adviseRunning; }

private:
    bool MapBlock();
    void WaitForServer();
    void Register();
    void Send(const ConvMessage& m);
    void OnBytes();
    void OnDisconnected();
    void PostAck();
    std::string ServerProgram() const;

    Session& m_session;
    std::unique_ptr<SharedBlock> m_shm;
    std::unique_ptr<BlockLock> m_lock;
    std::unique_ptr<BlockMutex> m_mutex;
    std::unique_ptr<PrnServerBlock> m_block;
    QLocalSocket* m_socket = nullptr;
    ConvReader m_reader;
    QTimer* m_startWait = nullptr;
    int m_waitedMs = 0;
    bool m_open = false;
    bool m_registered = false;
    bool m_adviseRunning = false;
};

}  // namespace lv
