// The script file reader.
#include "script/ScriptFile.h"

#include "terminal/ThaiText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

constexpr int kThaiUtf8 = 2;
constexpr int kKu = 1;

// True when the whole file is well-formed UTF-8 with at least one Thai
// letter (U+0E01-U+0E5B); it is then read back from the start.
bool IsThaiUtf8(std::FILE* file) {
    bool thai = false;
    int got;
    while ((got = std::getc(file)) != EOF) {
        const auto c = static_cast<unsigned>(got);
        if (c < 0x80) continue;
        int more;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, cp = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, cp = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, cp = c & 0x07u;
        else
            return false;
        for (int i = 0; i < more; ++i) {
            const int next = std::getc(file);
            if (next == EOF || (next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (static_cast<unsigned>(next) & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x0E01 && cp <= 0x0E5B) thai = true;
    }
    std::rewind(file);
    return thai;
}

}  // namespace

bool ScriptFile::Open(const std::string& path, int thaiCode) {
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
    m_thaiCode = thaiCode;
    m_back.clear();
    m_thaiUtf8 = IsThaiUtf8(m_file);
    if (!m_thaiUtf8) std::rewind(m_file);
    return true;
}

// One character of the file: a Thai letter of a UTF-8 file comes as its one
// TIS-620 (or KU) byte; everything else as the bytes it is.
int ScriptFile::GetChar() {
    if (!m_back.empty()) {
        const int c = static_cast<uint8_t>(m_back.back());
        m_back.pop_back();
        return c;
    }
    const int c = std::getc(m_file);
    if (!m_thaiUtf8 || m_thaiCode == kThaiUtf8 || c != 0xE0) return c;
    // The file was checked whole: two continuation bytes follow.
    const int second = std::getc(m_file);
    const int third = std::getc(m_file);
    const unsigned cp = ((static_cast<unsigned>(second) & 0x3Fu) << 6) | (static_cast<unsigned>(third) & 0x3Fu);
    if (cp < 0x0E01 || cp > 0x0E5B || (cp >= 0x0E3B && cp <= 0x0E3E)) {
        // Not a Thai letter: its bytes as they are.
        m_back.push_back(static_cast<char>(third));
        m_back.push_back(static_cast<char>(second));
        return c;
    }
    const uint8_t tis = static_cast<uint8_t>(cp - 0x0E01 + 0xA1);
    return m_thaiCode == kKu ? kTisToKu[tis - 0x80] : tis;
}

void ScriptFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_thaiUtf8 = false;
    m_back.clear();
}

bool ScriptFile::ReadLine(std::string& line) {
    line.clear();
    if (!m_file) return false;
    while (line.size() < kMaxLineChars) {
        int c = GetChar();
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode: CR LF is one line end.
            const int next = GetChar();
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                m_back.push_back(static_cast<char>(next));
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

}  // namespace lv
