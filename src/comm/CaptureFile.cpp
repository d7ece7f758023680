// The capture file on a plain descriptor: each batch is one write.
#include "comm/CaptureFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace lv {

// Owns one descriptor for the log: Open replaces whatever was open, Write appends, and ReadAll
// reads back from the start. Reading uses pread with its own offset, so it can run while capturing
// without disturbing later writes.
bool CaptureFile::Open(const std::string& path) {
    Close();
    // Host output may hold what a user would not share: owner-only.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    m_fd = fd;
    m_path = path;
    return true;
}

bool CaptureFile::Close() {
    if (m_fd < 0) return true;
    const int result = ::close(m_fd);
    // Forgotten even when close reports an error, so that a second Close cannot hit a descriptor
    // number the system has since given to another file.
    m_fd = -1;
    m_path.clear();
    return result == 0;
}

long CaptureFile::Write(const uint8_t* bytes, long count) {
    if (m_fd < 0) return 0;
    long written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, bytes + written, static_cast<size_t>(count - written));
        // A signal may interrupt the call before a byte is written; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    return written;
}

bool CaptureFile::ReadAll(const std::function<void(const uint8_t*, int)>& piece, int pieceSize) {
    if (m_fd < 0 || pieceSize <= 0) return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(pieceSize));
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        offset += n;
        piece(buffer.data(), static_cast<int>(n));
    }
    return true;
}

}  // namespace lv
