// The lock a shared-block operation holds from start to end. Engines take it
// as this small interface, so tests can run them on plain memory.
#pragma once

namespace lv {

class BlockMutex {
public:
    virtual ~BlockMutex() = default;
    // False when the lock could not be had in time; the operation then fails.
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
};

// Takes the lock for a scope.
class BlockMutexGuard {
public:
    explicit BlockMutexGuard(BlockMutex& mutex) : m_mutex(mutex), m_locked(mutex.Lock()) {}
    ~BlockMutexGuard() {
        if (m_locked) m_mutex.Unlock();
    }
    bool locked() const { return m_locked; }
    BlockMutexGuard(const BlockMutexGuard&) = delete;
    BlockMutexGuard& operator=(const BlockMutexGuard&) = delete;

private:
    BlockMutex& m_mutex;
    bool m_locked;
};

// A mutex that is no lock at all, for a block only one caller sees.
class NoBlockMutex final : public BlockMutex {
public:
    bool Lock() override { return true; }
    void Unlock() override {}
};

}  // namespace lv
