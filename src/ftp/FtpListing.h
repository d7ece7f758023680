// Directory entries of the FTP client: the remote listing parse, the file
// names taken from a peer, and how name bytes are shown and typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

enum class FtpEntryKind : int32_t { Directory = 1, File = 2 };

struct FtpRemoteEntry {
    std::string name;  // the server's bytes
    FtpEntryKind kind = FtpEntryKind::File;
    std::string attributes;  // permission text, 10 characters
    std::string owner;       // 8 characters
    std::string group;       // 6 characters
    uint64_t size = 0;
    std::string modified;  // the date and time columns
};

// A name a peer gave us, reduced to its last path component; empty when it
// must be refused (empty, "." or "..").
std::string SafeReceivedName(std::string_view name);

// Builds the remote list from the text of a LIST reply, Unix or MS-DOS
// style: "." and ".." first, always, then one entry per complete line (a
// leading "total" line is skipped).
std::vector<FtpRemoteEntry> ParseRemoteListing(std::string_view text);
// The same for MLSD ("fact=value;... name" lines).
std::vector<FtpRemoteEntry> ParseMachineListing(std::string_view text);

// First entry whose name matches, case-insensitively; null when none.
const FtpRemoteEntry* FindRemoteEntry(const std::vector<FtpRemoteEntry>& list, std::string_view name);

// Name bytes as UTF-8 to show: UTF-8 names as they are, others by the Thai
// code (0 TIS-620, 1 KU, 2 UTF-8); bytes that are no character show as U+FFFD.
std::string FtpNameToUtf8(std::string_view bytes, int thaiCode);
// A typed name (UTF-8) as bytes: ASCII and Thai in the Thai code, anything
// else stays UTF-8.
std::string FtpNameFromUtf8(std::string_view utf8, int thaiCode);

}  // namespace lv
