#pragma once
// Runtime pieces shared by all Lanvista processes of one user: the runtime
// folder, named shared-memory blocks and the locks that guard them.
// POSIX only, no Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Per-user folder for the lock files and local sockets of all Lanvista processes:
// $KOVAX_RUNTIME_DIR if set (tests point it at a temporary folder so that parallel
// tests never meet), else $XDG_RUNTIME_DIR/lanvista, else /tmp/lanvista-<uid>;
// created 0700 on first use, refused if it belongs to another user.
// Throws std::runtime_error when the folder cannot be made or is refused.
std::string RuntimeDir();

// A named block of shared memory, mode 0600, mapped read-write, zero-filled when
// first created. The name is mapped to a POSIX shm name that is unique per user
// and per RuntimeDir() (so tests with their own KOVAX_RUNTIME_DIR get their own block).
class SharedBlock {
public:
    // nullptr when the block cannot be opened or mapped (errno tells why),
    // also when RuntimeDir() is refused; never throws.
    static std::unique_ptr<SharedBlock> Open(const std::string& name, size_t size, bool* created);
    uint8_t* data();
    size_t size() const;
    ~SharedBlock();                               // unmaps; never unlinks (others may hold it)
    static void Remove(const std::string& name);  // shm_unlink, for tests

    // The POSIX shm name the block lives under (for diagnostics and tests).
    static std::string ShmName(const std::string& name);

    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

private:
    SharedBlock(uint8_t* base, size_t size) : base_(base), size_(size) {}
    uint8_t* base_;
    size_t size_;
};

// A named lock that is released when its holder dies: flock(LOCK_EX) on
// RuntimeDir()/<name>.lock. Lock(timeoutMs) returns false on time-out;
// a negative time-out waits for as long as it takes. When the lock file
// cannot be made (RuntimeDir() refused) every Lock() returns false.
class BlockLock {
public:
    explicit BlockLock(const std::string& name);
    bool Lock(int timeoutMs);
    void Unlock();
    ~BlockLock();  // unlocks if held
    bool held() const { return held_; }

    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    int fd_ = -1;
    bool held_ = false;
};

// Holds a BlockLock for a scope; check locked() before touching the block.
class BlockLockGuard {
public:
    BlockLockGuard(BlockLock& lock, int timeoutMs) : lock_(lock), locked_(lock.Lock(timeoutMs)) {}
    ~BlockLockGuard() {
        if (locked_) lock_.Unlock();
    }
    bool locked() const { return locked_; }
    BlockLockGuard(const BlockLockGuard&) = delete;
    BlockLockGuard& operator=(const BlockLockGuard&) = delete;

private:
    BlockLock& lock_;
    bool locked_;
};

bool ProcessAlive(int pid);  // kill(pid, 0) answers and the process is no zombie
