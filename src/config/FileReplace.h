// File helpers shared by the engines that keep settings files: a whole-file
// replace through a temporary file beside the target, full reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lv {

enum class WriteResult { Ok, CreateFailed, WriteFailed, CloseFailed };

// Writes the parts in order to a temporary file and renames it over path, so
// that a failed save leaves the previous file as it was. Files that hold
// responses or passwords are made with mode 0600.
WriteResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts,
                        unsigned mode = 0644);

bool WriteAll(int fd, const uint8_t* data, std::size_t size);

// Reads until size bytes or end of file; failed is set on a read error.
std::size_t ReadUpTo(int fd, uint8_t* data, std::size_t size, bool& failed);

}  // namespace lv
