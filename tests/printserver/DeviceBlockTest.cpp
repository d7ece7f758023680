// The port-sharing table on plain memory, with processes played by a fake:
// who opens, who borrows, when an entry is free again, and what happens
// when the holders have gone.
#include "shared/DeviceBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace lv {
namespace {

// Drives DeviceTable over a plain byte array, so the sharing rules can be checked without a device
// or a second process. A test makes one fake per pretend process, hands it to Open and reads the
// result back with Entry; the table's bytes are the only state those fakes have in common. The
// fake decides how an open or a borrow turns out and records what it was asked, which tells a
// borrow from a second open. Uses are counted, so an entry comes free through Release only when
// every counted use has been given back.
constexpr int kLpt1 = 10, kCom2 = 1;

// One object plays one calling process, so a second session needs a second object with another
// self. With the defaults, opening succeeds and nobody lends.
struct FakeProcesses final : SharedPortOps {
    int32_t self = 100;
    OpenResult openResult = OpenResult::Opened;
    // Opens and borrows both draw from this counter. Each fake starts at 7 again, so equal numbers
    // in two fakes mean nothing, as with descriptors of separate processes.
    int nextFd = 7;
    int opens = 0;
    std::map<int32_t, int> lenders;  // pid -> handle it lends
    bool otherDevice = false;
    std::vector<int32_t> asked;

    OpenResult OpenDevice(int, uint32_t, int* fd) override {
        ++opens;
        // The descriptor is written on success only; the -1 checked after a failed open therefore
        // comes from the table.
        if (openResult == OpenResult::Opened) *fd = nextFd++;
        return openResult;
    }
    int Borrow(int, int32_t owner, int32_t, int32_t* lender, int32_t* handle) override {
        asked.push_back(owner);
        // Tested before the lenders, so this answer wins even when a lender is listed.
        if (otherDevice) return kOtherDevice;
        // The first pass returns, so the lowest pid lends. The owner asked for is merely recorded:
        // a test makes the owner unreachable by leaving it out of the map. With no lenders the
        // result is -1.
        for (const auto& [pid, h] : lenders) {
            *lender = pid;
            *handle = h;
            return nextFd++;
        }
        return -1;
    }
    int32_t ProcessId() override { return self; }
};

struct Table {
    std::array<uint8_t, kDeviceBlockSize> bytes{};
    NoBlockMutex mutex;
    DeviceTable table{bytes, mutex};
    // Zeroed bytes are not yet a free table, because a free entry holds -1 as handle and owner.
    Table() { table.InitialiseIfNew(true); }
};

TEST(DeviceBlock, EntriesAreLptThenCom) {
    // Ports 10 to 13 give entries 0 to 3 and ports 0 to 3 give entries 4 to 7. Both ends of each
    // range are tried, and 4 and 14 lie just past them.
    const std::pair<int, int> cases[] = {{10, 0},  {13, 3},  {0, 4},   {3, 7},  {4, -1},
                                         {14, -1}, {20, -1}, {30, -1}, {-1, -1}};
    for (const auto& [portId, entry] : cases) EXPECT_EQ(DeviceEntryOf(portId), entry) << portId;
}

TEST(DeviceBlock, FirstOpensLaterBorrowAndTheLastReleaseFreesTheEntry) {
    Table t;
    FakeProcesses first;
    SharedOpen a = t.table.Open(kLpt1, 0, first);
    ASSERT_EQ(a.status, SharedOpenStatus::Opened);
    DeviceEntry e = t.table.Entry(kLpt1);
    EXPECT_EQ(e.handle, a.fd);
    EXPECT_EQ(e.owner, 100);
    EXPECT_EQ(e.useCount, 1);
    // Bytes of entry 0: handle, owner, count, little-endian.
    EXPECT_EQ(t.bytes[4], 100);
    // Small values make the layout visible in one byte: stored high byte first, the owner 100
    // would leave a 0 at byte 4.
    EXPECT_EQ(t.bytes[8], 1);

    FakeProcesses second;
    second.self = 200;
    second.lenders[100] = a.fd;
    SharedOpen b = t.table.Open(kLpt1, 0, second);
    ASSERT_EQ(b.status, SharedOpenStatus::Borrowed);
    EXPECT_EQ(second.opens, 0);
    EXPECT_EQ(second.asked, std::vector<int32_t>{100});
    EXPECT_EQ(t.table.Entry(kLpt1).useCount, 2);

    // The result tells whether the entry became free: false going from 2 uses to 1, true going
    // from 1 to 0.
    EXPECT_FALSE(t.table.Release(kLpt1));
    EXPECT_TRUE(t.table.Release(kLpt1));
    e = t.table.Entry(kLpt1);
    EXPECT_EQ(e.handle, -1);
    EXPECT_EQ(e.owner, -1);
    EXPECT_EQ(e.useCount, 0);
}

TEST(DeviceBlock, ABorrowerWhoseOwnerEndedBorrowsFromAnotherHolder) {
    Table t;
    FakeProcesses owner;
    const SharedOpen a = t.table.Open(kLpt1, 0, owner);
    FakeProcesses second;
    second.self = 200;
    second.lenders[100] = a.fd;
    t.table.Open(kLpt1, 0, second);
    // The owner has gone; the second session still holds the port and lends it.
    FakeProcesses third;
    third.self = 300;
    // Only 200 can lend, and under its own number 9, so the entry has to change both owner and
    // handle.
    third.lenders[200] = 9;
    const SharedOpen c = t.table.Open(kLpt1, 0, third);
    ASSERT_EQ(c.status, SharedOpenStatus::Borrowed);
    const DeviceEntry e = t.table.Entry(kLpt1);
    EXPECT_EQ(e.owner, 200);  // the lender answers for the entry now
    EXPECT_EQ(e.handle, 9);
    // The count runs 1, 2, 3: the vanished owner never released, so its use is still included.
    EXPECT_EQ(e.useCount, 3);
}

TEST(DeviceBlock, AnEntryWhoseHoldersAllEndedIsTakenOverAsFree) {
    Table t;
    FakeProcesses killed;
    t.table.Open(kLpt1, 0, killed);  // never released
    FakeProcesses next;
    next.self = 400;
    // This process finds no lender, so Borrow gives -1. The table then opens the device afresh and
    // starts the count at 1 instead of raising the stale one to 2.
    const SharedOpen s = t.table.Open(kLpt1, 0, next);
    ASSERT_EQ(s.status, SharedOpenStatus::Opened);
    EXPECT_EQ(next.opens, 1);
    EXPECT_EQ(t.table.Entry(kLpt1).owner, 400);
    EXPECT_EQ(t.table.Entry(kLpt1).useCount, 1);
}

TEST(DeviceBlock, FailedOpensLeaveTheEntryFree) {
    for (auto result : {SharedPortOps::OpenResult::NotOpened, SharedPortOps::OpenResult::NotConfigured}) {
        Table t;
        FakeProcesses p;
        p.openResult = result;
        const SharedOpen s = t.table.Open(kCom2, 9600, p);
        EXPECT_EQ(s.status, result == SharedPortOps::OpenResult::NotOpened ? SharedOpenStatus::NotOpened
                                                                           : SharedOpenStatus::NotConfigured);
        EXPECT_EQ(s.fd, -1);
        EXPECT_EQ(t.table.Entry(kCom2).useCount, 0);
        EXPECT_EQ(t.table.Entry(kCom2).handle, -1);
    }
}

TEST(DeviceBlock, HoldersOfAnotherDeviceAreNotBorrowedFrom) {
    Table t;
    FakeProcesses owner;
    t.table.Open(kLpt1, 0, owner);
    FakeProcesses elsewhere;
    elsewhere.self = 500;
    elsewhere.otherDevice = true;
    // Unlike -1, this answer means a holder exists, so the entry must not be taken over and keeps
    // its count of 1.
    EXPECT_EQ(t.table.Open(kLpt1, 0, elsewhere).status, SharedOpenStatus::OtherDevice);
    EXPECT_EQ(t.table.Entry(kLpt1).useCount, 1);
}

TEST(DeviceBlock, PortsWithoutAnEntryAreRefused) {
    Table t;
    FakeProcesses p;
    EXPECT_EQ(t.table.Open(20, 0, p).status, SharedOpenStatus::NoTable);
    EXPECT_EQ(p.opens, 0);
    // Releasing a port that has no entry answers like a last release.
    EXPECT_TRUE(t.table.Release(30));
}

TEST(DeviceBlock, ABlockLeftBlankByItsCreatorIsSetUp) {
    std::array<uint8_t, kDeviceBlockSize> bytes{};
    NoBlockMutex mutex;
    DeviceTable table(bytes, mutex);
    ASSERT_TRUE(table.InitialiseIfNew(false));
    EXPECT_EQ(table.Entry(kLpt1).handle, -1);
    FakeProcesses p;
    table.Open(kLpt1, 0, p);
    // Were the block set up again here, the use just counted would be lost to a later caller.
    ASSERT_TRUE(table.InitialiseIfNew(false));  // not blank any more: kept
    EXPECT_EQ(table.Entry(kLpt1).useCount, 1);
}

}  // namespace
}  // namespace lv
