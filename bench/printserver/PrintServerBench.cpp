// A host printing 1 MB through the print port in 2048-byte blocks, each
// waiting for its acknowledgement: host -> mendora -> kovax-cli session ->
// print file. Prints blocks per second, KB/s, and mendora's CPU while idle.
// LANVISTA_BENCH_MB sets another size.
#include "printserver/PrintServerFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <thread>

using namespace lv;
using namespace lv::test;

namespace {

// User plus system CPU of a process, in seconds.
double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last closing one.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Skipping the bracket and a space leaves field 3 first, hence the start at 3. Fields 14 and
    // 15 are user and system time in clock ticks: 150 ticks at 100 per second give 1.5 s.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Runs the event loop in slices of up to 20 ms so that process output is handled meanwhile. The
// condition is tested once more at the end, so success in the last slice still counts.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int megabytes = 1;
    // Text that is not a number reads as 0 and is raised to 1.
    if (const char* mb = std::getenv("LANVISTA_BENCH_MB")) megabytes = std::max(1, std::atoi(mb));
    PrintServerFixture f;
    const std::string out = f.dir.file("bench.prn");
    QProcess* session = f.StartFileSession(out);
    // The session must have registered before the host job starts, or there is nobody to take the
    // print data.
    if (!WaitFor([&] { return f.Claimed(session); }, 10000)) {
        std::fprintf(stderr, "bench-printserver: the session did not register\n");
        return 1;
    }
    const int server = f.ServerPid();
    auto host = f.HostJob("");
    if (!host) return 1;

    // 512 blocks of 2048 bytes make one megabyte of 1,048,576 bytes.
    const int blocks = megabytes * 512;
    const std::string block(2048, 'p');
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < blocks; ++i) {
        host->write(block.data(), 2048);
        // The next block goes out only after this answer, so the rate includes a full round trip
        // per block. The explicit length 2 matters: the answer begins with a zero byte, at which a
        // plain literal would end.
        if (PrintServerFixture::Answer(*host, 2) != std::string("\x00\x08", 2)) {
            std::fprintf(stderr, "bench-printserver: block %d was not acknowledged\n", i);
            return 1;
        }
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const auto printed = std::filesystem::file_size(out);
    std::printf("print job of %d KB in 2048-byte blocks, each acknowledged: %.2f s\n", megabytes * 1024, seconds);
    // Each block is 2 KB: 512 blocks in 4 s print as 128 blocks/s and 256 KB/s.
    std::printf("  %.0f blocks/s, %.0f KB/s end to end (%llu bytes in the print file)\n", blocks / seconds,
                blocks * 2.0 / seconds, static_cast<unsigned long long>(printed));

    const double before = CpuSeconds(server);
    // The server is a process of its own, so blocking this thread doesn't hold it up.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idle = CpuSeconds(server) - before;
    std::printf("mendora idle for 10 s: %.3f s CPU (%.2f %%)\n", idle, idle * 10.0);
    return 0;
}
