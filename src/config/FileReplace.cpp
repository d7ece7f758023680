// Whole-file replace and full reads and writes.
#include "config/FileReplace.h"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

// Replaces files by way of a temporary sibling, so that a reader of the path meets either the old
// content or the new. ReplaceFile creates the sibling, writes all parts, syncs and then renames it
// over the target; CreateReplacingFile renames the empty file first and returns it for writing.
// WriteAll and ReadUpTo repeat the system call after partial transfers and interruptions, and
// PathInFolder joins a relative name to a folder.
bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A count below size with failed false means the end of the file came early; with failed true it
// is what arrived before the error.
std::size_t ReadUpTo(int fd, uint8_t* data, std::size_t size, bool& failed) {
    std::size_t got = 0;
    failed = false;
    while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Made with O_EXCL and without following a link, so that the umask applies
// and nothing already there is opened.
int CreateTemporaryBeside(const std::string& path, std::string& tmp, unsigned mode) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = path + ".";
        // The last element of kLetters is the NUL, so the modulus is 62 and not 63.
        for (int i = 0; i < 6; ++i) tmp += kLetters[random() % (sizeof kLetters - 1)];
        const int fd =
            ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            // The owner-only mode is kept whatever the umask says.
            if (mode == kOwnerOnlyMode) ::fchmod(fd, kOwnerOnlyMode);
            return fd;
        }
        // Only a name already taken is worth another try; a missing folder, for one, would fail
        // the same way each time.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool CommitTemporary(const std::string& temporary, const std::string& path) {
    if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
    // unlink may change errno, so the reason for the failed rename is kept for the caller.
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
}

std::optional<std::string> PathInFolder(const std::string& folder, const std::string& name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        // Whole components are compared: "a/../b" is refused at its second one, while "a..b" is an
        // ordinary name.
        if (name.compare(at, slash - at, "..") == 0 && slash - at == 2) return std::nullopt;
        at = slash + 1;
    }
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

WriteResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts, unsigned mode) {
    std::string tmp;
    int fd = CreateTemporaryBeside(path, tmp, mode);
    if (fd < 0) return WriteResult::CreateFailed;
    for (std::string_view part : parts) {
        if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(part.data()), part.size())) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return WriteResult::WriteFailed;
        }
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return WriteResult::CloseFailed;
    }
    // A failed rename is reported as CreateFailed, the same result as a temporary that could not
    // be made.
    return CommitTemporary(tmp, path) ? WriteResult::Ok : WriteResult::CreateFailed;
}

// The old content is gone from path as soon as this succeeds, before the caller writes anything.
// The descriptor stays valid across the rename, and the caller has to close it.
int CreateReplacingFile(const std::string& path, unsigned mode) {
    std::string tmp;
    const int fd = CreateTemporaryBeside(path, tmp, mode);
    if (fd < 0) return -1;
    if (!CommitTemporary(tmp, path)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace lv
