// File access for the transfer engines, and its implementation on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class InFile {
public:
    virtual ~InFile() = default;
    // Bytes read; 0 at the end; -1 on error.
    virtual long Read(uint8_t* buffer, std::size_t capacity) = 0;
    virtual bool Close() = 0;
};

class OutFile {
public:
    virtual ~OutFile() = default;
    // Bytes written (short on error).
    virtual std::size_t Write(const uint8_t* bytes, std::size_t count) = 0;
    virtual bool Close() = 0;
};

struct DirEntry {
    std::string name;
    uint64_t size = 0;
    bool isDirectory = false;
};

class FileAccess {
public:
    virtual ~FileAccess() = default;
    virtual std::unique_ptr<InFile> OpenRead(const std::string& path) = 0;
    // Creates anew (emptied); a link at path is replaced, not followed.
    virtual std::unique_ptr<OutFile> Create(const std::string& path) = 0;
    virtual bool Remove(const std::string& path) = 0;
    virtual bool Exists(const std::string& path) = 0;
    virtual bool IsDirectory(const std::string& path) = 0;
    virtual bool CreateDirectory(const std::string& path) = 0;
    // Free bytes on the drive holding the folder; nothing when unknown.
    virtual std::optional<uint64_t> FreeSpace(const std::string& directory) = 0;
    // The entries of a folder (not "." or ".."); nothing when it cannot be read.
    virtual std::optional<std::vector<DirEntry>> List(const std::string& directory) = 0;
    // Modification time in seconds since 1970, for protocols that carry it.
    virtual std::optional<int64_t> ModifiedTime(const std::string& path) { return std::nullopt; }
    virtual bool SetModifiedTime(const std::string& path, int64_t seconds) { return false; }
};

class DiskFileAccess final : public FileAccess {
public:
    std::unique_ptr<InFile> OpenRead(const std::string& path) override;
    std::unique_ptr<OutFile> Create(const std::string& path) override;
    bool Remove(const std::string& path) override;
    bool Exists(const std::string& path) override;
    bool IsDirectory(const std::string& path) override;
    bool CreateDirectory(const std::string& path) override;
    std::optional<uint64_t> FreeSpace(const std::string& directory) override;
    std::optional<std::vector<DirEntry>> List(const std::string& directory) override;
    std::optional<int64_t> ModifiedTime(const std::string& path) override;
    bool SetModifiedTime(const std::string& path, int64_t seconds) override;
};

}  // namespace lv
