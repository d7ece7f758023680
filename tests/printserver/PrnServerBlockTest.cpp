// The print-server block on plain memory: its exact words, the two slot
// lists, the 20-session limit and the recovery of killed sessions' slots.
#include "shared/PrnServerBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace lv {
namespace {

struct Block {
    std::array<uint8_t, kPrnServerBlockSize> bytes{};
    NoBlockMutex mutex;
    std::set<int32_t> dead;
    PrnServerBlock block{bytes, mutex, [this](int32_t id) { return !dead.count(id); }};
    PrnServerWords words{bytes};
    int32_t At(std::size_t offset) const {
        return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
                       uint32_t(bytes[offset + 3]) << 24);
    }
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (const PrnSlot& s : words.Sessions()) ids.push_back(s.sessionId);
        return ids;
    }
};

TEST(PrnServerBlock, InitialWordsAreLittleEndianAtTheirOffsets) {
    Block b;
    b.bytes.fill(0xEE);
    ASSERT_TRUE(b.block.Initialise(0x01020304));
    EXPECT_EQ(b.bytes[8], 0x04);  // word 2, low byte first
    EXPECT_EQ(b.bytes[11], 0x01);
    const std::pair<std::size_t, int32_t> words[] = {
        {0, -1},
        {4, 0},
        {12, 0},
        {16, -1},
        {20, -1},
        {24, -1},
        {28, 0},
        {32, 19},
        // slot 0 at byte 36: connection -1, buffer 0, next 1; slot 19's next -1 at the last word
        {36 + 12, -1},
        {36 + 16, 0},
        {36 + 20, 1},
        {512, -1},
    };
    for (const auto& [offset, value] : words) EXPECT_EQ(b.At(offset), value) << "byte " << offset;
}

TEST(PrnServerBlock, TwentySessionsAndTheTwentyFirstRefused) {
    Block b;
    b.block.Initialise(1);
    for (int i = 0; i < kPrnServerSlots; ++i) ASSERT_TRUE(b.block.AddSession(1000 + i, 100 + i)) << i;
    EXPECT_EQ(b.block.SessionCount(), 20);
    EXPECT_FALSE(b.block.AddSession(2000, 200));
    EXPECT_EQ(b.block.SessionCount(), 20);
    EXPECT_EQ(b.At(28), -1);  // free list empty
    EXPECT_EQ(b.At(32), -1);
}

// Which slot a session gets after the 5th was removed: the head of the free
// list, which is the removed slot only when the free list was empty.
TEST(PrnServerBlock, AddingAfterARemovalTakesTheFreeListsHead) {
    struct Case {
        int registered;
        int expectedSlot;
    };
    for (const Case c : {Case{20, 4}, Case{6, 6}}) {
        Block b;
        b.block.Initialise(1);
        for (int i = 0; i < c.registered; ++i) ASSERT_TRUE(b.block.AddSession(1, 100 + i));
        ASSERT_TRUE(b.block.RemoveSession(104));
        EXPECT_FALSE(b.block.RemoveSession(104));
        ASSERT_TRUE(b.block.AddSession(1, 500));
        EXPECT_EQ(b.words.FindSession(500), c.expectedSlot) << c.registered << " registered";
        // Registration order is kept, the new one last.
        std::vector<int32_t> expected;
        for (int i = 0; i < c.registered; ++i)
            if (i != 4) expected.push_back(100 + i);
        expected.push_back(500);
        EXPECT_EQ(b.Ids(), expected);
    }
}

TEST(PrnServerBlock, RemovingHeadTailAndMiddleKeepsBothListsWhole) {
    Block b;
    b.block.Initialise(1);
    for (int i = 0; i < 5; ++i) b.block.AddSession(1, 10 + i);
    for (int32_t id : {10, 14, 12}) ASSERT_TRUE(b.block.RemoveSession(id));
    EXPECT_EQ(b.Ids(), (std::vector<int32_t>{11, 13}));
    EXPECT_EQ(b.block.SessionCount(), 2);
    // All 18 free slots can be taken again, and no more.
    int added = 0;
    while (b.block.AddSession(1, 100 + added)) ++added;
    EXPECT_EQ(added, 18);
}

TEST(PrnServerBlock, AKilledSessionsSlotIsRecoveredOnTheNextWalk) {
    Block b;
    b.block.Initialise(1);
    for (int32_t id : {21, 22, 23}) b.block.AddSession(1, id);
    b.dead.insert(22);
    EXPECT_EQ(b.block.SessionCount(), 2);
    PrnServerWords alive(b.bytes, [&](int32_t id) { return !b.dead.count(id); });
    EXPECT_EQ(alive.FindSession(22), -1);
    EXPECT_GE(alive.FindSession(23), 0);
    // Its slot went to the tail of the free list.
    EXPECT_EQ(b.At(32), 1);
}

TEST(PrnServerBlock, ADamagedChainEndsTheWalkInsteadOfLooping) {
    Block b;
    b.block.Initialise(1);
    b.block.AddSession(1, 7);
    b.block.AddSession(1, 8);
    b.words.SetSlotWord(1, prn_slot::next, 0);  // 0 -> 1 -> 0 ...
    EXPECT_LE(b.words.Sessions().size(), std::size_t(kPrnServerSlots));
    b.words.SetWord(prn_word::freeHead, 77);
    EXPECT_FALSE(b.block.AddSession(1, 9));
}

TEST(PrnServerBlock, AShortBlockFailsEveryOperation) {
    std::array<uint8_t, 100> tooShort{};
    NoBlockMutex mutex;
    PrnServerBlock block(tooShort, mutex);
    EXPECT_FALSE(block.Initialise(1));
    EXPECT_FALSE(block.AddSession(1, 2));
    EXPECT_EQ(block.SessionCount(), 0);
}

class RefusingMutex final : public BlockMutex {
public:
    bool Lock() override { return false; }
    void Unlock() override { ADD_FAILURE() << "unlocked without the lock"; }
};

TEST(PrnServerBlock, NoLockNoChange) {
    std::array<uint8_t, kPrnServerBlockSize> bytes{};
    NoBlockMutex open;
    PrnServerBlock(bytes, open).Initialise(5);
    RefusingMutex refusing;
    PrnServerBlock block(bytes, refusing);
    EXPECT_FALSE(block.AddSession(1, 2));
    EXPECT_FALSE(block.SetClaimant(2));
    EXPECT_EQ(PrnServerWords(bytes).SessionCount(), 0);
}

}  // namespace
}  // namespace lv
