// Throughput of a host stream into the screen (no window) over a pty pair and
// over a loopback telnet connection, against the same stream rendered from
// memory and against a bare reader of the same pty pair, and the CPU an idle
// session uses.
#include "comm/SerialPort.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace lv;

namespace {

// LANVISTA_BENCH_MB sets another size for a quick run.
const size_t kStreamBytes = [] {
    const char* mb = std::getenv("LANVISTA_BENCH_MB");
    return (mb && std::atoi(mb) > 0 ? static_cast<size_t>(std::atoi(mb)) : 50u) * 1000u * 1000u;
}();

// Mixed host output: coloured English, Thai with marks, frames, line ends.
// No XON/XOFF or IAC bytes, so every byte reaches the interpreter.
std::string HostChunk() {
    std::string s;
    for (int line = 0; line < 24; ++line) {
        s += "\x1b[3" + std::to_string(line % 8) + "m";
        s += "Account 0042 balance ";
        s += "\xCA\xC7\xD1\xCA\xB4\xD5\xA4\xC3\xD1\xBA ";  // Thai with an upper vowel and tone mark
        s += "\x1b[1m\x84\x85\x86\x1b[0m";
        s += "\r\n";
    }
    return s;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts what the session shows and passes it to its own terminal.
class CountingTerminal final : public SessionTerminal {
public:
    CountingTerminal(Terminal& terminal, bool interpret) : m_terminal(terminal), m_interpret(interpret) {}
    void InterpretByte(uint8_t byte) override {
        ++count;
        if (m_interpret) m_terminal.InterpretByte(byte);
    }
    std::size_t InterpretBytes(std::span<const uint8_t> bytes) override {
        const std::size_t n = m_interpret ? m_terminal.InterpretUntilHostCall(bytes) : bytes.size();
        count += n;
        return n;
    }
    size_t count = 0;

private:
    Terminal& m_terminal;
    bool m_interpret;
};

void WriteAll(int fd, size_t total) {
    const std::string chunk = HostChunk();
    size_t sent = 0;
    while (sent < total) {
        const size_t n = std::min(chunk.size(), total - sent);
        ssize_t w = ::write(fd, chunk.data(), n);
        if (w > 0) {
            sent += static_cast<size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            usleep(200);
        }
    }
}

void Report(const char* name, size_t bytes, double seconds, double cpu);

// The same stream as kovax-cli render takes it: from memory into a terminal
// in pieces of 64 KiB, no channel, no session. What the paths above are
// measured against.
void BenchRender() {
    const std::string chunk = HostChunk();
    std::string corpus;
    corpus.reserve(kStreamBytes + chunk.size());
    while (corpus.size() < kStreamBytes) corpus += chunk;
    corpus.resize(kStreamBytes);
    auto record = NewConfigRecord();
    SetConfigDefaults(*record);
    NullTerminalHost host;
    Terminal terminal(*record, host);
    terminal.Start();
    const auto* bytes = reinterpret_cast<const uint8_t*>(corpus.data());
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    for (size_t i = 0; i < corpus.size(); i += 65536)
        terminal.InterpretBytes(std::span<const uint8_t>(bytes + i, std::min<size_t>(65536, corpus.size() - i)));
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    Report("render (memory -> screen)", corpus.size(), seconds, ThreadCpuSeconds() - cpu0);
}

void Report(const char* name, size_t bytes, double seconds, double cpu) {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-28s %8.1f MB/s   %6.2f ms CPU per MB (session thread)\n", name, mb / seconds, cpu * 1000.0 / mb);
}

// An event loop as the programs run one: it sleeps until something is ready
// (processEvents would only poll, and spin). done() is looked at every
// millisecond.
bool RunUntil(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return done();
}

// A pty pair made by socat, as the tests make a serial line: the session
// opens line, the host writes on host (raw).
class PtyPair {
public:
    explicit PtyPair(const std::string& dir) : line(dir + "/com1"), host(dir + "/host") {
        std::filesystem::create_directories(dir);
        m_socat.start("socat", {QString::fromStdString("PTY,link=" + line + ",rawer"),
                                QString::fromStdString("PTY,link=" + host + ",rawer")});
        RunUntil([&] { return std::filesystem::exists(line) && std::filesystem::exists(host); }, 5000);
    }
    ~PtyPair() {
        if (hostFd >= 0) ::close(hostFd);
        m_socat.terminate();
        m_socat.waitForFinished(2000);
    }
    void OpenHost() {
        hostFd = ::open(host.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(hostFd, &tio);
        cfmakeraw(&tio);
        tcsetattr(hostFd, TCSANOW, &tio);
    }
    const std::string line, host;
    int hostFd = -1;

private:
    QProcess m_socat;
};

// xonXoff false: the line's software flow control off, as during a
// transfer, to see the session apart from the line discipline's cost.
void BenchPty(const std::string& dir, bool interpret, bool xonXoff = true) {
    PtyPair pty(dir);
    qputenv("KOVAX_COM1", QByteArray::fromStdString(pty.line));
    Session session;
    CountingTerminal counter(session.terminal(), interpret);
    session.SetTerminal(&counter);
    session.config().medium = kSerial;
    session.config().baudIndex = 8;
    session.config().online = 1;
    session.ApplyCommSettings();
    if (!session.channel().channelUp) {
        std::printf("pty: the line could not be opened\n");
        return;
    }
    if (!xonXoff) session.channel().port().SetSoftwareFlow(false);
    pty.OpenHost();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    std::thread writer([&] { WriteAll(pty.hostFd, kStreamBytes); });
    pthread_setname_np(writer.native_handle(), "host-writer");  // apart from the session in a profile
    if (!RunUntil([&] { return counter.count >= kStreamBytes; }, 300000))
        std::printf("pty: stalled after %zu bytes\n", counter.count);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = ThreadCpuSeconds() - cpu0;
    ::tcflush(pty.hostFd, TCIOFLUSH);
    writer.join();
    Report(!xonXoff    ? "pty -> screen, no XON/XOFF"
           : interpret ? "pty pair -> screen"
                       : "pty pair, transport only",
           counter.count, seconds, cpu);
}

// The same pair and line settings with no session at all: poll and read
// 2047 bytes at a time, what the kernel and the relay allow on this machine.
// XON/XOFF on the line makes the line discipline look at every byte.
void BenchPtyBare(const std::string& dir, bool xonXoff) {
    PtyPair pty(dir);
    auto defaults = NewConfigRecord();
    SetConfigDefaults(*defaults);
    SerialPort port;
    if (port.OpenDevice(pty.line) < 0 ||
        !port.ConfigurePort(8, defaults->parity, defaults->dataBits, defaults->stopBits) ||
        !(xonXoff ? port.SetXonXoff(0x11, 0x13, DataPath::kReceiveBufferSize) : port.SetSoftwareFlow(false))) {
        std::printf("pty: the line could not be opened\n");
        return;
    }
    pty.OpenHost();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    std::thread writer([&] { WriteAll(pty.hostFd, kStreamBytes); });
    uint8_t buffer[DataPath::kReceiveBufferSize];
    size_t got = 0;
    while (got < kStreamBytes) {
        pollfd ready{port.handle(), POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) break;
        const int n = port.ReadPort(buffer, DataPath::kReceiveBufferSize);
        if (n > 0) got += static_cast<size_t>(n);
    }
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = ThreadCpuSeconds() - cpu0;
    ::tcflush(pty.hostFd, TCIOFLUSH);
    writer.join();
    Report(xonXoff ? "pty pair, bare reader" : "pty pair, bare, no XON/XOFF", got, seconds, cpu);
}

void BenchTelnet(bool interpret) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::thread drain([&] {  // what the session answers is read and dropped
            char b[512];
            while (!stop && ::read(fd, b, sizeof b) > 0) {
            }
        });
        WriteAll(fd, kStreamBytes);
        while (!stop) usleep(10000);
        ::shutdown(fd, SHUT_RDWR);
        drain.join();
        ::close(fd);
    });
    Session session;
    CountingTerminal counter(session.terminal(), interpret);
    session.SetTerminal(&counter);
    session.config().medium = kTelnet;
    SetFieldText(session.config().tcpHost, "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    session.config().online = 1;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    session.ApplyCommSettings();
    RunUntil([&] { return counter.count >= kStreamBytes; }, 300000);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = ThreadCpuSeconds() - cpu0;
    Report(interpret ? "loopback telnet -> screen" : "loopback telnet, transport", counter.count, seconds, cpu);
    stop = true;
    session.config().online = 0;
    session.UpdateOnlineState();
    host.join();
    ::close(listener);
}

void BenchIdle() {
    // An idle telnet session with its one-second timer running.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    Session session;
    session.config().medium = kTelnet;
    SetFieldText(session.config().tcpHost, "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    session.config().online = 1;
    session.ApplyCommSettings();
    session.StartTimer();
    const int fd = ::accept(listener, nullptr, nullptr);
    RunUntil([&] { return session.channel().telnetStarted; }, 5000);
    const double cpu0 = ProcessCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::printf("%-28s %8.2f ms CPU in 10 s (%.3f %%)\n", "idle telnet session", cpu * 1000.0, cpu * 10.0);
    ::close(fd);
    ::close(listener);
}

}  // namespace

void BenchIdleSerial(const std::string& dir) {
    PtyPair pty(dir);
    qputenv("KOVAX_COM1", QByteArray::fromStdString(pty.line));
    Session session;
    session.config().medium = kSerial;
    session.config().online = 1;
    session.ApplyCommSettings();
    session.StartTimer();
    pty.OpenHost();
    const double cpu0 = ProcessCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::printf("%-28s %8.2f ms CPU in 10 s (%.3f %%)\n", "idle serial session", cpu * 1000.0, cpu * 10.0);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    char pattern[] = "/tmp/lanvista-bench-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    std::printf("host stream of %zu MB\n", kStreamBytes / 1000000);
    // Transport only: channel, data path and capture path without the interpreter.
    // LANVISTA_BENCH_ONLY=pty (or telnet) runs that stream into the screen
    // alone, beside the stream rendered from memory.
    const char* only = std::getenv("LANVISTA_BENCH_ONLY");
    if (only && (std::string(only) == "pty" || std::string(only) == "telnet")) {
        BenchRender();
        if (std::string(only) == "telnet") {
            BenchTelnet(true);
        } else if (dir) {
            BenchPtyBare(std::string(dir) + "/d", true);
            BenchPty(std::string(dir) + "/b", true);
            BenchPty(std::string(dir) + "/f", true, false);
        }
        if (dir) std::filesystem::remove_all(dir);
        return 0;
    }
    BenchRender();
    if (dir) BenchPtyBare(std::string(dir) + "/d", false);
    if (dir) BenchPtyBare(std::string(dir) + "/e", true);
    if (dir) BenchPty(std::string(dir) + "/a", false);
    BenchTelnet(false);
    if (dir) BenchPty(std::string(dir) + "/b", true);
    if (dir) BenchPty(std::string(dir) + "/f", true, false);
    BenchTelnet(true);
    BenchIdle();
    if (dir) BenchIdleSerial(std::string(dir) + "/c");
    if (dir) std::filesystem::remove_all(dir);
    return 0;
}
