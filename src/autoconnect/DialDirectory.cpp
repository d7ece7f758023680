// Dial-directory records, file and list. The file comes from outside: every
// text is bounded by its field and only whole records are taken.
#include "autoconnect/DialDirectory.h"

#include "config/FileReplace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

namespace {

// Keeps the dial directory as a list sorted by name in memory and as fixed-size records on disk.
// Loading decodes whole records and sorts them once; adding and renaming then rely on that order
// for a binary search, so entries must not be put out of order from outside. Texts are cut to
// their field sizes before they are compared, which makes a duplicate in memory the same as a
// duplicate in the file. Changes set a flag that a successful save clears.
constexpr std::size_t kNameOffset = 0, kNameWidth = 9;
constexpr std::size_t kDescriptionOffset = 9, kDescriptionWidth = 21;
// The fields lie back to back: 0 + 9 = 9, 9 + 21 = 30, 30 + 16 = 46, and the 4-byte call count
// brings the time to 50. Changing a width moves everything after it and makes existing files
// unreadable. Each text width includes its terminating zero, leaving 15 characters for the number.
constexpr std::size_t kNumberOffset = 30, kNumberWidth = 16;
constexpr std::size_t kCallsOffset = 46;
constexpr std::size_t kTimeOffset = 50;
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string FieldAt(const uint8_t* record, std::size_t offset, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(record + offset);
    // Always room for the terminating zero: at most width - 1 characters.
    const std::size_t length = strnlen(start, width - 1);
    return std::string(start, length);
}

// Clearing the whole field first supplies the terminating zero and leaves no bytes of an earlier
// text behind a shorter one.
void PutField(uint8_t* record, std::size_t offset, std::size_t width, const std::string& text) {
    std::memset(record + offset, 0, width);
    const std::size_t length = std::min(text.size(), width - 1);
    std::memcpy(record + offset, text.data(), length);
}

// Reads the low byte first whatever the machine's own order: 44, 1, 0, 0 gives 44 + 256 = 300. The
// casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a signed int,
// would not fit.
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Works on a copy, so the caller's entry keeps its full texts. A name that begins with a zero byte
// comes out empty and is then refused as having no name.
DialEntry Bounded(const DialEntry& entry) {
    DialEntry e = entry;
    if (e.name.size() > kDialNameMax) e.name.resize(kDialNameMax);
    if (e.description.size() > kDialDescriptionMax) e.description.resize(kDialDescriptionMax);
    if (e.number.size() > kDialNumberMax) e.number.resize(kDialNumberMax);
    // A zero inside a text would end it in the file.
    for (std::string* t : {&e.name, &e.description, &e.number}) t->resize(strnlen(t->c_str(), t->size()));
    return e;
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

DialEntry DecodeDialRecord(const uint8_t* record) {
    DialEntry e;
    e.name = FieldAt(record, kNameOffset, kNameWidth);
    e.description = FieldAt(record, kDescriptionOffset, kDescriptionWidth);
    e.number = FieldAt(record, kNumberOffset, kNumberWidth);
    e.calls = GetLe32(record + kCallsOffset);
    e.lastCall = GetLe32(record + kTimeOffset);
    return e;
}

void EncodeDialRecord(const DialEntry& entry, uint8_t* record) {
    PutField(record, kNameOffset, kNameWidth, entry.name);
    PutField(record, kDescriptionOffset, kDescriptionWidth, entry.description);
    PutField(record, kNumberOffset, kNumberWidth, entry.number);
    PutLe32(record + kCallsOffset, entry.calls);
    PutLe32(record + kTimeOffset, entry.lastCall);
}

// A missing, unopenable or non-regular file gives an empty directory, with nothing to tell these
// cases apart.
DialDirectory LoadDialDirectory(const std::string& path) {
    DialDirectory directory;
    // Looked at before it is opened: opening a FIFO blocks, opening a tty
    // touches the line.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return directory;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return directory;
    // The path may lead to something else by the time it is opened, so the open descriptor is
    // checked again; O_NONBLOCK keeps the open from waiting on a FIFO in that case.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return directory;
    }
    auto& list = directory.entries;
    // A whole number of records, so no record is split between two full chunks.
    std::vector<uint8_t> chunk(kDialRecordSize * 1024);
    try {
        for (;;) {
            bool failed = false;
            const std::size_t got = ReadUpTo(fd, chunk.data(), chunk.size(), failed);
            // A tail shorter than one record is left out.
            for (std::size_t at = 0; at + kDialRecordSize <= got; at += kDialRecordSize)
                list.push_back(DecodeDialRecord(chunk.data() + at));
            // A chunk that is not full marks the end of the file. Records read before a failure
            // are kept.
            if (failed || got < chunk.size()) break;
        }
    } catch (const std::bad_alloc&) {
        // What fitted in memory is kept.
    }
    ::close(fd);
    // Sorted once rather than inserted one by one: a file in any order loads
    // in n log n; records of equal name keep their order in the file.
    std::stable_sort(list.begin(), list.end(), [](const DialEntry& a, const DialEntry& b) { return a.name < b.name; });
    // What was just loaded matches the file in content, even if sorting has changed the order.
    directory.changed = false;
    return directory;
}

// The complete file image is built in memory before ReplaceFile is called. If the write fails, the
// changed flag stays as it was and the caller can try again.
bool SaveDialDirectory(DialDirectory& directory, const std::string& path) {
    std::string bytes(directory.entries.size() * kDialRecordSize, '\0');
    for (std::size_t i = 0; i < directory.entries.size(); ++i)
        EncodeDialRecord(directory.entries[i], reinterpret_cast<uint8_t*>(bytes.data()) + i * kDialRecordSize);
    if (ReplaceFile(path, {bytes}) != WriteResult::Ok) return false;
    directory.changed = false;
    return true;
}

namespace {

// Expects a bounded, non-empty name and a sorted list. The search finds the first name not below
// the new one, so looking at that single entry is enough to detect a duplicate.
int Insert(DialDirectory& directory, const DialEntry& e) {
    auto& list = directory.entries;
    // std::string compares as unsigned bytes, as the file's order wants.
    const auto at = std::lower_bound(list.begin(), list.end(), e.name,
                                     [](const DialEntry& a, const std::string& name) { return a.name < name; });
    if (at != list.end() && at->name == e.name) return kEntryDuplicate;
    try {
        list.insert(at, e);
    } catch (const std::bad_alloc&) {
        return kEntryNoMemory;
    }
    directory.changed = true;
    return kEntryAdded;
}

}  // namespace

// Bounding comes first because two long names that differ only beyond the limit become the same
// name once cut.
int AddEntry(DialDirectory& directory, const DialEntry& entry) {
    const DialEntry e = Bounded(entry);
    if (e.name.empty()) return kEntryNoName;
    return Insert(directory, e);
}

// A rename can move the entry, so position may no longer point to it afterwards. With A, C, E,
// renaming A to D removes index 0 and inserts D at index 1, giving C, D, E. A position past the
// end is reported with the same code as an empty name.
int ReplaceEntry(DialDirectory& directory, const DialEntry& entry, std::size_t position) {
    if (position >= directory.entries.size()) return kEntryNoName;
    const DialEntry e = Bounded(entry);
    if (e.name.empty()) return kEntryNoName;
    if (directory.entries[position].name == e.name) {
        // Same name, same place in the order; it may share the name, as read.
        directory.entries[position] = e;
        directory.changed = true;
        return kEntryAdded;
    }
    // Checked before anything is removed, so a refused rename leaves the list untouched.
    for (std::size_t i = 0; i < directory.entries.size(); ++i)
        if (i != position && directory.entries[i].name == e.name) return kEntryDuplicate;
    // Kept so that the old entry can go back to its place if the insertion fails.
    const DialEntry before = directory.entries[position];
    directory.entries.erase(directory.entries.begin() + static_cast<std::ptrdiff_t>(position));
    const int result = Insert(directory, e);
    if (result != kEntryAdded)
        directory.entries.insert(directory.entries.begin() + static_cast<std::ptrdiff_t>(position), before);
    return result;
}

// Removing an entry keeps the others in order, so no new sort is needed; positions after it move
// down by one.
bool RemoveEntry(DialDirectory& directory, std::size_t position) {
    if (position >= directory.entries.size()) return false;
    directory.entries.erase(directory.entries.begin() + static_cast<std::ptrdiff_t>(position));
    directory.changed = true;
    return true;
}

// Builds one row of fixed columns by padding each text to its maximum width. The time is shown in
// the local zone with a two-digit year, such as 05-Mar-24 14:07.
std::string DialListLine(const DialEntry& entry) {
    const std::time_t when = static_cast<std::time_t>(entry.lastCall);
    std::tm local{};
    // Stays empty if the time cannot be converted, and the row then ends after the call count.
    char date[32] = "";
    if (::localtime_r(&when, &local))
        std::snprintf(date, sizeof date, "%02d-%s-%02d %02d:%02d", local.tm_mday, kMonths[local.tm_mon % 12],
                      local.tm_year % 100, local.tm_hour, local.tm_min);
    char line[160];
    std::snprintf(line, sizeof line, "%-s  %-s  %s  %5u  %-s", Padded(entry.name, kDialNameMax).c_str(),
                  Padded(entry.description, kDialDescriptionMax).c_str(), Padded(entry.number, kDialNumberMax).c_str(),
                  entry.calls, date);
    return line;
}

}  // namespace lv
