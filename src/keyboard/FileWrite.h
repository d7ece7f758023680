// Small file helpers of the keyboard engine: a whole-file replace through a
// temporary file beside the target, and full reads and writes on descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lv::keyfile {

enum class WriteResult { Ok, CreateFailed, WriteFailed, CloseFailed };

// Writes the parts in order to a temporary file and renames it over path, so
// that a failed save leaves the previous file as it was. Mode 0644.
WriteResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts);

bool WriteAll(int fd, const uint8_t* data, std::size_t size);

// Reads until size bytes or end of file; failed is set on a read error.
std::size_t ReadUpTo(int fd, uint8_t* data, std::size_t size, bool& failed);

}  // namespace lv::keyfile
