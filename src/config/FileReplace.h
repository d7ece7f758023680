// File helpers shared by the engines that keep settings files: a whole-file
// replace through a temporary file beside the target, full reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

enum class WriteResult { Ok, CreateFailed, WriteFailed, CloseFailed };

// The mode of files that hold responses or passwords; it is kept exactly.
inline constexpr unsigned kOwnerOnlyMode = 0600;
// Every other file: 0666 less the umask, as any program's new file.
inline constexpr unsigned kSharedMode = 0666;

// Writes the parts in order to a temporary file and renames it over path, so
// that a failed save leaves the previous file as it was.
WriteResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts,
                        unsigned mode = kSharedMode);

// Creates a new, empty file at path for writing and returns its descriptor
// (-1 with errno on failure). The file is made under a temporary name in the
// same folder and renamed over path at once, so whatever stood there (a
// symbolic link above all) is replaced, never written through.
int CreateReplacingFile(const std::string& path, unsigned mode = kSharedMode);

// For a file that must appear under its name only when complete (an FTP
// download): a new file beside path under a temporary name, returned in
// temporary, made without following a link; -1 with errno on failure.
int CreateTemporaryBeside(const std::string& path, std::string& temporary, unsigned mode = kSharedMode);
// Renames temporary over path, replacing whatever stood there (a link is
// replaced, not followed); on failure the temporary file is removed.
bool CommitTemporary(const std::string& temporary, const std::string& path);

// The path of name inside folder when name stays inside it: relative, not
// empty, and without a ".." component; nothing otherwise.
std::optional<std::string> PathInFolder(const std::string& folder, const std::string& name);

bool WriteAll(int fd, const uint8_t* data, std::size_t size);

// Reads until size bytes or end of file; failed is set on a read error.
std::size_t ReadUpTo(int fd, uint8_t* data, std::size_t size, bool& failed);

}  // namespace lv
