// Reading and checking the printer's code files and initialisation text.
#include "print/PrintFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

// Finds and reads the printer's small data files and turns them into a code table or an
// initialisation text. LoadCodeTable and ReadInitText ask a PrintFileReader for a limited number
// of bytes; PrinterDataFileReader decides by name which folders to try and leaves the reading to a
// FolderFileReader for each. Failures come back as a status, so callers can go on with the
// identity table or an empty text.
PrintFileReader::Status FolderFileReader::ReadFile(const std::string& name, std::size_t limit,
                                                   std::vector<uint8_t>& bytes) {
    bytes.clear();
    const std::string path = m_folder.empty() ? name : m_folder + "/" + name;
    // Non-blocking open, so that a FIFO put in the file's place cannot hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? Status::Missing : Status::Unreadable;
    struct stat st {};
    // The check is made on the open descriptor, so it applies to the very file that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::Unreadable;
    }
    bytes.resize(limit);
    std::size_t got = 0;
    // A read may return less than asked for, so the loop goes on until the limit or the end of the
    // file. A longer file is cut at limit and still counts as Read.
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

PrinterDataFileReader::PrinterDataFileReader(std::vector<std::string> codeFolders)
    : m_codeFolders(std::move(codeFolders)) {}

PrintFileReader::Status PrinterDataFileReader::ReadFile(const std::string& name, std::size_t limit,
                                                        std::vector<uint8_t>& bytes) {
    if (name == kInitFileName) return FolderFileReader().ReadFile(name, limit, bytes);
    for (const std::string& folder : m_codeFolders) {
        // FolderFileReader takes an empty folder as the current one, where code files must not be
        // looked for.
        if (folder.empty()) continue;
        const Status status = FolderFileReader(folder).ReadFile(name, limit, bytes);
        // An unreadable file ends the search as well; a copy in a later folder does not replace
        // it.
        if (status != Status::Missing) return status;
    }
    bytes.clear();
    return Status::Missing;
}

std::vector<std::string> DefaultPrinterDataFolders() {
    std::vector<std::string> folders;
    char exe[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string program(exe, static_cast<std::size_t>(n));
        const std::size_t slash = program.rfind('/');
        if (slash != std::string::npos) {
            const std::string folder = slash == 0 ? "/" : program.substr(0, slash);
            folders.push_back(folder);
            folders.push_back(folder + "/../share/lanvista");
        }
    }
#ifdef LANVISTA_DATA_DIR
    folders.push_back(LANVISTA_DATA_DIR);
#endif
    return folders;
}

CodeTable IdentityCodeTable() {
    CodeTable t{};
    // Entry i stands for byte 128 + i: byte 161 is looked up at entry 33, which holds 161.
    for (int i = 0; i < kCodeTableSize; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(128 + i);
    return t;
}

CodeFileResult LoadCodeTable(PrintFileReader& files, int printCode, CodeTable& table, std::string& problem) {
    table = IdentityCodeTable();
    problem.clear();
    const char* name = CodeFileName(printCode);
    if (!name) return CodeFileResult::Missing;
    std::vector<uint8_t> bytes;
    switch (files.ReadFile(name, kCodeTableSize, bytes)) {
    case PrintFileReader::Status::Missing: return CodeFileResult::Missing;
    case PrintFileReader::Status::Unreadable:
        problem = std::string("The printer code file ") + name + " cannot be read; Thai text is printed unconverted.";
        return CodeFileResult::Unreadable;
    case PrintFileReader::Status::Read: break;
    }
    // The identity table lies underneath, so a file of 100 bytes replaces entries 0-99 and leaves
    // 100-127 as 228-255. The reader must keep to the limit, since this copy relies on it to stay
    // within the table.
    std::copy(bytes.begin(), bytes.end(), table.begin());
    if (bytes.size() == kCodeTableSize) return CodeFileResult::Loaded;
    problem = std::string("The printer code file ") + name + " holds only " + std::to_string(bytes.size()) +
              " of its 128 bytes; the Thai letters it does not cover are printed unconverted.";
    return CodeFileResult::Short;
}

std::string ReadInitText(PrintFileReader& files) {
    std::vector<uint8_t> bytes;
    // A missing and an unreadable file both give an empty text, without a message.
    if (files.ReadFile(kInitFileName, kInitTextMax, bytes) != PrintFileReader::Status::Read) return {};
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace lv
