// Operations on "DeviceMMF".
#include "shared/DeviceBlock.h"

namespace lv {
namespace {

// Builds the word byte by byte, so neither the machine's byte order nor alignment matters; four FF
// bytes read back as -1. There is no bounds check: callers verify the block size first.
int32_t Get(std::span<const uint8_t> b, std::size_t at) {
    const uint8_t* p = b.data() + at;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void Put(std::span<uint8_t> b, std::size_t at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    uint8_t* p = b.data() + at;
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

}  // namespace

// For example, port 11 is entry 1 and port 2 is entry 6.
int DeviceEntryOf(int portId) {
    if (portId >= 10 && portId <= 13) return portId - 10;
    if (portId >= 0 && portId <= 3) return portId + 4;
    return -1;
}

// Entries are 12 bytes apart: entry 6 starts at 72, and entry 7 ends at 96, exactly
// kDeviceBlockSize. The caller holds the lock.
DeviceEntry DeviceTable::Read(int entry) const {
    const std::size_t at = static_cast<std::size_t>(entry) * 12;
    return {Get(m_block, at), Get(m_block, at + 4), Get(m_block, at + 8)};
}

void DeviceTable::Write(int entry, const DeviceEntry& e) {
    const std::size_t at = static_cast<std::size_t>(entry) * 12;
    Put(m_block, at, e.handle);
    Put(m_block, at + 4, e.owner);
    Put(m_block, at + 8, e.useCount);
}

bool DeviceTable::InitialiseIfNew(bool created) {
    if (m_block.size() < kDeviceBlockSize) return false;
    BlockMutexGuard guard(m_mutex);
    if (!guard.locked()) return false;
    // A block that is all zero was created and never set up (its creator died first).
    bool blank = true;
    for (std::size_t i = 0; i < kDeviceBlockSize && blank; ++i) blank = m_block[i] == 0;
    // A free entry that was set up holds -1, -1, 0, so an initialised table is never all zero and
    // later openers leave its entries alone.
    if (created || blank)
        for (int i = 0; i < kDeviceEntries; ++i) Write(i, DeviceEntry{});
    return true;
}

// An unknown port or a lock not obtained gives the same default entry as a free port.
DeviceEntry DeviceTable::Entry(int portId) {
    const int entry = DeviceEntryOf(portId);
    if (entry < 0 || m_block.size() < kDeviceBlockSize) return {};
    BlockMutexGuard guard(m_mutex);
    return guard.locked() ? Read(entry) : DeviceEntry{};
}

// The lock is held across borrowing and opening, so two processes cannot both find an entry free
// and open the device. A used entry is tried by borrowing first; the device is opened only when
// nobody lends.
SharedOpen DeviceTable::Open(int portId, uint32_t baud, SharedPortOps& ops) {
    const int entry = DeviceEntryOf(portId);
    if (entry < 0 || m_block.size() < kDeviceBlockSize) return {SharedOpenStatus::NoTable, -1};
    BlockMutexGuard guard(m_mutex);
    if (!guard.locked()) return {SharedOpenStatus::NoTable, -1};
    DeviceEntry e = Read(entry);
    if (e.useCount > 0) {
        int32_t lender = -1, lenderHandle = -1;
        const int fd = ops.Borrow(portId, e.owner, e.handle, &lender, &lenderHandle);
        if (fd >= 0) {
            // The lender answers for the entry from now on, so later
            // borrowers find a live holder first.
            e.owner = lender;
            e.handle = lenderHandle;
            ++e.useCount;
            Write(entry, e);
            return {SharedOpenStatus::Borrowed, fd};
        }
        if (fd == SharedPortOps::kOtherDevice) return {SharedOpenStatus::OtherDevice, -1};
        // Nobody holds it any more: the entry is free.
    }
    int fd = -1;
    switch (ops.OpenDevice(portId, baud, &fd)) {
    case SharedPortOps::OpenResult::Opened:
        // Also replaces a stale entry: a count of 3 left by vanished holders restarts at 1 with
        // this process as owner.
        Write(entry, {fd, ops.ProcessId(), 1});
        return {SharedOpenStatus::Opened, fd};
    case SharedPortOps::OpenResult::NotConfigured:
        Write(entry, DeviceEntry{});
        return {SharedOpenStatus::NotConfigured, -1};
    case SharedPortOps::OpenResult::NotOpened: break;
    }
    // Someone who did not answer may still hold it: their entry stays.
    if (e.useCount <= 0) Write(entry, DeviceEntry{});
    return {SharedOpenStatus::NotOpened, -1};
}

// False can also mean that the lock was not obtained, in which case the count is unchanged. A port
// without an entry, or one already free, returns true.
bool DeviceTable::Release(int portId) {
    const int entry = DeviceEntryOf(portId);
    if (entry < 0 || m_block.size() < kDeviceBlockSize) return true;
    BlockMutexGuard guard(m_mutex);
    if (!guard.locked()) return false;
    DeviceEntry e = Read(entry);
    if (e.handle == -1 || e.useCount <= 0) return true;
    // A count of 2 becomes 1 and returns false; a count of 1 becomes 0, which resets handle and
    // owner to -1 and returns true.
    if (--e.useCount == 0) e = DeviceEntry{};
    Write(entry, e);
    return e.useCount == 0;
}

}  // namespace lv
