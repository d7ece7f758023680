// Real lines for transfer tests: a socat pty pair, a line adapter that feeds
// an engine from one end (optionally through a noisy relay), and peer
// programs (gkermit, C-Kermit) started on the other end.
#pragma once

#include "transfer/TransferIo.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::test {

inline bool WaitForPath(const std::string& path, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) return true;
        ::usleep(10000);
    }
    return false;
}

// A child process; killed (by its id) when dropped.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // stdio: the file for stdin and stdout ("" keeps /dev/null); log gets stderr (and stdout when stdio is "").
    // out, when given, takes stdout apart from the log.
    bool Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& stdio,
               const std::string& log, const std::string& out = "") {
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::setpgid(0, 0);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int io = stdio.empty() ? ::open("/dev/null", O_RDWR) : ::open(stdio.c_str(), O_RDWR | O_NOCTTY);
            if (io < 0 || logFd < 0) ::_exit(126);
            ::dup2(io, 0);
            int outFd = out.empty() ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(outFd >= 0 ? outFd : (stdio.empty() ? logFd : io), 1);
            ::dup2(logFd, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return true;
    }
    // The exit status, or -1 when it did not end in time.
    int Wait(int ms) {
        if (m_pid <= 0) return m_status;
        for (int i = 0; i <= ms / 10; ++i) {
            int st = 0;
            pid_t r = ::waitpid(m_pid, &st, WNOHANG);
            if (r == m_pid) {
                m_pid = 0;
                m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return m_status;
            }
            ::usleep(10000);
        }
        return -1;
    }
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGTERM);
        if (Wait(1000) < 0 && m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            Wait(1000);
        }
    }
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
    int m_status = -1;
};

// socat pty,raw,echo=0,link=A pty,raw,echo=0,link=B
class PtyPair {
public:
    explicit PtyPair(const std::string& dir) : a(dir + "/ttyA"), b(dir + "/ttyB") {
        m_socat.Start({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, dir, "",
                      dir + "/socat.log");
        m_ok = WaitForPath(a, 5000) && WaitForPath(b, 5000);
    }
    bool ok() const { return m_ok; }
    // The pty device the B link names ("/dev/pts/3").
    std::string DeviceB() const {
        char buf[256];
        ssize_t n = ::readlink(b.c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    const std::string a, b;

private:
    ChildProcess m_socat;
    bool m_ok = false;
};

// C-Kermit locks the line under /var/lock as LCK..<device name>.
inline std::string KermitLockPath(const std::string& device) {
    return "/var/lock/LCK.." + std::filesystem::path(device).filename().string();
}

// Removes a lock C-Kermit left for the pty when its owner is gone, so that
// a killed run does not block the next one.
inline void RemoveStaleKermitLock(const std::string& device) {
    const std::string lock = KermitLockPath(device);
    std::ifstream in(lock);
    long pid = 0;
    if (in >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0) return;
    std::error_code ec;
    std::filesystem::remove(lock, ec);
}

// A C-Kermit script on the line: binary, names as they are, no paths; body
// holds the work (receive, msend, server...).
inline void WriteKermitScript(const std::string& path, const std::string& line, const std::string& cwd,
                              const std::string& body) {
    std::ofstream(path) << "set modem type none\n"
                        << "set line " << line << "\n"
                        << "set carrier-watch off\n"
                        << "set flow none\n"
                        << "set streaming off\n"
                        << "set file type binary\n"
                        << "set transfer mode manual\n"
                        << "set file names literal\n"
                        << "set receive pathnames off\n"
                        << "set send pathnames off\n"
                        << "set file collision overwrite\n"
                        << "cd " << cwd << "\n"
                        << body << "\n"
                        << "exit 0\n";
}

// Starts C-Kermit on the B end of the pair and waits until it holds the line
// (its lock file appears): packets sent before that would be lost to a time-out.
inline bool StartKermitPeer(ChildProcess& peer, const PtyPair& pty, const std::string& dir, const std::string& cwd,
                            const std::string& body) {
    RemoveStaleKermitLock(pty.DeviceB());
    const std::string script = dir + "/peer.ksc";
    WriteKermitScript(script, pty.b, cwd, body);
    if (!peer.Start({"timeout", "--foreground", "60", "kermit", script, "-Y", "-B", "-H"}, cwd, "", dir + "/peer.log"))
        return false;
    WaitForPath(KermitLockPath(pty.DeviceB()), 5000);
    ::usleep(100000);
    return true;
}

// One end of a line for an engine: the protocol ring (2048 bytes, never
// overwritten), SendRaw and a steady clock. A relay filter may drop or change
// bytes in either direction.
class PtyLine final : public TransferInput, public TransferOutput, public TransferClock {
public:
    static constexpr std::size_t kRing = 2048;
    // Returns false to drop the byte; may change it.
    using Filter = std::function<bool(uint8_t&)>;
    Filter outgoing, incoming;

    explicit PtyLine(const std::string& path) { m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }
    ~PtyLine() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    bool RingHasData() override { return !m_ring.empty(); }
    uint8_t RingGetByte() override {
        uint8_t b = m_ring.front();
        m_ring.pop_front();
        return b;
    }
    void RingClear() override { m_ring.clear(); }
    void DrainInput() override {
        m_ring.clear();
        uint8_t buf[4096];
        while (::read(m_fd, buf, sizeof buf) > 0) {
        }
    }
    std::size_t SendRaw(const uint8_t* bytes, std::size_t count) override {
        const uint8_t* data = bytes;
        std::size_t size = count;
        if (outgoing) {
            m_out.clear();
            for (std::size_t i = 0; i < count; ++i) {
                uint8_t b = bytes[i];
                if (outgoing(b)) m_out.push_back(b);
            }
            data = m_out.data();
            size = m_out.size();
        }
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(m_fd, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return 0;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
        return count;
    }
    uint64_t NowMs() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    // Waits up to ms for input and moves what fits into the ring.
    void Pump(int ms) {
        if (m_ring.size() >= kRing) return;
        if (ms > 0) {
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, ms);
        }
        uint8_t buf[kRing];
        ssize_t n = ::read(m_fd, buf, kRing - m_ring.size());
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t b = buf[i];
            if (!incoming || incoming(b)) m_ring.push_back(b);
        }
    }

private:
    int m_fd = -1;
    std::deque<uint8_t> m_ring;
    std::vector<uint8_t> m_out;
};

// Steps until the step reports an end (non-zero transfer state) or the time runs out.
// step() returns true while the transfer runs; waiting() tells whether it needs input;
// wake() how long it may sleep.
inline bool DriveLine(PtyLine& line, const std::function<bool()>& step, const std::function<bool()>& waiting,
                      const std::function<uint64_t()>& wake, int seconds) {
    const uint64_t end = line.NowMs() + static_cast<uint64_t>(seconds) * 1000;
    while (line.NowMs() < end) {
        if (waiting() && !line.RingHasData()) {
            uint64_t w = wake();
            line.Pump(static_cast<int>(w == 0 ? 1 : (w > 200 ? 200 : w)));
        } else {
            line.Pump(0);
        }
        if (!step()) return true;
    }
    return false;
}

}  // namespace lv::test
