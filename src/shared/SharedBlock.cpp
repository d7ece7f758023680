#include "shared/SharedBlock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Fail(const std::string& path, const char* what) { return "runtime folder " + path + ": " + what; }

// Makes the folder if it is missing, then opens it without following a
// symbolic link, so a link planted in /tmp cannot redirect our sockets.
void EnsurePrivateDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(Fail(path, std::strerror(errno)));
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(
            Fail(path, errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        throw std::runtime_error(Fail(path, std::strerror(e)));
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw std::runtime_error(Fail(path, "belongs to another user"));
    }
    // A folder others may write into is shared (/tmp, a team folder): its
    // mode is not ours to change, and it is no place for our sockets.
    if ((st.st_mode & 022) != 0) {
        ::close(fd);
        throw std::runtime_error(Fail(path, "is open to other users"));
    }
    // Ours, only readable by others: close it again rather than refuse.
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0700);
    ::close(fd);
}

std::string Hex64(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (std::size_t i = s.size(); i-- > 0; v >>= 4) s[i] = digits[v & 15];
    return s;
}

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string RuntimeDir() {
    if (const char* own = std::getenv("KOVAX_RUNTIME_DIR"); own && *own) {
        std::string path(own);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        EnsurePrivateDir(path);
        return path;
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && xdg[0] == '/') {
        std::string path = std::string(xdg) + "/lanvista";
        EnsurePrivateDir(path);
        return path;
    }
    std::string path = "/tmp/lanvista-" + std::to_string(::geteuid());
    EnsurePrivateDir(path);
    return path;
}

std::string SharedBlock::ShmName(const std::string& name) {
    // One folder, one set of blocks: the folder path is folded into the name.
    return "/lanvista." + std::to_string(::geteuid()) + "." + Hex64(Fnv1a(RuntimeDir())) + "." + name;
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name, size_t size, bool* created) {
    if (created) *created = false;
    if (size == 0 || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    std::string shm;
    try {
        shm = ShmName(name);
    } catch (const std::exception&) {
        errno = EACCES;
        return nullptr;
    }
    bool fresh = true;
    int fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        fresh = false;
        fd = ::shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EACCES;
        return nullptr;
    }
    // A creator may not have sized the block yet; growing it here is harmless
    // because the creator grows it to the same size and new bytes read as zero.
    if (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int e = errno;
    ::close(fd);
    if (base == MAP_FAILED) {
        errno = e;
        return nullptr;
    }
    if (created) *created = fresh;
    return std::unique_ptr<SharedBlock>(new SharedBlock(static_cast<uint8_t*>(base), size));
}

uint8_t* SharedBlock::data() { return base_; }
size_t SharedBlock::size() const { return size_; }

SharedBlock::~SharedBlock() { ::munmap(base_, size_); }

void SharedBlock::Remove(const std::string& name) {
    try {
        ::shm_unlink(ShmName(name).c_str());
    } catch (const std::exception&) {
    }
}

BlockLock::BlockLock(const std::string& name) {
    try {
        const std::string path = RuntimeDir() + "/" + name + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } catch (const std::exception&) {
        fd_ = -1;  // every Lock() fails
    }
}

bool BlockLock::Lock(int timeoutMs) {
    if (fd_ < 0) return false;
    if (held_) return true;
    if (timeoutMs < 0) {
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        held_ = true;
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        if (pause < std::chrono::milliseconds(5)) pause *= 2;
    }
}

void BlockLock::Unlock() {
    if (held_ && fd_ >= 0) ::flock(fd_, LOCK_UN);
    held_ = false;
}

BlockLock::~BlockLock() {
    Unlock();
    if (fd_ >= 0) ::close(fd_);
}

bool ProcessAlive(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A killed process whose parent has not reaped it yet still answers
    // kill(); it is gone all the same.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return true;
    text[n] = '\0';
    // The state follows the name, which is in parentheses and may hold any byte.
    const char* close = std::strrchr(text, ')');
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}
