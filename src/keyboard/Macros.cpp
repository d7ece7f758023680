// Macro table file, recording and playback.
#include "keyboard/Macros.h"

#include "config/Messages.h"
#include "config/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

// Keeps the macro table in memory and moves it to and from the directory file, while the recorded
// bytes live only in the key files. A key goes through FindMacro to a slot, and PlayMacro streams
// that slot's file to the caller's sender. Recording runs StartRecording, RecordString and
// StopRecording in that order and shares m_recordFd, which is -1 while no recording is open.
// Changes made by SetMacroEntry and ClearMacro reach the directory file only through
// SaveMacroTable.
constexpr MacroEntry kEmptyEntry{};

// The explicit length keeps the terminating zero: 16 characters plus the zero make the 17 bytes
// that LoadMacroTable seeks past.
std::string_view HeaderBytes() { return std::string_view(kMacroFileHeader, kMacroHeaderSize); }

// The struct's memory is the file format, so changing a field of MacroEntry changes the file. The
// view points into t, which must outlive it.
std::string_view TableBytes(const MacroTable& t) {
    return std::string_view(reinterpret_cast<const char*>(&t), sizeof t);
}

bool ValidSlot(int slot) { return slot >= 0 && slot < kMacroSlotCount; }

bool WriteMacroDirectory(const std::string& path, const MacroTable& table, MessageSink& messages) {
    switch (ReplaceFile(path, {HeaderBytes(), TableBytes(table)})) {
    case WriteResult::Ok: return true;
    case WriteResult::CreateFailed: messages.ShowStringMessage(MessageId::MacroDirCreateFailed); return false;
    case WriteResult::WriteFailed: messages.ShowStringMessage(MessageId::MacroDirWriteFailed); return false;
    case WriteResult::CloseFailed: messages.ShowStringMessage(MessageId::MacroDirCloseFailed); return false;
    }
    return false;
}

}  // namespace

const char* MacroModifierName(uint32_t modifier) {
    switch (modifier) {
    case kMacroShift: return "Shift";
    case kMacroCtrl: return "Ctrl";
    default: return "None";
    }
}

std::string MacroListLine(int slot, const MacroEntry& entry) {
    char key[16];
    // Both forms are four characters wide for codes up to 999 (65 gives " 65 "), which keeps the
    // list columns aligned.
    if (entry.virtualKey == 0)
        std::snprintf(key, sizeof key, "None");
    else
        std::snprintf(key, sizeof key, "%3u ", entry.virtualKey);
    // The scan is bounded because a description read from a file may have no zero at its end.
    std::size_t n = 0;
    while (n < kMacroDescriptionSize - 1 && entry.description[n] != '\0') ++n;
    std::string description(entry.description, n);
    description.resize(kMacroDescriptionSize - 1, ' ');
    char line[128];
    std::snprintf(line, sizeof line, "No.   %d       %s        %s     %s", slot + 1, key,
                  MacroModifierName(entry.modifier), description.c_str());
    return line;
}

Macros::Macros(std::string folder) : m_folder(std::move(folder)) {}

Macros::~Macros() {
    // Closes a recording that was never stopped; there is no sink here to report a failure to.
    if (m_recordFd >= 0) ::close(m_recordFd);
}

std::string Macros::DirectoryPath() const { return m_folder + "/" + kMacroFileName; }

std::string Macros::KeyFilePath(int slot) const {
    char name[32];
    std::snprintf(name, sizeof name, "%s.%d", "Macro", slot + 1);
    return m_folder + "/" + name;
}

bool Macros::LoadMacroTable(MessageSink& messages) { return LoadMacroTable(DirectoryPath(), messages); }
bool Macros::SaveMacroTable(MessageSink& messages) { return SaveMacroTable(DirectoryPath(), messages); }

bool Macros::LoadMacroTable(const std::string& path, MessageSink& messages) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size == 0) {
        ::close(fd);  // an empty file is a first start, like a missing one
        fd = -1;
    }
    if (fd < 0) {
        // Cleared before the write, so the table is empty and usable even when the file cannot be
        // created.
        m_table = MacroTable{};
        return WriteMacroDirectory(path, m_table, messages);
    }
    // Read into a separate image so that a failed or short read leaves m_table as it was. A
    // 448-byte file yields 431 of the 432 table bytes and is refused.
    MacroTable image{};
    bool failed = false;
    std::size_t got = 0;
    if (::lseek(fd, static_cast<off_t>(kMacroHeaderSize), SEEK_SET) < 0) {
        failed = true;
    } else {
        got = ReadUpTo(fd, reinterpret_cast<uint8_t*>(&image), sizeof image, failed);
    }
    if (failed || got < sizeof image) {
        ::close(fd);
        messages.ShowStringMessage(MessageId::MacroDirInvalid);
        return false;
    }
    m_table = image;
    // The new table is already in place here, so false from a failed close does not mean the old
    // one was kept.
    if (::close(fd) != 0) {
        messages.ShowStringMessage(MessageId::MacroDirCloseFailed);
        return false;
    }
    return true;
}

bool Macros::ReadMacroTableAtStartup(MessageSink& messages) {
    const std::string path = DirectoryPath();
    struct stat info {};
    // Tested before the load, because LoadMacroTable would write a new file in this case.
    if (::stat(path.c_str(), &info) != 0 || info.st_size == 0) {
        m_table = MacroTable{};
        return true;
    }
    return LoadMacroTable(path, messages);
}

bool Macros::SaveMacroTable(const std::string& path, MessageSink& messages) {
    return WriteMacroDirectory(path, m_table, messages);
}

std::optional<int> Macros::FindMacro(uint32_t virtualKey, uint32_t modifier) const {
    for (int s = 0; s < kMacroSlotCount; ++s) {
        const MacroEntry& e = m_table.entries[s];
        // Unassigned slots are skipped, so key 0 matches nothing. The modifier must be equal, and
        // the lowest slot wins when two share a key.
        if (e.virtualKey != 0 && e.virtualKey == virtualKey && e.modifier == modifier) return s;
    }
    return std::nullopt;
}

// A bad slot gives a reference to the constant empty entry, so callers need no range check of
// their own.
const MacroEntry& Macros::MacroEntryAt(int slot) const { return ValidSlot(slot) ? m_table.entries[slot] : kEmptyEntry; }

void Macros::SetMacroEntry(int slot, const MacroEntry& entry) {
    if (!ValidSlot(slot)) return;
    m_table.entries[slot] = entry;
    // Forces a zero into the last byte, whatever the caller filled in.
    m_table.entries[slot].description[kMacroDescriptionSize - 1] = '\0';
}

bool Macros::PlayMacro(int slot, const Sender& send) const {
    if (!ValidSlot(slot) || m_table.entries[slot].virtualKey == 0) return true;
    int fd = ::open(KeyFilePath(slot).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char piece[kMacroPieceSize];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        // A read interrupted by a signal is repeated, so playback does not stop halfway.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Sent as text: a zero byte ends the piece.
        std::string_view text(piece, static_cast<std::size_t>(n));
        // Only the rest of this piece is dropped; the next read carries on after it. Without a
        // zero, find gives npos and the whole piece stays.
        text = text.substr(0, text.find('\0'));
        if (!text.empty()) send(text);
    }
    ::close(fd);
    return true;
}

bool Macros::StartRecording(int slot, MessageSink& messages) {
    // An open recording is closed before the slot is checked, so a failed start also leaves no
    // recording running.
    if (m_recordFd >= 0) {
        ::close(m_recordFd);
        m_recordFd = -1;
    }
    if (!ValidSlot(slot)) {
        messages.ShowStringMessage(MessageId::MacroKeyOpenFailed);
        return false;
    }
    // Truncates at once, so the slot's earlier recording is gone even if nothing is typed. The
    // mode applies only to a newly created file; the fchmod below covers an existing one.
    m_recordFd = ::open(KeyFilePath(slot).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_recordFd < 0) {
        messages.ShowStringMessage(MessageId::MacroKeyOpenFailed);
        return false;
    }
    ::fchmod(m_recordFd, 0600);  // a recording may hold a typed password
    return true;
}

bool Macros::RecordString(std::string_view bytes, MessageSink& messages) {
    if (m_recordFd < 0) return false;
    // Cut at the first zero, as in playback. A failed write leaves the recording open until
    // StopRecording.
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!WriteAll(m_recordFd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        messages.ShowStringMessage(MessageId::MacroKeyWriteFailed);
        return false;
    }
    return true;
}

void Macros::StopRecording(MessageSink& messages) {
    if (m_recordFd < 0) return;
    const int fd = m_recordFd;
    // Reset before the close, so Recording() is false whatever close returns and the destructor
    // cannot close the descriptor again.
    m_recordFd = -1;
    if (::close(fd) != 0) messages.ShowStringMessage(MessageId::MacroKeyCloseFailed);
}

void Macros::ClearMacro(int slot) {
    if (!ValidSlot(slot)) return;
    m_table.entries[slot] = MacroEntry{};
    // Opened only to truncate; a missing key file is created empty, and the entry stays cleared if
    // the open fails.
    int fd = ::open(KeyFilePath(slot).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace lv
