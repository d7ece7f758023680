// Reads a script file line by line the way the interpreter sees it: at most
// kMaxLineChars characters a line (the line end included), CR LF read as one
// line end, whatever bytes the file holds. A file saved as UTF-8 that holds
// Thai has its Thai letters read as the session's Thai code; any other file
// is read byte for byte.
#pragma once

#include <cstdio>
#include <string>

namespace lv {

class ScriptFile {
public:
    static constexpr std::size_t kMaxLineChars = 99;

    ScriptFile() = default;
    ~ScriptFile() { Close(); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    // False when the file cannot be opened for reading (or is a directory).
    // thaiCode is the session's: 0 TIS-620, 1 KU, 2 UTF-8.
    bool Open(const std::string& path, int thaiCode = 0);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // The next line with its line end ("\n") when it has one; the rest of a
    // longer line comes as a line of its own. False at the end of the file.
    bool ReadLine(std::string& line);
    // The file is UTF-8 with Thai in it, read converted.
    bool thaiUtf8() const { return m_thaiUtf8; }

private:
    int GetChar();

    std::FILE* m_file = nullptr;
    bool m_thaiUtf8 = false;
    int m_thaiCode = 0;
    std::string m_back;  // bytes read too far, the next one last
};

}  // namespace lv
