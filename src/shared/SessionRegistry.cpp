/*
 * Keeps the list of running sessions in a block of shared memory and posts short messages to them
 * over Unix sockets. The registry_block functions work on the bare bytes and rely on the caller
 * for locking. The SessionRegistry methods wrap them: the registry must be opened first, then
 * Begin takes the lock, repairs the block and drops dead sessions, one operation runs, and End
 * releases the lock. Slots are chained by index into a used and a free list. Registering,
 * unregistering and dropping dead sessions notify the listed sessions while the lock is still
 * held.
 */
#include "shared/SessionRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lv {

namespace {

// There is no bounds check; the offset must leave four bytes inside the buffer.
uint32_t Get(const uint8_t* b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put(uint8_t* b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}

// Slot 0 starts at byte 0 of the block, so no header size is added.
size_t SlotBase(uint32_t s) { return kSlotSize * s; }
uint32_t SlotField(const uint8_t* b, uint32_t s, size_t field) { return Get(b, SlotBase(s) + field); }
void SetSlotField(uint8_t* b, uint32_t s, size_t field, uint32_t v) { Put(b, SlotBase(s) + field, v); }

bool ValidSlot(uint32_t s) { return s < kMaxSessions; }

// The name stored in a slot, read no further than its field.
std::string SlotName(const uint8_t* b, uint32_t s) {
    // The limit leaves out the field's last byte, so a name without a terminator can't run on into
    // the next field.
    const char* p = reinterpret_cast<const char*>(b + SlotBase(s) + slot_at::configName);
    return std::string(p, strnlen(p, kConfigNameSize - 1));
}

// Everything is copied, so the result stays usable after the lock is released.
SessionSlot ReadSlot(const uint8_t* b, uint32_t s) {
    SessionSlot out;
    out.processId = SlotField(b, s, slot_at::processId);
    out.window = SlotField(b, s, slot_at::window);
    out.notifyMessage = SlotField(b, s, slot_at::notifyMessage);
    out.configName = SlotName(b, s);
    out.sameNameNumber = SlotField(b, s, slot_at::sameNameNumber);
    out.next = SlotField(b, s, slot_at::next);
    return out;
}

// Visits a list; false when it leaves the 20 slots or runs in a circle.
bool WalkList(const uint8_t* b, uint32_t head, bool (&seen)[kMaxSessions], uint32_t* last, uint32_t* count) {
    *last = kNoSlot;
    *count = 0;
    for (uint32_t s = head; s != kNoSlot; s = SlotField(b, s, slot_at::next)) {
        // Consistent passes the same seen array to both walks, so a slot that is on the used and
        // the free list is refused too.
        if (!ValidSlot(s) || seen[s]) return false;
        seen[s] = true;
        *last = s;
        ++*count;
    }
    return true;
}

// Folds ASCII letters only, whatever the locale; the bytes of multi-byte characters stay as they
// are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

namespace registry_block {

// Puts all slots on the free list in index order, with the last one ending the chain. Earlier
// registrations are lost.
void Initialise(uint8_t* b) {
    std::memset(b, 0, kSessionBlockSize);
    for (uint32_t s = 0; s < kMaxSessions; ++s)
        SetSlotField(b, s, slot_at::next, s + 1 < kMaxSessions ? s + 1 : kNoSlot);
    Put(b, header_at::usedHead, kNoSlot);
    Put(b, header_at::usedTail, kNoSlot);
    Put(b, header_at::reserved, kNoSlot);
    Put(b, header_at::freeHead, 0);
    Put(b, header_at::freeTail, kMaxSessions - 1);
    Put(b, header_at::sessionCount, 0);
}

// Checks that both chains end at their recorded tails, that the used chain matches the stored
// count and that no slot is missing from both. With 20 slots, 3 used and 17 free pass, while 3
// used and 16 free fail.
bool Consistent(const uint8_t* b) {
    bool seen[kMaxSessions] = {};
    uint32_t usedLast, usedCount, freeLast, freeCount;
    if (!WalkList(b, Get(b, header_at::usedHead), seen, &usedLast, &usedCount)) return false;
    if (!WalkList(b, Get(b, header_at::freeHead), seen, &freeLast, &freeCount)) return false;
    return usedLast == Get(b, header_at::usedTail) && freeLast == Get(b, header_at::freeTail) &&
           usedCount == Get(b, header_at::sessionCount) && usedCount + freeCount == kMaxSessions;
}

std::string KeptName(const std::string& name) {
    // Cuts at the first zero byte, since the stored name is read back only up to there; without
    // one, find gives npos and the whole name is kept.
    std::string kept = name.substr(0, std::min(name.find('\0'), name.size()));
    if (kept.size() <= kConfigNameSize - 1) return kept;
    // kept[cut] is the first byte to be dropped. If a two-byte character starts one byte earlier,
    // its second byte is here, so the cut moves back by one and the whole character goes.
    size_t cut = kConfigNameSize - 1;
    // Back off over continuation bytes so a character is kept whole or not at all.
    while (cut > 0 && (static_cast<uint8_t>(kept[cut]) & 0xC0) == 0x80) --cut;
    return kept.substr(0, cut);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Expects a consistent block, because the lists are followed without further checks. The id is not
// compared with those already listed.
uint32_t Register(uint8_t* b, uint32_t id, uint32_t window, uint32_t message, const std::string& name) {
    uint32_t count = Get(b, header_at::sessionCount);
    if (count >= kMaxSessions) return kNoSlot;
    const uint32_t s = Get(b, header_at::freeHead);
    if (!ValidSlot(s)) return kNoSlot;
    Put(b, header_at::sessionCount, count + 1);
    if (Get(b, header_at::usedHead) == kNoSlot) {
        Put(b, header_at::usedHead, s);
    } else {
        SetSlotField(b, Get(b, header_at::usedTail), slot_at::next, s);
    }
    Put(b, header_at::usedTail, s);
    // The slot's next still points into the free list here, so it must be read before it is set to
    // kNoSlot below. If the slot was also the free tail, the free list is now empty.
    if (s != Get(b, header_at::freeTail)) {
        Put(b, header_at::freeHead, SlotField(b, s, slot_at::next));
    } else {
        Put(b, header_at::freeHead, kNoSlot);
        Put(b, header_at::freeTail, kNoSlot);
    }
    const std::string kept = KeptName(name);
    SetSlotField(b, s, slot_at::processId, id);
    SetSlotField(b, s, slot_at::window, window);
    SetSlotField(b, s, slot_at::notifyMessage, message);
    uint8_t* field = b + SlotBase(s) + slot_at::configName;
    // Clears what a longer earlier name left behind. KeptName leaves room for at least one zero
    // byte, so the stored name stays terminated.
    std::memset(field, 0, kConfigNameSize);
    std::memcpy(field, kept.data(), kept.size());
    SetSlotField(b, s, slot_at::next, kNoSlot);
    // The new slot is already linked and named, so it counts itself: the first session of a name
    // gets 1, the third gets 3. Counting must therefore come after both steps.
    uint32_t same = 0;
    for (uint32_t t = Get(b, header_at::usedHead); t != kNoSlot; t = SlotField(b, t, slot_at::next))
        if (SameName(SlotName(b, t), kept)) ++same;
    SetSlotField(b, s, slot_at::sameNameNumber, same);
    return s;
}

// Removes the first used slot with this process id and returns false if there is none.
bool Unregister(uint8_t* b, uint32_t id) {
    if (Get(b, header_at::sessionCount) == 0) return false;
    uint32_t prev = kNoSlot, s = Get(b, header_at::usedHead);
    while (s != kNoSlot && SlotField(b, s, slot_at::processId) != id) {
        prev = s;
        s = SlotField(b, s, slot_at::next);
    }
    if (s == kNoSlot) return false;
    Put(b, header_at::sessionCount, Get(b, header_at::sessionCount) - 1);
    // Read now, because the slot's next is overwritten when it joins the free list.
    const uint32_t next = SlotField(b, s, slot_at::next);
    // Three cases: the only used slot empties the list, a later slot is bypassed through its
    // predecessor, and the first of several passes the head on to its successor.
    if (Get(b, header_at::usedHead) == s && Get(b, header_at::usedTail) == s) {
        Put(b, header_at::usedHead, kNoSlot);
        Put(b, header_at::usedTail, kNoSlot);
    } else if (prev != kNoSlot) {
        SetSlotField(b, prev, slot_at::next, next);
        if (Get(b, header_at::usedTail) == s) Put(b, header_at::usedTail, prev);
    } else {
        Put(b, header_at::usedHead, next);
    }
    // To the tail of the free list.
    SetSlotField(b, s, slot_at::next, kNoSlot);
    if (Get(b, header_at::freeHead) == kNoSlot) {
        Put(b, header_at::freeHead, s);
    } else {
        SetSlotField(b, Get(b, header_at::freeTail), slot_at::next, s);
    }
    Put(b, header_at::freeTail, s);
    // Close the gap in the numbers of that name.
    const std::string name = SlotName(b, s);
    // Only the slot's next has changed so far, so its name and number can still be read although
    // it is already on the free list.
    const uint32_t number = SlotField(b, s, slot_at::sameNameNumber);
    for (uint32_t t = Get(b, header_at::usedHead); t != kNoSlot; t = SlotField(b, t, slot_at::next)) {
        const uint32_t n = SlotField(b, t, slot_at::sameNameNumber);
        // Of the numbers 1, 2 and 3, removing 2 turns 3 into 2 and leaves 1 alone.
        if (n > number && SameName(SlotName(b, t), name)) SetSlotField(b, t, slot_at::sameNameNumber, n - 1);
    }
    return true;
}

// Positions count from 0 in registration order. A null slot just asks whether the position is
// taken.
bool At(const uint8_t* b, int position, SessionSlot* slot) {
    if (position < 0 || uint32_t(position) >= Get(b, header_at::sessionCount)) return false;
    uint32_t s = Get(b, header_at::usedHead);
    for (int i = 0; i < position && s != kNoSlot; ++i) s = SlotField(b, s, slot_at::next);
    if (!ValidSlot(s)) return false;
    if (slot) *slot = ReadSlot(b, s);
    return true;
}

std::vector<SessionSlot> List(const uint8_t* b) {
    std::vector<SessionSlot> out;
    // The size limit ends the loop even if the chain runs in a circle.
    for (uint32_t s = Get(b, header_at::usedHead); ValidSlot(s) && out.size() < kMaxSessions;
         s = SlotField(b, s, slot_at::next))
        out.push_back(ReadSlot(b, s));
    return out;
}

// Appends the windows of dead sessions to deadWindows, when given, so the caller can clean up
// after them once their slots are gone.
int PruneDead(uint8_t* b, bool (*alive)(int pid), std::vector<uint32_t>* deadWindows) {
    std::vector<uint32_t> dead;
    for (const SessionSlot& s : List(b))
        if (!alive(static_cast<int>(s.processId))) {
            dead.push_back(s.processId);
            if (deadWindows) deadWindows->push_back(s.window);
        }
    // Removal waits until the scan is done; each call also renumbers the remaining sessions of the
    // same name.
    for (uint32_t id : dead) Unregister(b, id);
    return static_cast<int>(dead.size());
}

}  // namespace registry_block

std::string SessionSocketPath(uint32_t window) { return RuntimeDir() + "/kovax-" + std::to_string(window) + ".sock"; }

// True means that the whole message was handed to the socket, not that the other session has read
// it.
bool PostSessionMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    std::string path;
    try {
        path = SessionSocketPath(window);
    } catch (const std::exception&) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path that exactly fills sun_path is refused.
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A local connect either succeeds at once or fails (EAGAIN when the
    // receiver's backlog is full): posting never waits for the other session.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (ok) {
        // Three little-endian words: message, wParam and lParam at bytes 0, 4 and 8.
        uint8_t frame[12];
        Put(frame, 0, message);
        Put(frame, 4, wParam);
        Put(frame, 8, lParam);
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end this
        // process. An error or a short send both differ from 12 and count as failure.
        ok = ::send(fd, frame, sizeof(frame), MSG_NOSIGNAL) == sizeof(frame);
    }
    ::close(fd);
    return ok;
}

SessionRegistry::SessionRegistry() = default;
// Only lets go of the block and the lock; a registered session stays listed until
// UnregisterSession is called or its process is found dead.
SessionRegistry::~SessionRegistry() { CloseSessionRegistry(); }

// Calling it again while open changes nothing. On failure both members are reset, so Begin can
// take a non-null block to mean that the lock exists too.
bool SessionRegistry::OpenSessionRegistry() {
    if (m_block) return true;
    try {
        m_lock = std::make_unique<BlockLock>(kSessionLockName);
        bool created = false;
        m_block = SharedBlock::Open(kSessionBlockName, kSessionBlockSize, &created);
        if (!m_block) {
            m_lock.reset();
            return false;
        }
        // Initialise under the lock, so a second opener never sees half a header.
        BlockLockGuard guard(*m_lock, lockTimeoutMs);
        // An existing consistent block is kept with its sessions; only a new or damaged one is set
        // up from scratch.
        if (created || !registry_block::Consistent(m_block->data())) registry_block::Initialise(m_block->data());
    } catch (const std::exception&) {
        m_block.reset();
        m_lock.reset();
        return false;
    }
    return true;
}

void SessionRegistry::CloseSessionRegistry() {
    m_block.reset();
    m_lock.reset();
}

// After true the caller holds the lock and must call End; after false it must not.
bool SessionRegistry::Begin() {
    if (!m_block || !m_lock->Lock(lockTimeoutMs)) return false;
    uint8_t* b = m_block->data();
    // A block spoilt by a stray writer is started afresh rather than walked.
    if (!registry_block::Consistent(b)) registry_block::Initialise(b);
    std::vector<uint32_t> deadWindows;
    // This runs before every operation, even a plain read, so the caller sees only sessions whose
    // processes were found alive. If any were dropped, the survivors are told.
    if (registry_block::PruneDead(b, &ProcessAlive, &deadWindows) > 0) {
        // A killed session leaves its socket file behind; nobody else will take it away.
        for (uint32_t w : deadWindows) ::unlink(SessionSocketPath(w).c_str());
        NotifySessions();
    }
    return true;
}

void SessionRegistry::End() { m_lock->Unlock(); }

bool SessionRegistry::RegisterSession(uint32_t sessionId, uint32_t window, uint32_t message, const std::string& name) {
    if (!Begin()) return false;
    const bool ok = registry_block::Register(m_block->data(), sessionId, window, message, name) != kNoSlot;
    // The new session is already in the list, so it is sent its own notice as well.
    if (ok) NotifySessions();
    End();
    return ok;
}

void SessionRegistry::UnregisterSession(uint32_t sessionId) {
    if (!Begin()) return;
    if (registry_block::Unregister(m_block->data(), sessionId)) NotifySessions();
    End();
}

// The session is removed and added again, so it moves to the end of the list and gets a fresh
// number among those of the same name. Each half takes the lock and sends its notices separately.
bool SessionRegistry::RenameSession(uint32_t sessionId, uint32_t window, uint32_t message, const std::string& name) {
    UnregisterSession(sessionId);
    return RegisterSession(sessionId, window, message, name);
}

bool SessionRegistry::GetSessionAt(int position, SessionSlot* slot) {
    if (!Begin()) return false;
    const bool found = registry_block::At(m_block->data(), position, slot);
    End();
    return found;
}

std::vector<SessionSlot> SessionRegistry::Sessions() {
    if (!Begin()) return {};
    std::vector<SessionSlot> list = registry_block::List(m_block->data());
    End();
    return list;
}

// Only asks the sessions to close, the caller's own included if it is registered. They stay listed
// until they unregister or are found dead.
void SessionRegistry::CloseAllSessions() {
    if (!Begin()) return;
    for (const SessionSlot& s : registry_block::List(m_block->data())) PostSessionMessage(s.window, kCloseMessage);
    End();
}

bool SessionRegistry::PostToSessionAt(int position, uint32_t message) {
    SessionSlot slot;
    // The slot is a copy and the lock is already free again, so the message goes to the session
    // that held the position at the time of the lookup.
    if (!GetSessionAt(position, &slot)) return false;
    return PostSessionMessage(slot.window, message);
}

// Takes no lock itself, as its callers already hold it through Begin. Each session gets the
// message number it registered with; a failed post is ignored, so one unreachable session doesn't
// hold up the others.
void SessionRegistry::NotifySessions() {
    if (!m_block) return;
    for (const SessionSlot& s : registry_block::List(m_block->data())) PostSessionMessage(s.window, s.notifyMessage);
}

}  // namespace lv
