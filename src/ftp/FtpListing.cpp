// The remote listing parse of the FTP client.
#include "ftp/FtpListing.h"

#include <algorithm>
#include <cctype>

namespace lv {

namespace {

constexpr size_t kMaxListingLine = 1024;  // longer lines are cut
constexpr size_t kMaxNameLength = 259;

std::string Cut(std::string_view text, size_t width) {
    return std::string(text.substr(0, width));
}

// The next blank-separated column of line from pos; empty at the end.
std::string_view NextColumn(std::string_view line, size_t& pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    return line.substr(start, pos - start);
}

bool ParseSize(std::string_view text, uint64_t& size) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    size = value;
    return true;
}

bool ParseLine(std::string_view line, FtpRemoteEntry& entry) {
    size_t pos = 0;
    std::string_view perms = NextColumn(line, pos);
    std::string_view links = NextColumn(line, pos);
    std::string_view owner = NextColumn(line, pos);
    std::string_view group = NextColumn(line, pos);
    std::string_view size = NextColumn(line, pos);
    if (perms.empty() || links.empty() || owner.empty() || group.empty()) return false;
    uint64_t bytes = 0;
    if (!ParseSize(size, bytes)) return false;
    // The three date columns keep their inner blanks.
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t dateStart = pos;
    for (int i = 0; i < 3; ++i) {
        if (NextColumn(line, pos).empty()) return false;
    }
    std::string_view modified = line.substr(dateStart, pos - dateStart);
    if (pos >= line.size()) return false;
    std::string_view name = line.substr(pos + 1);  // one blank separates the name
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    bool isLink = perms.front() == 'l';
    if (isLink) {
        size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    std::string safe = SafeReceivedName(name);
    if (safe.empty() || safe.size() > kMaxNameLength) return false;
    entry.name = safe;
    entry.kind = perms.front() == 'd' ? FtpEntryKind::Directory : FtpEntryKind::File;
    entry.attributes = Cut(perms, 10);
    entry.owner = Cut(owner, 8);
    entry.group = Cut(group, 6);
    entry.size = bytes;
    entry.modified = Cut(modified, 15);
    return true;
}

}  // namespace

std::string SafeReceivedName(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    for (char c : name) {
        if (c == '\0' || c == '\r' || c == '\n') return {};
    }
    return std::string(name);
}

std::vector<FtpRemoteEntry> ParseRemoteListing(std::string_view text) {
    std::vector<FtpRemoteEntry> list;
    size_t firstEnd = text.find('\n');
    if (text.empty()) return list;
    for (const char* dot : {".", ".."}) {
        FtpRemoteEntry entry;
        entry.name = dot;
        entry.kind = FtpEntryKind::Directory;
        entry.attributes = entry.owner = entry.group = entry.modified = " ";
        list.push_back(entry);
    }
    if (firstEnd == std::string_view::npos) return list;
    // Not every server opens with the total line; an entry there is kept.
    size_t pos = text.substr(0, 5) == "total" ? firstEnd + 1 : 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) break;  // a line without a line feed is dropped
        std::string_view line = text.substr(pos, std::min(end - pos, kMaxListingLine));
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        FtpRemoteEntry entry;
        if (ParseLine(line, entry)) list.push_back(std::move(entry));
    }
    return list;
}

const FtpRemoteEntry* FindRemoteEntry(const std::vector<FtpRemoteEntry>& list, std::string_view name) {
    for (const FtpRemoteEntry& entry : list) {
        if (entry.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return &entry;
    }
    return nullptr;
}

}  // namespace lv
