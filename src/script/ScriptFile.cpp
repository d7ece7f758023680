// The script file reader.
#include "script/ScriptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

bool ScriptFile::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    // Without blocking: a FIFO would otherwise wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Only a plain file: a folder, a device (/dev/zero never ends) or a pipe is no script.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_file = ::fdopen(fd, "rb");
    if (!m_file) {
        ::close(fd);
        return false;
    }
    return true;
}

void ScriptFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

bool ScriptFile::ReadLine(std::string& line) {
    line.clear();
    if (!m_file) return false;
    while (line.size() < kMaxLineChars) {
        int c = std::getc(m_file);
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode: CR LF is one line end.
            const int next = std::getc(m_file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, m_file);
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

}  // namespace lv
