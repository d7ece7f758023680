// The registry with real processes: each registered session is a forked
// child that registers itself, then waits to be told to leave or be killed.
#include "shared/RuntimeFixture.h"
#include "shared/SessionRegistry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lv {
namespace {

// A session registers under its process id.
uint32_t OwnId() { return static_cast<uint32_t>(::getpid()); }

// Reads four bytes with the lowest first, whatever the machine's own order: 04 03 02 01 gives
// 0x01020304. Each byte is widened before its shift, since a byte of 0x80 or more moved up 24
// places would not fit a signed int.
uint32_t Word(const uint8_t* b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One session in its own process.
class Peer {
public:
    // Returns only after the child has answered whether it registered. Peers built one after
    // another therefore enter the list in that order, which the expected listings rely on.
    explicit Peer(const std::string& name) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // The child opens a registry object of its own instead of using the fixture's, so it
            // meets the others only through the shared block and the lock.
            SessionRegistry registry;
            char ok = registry.OpenSessionRegistry() &&
                              registry.RegisterSession(OwnId(), OwnId(), kSessionsChangedMessage, name)
                          ? 'y'
                          : 'n';
            (void)!::write(up[1], &ok, 1);
            // An order is carried out first and then echoed, so the echo tells the parent that the
            // change is finished.
            char order = 0;
            while (::read(down[0], &order, 1) == 1) {
                if (order == 'u') registry.UnregisterSession(OwnId());
                if (order == 'r') registry.RenameSession(OwnId(), OwnId(), kSessionsChangedMessage, "other.ini");
                (void)!::write(up[1], &order, 1);
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_from = up[0];
        m_to = down[1];
        char ok = 0;
        // If the child dies before answering, the read brings no byte and the peer counts as
        // unregistered.
        if (::read(m_from, &ok, 1) == 1) m_registered = ok == 'y';
    }
    // Ends the child without unregistering it, so its entry stays in the block until a walk finds
    // the process gone.
    ~Peer() { Kill(); }
    // Valid only until Kill(), which sets the pid to -1. A test that needs the id of a dead peer
    // must fetch it beforehand.
    uint32_t id() const { return static_cast<uint32_t>(m_pid); }
    bool registered() const { return m_registered; }
    // Blocks until the child echoes the byte, so the caller may look at the registry straight
    // afterwards.
    void Order(char c) {
        (void)!::write(m_to, &c, 1);
        char back = 0;
        (void)!::read(m_from, &back, 1);
    }
    // Leaves the registry, then ends.
    void Leave() {
        // The echo must be back before the kill, or the child could die with its entry still
        // listed.
        Order('u');
        Kill();
    }
    // Waits for the child after the signal, so no zombie is left when this returns. Setting m_pid
    // to -1 makes a second call do nothing, as when the destructor follows Leave(), and keeps the
    // descriptors from being closed twice.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_from);
        ::close(m_to);
        m_pid = -1;
    }

private:
    int m_pid = -1;
    int m_from = -1, m_to = -1;
    bool m_registered = false;
};

// Gives one "name:number " per session in list order, with a blank after the last as well.
// Sessions() also drops dead entries, so calling this can change the block.
std::string Listing(SessionRegistry& r) {
    std::string out;
    for (const SessionSlot& s : r.Sessions()) out += s.configName + ":" + std::to_string(s.sameNameNumber) + " ";
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry.lockTimeoutMs = 5000;  // a broken lock fails the test instead of hanging it
        ASSERT_TRUE(registry.OpenSessionRegistry());
    }
    void TearDown() override {
        // Runs before the members are destroyed, while the runtime folder that the block's real
        // name depends on is still set.
        registry.CloseSessionRegistry();
        SharedBlock::Remove(kSessionBlockName);
    }
    // Must stay above the registry: members are built in this order and destroyed in reverse, so
    // the folder is in place for the registry's whole life.
    ScopedRuntimeDir runtime;
    SessionRegistry registry;
};

TEST_F(RegistryTest, FreshBlockAndSlotLayoutAreExact) {
    // Starts as true, so the false expected below can only come from Open finding the block that
    // SetUp made.
    bool created = true;
    auto raw = SharedBlock::Open(kSessionBlockName, kSessionBlockSize, &created);
    ASSERT_TRUE(raw);
    EXPECT_FALSE(created);
    const uint8_t* b = raw->data();
    // The header follows 20 slots of 200 bytes, hence offset 4000. Words 4000 and 4004 hold the
    // first and last used slot, 4012 and 4016 the first and last free one, and 4020 the count.
    // 0xFFFFFFFF stands for no slot.
    EXPECT_EQ(Word(b, 4000), 0xFFFFFFFFu);
    EXPECT_EQ(Word(b, 4004), 0xFFFFFFFFu);
    EXPECT_EQ(Word(b, 4008), 0xFFFFFFFFu);
    EXPECT_EQ(Word(b, 4012), 0u);
    EXPECT_EQ(Word(b, 4016), 19u);
    EXPECT_EQ(Word(b, 4020), 0u);
    // The last word of a slot links to the next one, so the fresh free list runs 0, 1, 2 up to 19
    // and ends there.
    for (uint32_t s = 0; s < 19; ++s) EXPECT_EQ(Word(b, 200 * s + 196), s + 1);
    EXPECT_EQ(Word(b, 200 * 19 + 196), 0xFFFFFFFFu);

    ASSERT_TRUE(registry.RegisterSession(OwnId(), 0x01020304, 1034, "Office.ini"));
    // The name begins at byte 12 and the number at 192, which leaves 180 bytes: 179 characters and
    // the terminating zero.
    EXPECT_EQ(Word(b, 0), OwnId());
    EXPECT_EQ(Word(b, 4), 0x01020304u);
    EXPECT_EQ(Word(b, 8), 1034u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 12), "Office.ini");
    EXPECT_EQ(Word(b, 192), 1u);
    EXPECT_EQ(Word(b, 196), 0xFFFFFFFFu);
    // Slot 0 came off the head of the free list. As the only used slot it is both first and last,
    // and the free list now begins at slot 1.
    EXPECT_EQ(Word(b, 4000), 0u);
    EXPECT_EQ(Word(b, 4004), 0u);
    EXPECT_EQ(Word(b, 4012), 1u);
    EXPECT_EQ(Word(b, 4020), 1u);

    // A released slot goes to the tail of the free list.
    registry.UnregisterSession(OwnId());
    EXPECT_EQ(Word(b, 4000), 0xFFFFFFFFu);
    // The head stays at 1 because slot 0 was hung behind slot 19, so the next session would get
    // slot 1 and not the one just released.
    EXPECT_EQ(Word(b, 4012), 1u);
    EXPECT_EQ(Word(b, 4016), 0u);
    EXPECT_EQ(Word(b, 200 * 19 + 196), 0u);
    EXPECT_EQ(Word(b, 4020), 0u);
}

TEST_F(RegistryTest, SameFileNumberedAndRenumberedAcrossProcesses) {
    Peer a("office.ini"), b("OFFICE.INI"), other("home.ini"), c("Office.ini");
    ASSERT_TRUE(a.registered() && b.registered() && other.registered() && c.registered());
    // Names are compared without regard to case but keep their spelling. The home.ini in between
    // has its own count, so the fourth session is number 3 of its name.
    EXPECT_EQ(Listing(registry), "office.ini:1 OFFICE.INI:2 home.ini:1 Office.ini:3 ");

    b.Leave();
    EXPECT_EQ(Listing(registry), "office.ini:1 home.ini:1 Office.ini:2 ");
    SessionSlot slot;
    // Positions count from 0 over the whole list, whatever the name: after b has left, c is at 2
    // and 3 is past the end.
    ASSERT_TRUE(registry.GetSessionAt(2, &slot));
    EXPECT_EQ(slot.processId, c.id());
    EXPECT_FALSE(registry.GetSessionAt(3, &slot));
    EXPECT_FALSE(registry.GetSessionAt(-1, &slot));

    // Loading another file re-registers: to the end, numbered in its new name.
    Peer d("other.ini");
    // The first session gives up its place, so Office.ini drops from 2 to 1. It comes back behind
    // d, which already holds number 1 of other.ini.
    a.Order('r');
    EXPECT_EQ(Listing(registry), "home.ini:1 Office.ini:1 other.ini:1 other.ini:2 ");
}

TEST_F(RegistryTest, TwentyRegisterTheTwentyFirstRunsUnregistered) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 20; ++i) {
        // Held by pointer because a growing vector would copy a Peer, and destroying the old copy
        // would kill the child.
        peers.push_back(std::make_unique<Peer>("s.ini"));
        ASSERT_TRUE(peers.back()->registered()) << i;
    }
    Peer extra("s.ini");
    EXPECT_FALSE(extra.registered());
    std::vector<SessionSlot> list = registry.Sessions();
    ASSERT_EQ(list.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(list[i].processId, peers[i]->id());
        EXPECT_EQ(list[i].sameNameNumber, uint32_t(i + 1));
    }
    // The first twenty keep working: one leaves, another may come in.
    peers[4]->Leave();
    Peer late("s.ini");
    EXPECT_TRUE(late.registered());
    list = registry.Sessions();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.back().processId, late.id());
    EXPECT_EQ(list.back().sameNameNumber, 20u);
    // Those behind the leaver moved up by one: the former sixth session is now at index 4 with
    // number 5, and the newcomer takes 20 at the end.
    EXPECT_EQ(list[4].sameNameNumber, 5u);
}

TEST_F(RegistryTest, KilledSessionIsGoneAtTheNextWalk) {
    Peer a("k.ini"), b("k.ini"), c("k.ini");
    // Taken before the kill, because b.id() no longer gives the pid afterwards.
    const std::string socketOfB = SessionSocketPath(b.id());
    ::close(::open(socketOfB.c_str(), O_CREAT | O_WRONLY, 0600));  // as its listener would have left it
    b.Kill();                                                      // SIGKILL: no chance to unregister
    // This walk drops the dead entry and also deletes its socket file, so the check for the file
    // has to come after it.
    EXPECT_EQ(Listing(registry), "k.ini:1 k.ini:2 ");
    EXPECT_NE(::access(socketOfB.c_str(), F_OK), 0);
    SessionSlot slot;
    ASSERT_TRUE(registry.GetSessionAt(1, &slot));
    EXPECT_EQ(slot.processId, c.id());
    // Its slot is free again.
    Peer d("k.ini");
    EXPECT_EQ(Listing(registry), "k.ini:1 k.ini:2 k.ini:3 ");
}

TEST_F(RegistryTest, LockOfAKilledHolderBlocksNobody) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        BlockLock lock(kSessionLockName);
        char ok = lock.Lock(1000) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    // Waiting for this byte makes sure the child has the lock before the parent tries for it.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // Failure is expected here, so a short limit spares the test the full five seconds.
    registry.lockTimeoutMs = 50;
    EXPECT_FALSE(registry.RegisterSession(OwnId(), 1, 1034, "x.ini"));  // held
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    registry.lockTimeoutMs = 5000;
    EXPECT_TRUE(registry.RegisterSession(OwnId(), 1, 1034, "x.ini"));
    Peer other("x.ini");
    EXPECT_TRUE(other.registered());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(RegistryTest, NamesAreCutWholeAndSpoiltBlocksStartAfresh) {
    // A kept name has at most 179 bytes. In the third case 178 letters and a two-byte character
    // would make 180, so the character goes, and the "z" after it does not move up into the free
    // byte.
    struct Case {
        std::string name, kept;
    } cases[] = {
        {std::string(179, 'a'), std::string(179, 'a')},
        {std::string(200, 'b'), std::string(179, 'b')},
        // A two-byte character across the cut is left out whole.
        {std::string(178, 'c') + "\xC3\xA9" + "z", std::string(178, 'c')},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(registry_block::KeptName(c.name), c.kept);

    ASSERT_TRUE(registry.RegisterSession(OwnId(), 9, 1034, std::string(300, 'n')));
    EXPECT_EQ(registry.Sessions().at(0).configName, std::string(179, 'n'));

    // Garbage in the header (a circle, an index out of range): no hang, a fresh list.
    auto raw = SharedBlock::Open(kSessionBlockName, kSessionBlockSize, nullptr);
    // Turns all six header words into 0x07070707, far beyond the last slot index of 19.
    std::memset(raw->data() + 4000, 0x07, 24);
    std::memset(raw->data() + 196, 0, 4);  // slot 0 points at itself
    EXPECT_FALSE(registry_block::Consistent(raw->data()));
    // The walk notices the damage and sets the block up anew. The session registered above is lost
    // with it, which is why the list is empty.
    EXPECT_TRUE(registry.Sessions().empty());
    EXPECT_TRUE(registry_block::Consistent(raw->data()));
    EXPECT_TRUE(registry.RegisterSession(OwnId(), 9, 1034, "a.ini"));
}

// A listening socket where a session's messages arrive.
class MessageInbox {
public:
    // Listens at the path derived from the window number, the second argument of RegisterSession.
    // Connections queue in the kernel, so a sender needs nobody to be accepting at that moment.
    explicit MessageInbox(uint32_t window) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = SessionSocketPath(window);
        std::strcpy(addr.sun_path, path.c_str());
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(m_fd, 64);
    }
    ~MessageInbox() { ::close(m_fd); }
    // Every message waiting now.
    std::vector<uint32_t> Take() {
        // Each message comes on its own connection as a 12-byte frame whose first word is the
        // message number. Polling with a zero timeout ends the loop once nothing is queued, and a
        // shorter frame is dropped.
        std::vector<uint32_t> got;
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            int c = ::accept(m_fd, nullptr, nullptr);
            uint8_t frame[12];
            if (::recv(c, frame, 12, MSG_WAITALL) == 12) got.push_back(Word(frame, 0));
            ::close(c);
        }
        return got;
    }

private:
    int m_fd;
};

TEST_F(RegistryTest, EveryChangeIsAnnouncedToEverySession) {
    MessageInbox mine(7001);
    ASSERT_TRUE(registry.RegisterSession(OwnId(), 7001, kSessionsChangedMessage, "m.ini"));
    // The session that registers is told too, and exactly once.
    EXPECT_EQ(mine.Take(), std::vector<uint32_t>{kSessionsChangedMessage});
    {
        Peer p("m.ini");
        EXPECT_EQ(mine.Take(), std::vector<uint32_t>{kSessionsChangedMessage});
        p.Kill();
    }
    // The walk that finds the dead entry announces its removal.
    EXPECT_EQ(registry.Sessions().size(), 1u);
    EXPECT_EQ(mine.Take(), std::vector<uint32_t>{kSessionsChangedMessage});
    registry.CloseAllSessions();
    EXPECT_EQ(mine.Take(), std::vector<uint32_t>{kCloseMessage});
    // The close request is only a message: the entry is still listed, so position 0 can be reached
    // and position 1 cannot.
    EXPECT_TRUE(registry.PostToSessionAt(0, kBringToFrontMessage));
    EXPECT_EQ(mine.Take(), std::vector<uint32_t>{kBringToFrontMessage});
    EXPECT_FALSE(registry.PostToSessionAt(1, kBringToFrontMessage));
    // Nobody listening: posting fails quietly.
    EXPECT_FALSE(PostSessionMessage(7002, kSessionsChangedMessage));
    registry.UnregisterSession(OwnId());
    EXPECT_EQ(mine.Take(), std::vector<uint32_t>{});  // no longer listed, not told
}

}  // namespace
}  // namespace lv
