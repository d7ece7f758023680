// Reading and checking the printer's code files and initialisation text.
#include "print/PrintFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

PrintFileReader::Status FolderFileReader::ReadFile(const std::string& name, std::size_t limit,
                                                   std::vector<uint8_t>& bytes) {
    bytes.clear();
    const std::string path = m_folder.empty() ? name : m_folder + "/" + name;
    // Non-blocking open, so that a FIFO put in the file's place cannot hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? Status::Missing : Status::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::Unreadable;
    }
    bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            bytes.clear();
            return Status::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return Status::Read;
}

CodeTable IdentityCodeTable() {
    CodeTable t{};
    for (int i = 0; i < kCodeTableSize; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(128 + i);
    return t;
}

CodeFileResult LoadCodeTable(PrintFileReader& files, int printCode, CodeTable& table, std::string& problem) {
    table = IdentityCodeTable();
    problem.clear();
    const char* name = CodeFileName(printCode);
    if (!name) return CodeFileResult::Missing;
    std::vector<uint8_t> bytes;
    // One byte more than a table, to tell an exact file from a long one.
    switch (files.ReadFile(name, kCodeTableSize + 1, bytes)) {
    case PrintFileReader::Status::Missing: return CodeFileResult::Missing;
    case PrintFileReader::Status::Unreadable:
        problem = std::string("The printer code file ") + name + " cannot be read; Thai text is printed unconverted.";
        return CodeFileResult::Unreadable;
    case PrintFileReader::Status::Read: break;
    }
    if (bytes.size() != kCodeTableSize) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The printer code file %s is damaged: it holds %s bytes where 128 are expected; Thai text is "
                      "printed unconverted.",
                      name, bytes.size() > kCodeTableSize ? "more than 128" : std::to_string(bytes.size()).c_str());
        problem = text;
        return CodeFileResult::WrongSize;
    }
    // A control code in place of a glyph would send printer commands with every Thai letter.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] < 0x20 || bytes[i] == 0x7F) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "The printer code file %s is damaged: entry %zu (byte 0x%02X) is a control code; Thai text "
                          "is printed unconverted.",
                          name, i, static_cast<unsigned>(128 + i));
            problem = text;
            return CodeFileResult::ControlCode;
        }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) table[i] = bytes[i];
    return CodeFileResult::Loaded;
}

std::string ReadInitText(PrintFileReader& files) {
    std::vector<uint8_t> bytes;
    if (files.ReadFile(kInitFileName, kInitTextMax, bytes) != PrintFileReader::Status::Read) return {};
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace lv
