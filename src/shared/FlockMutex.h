// The block lock of a running program: a BlockLock (flock, released when its
// holder dies) behind the interface the shared-block operations take.
#pragma once

#include "shared/BlockMutex.h"
#include "shared/SharedBlock.h"

namespace lv {

class FlockMutex final : public BlockMutex {
public:
    // A holder that keeps the lock longer than this is taken to be stuck.
    static constexpr int kLockTimeoutMs = 3000;

    explicit FlockMutex(BlockLock& lock) : m_lock(lock) {}
    bool Lock() override { return m_lock.Lock(kLockTimeoutMs); }
    void Unlock() override { m_lock.Unlock(); }

private:
    BlockLock& m_lock;
};

}  // namespace lv
