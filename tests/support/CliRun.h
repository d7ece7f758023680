// Runs kovax-cli (or any command line) as a user would: exit status, what it
// printed on stdout, and on stderr.
#pragma once

#include "support/TempDir.h"

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace lv::test {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string KovaxCliPath() { return std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli"; }

// One word for /bin/sh, whatever it holds.
inline std::string ShellQuote(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// commandLine goes to /bin/sh as it stands; stderr passes through a file in dir.
inline CliRun RunCommandLine(const std::string& commandLine, const TempDir& dir) {
    const std::string err = dir.file("stderr.txt");
    CliRun r{};
    FILE* p = ::popen((commandLine + " 2>" + err).c_str(), "r");
    if (!p) return {-1, {}, "popen failed"};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto e = ReadBytes(err);
    r.err.assign(e.begin(), e.end());
    return r;
}

// kovax-cli with each argument passed as one word.
inline CliRun RunKovaxCli(const std::vector<std::string>& args, const TempDir& dir) {
    std::string cmd = KovaxCliPath();
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    return RunCommandLine(cmd, dir);
}

inline bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace lv::test
