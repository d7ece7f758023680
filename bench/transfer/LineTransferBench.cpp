// ZMODEM throughput over a pty pair, 20 MB of random bytes: kovax-cli's
// send to rz and sz to kovax-cli's receive, against sz to rz on the same
// pair in the same run. Prints KB/s and the ratios (goal: 1.0 or more).
// The three directions take turns for several rounds (argument 1, default 5)
// and the medians are compared, so a busy machine moves all three alike.
// KOVAX_CLI names another kovax-cli to measure (an older build, say).
#include "support/TempDir.h"
#include "transfer/PeerLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace lv;

constexpr std::size_t kSize = 20 * 1024 * 1024;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Bench {
    test::TempDir dir;
    std::string out = dir.file("out"), in = dir.file("in");
    test::PtyPair pty{dir.path().string()};
    std::vector<uint8_t> data;
    std::string cli =
        std::getenv("KOVAX_CLI") ? std::getenv("KOVAX_CLI") : std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli";

    Bench() {
        fs::create_directories(out);
        fs::create_directories(in);
        std::mt19937 rng(99);
        data.resize(kSize);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        test::WriteBytes(out + "/data.bin", data);
    }

    bool Same() {
        const bool same = test::ReadBytes(in + "/data.bin") == data;
        fs::remove(in + "/data.bin");
        return same;
    }

    std::vector<std::string> Cli(const std::vector<std::string>& steps) {
        std::vector<std::string> argv = {cli, "session", dir.file("none.ini"), "--set", "medium=0", "--idle", "0"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return argv;
    }

    // Starts the receiver first, then times the sender until one side (the
    // receiver when timeReceiver, else the sender) has ended: the program
    // start and end of a receiving kovax-cli stay out of the figure. -1 when
    // the run failed or the file differs.
    double Run(const std::vector<std::string>& receiver, const std::string& receiverIo, const std::string& receiverCwd,
               const std::vector<std::string>& sender, const std::string& senderIo, const std::string& senderCwd,
               bool timeReceiver) {
        test::ChildProcess r, s;
        if (!r.Start(receiver, receiverCwd, receiverIo, dir.file("receiver.log"))) return -1;
        ::usleep(500000);
        const double start = Now();
        if (!s.Start(sender, senderCwd, senderIo, dir.file("sender.log"))) return -1;
        const int timed = (timeReceiver ? r : s).Wait(300000);
        const double end = Now();
        const int other = (timeReceiver ? s : r).Wait(60000);
        const bool same = Same();
        if (timed != 0 || other != 0 || !same) return -1;
        return end - start;
    }

    // Timed to sz's end: rz now and then waits half a minute for an "OO" that
    // sz's exit swallowed, long after the file is complete.
    double Peer() { return Run({"rz"}, pty.b, in, {"sz", "data.bin"}, pty.a, out, false); }
    double Send() { return Run({"rz"}, pty.b, in, Cli({"--zmodem-send", out + "/data.bin"}), "", dir.path(), true); }
    double Receive() {
        return Run(Cli({"--zmodem-receive", in}), "", dir.path(), {"sz", "data.bin"}, pty.b, out, false);
    }
};

// The median of the runs that worked; -1 when one failed.
double Median(std::vector<double> times) {
    if (times.empty() || *std::min_element(times.begin(), times.end()) < 0) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Report(const char* what, const std::vector<double>& times) {
    const double median = Median(times);
    if (median <= 0) {
        std::printf("%-18s failed\n", what);
        return;
    }
    std::printf("%-18s %6.2f s %7.0f KB/s   rounds:", what, median, kSize / 1024.0 / median);
    for (double t : times) std::printf(" %.2f", t);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Bench b;
    if (!b.pty.ok()) {
        std::fprintf(stderr, "no pty pair (socat)\n");
        return 1;
    }
    ::setenv("KOVAX_COM1", b.pty.a.c_str(), 1);
    std::printf("ZMODEM, %zu bytes of random data over a socat pty pair, %d rounds (medians)\n", kSize, rounds);
    std::vector<double> peer, send, receive;
    for (int i = 0; i < rounds; ++i) {
        peer.push_back(b.Peer());
        send.push_back(b.Send());
        receive.push_back(b.Receive());
    }
    Report("sz -> rz", peer);
    Report("kovax-cli -> rz", send);
    Report("sz -> kovax-cli", receive);
    const double p = Median(peer), s = Median(send), r = Median(receive);
    if (p > 0 && s > 0) std::printf("send ratio (sz->rz time / ours): %.2fx\n", p / s);
    if (p > 0 && r > 0) std::printf("receive ratio (sz->rz time / ours): %.2fx\n", p / r);
    return p > 0 && s > 0 && r > 0 ? 0 : 1;
}
