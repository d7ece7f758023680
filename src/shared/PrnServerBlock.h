// The print-server block "PrnServerMMF": 129 little-endian 32-bit words
// shared by the print server and every network session. The header words
// hold the listening socket, the session count, the server's window (its
// process id here), the claimant and two slot lists; each of the 20 slots
// holds one registered session. Every operation runs under "PrnServerMutex".
#pragma once

#include "shared/BlockMutex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lv {

inline constexpr const char* kPrnServerBlockName = "PrnServerMMF";
inline constexpr const char* kPrnServerLockName = "PrnServerMutex";
inline constexpr std::size_t kPrnServerBlockSize = 516;
inline constexpr int kPrnServerSlots = 20;

namespace prn_word {
inline constexpr int listenSocket = 0, sessionCount = 1, serverWindow = 2, claimant = 3, usedHead = 4, usedTail = 5,
                     unused = 6, freeHead = 7, freeTail = 8, firstSlot = 9;
}
namespace prn_slot {
inline constexpr int window = 0, sessionId = 1, byteCount = 2, connection = 3, buffer = 4, next = 5, size = 6;
}

// A copy of one slot, with its index.
struct PrnSlot {
    int index = -1;
    int32_t window = 0;
    int32_t sessionId = 0;
    int32_t byteCount = 0;
    int32_t connection = -1;
    int32_t buffer = 0;
};

// The words of the block, without the lock: the caller holds it. Walks of
// the used list first drop the slots of sessions that no longer run (when a
// liveness probe is given), so a killed session does not keep its slot.
class PrnServerWords {
public:
    using AliveProbe = std::function<bool(int32_t sessionId)>;
    PrnServerWords(std::span<uint8_t> block, AliveProbe alive = {}) : m_block(block), m_alive(std::move(alive)) {}

    int32_t Word(int index) const;
    void SetWord(int index, int32_t value);
    int32_t SlotWord(int slot, int field) const { return Word(prn_word::firstSlot + prn_slot::size * slot + field); }
    void SetSlotWord(int slot, int field, int32_t value) {
        SetWord(prn_word::firstSlot + prn_slot::size * slot + field, value);
    }

    // The initial values: no listening socket, no session, both lists as new.
    void Initialise(int32_t serverWindow);
    // False when 20 sessions are registered (or the free list is damaged).
    bool AddSession(int32_t window, int32_t sessionId);
    // False when no slot has that id.
    bool RemoveSession(int32_t sessionId);
    int SessionCount() const { return Word(prn_word::sessionCount); }
    // The used slots in registration order.
    std::vector<PrnSlot> Sessions();
    // -1 when none matches.
    int FindSession(int32_t sessionId);
    int FindConnection(int32_t connection);
    PrnSlot Slot(int index) const;
    // Slots of sessions the probe calls gone are returned to the free list; their count.
    int DropDeadSessions();

private:
    static bool ValidSlot(int32_t index) { return index >= 0 && index < kPrnServerSlots; }
    std::vector<int> UsedIndices() const;
    void AppendFree(int index);
    bool Unlink(int index);

    std::span<uint8_t> m_block;
    AliveProbe m_alive;
};

// The block with its lock: each call takes the lock for its whole run and
// fails (false, 0 or -1) when the lock cannot be had or the block is missing.
class PrnServerBlock {
public:
    PrnServerBlock(std::span<uint8_t> block, BlockMutex& mutex, PrnServerWords::AliveProbe alive = {})
        : m_words(block, std::move(alive)), m_mutex(mutex), m_present(block.size() >= kPrnServerBlockSize) {}

    bool Initialise(int32_t serverWindow);
    bool AddSession(int32_t window, int32_t sessionId);
    bool RemoveSession(int32_t sessionId);
    int SessionCount();
    int32_t ServerWindow();
    bool SetClaimant(int32_t sessionId);
    // Runs work under the lock on the bare words; false when the lock failed.
    bool Locked(const std::function<void(PrnServerWords&)>& work);

private:
    PrnServerWords m_words;
    BlockMutex& m_mutex;
    bool m_present;
};

}  // namespace lv
