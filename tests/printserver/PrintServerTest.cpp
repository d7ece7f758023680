// The print server's logic with hosts and sessions played by a fake: binding
// to the claimant, blocks in order and never lost, one acknowledgement for
// the blocks not yet acknowledged, the host check and the close rule.
#include "printserver/PrintServer.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>

namespace lv {
namespace {

// Runs PrintServer step by step against an I/O layer that queues what hosts send and records what
// the server does. Tests supply the events by hand: Connect has a host accepted for a claimant,
// Arrive delivers bytes, Taken reports that the session took its block, and OnAckRequest asks for
// the host's answer. Sessions and claimant live in the block, which the tests change directly and
// the server consults. One block per session is on its way at a time, so the order of Arrive and
// Taken decides what is sent and what waits.
struct FakeIo final : PrintServerIo {
    std::deque<std::string> waiting;               // peers of connections waiting to be accepted
    std::map<int, std::deque<std::string>> input;  // per host: what each read returns
    std::map<int, std::string> sent;               // per host: bytes sent back
    std::vector<int> closed;
    std::vector<std::pair<int, ConvMessage>> messages;
    int nextHost = 50;
    int quits = 0;

    int AcceptHost(std::string* peer) override {
        if (waiting.empty()) return -1;
        *peer = waiting.front();
        waiting.pop_front();
        // Handles count up from 50 in the order of acceptance, which lets tests know a handle
        // before the server has it.
        return nextHost++;
    }
    // Hands out one queued piece per call, so blocks keep the borders the test gave them; 0 means
    // nothing is waiting.
    int ReadHost(int host, uint8_t* buffer, int capacity) override {
        auto& q = input[host];
        if (q.empty()) return 0;
        const std::string piece = q.front();
        q.pop_front();
        // The piece is already off the queue here, so a test has to queue pieces that fit into one
        // read.
        const int n = std::min<int>(capacity, static_cast<int>(piece.size()));
        std::copy_n(piece.begin(), n, buffer);
        return n;
    }
    void SendHost(int host, const uint8_t* bytes, int count) override { sent[host].append(bytes, bytes + count); }
    void CloseHost(int host) override { closed.push_back(host); }
    void Send(int conversation, const ConvMessage& m) override { messages.emplace_back(conversation, m); }
    void Quit() override { ++quits; }

    // Gives the data blocks sent to one session in sending order. Building each string from the
    // vector's range keeps zero bytes inside it.
    std::vector<std::string> Advised(int32_t session) const {
        std::vector<std::string> out;
        for (const auto& [c, m] : messages)
            if (m.type == ConvType::AdviseData && m.item == SessionItem(static_cast<uint32_t>(session)))
                out.emplace_back(m.data.begin(), m.data.end());
        return out;
    }
};

// The members refer to one another, so their order counts: bytes and mutex before the block, block
// and io before the server.
struct Server {
    std::array<uint8_t, kPrnServerBlockSize> bytes{};
    NoBlockMutex mutex;
    PrnServerBlock block{bytes, mutex};
    FakeIo io;
    PrintServer server{block, io, false};

    Server() { block.Initialise(1); }
    // A session registered, its advise loop started on conversation id, its host 127.0.0.1.
    void Session(int32_t id, const std::string& host = "127.0.0.1") {
        ASSERT_TRUE(block.AddSession(id, id));
        ConvMessage m;
        m.type = ConvType::AdviseStart;
        m.item = SessionItem(static_cast<uint32_t>(id));
        server.OnMessage(id, m);
        m.type = ConvType::HostAddresses;
        m.text = host + "\n";
        server.OnMessage(id, m);
    }
    // Reports the block on its way as taken; the server may then send the next one that waits.
    void Taken(int32_t id) {
        ConvMessage m;
        m.type = ConvType::AdviseDataReply;
        m.item = SessionItem(static_cast<uint32_t>(id));
        m.flag = true;
        server.OnMessage(id, m);
    }
    int Connect(int32_t claimant, const std::string& peer = "127.0.0.1") {
        // The claimant has to be set before the accept, because the connection is bound to whoever
        // it is at that moment.
        block.SetClaimant(claimant);
        io.waiting.push_back(peer);
        // Read before OnAccept, as accepting moves the counter on.
        const int host = io.nextHost;
        EXPECT_TRUE(server.OnAccept());
        return host;
    }
    void Arrive(int host, const std::string& input) {
        // Queued first, since OnHostRead fetches the bytes through ReadHost.
        io.input[host].push_back(input);
        server.OnHostRead(host);
    }
};

TEST(PrintServer, ABlockIsForwardedAndAcknowledgedWithItsCount) {
    Server s;
    s.Session(11);
    const int host = s.Connect(11);
    s.Arrive(host, std::string(300, 'x'));
    ASSERT_EQ(s.io.Advised(11), std::vector<std::string>{std::string(300, 'x')});
    s.Taken(11);
    s.server.OnAckRequest(11);
    // 300 is 0x012C, low byte first.
    EXPECT_EQ(s.io.sent[host], std::string("\x2C\x01", 2));
}

TEST(PrintServer, AcknowledgementsAreNotQueued) {
    Server s;
    s.Session(11);
    const int host = s.Connect(11);
    s.Arrive(host, "first");
    s.Taken(11);
    s.Arrive(host, "second!");
    s.Taken(11);
    s.server.OnAckRequest(11);
    // The answer is 7, the length of the second block, not 12 for both together.
    s.server.OnAckRequest(11);
    // One answer for both, with the count of the last; a second request answers 0.
    EXPECT_EQ(s.io.sent[host], std::string("\x07\x00\x00\x00", 4));
}

TEST(PrintServer, BlocksArrivingBeforeTheSessionTookTheLastWaitInOrder) {
    Server s;
    s.Session(11);
    const int host = s.Connect(11);
    s.Arrive(host, std::string("one\0one", 7));
    s.Arrive(host, "two");
    s.Arrive(host, "three");
    EXPECT_EQ(s.io.Advised(11).size(), 1u);
    // Of the three blocks one is on its way, so two are left in the queue.
    EXPECT_EQ(s.server.Queued(11), 2u);
    // An acknowledgement asked for while a block is on its way waits for that block.
    s.server.OnAckRequest(11);
    EXPECT_TRUE(s.io.sent[host].empty());
    // The first call releases "two", the second releases "three", and the third leaves nothing on
    // its way.
    s.Taken(11);
    s.Taken(11);
    s.Taken(11);
    EXPECT_EQ(s.io.Advised(11), (std::vector<std::string>{std::string("one\0one", 7), "two", "three"}));
    s.server.OnAckRequest(11);
    // Only these two bytes are sent in all, the length of "three"; the early request has not
    // produced an answer of its own.
    EXPECT_EQ(s.io.sent[host], std::string("\x05\x00", 2));
}

TEST(PrintServer, WhatAHostSentBeforeClosingIsStillPrinted) {
    Server s;
    s.Session(11);
    const int host = s.Connect(11);
    s.Arrive(host, "a");
    for (int i = 0; i < 20; ++i) s.io.input[host].push_back("b");  // more than the read-ahead
    // At this point "a" is on its way and the twenty pieces are still unread, so closing must not
    // discard them.
    s.server.OnHostClosed(host);
    // One call for "a" and one for each of the twenty pieces; every call makes room for the next
    // block.
    for (int i = 0; i < 21; ++i) s.Taken(11);
    EXPECT_EQ(s.io.Advised(11).size(), 21u);
    // The host is closed once, even though its data outlived the close.
    EXPECT_EQ(s.io.closed, std::vector<int>{host});
}

TEST(PrintServer, TheConnectionBelongsToTheClaimantAtAcceptTime) {
    Server s;
    s.Session(11);
    s.Session(12);
    const int toA = s.Connect(11);
    const int toB = s.Connect(12);
    // The claim goes back to 11 after both connections exist, so "for B" would reach the wrong
    // session if the claimant were looked up again on arrival.
    s.block.SetClaimant(11);  // bound connections stay bound
    s.Arrive(toA, "for A");
    s.Arrive(toB, "for B");
    EXPECT_EQ(s.io.Advised(11), std::vector<std::string>{"for A"});
    EXPECT_EQ(s.io.Advised(12), std::vector<std::string>{"for B"});
}

TEST(PrintServer, WithoutAClaimantTheConnectionWaits) {
    Server s;
    s.io.waiting.push_back("127.0.0.1");
    // The refusal leaves the connection in the waiting queue, so the same one can be accepted
    // further down.
    EXPECT_FALSE(s.server.OnAccept());  // nobody registered
    s.Session(11);
    s.block.SetClaimant(99);
    EXPECT_FALSE(s.server.OnAccept());  // the claimant is not registered
    EXPECT_EQ(s.io.waiting.size(), 1u);
    s.block.SetClaimant(11);
    EXPECT_TRUE(s.server.OnAccept());
    EXPECT_TRUE(s.io.waiting.empty());
}

TEST(PrintServer, OnlyTheHostsOfRegisteredSessionsMayPrint) {
    struct Case {
        bool anyHost;
        const char* peer;
        bool accepted;
    };
    // The same foreign address is refused with the check on and accepted with anyHost set. The
    // server is built by hand because the Server helper fixes that value at false.
    for (const Case c :
         {Case{false, "127.0.0.1", true}, Case{false, "10.1.1.1", false}, Case{true, "10.1.1.1", true}}) {
        std::array<uint8_t, kPrnServerBlockSize> bytes{};
        NoBlockMutex mutex;
        PrnServerBlock block(bytes, mutex);
        block.Initialise(1);
        FakeIo io;
        PrintServer server(block, io, c.anyHost);
        block.AddSession(11, 11);
        ConvMessage m;
        m.type = ConvType::AdviseStart;
        m.item = "11";
        // The messages come on conversation 1 while the session is 11, so it is the item that
        // names the session.
        server.OnMessage(1, m);
        m.type = ConvType::HostAddresses;
        m.text = "127.0.0.1\n";
        server.OnMessage(1, m);
        block.SetClaimant(11);
        io.waiting.push_back(c.peer);
        server.OnAccept();
        const bool closed = !io.closed.empty();
        EXPECT_EQ(!closed, c.accepted) << c.peer;
        // The only session sits in slot 0, and its connection stays negative when no host is bound
        // to it.
        EXPECT_EQ(PrnServerWords(bytes).Slot(0).connection >= 0, c.accepted) << c.peer;
    }
}

TEST(PrintServer, DataForASessionWhoseAdviseLoopHasNotStartedWaitsForIt) {
    Server s;
    ASSERT_TRUE(s.block.AddSession(11, 11));
    // The addresses are sent ahead of the advise start so that the host passes the check and only
    // the missing loop holds the data back.
    s.server.OnMessage(11, [] {
        ConvMessage m;
        m.type = ConvType::HostAddresses;
        m.item = "11";
        m.text = "127.0.0.1\n";
        return m;
    }());
    s.io.waiting.push_back("127.0.0.1");
    s.block.SetClaimant(11);
    s.server.OnAccept();
    s.io.closed.clear();
    const int host = 50;
    s.Arrive(host, "early");
    EXPECT_TRUE(s.io.Advised(11).empty());
    s.server.OnAckRequest(11);
    // An answer of 0 would be wrong here, because a block is still waiting to be printed.
    EXPECT_TRUE(s.io.sent[host].empty());  // nothing printed yet
    ConvMessage start;
    start.type = ConvType::AdviseStart;
    start.item = "11";
    // Starting the loop releases the block that was held, with no new data from the host.
    s.server.OnMessage(11, start);
    EXPECT_EQ(s.io.Advised(11), std::vector<std::string>{"early"});
}

TEST(PrintServer, AdviseStartIsRefusedForAnUnknownItem) {
    Server s;
    // Among these are a number nobody registered, a number with a letter behind it, and one of
    // twenty digits that exceeds even a 64-bit integer. A refusal is still a reply, with flag
    // false.
    for (const char* item : {"77", "", "11x", "99999999999999999999"}) {
        ConvMessage m;
        m.type = ConvType::AdviseStart;
        m.item = item;
        s.server.OnMessage(3, m);
        ASSERT_FALSE(s.io.messages.empty());
        EXPECT_EQ(s.io.messages.back().second.type, ConvType::AdviseStartReply);
        EXPECT_FALSE(s.io.messages.back().second.flag) << item;
    }
}

TEST(PrintServer, CloseIsIgnoredWhileSessionsAreRegistered) {
    Server s;
    s.Session(11);
    s.server.OnCloseRequest();
    EXPECT_EQ(s.io.quits, 0);
    s.block.RemoveSession(11);
    // The same request succeeds once the last registration is gone, so the block decides and not
    // the earlier attempt.
    s.server.OnCloseRequest();
    EXPECT_EQ(s.io.quits, 1);
}

TEST(PrintServer, ASessionThatLeavesTakesItsHostConnectionWithIt) {
    Server s;
    s.Session(11);
    s.Session(12);
    const int host = s.Connect(11);
    // The end of a conversation closes the host bound to that session, here without any close from
    // the host's side.
    s.server.OnConversationEnded(11);
    EXPECT_EQ(s.io.closed, std::vector<int>{host});
    EXPECT_EQ(s.io.quits, 0);  // session 12 is still registered
    s.block.RemoveSession(11);
    s.block.RemoveSession(12);
    // Both registrations are removed first, since the server quits at the end of a conversation
    // only if no session is left in the block.
    s.server.OnConversationEnded(12);
    EXPECT_EQ(s.io.quits, 1);
}

}  // namespace
}  // namespace lv
