// The printer's data files: the code tables "tac11x10.cod".."tac11xaa.cod"
// and the initialisation text "Initprn.cmd". Both come from outside the
// program, so every length is checked before anything is taken from them.
#pragma once

#include "print/PrintTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv {

inline constexpr const char* kInitFileName = "Initprn.cmd";
inline constexpr std::size_t kInitTextMax = 80;

// Reads small files by name. The engine only ever asks for a few bytes more
// than it can use, so an oversize file is recognised without reading it all.
class PrintFileReader {
public:
    virtual ~PrintFileReader() = default;
    enum class Status { Read, Missing, Unreadable };
    // At most limit bytes into bytes.
    virtual Status ReadFile(const std::string& name, std::size_t limit, std::vector<uint8_t>& bytes) = 0;
};

// Files in one folder (empty: the current directory). Only regular files are
// read; a FIFO or a device is Unreadable and never blocks the caller.
class FolderFileReader final : public PrintFileReader {
public:
    explicit FolderFileReader(std::string folder = {}) : m_folder(std::move(folder)) {}
    Status ReadFile(const std::string& name, std::size_t limit, std::vector<uint8_t>& bytes) override;
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The printer's data files as the program finds them: the code files beside
// the program, then in the installed data folder (never the current folder,
// which depends on where the program was started); "Initprn.cmd" in the
// current folder.
class PrinterDataFileReader final : public PrintFileReader {
public:
    // codeFolders are tried in order; a file missing in one is looked for in the next.
    explicit PrinterDataFileReader(std::vector<std::string> codeFolders);
    Status ReadFile(const std::string& name, std::size_t limit, std::vector<uint8_t>& bytes) override;
    const std::vector<std::string>& codeFolders() const { return m_codeFolders; }

private:
    std::vector<std::string> m_codeFolders;
};

// The folder of the running program, its "../share/lanvista", and the
// data folder it was built for.
std::vector<std::string> DefaultPrinterDataFolders();

using CodeTable = std::array<uint8_t, kCodeTableSize>;
CodeTable IdentityCodeTable();

enum class CodeFileResult { Loaded, Missing, Short, Unreadable };

// Loads the table of a print code from the first 128 bytes of its file; what
// follows them is not looked at, and every byte value is taken. A short file
// fills the entries it holds. Only a missing or unreadable file leaves the
// identity table. problem is the text to show (empty for a missing file,
// which is the normal case of a printer without its own code file).
CodeFileResult LoadCodeTable(PrintFileReader& files, int printCode, CodeTable& table, std::string& problem);

// The initialisation text: at most kInitTextMax bytes, empty when there is no file.
std::string ReadInitText(PrintFileReader& files);

}  // namespace lv
