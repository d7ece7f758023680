#pragma once
// Gives each test its own runtime folder, so parallel test programs never
// share a block, a lock or a socket.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class ScopedRuntimeDir {
public:
    ScopedRuntimeDir()
    {
        char tmpl[] = "/tmp/kvrt-XXXXXX";
        path_ = ::mkdtemp(tmpl);
        if (const char* old = std::getenv("KOVAX_RUNTIME_DIR"))
            old_ = old, hadOld_ = true;
        ::setenv("KOVAX_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~ScopedRuntimeDir()
    {
        if (hadOld_)
            ::setenv("KOVAX_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("KOVAX_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};
