// The dial directory: named telephone entries kept in name order, read from
// and written to a file of 54-byte records without a header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace lv {

struct DialEntry {
    std::string name;         // at most 8 bytes; the key
    std::string description;  // at most 20
    std::string number;       // at most 15
    uint32_t calls = 0;       // successful calls
    uint32_t lastCall = 0;    // time of the last call or of creation, seconds since 1970
};

struct DialDirectory {
    std::vector<DialEntry> entries;  // ascending byte order of the name
    bool changed = false;            // since it was loaded or saved
};

constexpr std::size_t kDialRecordSize = 54;
constexpr std::size_t kDialNameMax = 8;
constexpr std::size_t kDialDescriptionMax = 20;
constexpr std::size_t kDialNumberMax = 15;
constexpr const char* kDefaultDialDirFile = "Lanvista.dir";

// One record; texts are cut at their first zero and at their width.
DialEntry DecodeDialRecord(const uint8_t* record);
// Texts longer than their width are cut.
void EncodeDialRecord(const DialEntry& entry, uint8_t* record);

// Whole records until the file ends; empty when it cannot be opened or is
// not a regular file (a FIFO or a device is never opened). Every record is
// kept, also one without a name or with a name read before, so that a save
// writes back all that was read.
DialDirectory LoadDialDirectory(const std::string& path);
// The file is made anew (through a temporary file) in list order; clears `changed`.
bool SaveDialDirectory(DialDirectory& directory, const std::string& path);

constexpr int kEntryAdded = 0;
constexpr int kEntryNoMemory = -1;
constexpr int kEntryDuplicate = -2;
constexpr int kEntryNoName = -3;
// Adds in name order: kEntryAdded, kEntryDuplicate or kEntryNoName.
int AddEntry(DialDirectory& directory, const DialEntry& entry);
// Replaces the entry at position; renaming it to a name taken by another
// entry is refused and leaves the list as it was (an entry that keeps its
// name may share it, as read from the file).
int ReplaceEntry(DialDirectory& directory, const DialEntry& entry, std::size_t position);
bool RemoveEntry(DialDirectory& directory, std::size_t position);

// The list line: name, description and number padded to 8, 20 and 15, the
// call count and the last-call time as local "dd-Mon-yy hh:mm".
std::string DialListLine(const DialEntry& entry);

}  // namespace lv
