#pragma once
// The registry of running sessions in the shared block "KvsessMMF": one slot
// per registered session in order of registration, numbered among sessions
// on the same configuration file. Every operation runs under "KvsessMutex".
// Announcements go as messages to each session's local socket.

#include "shared/SharedBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv {

inline constexpr const char* kSessionBlockName = "KvsessMMF";
inline constexpr const char* kSessionLockName = "KvsessMutex";
inline constexpr size_t kSessionBlockSize = 4024;
inline constexpr int kMaxSessions = 20;
inline constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
inline constexpr size_t kSlotSize = 200;
inline constexpr size_t kConfigNameSize = 180;

// Byte offsets: within a slot, and of the header fields.
namespace slot_at {
inline constexpr size_t processId = 0, window = 4, notifyMessage = 8, configName = 12, sameNameNumber = 192, next = 196;
}
namespace header_at {
inline constexpr size_t usedHead = 4000, usedTail = 4004, reserved = 4008, freeHead = 4012, freeTail = 4016,
                        sessionCount = 4020;
}

// Messages between sessions, each carried on the receiver's local socket.
inline constexpr uint32_t kCloseMessage = 0x0010;
inline constexpr uint32_t kSessionsChangedMessage = 1034;
// Not a window message of its own elsewhere: asks a session to raise and
// activate its own window (a process may not take the focus from another).
inline constexpr uint32_t kBringToFrontMessage = 1035;

// A copy of one slot.
struct SessionSlot {
    uint32_t processId = 0;
    uint32_t window = 0;
    uint32_t notifyMessage = 0;
    std::string configName;
    uint32_t sameNameNumber = 0;
    uint32_t next = kNoSlot;
};

// Operations on the raw block; the caller holds the lock. No clock, no I/O
// beyond the liveness probe given to PruneDead.
namespace registry_block {
void Initialise(uint8_t* block);
// True when the lists are whole: every slot in exactly one list, counts agree.
bool Consistent(const uint8_t* block);
// Returns the slot used, or kNoSlot when all 20 are taken.
uint32_t Register(uint8_t* block, uint32_t id, uint32_t window, uint32_t message, const std::string& name);
// False when no slot has that id.
bool Unregister(uint8_t* block, uint32_t id);
bool At(const uint8_t* block, int position, SessionSlot* slot);
std::vector<SessionSlot> List(const uint8_t* block);
// Unregisters every slot whose process the probe says is gone; their count.
// deadWindows (if given) receives their windows.
int PruneDead(uint8_t* block, bool (*alive)(int pid), std::vector<uint32_t>* deadWindows = nullptr);
// The name as it is kept: cut to 179 bytes, not inside a UTF-8 character.
std::string KeptName(const std::string& name);
bool SameName(const std::string& a, const std::string& b);  // without regard to case
}  // namespace registry_block

// Where a session's messages arrive: RuntimeDir()/kovax-<window>.sock.
std::string SessionSocketPath(uint32_t window);
// Posts a message without waiting: false when nobody listens there.
bool PostSessionMessage(uint32_t window, uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0);

class SessionRegistry {
public:
    SessionRegistry();
    ~SessionRegistry();

    // Opens (and on first use initialises) the block and the lock.
    bool OpenSessionRegistry();
    void CloseSessionRegistry();
    bool IsOpen() const { return m_block != nullptr; }

    // 0 when 20 sessions are registered already.
    bool RegisterSession(uint32_t sessionId, uint32_t window, uint32_t message, const std::string& name);
    void UnregisterSession(uint32_t sessionId);
    bool RenameSession(uint32_t sessionId, uint32_t window, uint32_t message, const std::string& name);
    bool GetSessionAt(int position, SessionSlot* slot);
    // The registered list as it is now (dead entries removed first).
    std::vector<SessionSlot> Sessions();
    // Posts the close message to every registered session (Close All).
    void CloseAllSessions();
    // Posts message to the session at position; false when there is none.
    bool PostToSessionAt(int position, uint32_t message);
    // Posts each slot's notifyMessage to its window; call with the lock held.
    void NotifySessions();

    // For tests and the benchmark: wait this long for the lock (-1: forever).
    int lockTimeoutMs = -1;

private:
    // Takes the lock and removes dead entries (announcing them) before a walk.
    bool Begin();
    void End();

    std::unique_ptr<SharedBlock> m_block;
    std::unique_ptr<BlockLock> m_lock;
};

}  // namespace lv
