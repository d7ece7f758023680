#pragma once
// Gives each test its own runtime folder, so parallel test programs never
// share a block, a lock or a socket; the blocks made under it go with it.
#include "shared/SharedBlock.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class ScopedRuntimeDir {
public:
    ScopedRuntimeDir() {
        char tmpl[] = "/tmp/kvrt-XXXXXX";
        path_ = ::mkdtemp(tmpl);
        if (const char* old = std::getenv("KOVAX_RUNTIME_DIR")) old_ = old, hadOld_ = true;
        ::setenv("KOVAX_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        // Every shared block of this folder: /dev/shm/<prefix><name>.
        std::error_code ec;
        ::setenv("KOVAX_RUNTIME_DIR", path_.c_str(), 1);
        try {
            const std::string prefix = SharedBlock::ShmName("").substr(1);
            for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
                if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
        } catch (const std::exception&) {
        }
        if (hadOld_)
            ::setenv("KOVAX_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("KOVAX_RUNTIME_DIR");
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};
