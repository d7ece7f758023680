// ZMODEM throughput over a pty pair, 20 MB of random bytes: kovax-cli's
// send to rz and sz to kovax-cli's receive, against sz to rz on the same
// pair in the same run. Prints KB/s and the ratios (goal: 1.0 or more).
#include "support/TempDir.h"
#include "transfer/PeerLine.h"

#include <chrono>
#include <cstdio>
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
        std::vector<std::string> argv = {std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli", "session",
                                         dir.file("none.ini"), "--set", "medium=0", "--idle", "0"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return argv;
    }

    // Starts the receiver first, then times the sender until the lrzsz side
    // (the receiver when timeReceiver, else the sender) has ended: the
    // program start and end of kovax-cli stay out of the figure.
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
        const int other = (timeReceiver ? s : r).Wait(10000);
        if (timed != 0 || other != 0) return -1;
        return end - start;
    }
};

void Report(const char* what, double seconds, bool same) {
    if (seconds <= 0 || !same) {
        std::printf("%-28s failed\n", what);
        return;
    }
    std::printf("%-28s %8.2f s %9.0f KB/s\n", what, seconds, kSize / 1024.0 / seconds);
}

}  // namespace

int main() {
    Bench b;
    if (!b.pty.ok()) {
        std::fprintf(stderr, "no pty pair (socat)\n");
        return 1;
    }
    ::setenv("KOVAX_COM1", b.pty.a.c_str(), 1);
    std::printf("ZMODEM, %zu bytes of random data over a socat pty pair\n", kSize);
    const double peer = b.Run({"rz"}, b.pty.b, b.in, {"sz", "data.bin"}, b.pty.a, b.out, true);
    const bool peerSame = b.Same();
    Report("sz -> rz", peer, peerSame);
    const double send = b.Run({"rz"}, b.pty.b, b.in, b.Cli({"--zmodem-send", b.out + "/data.bin"}), "", b.dir.path(), true);
    const bool sendSame = b.Same();
    Report("kovax-cli -> rz", send, sendSame);
    const double receive = b.Run(b.Cli({"--zmodem-receive", b.in}), "", b.dir.path(), {"sz", "data.bin"}, b.pty.b, b.out, false);
    const bool receiveSame = b.Same();
    Report("sz -> kovax-cli", receive, receiveSame);
    if (peer > 0 && send > 0) std::printf("send ratio (sz->rz time / ours): %.2fx\n", peer / send);
    if (peer > 0 && receive > 0) std::printf("receive ratio (sz->rz time / ours): %.2fx\n", peer / receive);
    return peerSame && sendSame && receiveSame ? 0 : 1;
}
