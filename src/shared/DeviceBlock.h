// The print-port sharing block "DeviceMMF": eight entries (LPT1-LPT4, then
// COM1-COM4) of three little-endian 32-bit words: the port's descriptor in
// its owner, the owner's process id, the use count. The first session to
// print on a port opens it; later ones borrow the descriptor from a holder.
#pragma once

#include "shared/BlockMutex.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace lv {

inline constexpr const char* kDeviceBlockName = "DeviceMMF";
inline constexpr const char* kDeviceLockName = "DeviceMutex";
inline constexpr std::size_t kDeviceBlockSize = 96;
inline constexpr int kDeviceEntries = 8;

struct DeviceEntry {
    int32_t handle = -1;
    int32_t owner = -1;
    int32_t useCount = 0;
};

// The entry of a `PortId` (LPT1-LPT4 10-13 are 0-3, COM1-COM4 0-3 are 4-7); -1 for any other.
int DeviceEntryOf(int portId);

// What opening and borrowing take from the processes around the table.
class SharedPortOps {
public:
    enum class OpenResult { Opened, NotOpened, NotConfigured };
    virtual ~SharedPortOps() = default;
    // Opens the device of portId for this process (COM at baud, 8N1).
    virtual OpenResult OpenDevice(int portId, uint32_t baud, int* fd) = 0;
    // A descriptor of the port borrowed from a holder: the recorded owner
    // first, then any other live process that holds it. On success lender and
    // lenderHandle name who lent it; -1 when nobody lends; kOtherDevice when
    // the holders' port is another device than this process maps portId to.
    static constexpr int kOtherDevice = -2;
    virtual int Borrow(int portId, int32_t owner, int32_t ownerHandle, int32_t* lender, int32_t* lenderHandle) = 0;
    virtual int32_t ProcessId() = 0;
};

enum class SharedOpenStatus { Opened, Borrowed, NotOpened, NotConfigured, OtherDevice, NoTable };

struct SharedOpen {
    SharedOpenStatus status = SharedOpenStatus::NoTable;
    int fd = -1;
};

class DeviceTable {
public:
    DeviceTable(std::span<uint8_t> block, BlockMutex& mutex) : m_block(block), m_mutex(mutex) {}

    // Called by whoever created the block; also repairs a block never set up.
    bool InitialiseIfNew(bool created);
    DeviceEntry Entry(int portId);

    // Owns the port when nobody holds it, else borrows it. An entry whose
    // holders have all gone (killed, or released without telling) is taken
    // over as if it were free.
    SharedOpen Open(int portId, uint32_t baud, SharedPortOps& ops);
    // Lowers the use count; true when this was the last user (the caller
    // then lets the device go entirely), false otherwise.
    bool Release(int portId);

private:
    DeviceEntry Read(int entry) const;
    void Write(int entry, const DeviceEntry& e);

    std::span<uint8_t> m_block;
    BlockMutex& m_mutex;
};

}  // namespace lv
