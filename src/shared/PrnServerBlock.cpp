// Operations on "PrnServerMMF".
#include "shared/PrnServerBlock.h"

#include <cstring>

namespace lv {

// An index outside the block reads as -1, the same value that ends a slot list, so a walk stops
// there. In a 516-byte block the last word is 128: it starts at byte 512 and ends exactly at 516.
int32_t PrnServerWords::Word(int index) const {
    const std::size_t at = static_cast<std::size_t>(index) * 4;
    if (index < 0 || at + 4 > m_block.size()) return -1;
    const uint8_t* p = m_block.data() + at;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// An index outside the block is ignored without a report.
void PrnServerWords::SetWord(int index, int32_t value) {
    const std::size_t at = static_cast<std::size_t>(index) * 4;
    if (index < 0 || at + 4 > m_block.size()) return;
    const auto v = static_cast<uint32_t>(value);
    uint8_t* p = m_block.data() + at;
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// All slots start on the free list, chained 0, 1, 2 and so on to 19, whose next is -1. Sessions
// registered earlier are forgotten.
void PrnServerWords::Initialise(int32_t serverWindow) {
    SetWord(prn_word::listenSocket, -1);
    SetWord(prn_word::sessionCount, 0);
    SetWord(prn_word::serverWindow, serverWindow);
    SetWord(prn_word::claimant, 0);
    SetWord(prn_word::usedHead, -1);
    SetWord(prn_word::usedTail, -1);
    SetWord(prn_word::unused, -1);
    SetWord(prn_word::freeHead, 0);
    SetWord(prn_word::freeTail, kPrnServerSlots - 1);
    for (int i = 0; i < kPrnServerSlots; ++i) {
        SetSlotWord(i, prn_slot::window, 0);
        SetSlotWord(i, prn_slot::sessionId, 0);
        SetSlotWord(i, prn_slot::byteCount, 0);
        SetSlotWord(i, prn_slot::connection, -1);
        SetSlotWord(i, prn_slot::buffer, 0);
        SetSlotWord(i, prn_slot::next, i + 1 < kPrnServerSlots ? i + 1 : -1);
    }
}

// At most 20 steps, so a damaged chain cannot loop.
std::vector<int> PrnServerWords::UsedIndices() const {
    std::vector<int> used;
    int32_t at = Word(prn_word::usedHead);
    while (ValidSlot(at) && used.size() < kPrnServerSlots) {
        used.push_back(at);
        at = SlotWord(at, prn_slot::next);
    }
    return used;
}

// The slot must already be off the used list, since its next is overwritten. Window and session id
// keep their old values until AddSession reuses the slot.
void PrnServerWords::AppendFree(int index) {
    SetSlotWord(index, prn_slot::next, -1);
    SetSlotWord(index, prn_slot::connection, -1);
    SetSlotWord(index, prn_slot::buffer, 0);
    SetSlotWord(index, prn_slot::byteCount, 0);
    const int32_t tail = Word(prn_word::freeTail);
    // Both ends must be valid to append; otherwise the list counts as empty and this slot becomes
    // its head as well as its tail.
    if (ValidSlot(tail) && ValidSlot(Word(prn_word::freeHead)))
        SetSlotWord(tail, prn_slot::next, index);
    else
        SetWord(prn_word::freeHead, index);
    SetWord(prn_word::freeTail, index);
}

// Takes a slot out of the used list and hands it to the free list. The step limit ends the search
// even if the chain runs in a circle.
bool PrnServerWords::Unlink(int index) {
    int32_t previous = -1;
    int steps = 0;
    for (int32_t at = Word(prn_word::usedHead); ValidSlot(at) && steps < kPrnServerSlots; ++steps) {
        // Read before AppendFree sets the slot's next to -1.
        const int32_t next = SlotWord(at, prn_slot::next);
        if (at == index) {
            if (previous < 0)
                SetWord(prn_word::usedHead, next);
            else
                SetSlotWord(previous, prn_slot::next, next);
            // When the last slot goes, the tail moves back: with 3 linked to 7, removing 7 sets
            // the next of 3 to -1 and the tail to 3. If the slot was the only one, previous is -1
            // and both ends become -1.
            if (Word(prn_word::usedTail) == index) SetWord(prn_word::usedTail, previous);
            const int32_t count = Word(prn_word::sessionCount);
            SetWord(prn_word::sessionCount, count > 0 ? count - 1 : 0);
            AppendFree(index);
            return true;
        }
        previous = at;
        at = next;
    }
    return false;
}

int PrnServerWords::DropDeadSessions() {
    if (!m_alive) return 0;
    int dropped = 0;
    // The indices are gathered before the first Unlink, because Unlink moves a slot to the free
    // list and following its next afterwards would lead there.
    for (int index : UsedIndices())
        if (!m_alive(SlotWord(index, prn_slot::sessionId)) && Unlink(index)) ++dropped;
    return dropped;
}

// Dead sessions are dropped first, so their slots can be taken at once. The id is not compared
// with those already registered; if it occurs twice, FindSession returns the earlier slot.
bool PrnServerWords::AddSession(int32_t window, int32_t sessionId) {
    DropDeadSessions();
    const int32_t slot = Word(prn_word::freeHead);
    if (SessionCount() >= kPrnServerSlots || !ValidSlot(slot)) return false;
    const int32_t nextFree = SlotWord(slot, prn_slot::next);
    SetWord(prn_word::freeHead, ValidSlot(nextFree) ? nextFree : -1);
    // The slot taken was the last free one, so the free tail must not go on naming it.
    if (!ValidSlot(nextFree)) SetWord(prn_word::freeTail, -1);
    SetWord(prn_word::sessionCount, SessionCount() + 1);
    SetSlotWord(slot, prn_slot::window, window);
    SetSlotWord(slot, prn_slot::sessionId, sessionId);
    SetSlotWord(slot, prn_slot::byteCount, 0);
    SetSlotWord(slot, prn_slot::connection, -1);
    SetSlotWord(slot, prn_slot::buffer, 0);
    SetSlotWord(slot, prn_slot::next, -1);
    // New slots go behind the used tail, which keeps the used list in registration order.
    const int32_t tail = Word(prn_word::usedTail);
    if (ValidSlot(tail) && ValidSlot(Word(prn_word::usedHead)))
        SetSlotWord(tail, prn_slot::next, slot);
    else
        SetWord(prn_word::usedHead, slot);
    SetWord(prn_word::usedTail, slot);
    return true;
}

// FindSession drops dead sessions first, so this returns false for a session that the probe
// already reports as gone.
bool PrnServerWords::RemoveSession(int32_t sessionId) {
    const int index = FindSession(sessionId);
    return index >= 0 && Unlink(index);
}

int PrnServerWords::FindSession(int32_t sessionId) {
    DropDeadSessions();
    for (int index : UsedIndices())
        if (SlotWord(index, prn_slot::sessionId) == sessionId) return index;
    return -1;
}

int PrnServerWords::FindConnection(int32_t connection) {
    // A slot without a connection stores -1, so a search for -1 would otherwise match the first
    // such slot. Unlike FindSession, this search doesn't drop dead sessions.
    if (connection < 0) return -1;
    for (int index : UsedIndices())
        if (SlotWord(index, prn_slot::connection) == connection) return index;
    return -1;
}

// An invalid index gives a default PrnSlot, recognisable by its index of -1.
PrnSlot PrnServerWords::Slot(int index) const {
    PrnSlot s;
    if (!ValidSlot(index)) return s;
    s.index = index;
    s.window = SlotWord(index, prn_slot::window);
    s.sessionId = SlotWord(index, prn_slot::sessionId);
    s.byteCount = SlotWord(index, prn_slot::byteCount);
    s.connection = SlotWord(index, prn_slot::connection);
    s.buffer = SlotWord(index, prn_slot::buffer);
    return s;
}

std::vector<PrnSlot> PrnServerWords::Sessions() {
    DropDeadSessions();
    std::vector<PrnSlot> out;
    for (int index : UsedIndices()) out.push_back(Slot(index));
    return out;
}

// ---- under the lock ----------------------------------------------------

bool PrnServerBlock::Locked(const std::function<void(PrnServerWords&)>& work) {
    // A block shorter than 516 bytes is refused before the lock is taken, so work never runs on
    // missing words.
    if (!m_present) return false;
    BlockMutexGuard guard(m_mutex);
    if (!guard.locked()) return false;
    work(m_words);
    return true;
}

bool PrnServerBlock::Initialise(int32_t serverWindow) {
    return Locked([&](PrnServerWords& w) { w.Initialise(serverWindow); });
}

// The result of Locked needs no check: without the lock the lambda doesn't run and added stays
// false.
bool PrnServerBlock::AddSession(int32_t window, int32_t sessionId) {
    bool added = false;
    Locked([&](PrnServerWords& w) { added = w.AddSession(window, sessionId); });
    return added;
}

bool PrnServerBlock::RemoveSession(int32_t sessionId) {
    bool removed = false;
    Locked([&](PrnServerWords& w) { removed = w.RemoveSession(sessionId); });
    return removed;
}

int PrnServerBlock::SessionCount() {
    int count = 0;
    Locked([&](PrnServerWords& w) {
        // The count word still includes killed sessions until their slots are dropped, so this
        // comes before reading it.
        w.DropDeadSessions();
        count = w.SessionCount();
    });
    return count;
}

int32_t PrnServerBlock::ServerWindow() {
    int32_t window = -1;
    Locked([&](PrnServerWords& w) { window = w.Word(prn_word::serverWindow); });
    return window;
}

// The id is stored as given, without checking that such a session is registered.
bool PrnServerBlock::SetClaimant(int32_t sessionId) {
    return Locked([&](PrnServerWords& w) { w.SetWord(prn_word::claimant, sessionId); });
}

}  // namespace lv
