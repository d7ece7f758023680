// The script file reader.
#include "script/ScriptFile.h"

#include <sys/stat.h>

namespace lv {

bool ScriptFile::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // A directory opens on this platform but reads nothing useful.
    struct stat st;
    if (::fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    m_file = f;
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
