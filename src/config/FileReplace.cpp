// Whole-file replace and full reads and writes.
#include "config/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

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

WriteResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts,
                        unsigned mode) {
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return WriteResult::CreateFailed;
    if (mode != 0600) ::fchmod(fd, mode);  // mkostemp makes it 0600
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
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return WriteResult::CreateFailed;
    }
    return WriteResult::Ok;
}

}  // namespace lv
