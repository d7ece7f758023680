// Kermit throughput over a pty pair with the default settings: kovax-cli
// against gkermit, both ways, each with C-Kermit on the other end, and
// C-Kermit to C-Kermit for reference. Whole runs: from the sender's start to
// the exit of both. Prints seconds, KB/s and the ratios.
#include "support/TempDir.h"
#include "transfer/PeerLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace lv;

constexpr std::size_t kSize = 20 * 1024 * 1024;
// Applies to one Wait call. Run waits for the sender and then the receiver, so a stalled pair can
// take up to twice this long.
constexpr int kWaitMs = 120000;

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A failed run's -1 or a zero time gives 0 instead of a division. 20 MB is 20,480 KB, so 10
// seconds make 2,048 KB/s.
double KBps(double seconds) { return seconds > 0 ? static_cast<double>(kSize) / 1024.0 / seconds : 0; }

// The order of the members matters: out, in and pty are built from dir, so it must be declared
// first, and it is also destroyed last.
struct Bench {
    test::TempDir dir;
    std::string out = dir.file("out"), in = dir.file("in");
    test::PtyPair pty{dir.path().string()};

    Bench() {
        fs::create_directories(out);
        fs::create_directories(in);
        // The fixed seed makes the same bytes in every run of the benchmark, so its figures can be
        // compared with earlier ones.
        std::mt19937 rng(99);
        std::vector<uint8_t> data(kSize);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        test::WriteBytes(out + "/data.bin", data);
    }

    // Compares the contents byte for byte, so a run does not count on the strength of two zero
    // exit codes alone.
    bool Arrived() { return test::ReadBytes(out + "/data.bin") == test::ReadBytes(in + "/data.bin"); }

    // C-Kermit on the B end; it holds the line once this returns.
    bool CkermitOnB(test::ChildProcess& peer, const std::string& body, const std::string& cwd) {
        return test::StartKermitPeer(peer, pty, dir.path().string(), cwd, body);
    }

    // C-Kermit on the A end, with the same settings.
    bool CkermitOnA(test::ChildProcess& peer, const std::string& body, const std::string& cwd) {
        // The line's name goes into the script, so the io argument of Start stays empty; Gkermit
        // below passes pty.a there instead.
        const std::string script = dir.file("a.ksc");
        test::WriteKermitScript(script, pty.a, cwd, body);
        return peer.Start({"kermit", script, "-Y", "-B", "-H"}, cwd, "", dir.file("a.log"));
    }

    bool KovaxCli(test::ChildProcess& cli, bool send) {
        ::setenv("KOVAX_COM1", pty.a.c_str(), 1);
        // The child finds its end of the line through the environment variable set just above. It
        // runs in the top folder, which is why the file to send and the folder to receive into are
        // given with their full paths.
        std::vector<std::string> argv = {std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli",
                                         "session",
                                         dir.file("none.ini"),
                                         "--set",
                                         "medium=0",
                                         "--idle",
                                         "0"};
        if (send) {
            argv.insert(argv.end(), {"--kermit-send", out + "/data.bin"});
        } else {
            argv.insert(argv.end(), {"--kermit-receive", in});
        }
        return cli.Start(argv, dir.path().string(), "", dir.file("cli.err"), dir.file("cli.out"));
    }

    bool Gkermit(test::ChildProcess& gk, bool send) {
        // The random bytes need -i, the binary mode; a text transfer could alter them.
        std::vector<std::string> argv = {"gkermit", "-w", "-K", "-i", "-P"};
        if (send) {
            argv.insert(argv.end(), {"-s", "data.bin"});
        } else {
            argv.push_back("-r");
        }
        // The working folder decides where the file is: "data.bin" is found in out when sending,
        // and a received file lands in in, where Arrived looks for it.
        return gk.Start(argv, send ? out : in, pty.a, dir.file("gkermit.log"));
    }

    // Seconds from the sender's start until both ended, or -1. The receiver
    // starts first and is given a moment to listen.
    double Run(const std::function<bool(test::ChildProcess&)>& receiver,
               const std::function<bool(test::ChildProcess&)>& sender) {
        // Without this, the copy left by the previous run would let Arrived succeed for a transfer
        // that delivered nothing. Removing a file that is not there is no error.
        fs::remove(in + "/data.bin");
        test::ChildProcess r, s;
        if (!receiver(r)) return -1;
        ::usleep(500000);
        // Taken after the half second of waiting, so the receiver's start stays out of the figure,
        // while the start of the sending program is part of it.
        const uint64_t start = NowMs();
        if (!sender(s)) return -1;
        // The order of the two waits does not change the figure: the end is taken after both, so
        // the program that exits last sets it.
        const int sent = s.Wait(kWaitMs);
        const int received = r.Wait(kWaitMs);
        const uint64_t end = NowMs();
        if (sent != 0 || received != 0 || !Arrived()) return -1;
        return static_cast<double>(end - start) / 1000.0;
    }
};

void Line(const char* what, double seconds) {
    if (seconds < 0) {
        std::printf("  %-24s failed\n", what);
        return;
    }
    std::printf("  %-24s %6.2f s %8.0f KB/s\n", what, seconds, KBps(seconds));
}

// Above 1 means ours was faster: 12 s against 10 s prints 1.20. A failed run is -1, and its ratio
// is left out.
void Ratio(const char* what, double theirs, double ours) {
    if (theirs > 0 && ours > 0) std::printf("  %-44s %.2f\n", what, theirs / ours);
}

}  // namespace

int main() {
    Bench bench;
    if (!bench.pty.ok()) {
        std::fprintf(stderr, "bench-transfer: no pty pair (is socat installed?)\n");
        return 1;
    }
    using test::ChildProcess;
    // Both helpers put C-Kermit on the B end, leaving A to the program being measured. They differ
    // in the command and in the folder it runs in.
    auto ckReceive = [&](ChildProcess& p) { return bench.CkermitOnB(p, "receive", bench.in); };
    auto ckSend = [&](ChildProcess& p) { return bench.CkermitOnB(p, "send data.bin", bench.out); };

    const double cliSend = bench.Run(ckReceive, [&](ChildProcess& p) { return bench.KovaxCli(p, true); });
    const double gkSend = bench.Run(ckReceive, [&](ChildProcess& p) { return bench.Gkermit(p, true); });
    // For the receive figures the roles swap: the measured program is started first and listens,
    // and C-Kermit's start begins the clock.
    const double cliReceive = bench.Run([&](ChildProcess& p) { return bench.KovaxCli(p, false); }, ckSend);
    const double gkReceive = bench.Run([&](ChildProcess& p) { return bench.Gkermit(p, false); }, ckSend);
    // This one run is the reference for both directions in the last two ratios.
    const double ckck =
        bench.Run(ckReceive, [&](ChildProcess& p) { return bench.CkermitOnA(p, "send data.bin", bench.out); });

    std::printf("Kermit over a pty pair, %zu MB random data, default settings, whole runs\n", kSize >> 20);
    Line("kovax-cli -> C-Kermit", cliSend);
    Line("gkermit   -> C-Kermit", gkSend);
    Line("C-Kermit  -> kovax-cli", cliReceive);
    Line("C-Kermit  -> gkermit", gkReceive);
    Line("C-Kermit  -> C-Kermit", ckck);
    Ratio("ratio send (gkermit / kovax-cli):", gkSend, cliSend);
    Ratio("ratio receive (gkermit / kovax-cli):", gkReceive, cliReceive);
    Ratio("ratio send against C-Kermit to C-Kermit:", ckck, cliSend);
    Ratio("ratio receive against C-Kermit to C-Kermit:", ckck, cliReceive);
    // Checked after the printing, so one failed transfer still leaves the other figures readable,
    // but the exit code tells a calling script.
    if (cliSend < 0 || gkSend < 0 || cliReceive < 0 || gkReceive < 0 || ckck < 0) {
        std::fprintf(stderr, "bench-transfer: a transfer failed\n");
        return 1;
    }
    return 0;
}
