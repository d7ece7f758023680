// Reads a script file line by line the way the interpreter sees it: at most
// kMaxLineChars characters a line (the line end included), CR LF read as one
// line end, whatever bytes the file holds.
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
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // The next line with its line end ("\n") when it has one; the rest of a
    // longer line comes as a line of its own. False at the end of the file.
    bool ReadLine(std::string& line);

private:
    std::FILE* m_file = nullptr;
};

}  // namespace lv
