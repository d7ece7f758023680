// The print server's logic: host connections on the print port are bound to
// the claimant session, each block read from a host goes to its session in
// order, and the host gets the 2-byte count back once the session printed.
// No I/O of its own: sockets and the conversations sit behind PrintServerIo.
#pragma once

#include "shared/PrintConversation.h"
#include "shared/PrnServerBlock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lv {

class PrintServerIo {
public:
    virtual ~PrintServerIo() = default;
    // Takes the waiting host connection: its socket and peer address, -1 when none waits.
    virtual int AcceptHost(std::string* peer) = 0;
    // Reads what the host sent: a count, 0 when nothing waits, -1 on error.
    virtual int ReadHost(int host, uint8_t* buffer, int capacity) = 0;
    virtual void SendHost(int host, const uint8_t* bytes, int count) = 0;
    virtual void CloseHost(int host) = 0;
    // A message to one conversation.
    virtual void Send(int conversation, const ConvMessage& message) = 0;
    // The server has nothing left to serve.
    virtual void Quit() = 0;
};

class PrintServer {
public:
    // Blocks read ahead of what a session has taken, per session.
    static constexpr std::size_t kQueueLimit = 8;

    PrintServer(PrnServerBlock& block, PrintServerIo& io, bool anyHost)
        : m_block(block), m_io(io), m_anyHost(anyHost) {}

    // A host connection waits. False when it was left waiting (no claimant
    // among the registered sessions); try again later.
    bool OnAccept();
    void OnHostRead(int host);
    // The host closed: what it sent before is still printed.
    void OnHostClosed(int host);

    void OnMessage(int conversation, const ConvMessage& message);
    void OnConversationEnded(int conversation);
    // Ends the server when no live session is registered.
    void QuitIfNoSession();
    // Message 1125 for the session: acknowledge its printed blocks.
    void OnAckRequest(int32_t sessionId);
    // The close message or the user: ignored while sessions are registered.
    void OnCloseRequest();

    // For the window and the tests.
    std::size_t Queued(int32_t sessionId) const;
    bool InFlight(int32_t sessionId) const;

private:
    // A session's blocks; conversation is -1 until its advise loop starts.
    struct Link {
        int conversation = -1;
        std::deque<std::vector<uint8_t>> queue;
        bool inFlight = false;
        std::vector<uint8_t> last;  // the last block forwarded (advise request)
        std::set<std::string> hosts;
    };

    bool HostAllowed(const std::string& peer) const;
    void ReadFrom(int host, bool all);
    void Pump(int32_t sessionId);
    int32_t SessionOfItem(const std::string& item) const;
    void Reply(int conversation, ConvType type, const std::string& item, bool flag);
    void Forget(int32_t sessionId);

    PrnServerBlock& m_block;
    PrintServerIo& m_io;
    bool m_anyHost;
    std::map<int32_t, Link> m_links;  // by session id
    std::map<int, int32_t> m_hosts;   // host connection to session id
};

}  // namespace lv
