// The private folder and input files of the fuzz targets.
#include "FuzzSupport.h"

#include <filesystem>

namespace lv::fuzz {

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lanvista-fuzz-XXXXXX").string();
        // mkdtemp replaces the six X's inside pattern itself, so path gets the real folder name.
        // On failure path stays empty and the check stops the run before a file could be written
        // to "/" + name.
        if (::mkdtemp(pattern.data())) path = pattern;
        FUZZ_CHECK(!path.empty());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& PrivateFolder() {
    // Built on the first call and destroyed at normal exit; an abort skips the destructor, so the
    // folder and its input files then stay on disk.
    static Folder folder;
    return folder.path;
}

std::string WriteInputFile(const std::string& name, const uint8_t* data, std::size_t size) {
    const std::string path = PrivateFolder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; with size 0 it leaves
    // an empty file.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

}  // namespace lv::fuzz
