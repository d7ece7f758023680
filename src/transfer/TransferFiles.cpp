// Transfer files on the disk through stdio and std::filesystem.
#include "transfer/TransferFiles.h"

#include "config/FileReplace.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace lv {
namespace {

namespace fs = std::filesystem;

// A transfer moves a file in pieces of about a kilobyte: stdio gathers them
// into fewer, larger reads and writes.
constexpr std::size_t kFileBuffer = 65536;

// stdio takes a buffer of its own size only when it is handed one.
class FileBuffer {
protected:
    // setvbuf has to come before the first read or write on the stream, so the buffer is handed
    // over as the file object is built.
    explicit FileBuffer(std::FILE* f) : m_buffer(new char[kFileBuffer]) {
        std::setvbuf(f, m_buffer.get(), _IOFBF, kFileBuffer);
    }

private:
    // Must outlive the stream, since fclose still flushes from it. As a base class member it is
    // freed only after the derived destructor has closed the file.
    std::unique_ptr<char[]> m_buffer;
};

class DiskInFile final : public InFile, private FileBuffer {
public:
    explicit DiskInFile(std::FILE* f) : FileBuffer(f), m_file(f) {}
    ~DiskInFile() override { Close(); }
    // 0 means the end of the file, -1 an error or a closed file. Bytes read before an error are
    // returned first; a later call that gets nothing reports -1.
    long Read(uint8_t* buffer, std::size_t capacity) override {
        if (!m_file) return -1;
        std::size_t got = std::fread(buffer, 1, capacity, m_file);
        if (got == 0 && std::ferror(m_file)) return -1;
        return static_cast<long>(got);
    }
    bool Close() override {
        if (!m_file) return true;
        // fclose gives up the stream even when it fails, so the pointer is cleared either way and
        // a second Close does nothing and returns true.
        bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }

private:
    std::FILE* m_file;
};

class DiskOutFile final : public OutFile, private FileBuffer {
public:
    explicit DiskOutFile(std::FILE* f) : FileBuffer(f), m_file(f) {}
    ~DiskOutFile() override { Close(); }
    std::size_t Write(const uint8_t* bytes, std::size_t count) override {
        if (!m_file) return 0;
        // The count covers bytes that may still sit in the buffer. A full disk can show up only in
        // the result of Close, which the destructor drops.
        return std::fwrite(bytes, 1, count, m_file);
    }
    bool Close() override {
        if (!m_file) return true;
        bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }

private:
    std::FILE* m_file;
};

}  // namespace

std::unique_ptr<InFile> DiskFileAccess::OpenRead(const std::string& path) {
    std::error_code ec;
    // fopen can open a directory for reading on Linux and fail only at the first read, so
    // directories are refused here.
    if (fs::is_directory(path, ec)) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    return std::make_unique<DiskInFile>(f);
}

// A link the peer's name lands on is replaced, never written through.
std::unique_ptr<OutFile> DiskFileAccess::Create(const std::string& path) {
    const int fd = CreateReplacingFile(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds; on failure it is still ours to
    // close.
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DiskOutFile>(f);
}

bool DiskFileAccess::Remove(const std::string& path) {
    std::error_code ec;
    // False both when nothing was there and when the removal failed.
    return fs::remove(path, ec);
}

bool DiskFileAccess::Exists(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself, so a link whose target is gone still counts as a taken name.
    return fs::exists(fs::symlink_status(path, ec));
}

bool DiskFileAccess::IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path.empty() ? "." : path, ec);
}

bool DiskFileAccess::CreateDirectory(const std::string& path) {
    std::error_code ec;
    // create_directories returns false for a directory that was already there; the second test
    // turns that into success, while a plain file of that name still fails.
    return fs::create_directories(path, ec) || fs::is_directory(path, ec);
}

std::optional<uint64_t> DiskFileAccess::FreeSpace(const std::string& directory) {
    std::error_code ec;
    fs::space_info info = fs::space(directory.empty() ? "." : directory, ec);
    if (ec) return std::nullopt;
    // What this user may fill, which can be less than all the free blocks.
    return info.available;
}

std::optional<std::vector<DirEntry>> DiskFileAccess::List(const std::string& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? "." : directory, ec);
    if (ec) return std::nullopt;
    std::vector<DirEntry> entries;
    for (const fs::directory_entry& e : it) {
        DirEntry d;
        d.name = e.path().filename().string();
        // Follows links, so a link to a directory is listed as a directory.
        d.isDirectory = e.is_directory(ec);
        if (!d.isDirectory) {
            auto size = e.file_size(ec);
            // On failure file_size returns the largest possible value; a dangling link, for one,
            // is listed with 0 instead.
            d.size = ec ? 0 : size;
        }
        entries.push_back(std::move(d));
    }
    return entries;
}

std::optional<int64_t> DiskFileAccess::ModifiedTime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtime);
}

bool DiskFileAccess::SetModifiedTime(const std::string& path, int64_t seconds) {
    // UTIME_OMIT leaves the access time alone and makes the 0 beside it ignored; only the
    // modification time is set, in whole seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    // With NOFOLLOW a link gets the time itself and its target stays untouched, whereas
    // ModifiedTime reads through links.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace lv
