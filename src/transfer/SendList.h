// The list of files to send, built from the send text, and the naming of
// received files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class FileAccess;
class MessageSink;

struct SendEntry {
    std::string path;  // full file name
    uint64_t size = 0;
};

struct SendList {
    std::vector<SendEntry> entries;
    std::size_t cursor = 0;
    uint64_t totalBytes = 0;

    int fileCount() const { return static_cast<int>(entries.size()); }
    // The next entry, or null at the end.
    const SendEntry* Next() { return cursor < entries.size() ? &entries[cursor++] : nullptr; }
    void Rewind() { cursor = 0; }
};

// "dir pattern pattern..." or one pattern; 10025 and nothing when a pattern
// matches no file.
std::optional<SendList> BuildSendList(const std::string& text, FileAccess& files, MessageSink& messages);

// Directory and name joined with "/" (the name alone for an empty directory).
std::string JoinTransferPath(const std::string& directory, const std::string& name);

// The last path component of a name from a peer; nothing for an empty, "."
// or ".." name.
std::optional<std::string> ReceivedFileName(const std::string& name);

// Lower-cases the file name (not the directory) and, with rename on
// collision, numbers the name until it names no existing file.
void MakeUniqueName(std::string& path, bool renameOnCollision, FileAccess& files);

}  // namespace lv
