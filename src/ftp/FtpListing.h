// Directory entries of the FTP client: the remote listing parse and the
// file names taken from a peer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

enum class FtpEntryKind : int32_t { Directory = 1, File = 2 };

struct FtpRemoteEntry {
    std::string name;
    FtpEntryKind kind = FtpEntryKind::File;
    std::string attributes;  // permission text, 10 characters
    std::string owner;       // 8 characters
    std::string group;       // 6 characters
    uint64_t size = 0;
    std::string modified;    // 15 characters
};

// A name a peer gave us, reduced to its last path component; empty when it
// must be refused (empty, "." or "..").
std::string SafeReceivedName(std::string_view name);

// Builds the remote list from the text of a listing: "." and ".." first, then
// one entry per complete line (a leading "total" line is skipped).
std::vector<FtpRemoteEntry> ParseRemoteListing(std::string_view text);

// First entry whose name matches, case-insensitively; null when none.
const FtpRemoteEntry* FindRemoteEntry(const std::vector<FtpRemoteEntry>& list, std::string_view name);

}  // namespace lv
