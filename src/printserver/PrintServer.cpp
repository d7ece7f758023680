// The print server's logic.
#include "printserver/PrintServer.h"

#include <cstdlib>

namespace lv {

// Compares the peer's text exactly with the addresses that sessions sent in HostAddresses
// messages. The lists of all links are searched, not just the claimant's, so one session's list
// can let in a host that is then bound to another.
bool PrintServer::HostAllowed(const std::string& peer) const {
    if (m_anyHost) return true;
    for (const auto& [id, link] : m_links)
        if (link.hosts.count(peer)) return true;
    return false;
}

// The result tells the caller whether to try again, not whether a host was bound. It is false
// while no claimant slot is found, and the connection then stays with the listener. A failed
// accept or a refused host also counts as handled.
bool PrintServer::OnAccept() {
    bool handled = false;
    int host = -1;
    std::string peer;
    m_block.Locked([&](PrnServerWords& w) {
        if (w.SessionCount() <= 0) return;
        const int slot = w.FindSession(w.Word(prn_word::claimant));
        if (slot < 0) return;
        handled = true;
        // The accept happens under the block lock, so the claimant's slot cannot change between
        // finding it and storing the connection in it.
        host = m_io.AcceptHost(&peer);
        if (host < 0) return;
        if (!HostAllowed(peer)) return;
        w.SetSlotWord(slot, prn_slot::connection, host);
        m_hosts[host] = w.SlotWord(slot, prn_slot::sessionId);
    });
    // A refused peer got no entry in m_hosts, which is how it is told apart here from a bound one.
    if (host >= 0 && !m_hosts.count(host)) {
        m_io.CloseHost(host);  // not the host of any registered session
        return true;
    }
    // Data may have come with the connection, so it is read at once. ReadFrom takes the block lock
    // itself and therefore has to wait until the lock above is released.
    if (host >= 0) ReadFrom(host, false);
    return handled;
}

// Reads blocks of up to 2048 bytes into the session's queue, in order; with
// all unset it stops while the session has kQueueLimit blocks waiting.
void PrintServer::ReadFrom(int host, bool all) {
    auto bound = m_hosts.find(host);
    if (bound == m_hosts.end()) return;
    // The id is copied because the entry it comes from may be erased below.
    const int32_t id = bound->second;
    bool registered = false;
    m_block.Locked([&](PrnServerWords& w) { registered = w.FindConnection(host) >= 0; });
    if (!registered) {
        // Its session has gone: the host learns it by the close.
        m_hosts.erase(host);
        m_io.CloseHost(host);
        return;
    }
    // Blocks for a session whose advise loop has not started yet wait for it.
    Link& link = m_links[id];
    // At the limit the rest stays in the socket, which holds the host back. With 8 blocks queued,
    // a session's reply reads nothing and Pump sends one, leaving 7; the next reply can read one
    // more, making 8 again before the next send.
    while (all || link.queue.size() < kQueueLimit) {
        uint8_t buffer[kPrintBlockSize];
        const int n = m_io.ReadHost(host, buffer, kPrintBlockSize);
        if (n <= 0) break;
        link.queue.emplace_back(buffer, buffer + n);
    }
    Pump(id);
}

void PrintServer::OnHostRead(int host) { ReadFrom(host, false); }

void PrintServer::OnHostClosed(int host) {
    // There is no later chance to read this socket, so the queue limit is ignored. The link stays
    // after the close and its queued blocks still go out, one for each reply.
    ReadFrom(host, true);
    m_block.Locked([&](PrnServerWords& w) {
        const int slot = w.FindConnection(host);
        if (slot >= 0) w.SetSlotWord(slot, prn_slot::connection, -1);
    });
    // ReadFrom may already have dropped and closed this host. The erase then returns 0 and the
    // socket is not closed twice.
    if (m_hosts.erase(host)) m_io.CloseHost(host);
}

// Sends at most one block and then waits for the session's AdviseDataReply, which keeps the blocks
// in order. It does nothing without a conversation, with a block in flight or with an empty queue,
// so callers may call it freely.
void PrintServer::Pump(int32_t sessionId) {
    auto it = m_links.find(sessionId);
    if (it == m_links.end()) return;
    Link& link = it->second;
    if (link.conversation < 0 || link.inFlight || link.queue.empty()) return;
    ConvMessage m;
    m.type = ConvType::AdviseData;
    m.item = SessionItem(static_cast<uint32_t>(sessionId));
    m.data = std::move(link.queue.front());
    link.queue.pop_front();
    link.inFlight = true;
    // The move above emptied the queue's copy, so this one is kept for a later Request.
    link.last = m.data;
    const auto count = static_cast<int32_t>(m.data.size());
    m_block.Locked([&](PrnServerWords& w) {
        const int slot = w.FindSession(sessionId);
        // The size is stored before the block is sent, so it is in place when the session asks for
        // the acknowledgement. It replaces the old count and is not added to it.
        if (slot >= 0) w.SetSlotWord(slot, prn_slot::byteCount, count);
    });
    m_io.Send(link.conversation, m);
}

int32_t PrintServer::SessionOfItem(const std::string& item) const {
    // Signs and blanks are ruled out here because strtoul would accept them.
    if (item.empty() || item.size() > 32 || item.find_first_not_of("0123456789") != std::string::npos) return -1;
    const unsigned long v = std::strtoul(item.c_str(), nullptr, 10);
    // "007" gives 7, while "0" and anything above 0x7FFFFFFF give -1. A number too long for
    // strtoul comes back as its largest value and fails the same test.
    return v > 0 && v <= 0x7FFFFFFFul ? static_cast<int32_t>(v) : -1;
}

void PrintServer::Reply(int conversation, ConvType type, const std::string& item, bool flag) {
    ConvMessage r;
    r.type = type;
    r.item = item;
    r.flag = flag;
    m_io.Send(conversation, r);
}

void PrintServer::OnMessage(int conversation, const ConvMessage& m) {
    switch (m.type) {
    case ConvType::Connect:
        Reply(conversation, ConvType::ConnectReply, "", m.item == kPrintService && m.text == kPrintTopic);
        break;
    case ConvType::AdviseStart: {
        const int32_t id = SessionOfItem(m.item);
        bool found = false;
        m_block.Locked([&](PrnServerWords& w) {
            const int slot = id > 0 ? w.FindSession(id) : -1;
            if (slot < 0) return;
            found = true;
            w.SetSlotWord(slot, prn_slot::buffer, 1);
        });
        // The reply goes out before Pump, so the session sees its start confirmed before the first
        // block arrives.
        Reply(conversation, ConvType::AdviseStartReply, m.item, found);
        if (found) {
            // Blocks that were queued before the advise loop began are kept in this link and go
            // out now.
            m_links[id].conversation = conversation;
            Pump(id);
        }
        break;
    }
    case ConvType::AdviseStop: {
        const int32_t id = SessionOfItem(m.item);
        m_block.Locked([&](PrnServerWords& w) {
            const int slot = id > 0 ? w.FindSession(id) : -1;
            if (slot >= 0) w.SetSlotWord(slot, prn_slot::buffer, 0);
        });
        // Drops the session's unsent blocks and closes the hosts bound to it.
        Forget(id);
        break;
    }
    case ConvType::AdviseDataReply: {
        const int32_t id = SessionOfItem(m.item);
        auto it = m_links.find(id);
        if (it == m_links.end() || it->second.conversation != conversation) break;
        // Must be cleared before ReadFrom, which ends in Pump, and Pump sends nothing while a
        // block is in flight.
        it->second.inFlight = false;
        // Room again: what the host sent meanwhile comes next.
        for (const auto& [host, owner] : m_hosts)
            if (owner == id) {
                // ReadFrom may erase the entry being visited, so the loop has to end right after
                // it.
                ReadFrom(host, false);
                break;
            }
        // Needed when no host is bound any more but blocks are still queued. After a ReadFrom that
        // already sent one, it does nothing.
        Pump(id);
        break;
    }
    case ConvType::Request: {
        ConvMessage r;
        r.type = ConvType::RequestReply;
        r.item = m.item;
        auto it = m_links.find(SessionOfItem(m.item));
        // Repeats the last block forwarded without touching the queue. An unknown session gets a
        // reply with no data.
        if (it != m_links.end()) r.data = it->second.last;
        m_io.Send(conversation, r);
        break;
    }
    case ConvType::HostAddresses: {
        const int32_t id = SessionOfItem(m.item);
        bool registered = false;
        m_block.Locked([&](PrnServerWords& w) { registered = id > 0 && w.FindSession(id) >= 0; });
        if (!registered) break;
        // The message may come before the advise loop starts, so the link is created if needed.
        // The new list replaces the old one. The text "a\n\nb" gives a and b, as the empty piece
        // is skipped.
        auto it = m_links.try_emplace(id).first;
        it->second.hosts.clear();
        std::size_t at = 0;
        while (at < m.text.size()) {
            std::size_t end = m.text.find('\n', at);
            if (end == std::string::npos) end = m.text.size();
            if (end > at) it->second.hosts.insert(m.text.substr(at, end - at));
            at = end + 1;
        }
        break;
    }
    case ConvType::WindowMessage:
        if (m.message == kPrintAckMessage) OnAckRequest(static_cast<int32_t>(m.lParam));
        if (m.message == kPrintCloseMessage) OnCloseRequest();
        break;
    default: break;
    }
}

// Removes the server's own record of the session and leaves the shared block as it is. References
// into the link are invalid afterwards.
void PrintServer::Forget(int32_t sessionId) {
    m_links.erase(sessionId);
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        if (it->second == sessionId) {
            m_io.CloseHost(it->first);
            it = m_hosts.erase(it);
        } else {
            ++it;
        }
    }
}

void PrintServer::OnConversationEnded(int conversation) {
    // The ids are gathered first because Forget erases from the map being walked.
    std::vector<int32_t> gone;
    for (const auto& [id, link] : m_links)
        if (link.conversation == conversation) gone.push_back(id);
    for (int32_t id : gone) Forget(id);
    QuitIfNoSession();
}

// A session that was killed tells nobody; the last one leaving ends the server.
void PrintServer::QuitIfNoSession() {
    if (m_block.SessionCount() == 0) m_io.Quit();
}

void PrintServer::OnAckRequest(int32_t sessionId) {
    auto it = m_links.find(sessionId);
    // A block still on its way: the session asks again once it printed it.
    if (it != m_links.end() && (it->second.inFlight || !it->second.queue.empty())) return;
    int host = -1;
    int32_t count = 0;
    m_block.Locked([&](PrnServerWords& w) {
        const int slot = w.FindSession(sessionId);
        if (slot < 0) return;
        host = w.SlotWord(slot, prn_slot::connection);
        if (host < 0) return;
        count = w.SlotWord(slot, prn_slot::byteCount);
        // The count is read and cleared under one lock, so the same bytes are not acknowledged
        // twice. Without a connection the function returns earlier and the count stays.
        w.SetSlotWord(slot, prn_slot::byteCount, 0);
    });
    if (host < 0 || !m_hosts.count(host)) return;
    // Low byte first: a block of 300 bytes is 0x012C and is answered with 2C 01.
    const uint8_t ack[2] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>((count >> 8) & 0xFF)};
    m_io.SendHost(host, ack, 2);
}

void PrintServer::OnCloseRequest() {
    if (m_block.SessionCount() > 0) return;
    m_io.Quit();
}

std::size_t PrintServer::Queued(int32_t sessionId) const {
    auto it = m_links.find(sessionId);
    return it == m_links.end() ? 0 : it->second.queue.size();
}

bool PrintServer::InFlight(int32_t sessionId) const {
    auto it = m_links.find(sessionId);
    return it != m_links.end() && it->second.inFlight;
}

}  // namespace lv
