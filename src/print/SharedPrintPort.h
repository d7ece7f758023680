// Print ports shared between sessions: the first session that prints on a
// port opens it and records it in "DeviceMMF"; later sessions get the open
// descriptor from a holder over a local socket (SCM_RIGHTS). Every holder
// lends, so a port keeps printing for the others when its opener has ended.
#pragma once

#include "print/PrintPort.h"
#include "shared/DeviceBlock.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class SharedBlock;
class BlockLock;

namespace lv {

// Answers other processes that ask for a port this process holds.
class PortLender {
public:
    PortLender() = default;
    ~PortLender();
    // false when the lending socket cannot be made (the port is then not lent).
    bool Add(int portId, int fd);
    void Remove(int fd);
    // The descriptor this process holds for portId, or -1.
    int Held(int portId);

private:
    void Serve();
    void Answer(int client);

    std::mutex m_mutex;
    std::map<int, int> m_fds;  // descriptor to PortId
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::string m_path;
    std::thread m_thread;
};

// Where a process lends its ports: RuntimeDir()/lend-<pid>.sock.
std::string PortLenderPath(int pid);

class SharedPortOpener final : public PrintPortOpener, private SharedPortOps {
public:
    SharedPortOpener();
    ~SharedPortOpener() override;
    int OpenSharedPort(int portId, uint32_t baud, MessageSink& messages) override;
    void ReleaseSharedPort(int portId, int fd) override;

    // The entry of a port as the table has it now (for the window and tests).
    DeviceEntry Entry(int portId);

private:
    bool MapTable();
    // SharedPortOps
    OpenResult OpenDevice(int portId, uint32_t baud, int* fd) override;
    int Borrow(int portId, int32_t owner, int32_t ownerHandle, int32_t* lender, int32_t* lenderHandle) override;
    int32_t ProcessId() override;

    std::unique_ptr<SharedBlock> m_shm;
    std::unique_ptr<BlockLock> m_lock;
    std::unique_ptr<BlockMutex> m_mutex;
    std::unique_ptr<DeviceTable> m_table;
    PortLender m_lender;
    std::map<int, bool> m_private;  // descriptors opened outside the table (another device)
};

}  // namespace lv
