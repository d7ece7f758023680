// Print-port sharing over "DeviceMMF" and descriptor passing.
#include "print/SharedPrintPort.h"
#include "shared/FlockMutex.h"

#include "comm/LineSettings.h"
#include "comm/SerialPort.h"
#include "config/Messages.h"
#include "shared/SharedBlock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace lv {
namespace {

// Opens a print port once and passes its descriptor from process to process. OpenSharedPort maps
// the shared table, which calls back into OpenDevice or Borrow for a descriptor, and Borrow goes
// through the possible holders until one lends. On the lending side PortLender keeps the held
// descriptors under a mutex and answers requests from its own thread. An opened descriptor is
// noted either in the lender or in m_private, and ReleaseSharedPort must take it out again before
// closing it.
constexpr int kBorrowTimeoutMs = 1000;

// A rate missing from the table falls back to entry 4 instead of failing the open.
int BaudIndexOf(uint32_t baud) {
    for (int i = 0; i < kBaudRateCount; ++i)
        if (kBaudRateTable[i] == baud) return i;
    return 4;
}

bool UnixAddress(const std::string& path, sockaddr_un& address) {
    // The path needs room for its closing zero, so one exactly as long as sun_path is refused too.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The device this process maps the port to is the one the descriptor is open on.
bool SameDevice(int portId, int fd) {
    const std::string path = PortDevicePath(portId, [](const char* name) -> const char* { return std::getenv(name); });
    struct stat mine {
    }, lent{};
    if (::stat(path.c_str(), &mine) != 0 || ::fstat(fd, &lent) != 0) return false;
    // Character devices are compared by device number, so two different nodes for the same port
    // still match. Anything else must be the very same file.
    if (S_ISCHR(mine.st_mode) && S_ISCHR(lent.st_mode)) return mine.st_rdev == lent.st_rdev;
    return mine.st_dev == lent.st_dev && mine.st_ino == lent.st_ino;
}

// Asks the process behind path for portId; its descriptor and handle number, or -1.
int AskLender(const std::string& path, int portId, int32_t* handle) {
    sockaddr_un address;
    if (!UnixAddress(path, address)) return -1;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    // The timeval splits the limit into seconds and microseconds: 1000 ms becomes 1 s and 0 us.
    // Without the limit a stopped lender would hold up the borrower for good.
    timeval timeout{kBorrowTimeoutMs / 1000, (kBorrowTimeoutMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    const int32_t request = portId;
    if (::send(s, &request, sizeof request, MSG_NOSIGNAL) != sizeof request) {
        ::close(s);
        return -1;
    }
    int32_t answer = -1;
    iovec io{&answer, sizeof answer};
    // Room for exactly one descriptor, aligned because the buffer is read as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(s, &msg, MSG_CMSG_CLOEXEC);
    ::close(s);
    // The descriptor is taken out before the answer is checked. Once received it belongs to this
    // process, so a short or negative answer must still close it or it would leak.
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    if (n != sizeof answer || answer < 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *handle = answer;
    return fd;
}

}  // namespace

std::string PortLenderPath(int pid) { return RuntimeDir() + "/lend-" + std::to_string(pid) + ".sock"; }

// ---- lending ---------------------------------------------------------------------

PortLender::~PortLender() {
    // The thread polls the listener and the pipe, so it is woken and joined before either is
    // closed. If no port was ever lent there is no thread to join.
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

bool PortLender::Add(int portId, int fd) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Recorded before the socket is made, so Held finds the port within this process even when
    // lending to others fails. While m_listener stays -1, the next Add tries to make the socket
    // again.
    m_fds[fd] = portId;
    if (m_listener >= 0) return true;
    try {
        m_path = PortLenderPath(static_cast<int>(::getpid()));
    } catch (const std::exception&) {
        return false;
    }
    sockaddr_un address;
    if (!UnixAddress(m_path, address)) return false;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ::unlink(m_path.c_str());  // left by an earlier process of the same id
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(s);
        return false;
    }
    // The listener and the wake pipe are both set before the thread starts, so Serve can read them
    // without the mutex.
    m_listener = s;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void PortLender::Remove(int fd) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_fds.erase(fd);
}

int PortLender::Held(int portId) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const auto& [fd, id] : m_fds)
        if (id == portId) return fd;
    return -1;
}

// A thread of its own, so a session busy on its main thread still lends
// (a borrower waits for the answer while it holds the table's lock).
void PortLender::Serve() {
    for (;;) {
        // The wait has no timeout; the second entry is what lets the destructor end it. Clients
        // are served one after another.
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        ::close(client);
    }
}

void PortLender::Answer(int client) {
    timeval timeout{kBorrowTimeoutMs / 1000, (kBorrowTimeoutMs % 1000) * 1000};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Only this user's processes may ask.
    ucred peer{};
    socklen_t size = sizeof peer;
    // A process of another user gets no answer: the connection just closes, and AskLender reads
    // that as a failure.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) return;
    int32_t portId = -1;
    if (::recv(client, &portId, sizeof portId, 0) != sizeof portId) return;
    // Locked only after the request has arrived, so a slow client cannot hold up Add or Remove.
    // The lock then stays until the descriptor is sent, which keeps ReleaseSharedPort from closing
    // it in between, as Remove has to wait.
    std::lock_guard<std::mutex> hold(m_mutex);
    int fd = -1;
    for (const auto& [held, id] : m_fds)
        if (id == portId) fd = held;
    // The number travels as plain data for the borrower's records, while the usable descriptor
    // goes in the control message. For a port not held here the answer is -1 with no control
    // message.
    int32_t answer = fd;
    iovec io{&answer, sizeof answer};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ::sendmsg(client, &msg, MSG_NOSIGNAL);
}

// ---- the opener --------------------------------------------------------------------

SharedPortOpener::SharedPortOpener() = default;

SharedPortOpener::~SharedPortOpener() = default;

// Maps the table on first use. After a failure m_shm is empty and m_table unset, so the next call
// starts afresh.
bool SharedPortOpener::MapTable() {
    if (m_table) return true;
    bool created = false;
    try {
        m_shm = SharedBlock::Open(kDeviceBlockName, kDeviceBlockSize, &created);
        if (!m_shm) return false;
        m_lock = std::make_unique<BlockLock>(kDeviceLockName);
    } catch (const std::exception&) {
        m_shm.reset();
        return false;
    }
    m_mutex = std::make_unique<FlockMutex>(*m_lock);
    m_table = std::make_unique<DeviceTable>(std::span<uint8_t>(m_shm->data(), kDeviceBlockSize), *m_mutex);
    m_table->InitialiseIfNew(created);
    return true;
}

DeviceEntry SharedPortOpener::Entry(int portId) { return MapTable() ? m_table->Entry(portId) : DeviceEntry{}; }

int32_t SharedPortOpener::ProcessId() { return static_cast<int32_t>(::getpid()); }

SharedPortOps::OpenResult SharedPortOpener::OpenDevice(int portId, uint32_t baud, int* fd) {
    SerialPort port;
    if (port.OpenPort(portId, 1024, 1024, false) < 0) return OpenResult::NotOpened;
    // Only ports below 10 get line settings. Returning early leaves *fd untouched.
    if (portId < 10 && !port.ConfigurePort(BaudIndexOf(baud), 0, 1, 0)) return OpenResult::NotConfigured;
    *fd = port.ReleaseHandle();
    return OpenResult::Opened;
}

int SharedPortOpener::Borrow(int portId, int32_t owner, int32_t ownerHandle, int32_t* lender, int32_t* lenderHandle) {
    const int32_t self = ProcessId();
    // The recorded owner first, then whoever else lends in this folder.
    std::vector<int32_t> candidates;
    if (owner > 0) candidates.push_back(owner);
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(RuntimeDir(), ec)) {
        const std::string name = f.path().filename().string();
        // The shortest name that fits is "lend-7.sock" with 11 characters. For "lend-1234.sock"
        // the part cut out is 14 - 10 = 4 characters from position 5, which is 1234.
        if (name.rfind("lend-", 0) != 0 || name.size() < 11 || name.substr(name.size() - 5) != ".sock") continue;
        const int32_t pid = std::atoi(name.substr(5, name.size() - 10).c_str());
        // The owner is already first in the list and is not asked twice.
        if (pid > 0 && pid != owner) candidates.push_back(pid);
    }
    for (int32_t pid : candidates) {
        int fd = -1;
        int32_t handle = -1;
        if (pid == self) {
            const int held = m_lender.Held(portId);
            if (held >= 0) {
                // A duplicate gives this user a descriptor of its own, so closing one leaves the
                // other open.
                fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
                handle = held;
            }
        } else if (ProcessAlive(pid)) {
            fd = AskLender(PortLenderPath(pid), portId, &handle);
        }
        if (fd < 0) continue;
        // A descriptor for some other device ends the search at once; the remaining candidates are
        // not asked.
        if (!SameDevice(portId, fd)) {
            ::close(fd);
            return kOtherDevice;
        }
        *lender = pid;
        *lenderHandle = handle;
        return fd;
    }
    (void)ownerHandle;
    return -1;
}

int SharedPortOpener::OpenSharedPort(int portId, uint32_t baud, MessageSink& messages) {
    if (!IsPortId(portId)) return -1;
    SharedOpen result;
    if (MapTable()) result = m_table->Open(portId, baud, *this);
    int fd = result.fd;
    bool shared = true;
    if (result.status == SharedOpenStatus::OtherDevice || result.status == SharedOpenStatus::NoTable) {
        // Another device under the same name, or no table: this process alone.
        shared = false;
        // This descriptor goes into m_private below and not to the lender, so other sessions are
        // never offered it.
        const OpenResult r = OpenDevice(portId, baud, &fd);
        result.status = r == OpenResult::Opened          ? SharedOpenStatus::Opened
                        : r == OpenResult::NotConfigured ? SharedOpenStatus::NotConfigured
                                                         : SharedOpenStatus::NotOpened;
    }
    switch (result.status) {
    case SharedOpenStatus::Opened:
    case SharedOpenStatus::Borrowed:
        // Borrowed descriptors are lent on as well. The result of Add is not needed, since a port
        // that cannot be lent still prints here.
        if (shared)
            m_lender.Add(portId, fd);
        else
            m_private[fd] = true;
        return fd;
    case SharedOpenStatus::NotConfigured: {
        char text[64];
        std::snprintf(text, sizeof text, "Can't Set Configure Print Port COM%d ...", portId + 1);
        messages.ShowMessage("Error", text, MessageIcon::Exclamation);
        return -1;
    }
    default:
        messages.ShowMessage("Error", "Can't Open Print Port " + PortName(portId) + " ...", MessageIcon::Exclamation);
        return -1;
    }
}

void SharedPortOpener::ReleaseSharedPort(int portId, int fd) {
    if (fd < 0) return;
    // A private descriptor has no part in the table, so the table's Release is skipped for it.
    const bool isPrivate = m_private.erase(fd) > 0;
    // Taken from the lender before the close, or Answer could send a closed number, or one already
    // reused for another file.
    m_lender.Remove(fd);
    // The last user lets the device go for other programs too; the others only close.
    const bool last = isPrivate || !m_table || m_table->Release(portId);
    // Passed and duplicated descriptors share one open file, so dropping the exclusive mode and
    // the lock here would drop them for the other users as well. That is why only the last one
    // does it.
    if (last) {
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}

}  // namespace lv
