// Kermit throughput over a pty pair: this engine to C-Kermit and back,
// against gkermit to C-Kermit on the same line. Prints KB/s and the ratio.
#include "transfer/TransferFrame.h"

#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/PeerLine.h"
#include "transfer/TransferFakes.h"
#include "transfer/TransferFiles.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace lv;

constexpr std::size_t kSize = 20 * 1024 * 1024;

double Seconds(uint64_t startMs, uint64_t endMs) {
    return static_cast<double>(endMs - startMs) / 1000.0;
}

double KBps(double seconds) {
    return seconds > 0 ? static_cast<double>(kSize) / 1024.0 / seconds : 0;
}

// Notes when the first file header arrived.
struct TimedWindow final : test::RecordingObserver {
    TransferClock* clock = nullptr;
    uint64_t firstFile = 0;
    void ShowFile(std::string_view name, uint64_t size, int number) override {
        if (!firstFile && clock) firstFile = clock->NowMs();
        RecordingObserver::ShowFile(name, size, number);
    }
};

struct Bench {
    test::TempDir dir;
    std::string out = dir.file("out"), in = dir.file("in"), back = dir.file("back");
    test::PtyPair pty{dir.path().string()};
    DiskFileAccess disk;
    test::RecordingMessageSink sink;
    test::RecordingObserver window;

    Bench() {
        fs::create_directories(out);
        fs::create_directories(in);
        fs::create_directories(back);
        std::mt19937 rng(99);
        std::vector<uint8_t> data(kSize);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        test::WriteBytes(out + "/data.bin", data);
    }

    bool StartCkermit(test::ChildProcess& peer, const std::string& body, const std::string& cwd) {
        return test::StartKermitPeer(peer, pty, dir.path().string(), cwd, body);
    }

    bool Same(const std::string& a, const std::string& b) { return test::ReadBytes(a) == test::ReadBytes(b); }

    TransferContext Context(test::PtyLine& line) {
        TransferContext ctx;
        ctx.input = &line;
        ctx.output = &line;
        ctx.clock = &line;
        ctx.files = &disk;
        ctx.messages = &sink;
        ctx.settings.kermitRecvPacket = 2000;
        return ctx;
    }

    // This engine sends to C-Kermit; seconds, or -1.
    double EngineSend() {
        test::ChildProcess peer;
        if (!StartCkermit(peer, "receive", in)) return -1;
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line);
        TransferFrame frame(ctx);
        const std::string text = out + "/data.bin";
        const uint64_t start = line.NowMs();
        frame.SendStep(window, text, TransferProtocol::Kermit);
        test::DriveLine(
            line, [&] { frame.SendStep(window, text, TransferProtocol::Kermit); return frame.running(); },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 120);
        const uint64_t end = line.NowMs();
        std::printf("  (engine: send packets of %d, check %d, 8th-bit prefix %s, repeat %s)\n",
                    frame.kermit().sendPacketSize(),
                    frame.kermit().checkType(), frame.kermit().prefixing().eighthBit ? "on" : "off",
                    frame.kermit().prefixing().repeat ? "on" : "off");
        peer.Wait(10000);
        if (frame.transferState() != 1 || !Same(out + "/data.bin", in + "/data.bin")) return -1;
        return Seconds(start, end);
    }

    // C-Kermit sends back to this engine.
    double EngineReceive() {
        test::ChildProcess peer;
        test::PtyLine line(pty.a);
        TransferContext ctx = Context(line);
        TransferFrame frame(ctx);
        TimedWindow timed;
        timed.clock = &line;
        frame.ReceiveStep(timed, back, "", TransferProtocol::Kermit);
        if (!StartCkermit(peer, "send data.bin", in)) return -1;
        test::DriveLine(
            line, [&] { frame.ReceiveStep(timed, back, "", TransferProtocol::Kermit); return frame.running(); },
            [&] { return frame.WaitingForInput(); }, [&] { return frame.WakeAfterMs(); }, 120);
        const uint64_t end = line.NowMs();
        const uint64_t start = timed.firstFile ? timed.firstFile : end;
        peer.Wait(10000);
        if (frame.transferState() != 1 || !Same(out + "/data.bin", back + "/data.bin")) return -1;
        return Seconds(start, end);
    }

    // kovax-cli on the session's serial channel, to C-Kermit or back; the
    // time of the whole run (start-up included).
    double CliRun(bool send) {
        fs::remove(in + "/data.bin");
        fs::remove(back + "/data.bin");
        test::ChildProcess peer, cli;
        // The receiver goes first: a sender's first packet would otherwise be
        // drained by the receiver's start and cost a time-out.
        if (send && !StartCkermit(peer, "receive", in)) return -1;
        ::setenv("KOVAX_COM1", pty.a.c_str(), 1);
        uint64_t start = Now();
        std::vector<std::string> argv = {std::string(LANVISTA_BINARY_DIR) + "/bin/kovax-cli", "session",
                                         dir.file("none.ini"), "--set", "medium=0", "--set", "kermitRecvPacket=2000",
                                         "--idle", "0"};
        if (send) {
            argv.insert(argv.end(), {"--kermit-send", out + "/data.bin"});
        } else {
            argv.insert(argv.end(), {"--kermit-receive", back});
        }
        cli.Start(argv, dir.path().string(), "", dir.file("cli.err"), dir.file("cli.out"));
        if (!send) {
            ::usleep(700000);
            start = Now();
            if (!StartCkermit(peer, "send data.bin", out)) return -1;
        }
        const int status = cli.Wait(120000);
        const uint64_t end = Now();
        peer.Wait(10000);
        if (status != 0 || !Same(out + "/data.bin", (send ? in : back) + "/data.bin")) return -1;
        return Seconds(start, end);
    }

    static uint64_t Now() {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    // gkermit sends to C-Kermit on the same line.
    double GkermitSend() {
        fs::remove(in + "/data.bin");
        test::ChildProcess receiver, sender;
        if (!StartCkermit(receiver, "receive", in)) return -1;
        test::PtyLine clock(pty.a);  // only its clock
        const uint64_t start = clock.NowMs();
        sender.Start({"timeout", "--foreground", "120", "gkermit", "-w", "-K", "-i", "-P", "-s", "data.bin"}, out,
                     pty.a, dir.file("gkermit.log"));
        if (sender.Wait(120000) != 0) return -1;
        const uint64_t end = clock.NowMs();
        receiver.Wait(10000);
        if (!Same(out + "/data.bin", in + "/data.bin")) return -1;
        return Seconds(start, end);
    }
};

}  // namespace

int main() {
    Bench bench;
    if (!bench.pty.ok()) {
        std::fprintf(stderr, "bench-transfer: no pty pair (is socat installed?)\n");
        return 1;
    }
    const double send = bench.EngineSend();
    const double receive = getenv("BENCH_SEND_ONLY") ? 1 : bench.EngineReceive();
    const double cliSend = bench.CliRun(true);
    const double cliBack = bench.CliRun(false);
    const double gk = getenv("BENCH_SEND_ONLY") ? 1 : bench.GkermitSend();
    std::printf("Kermit over a pty, %zu MB random data\n", kSize / (1024 * 1024));
    std::printf("  engine   -> C-Kermit : %8.0f KB/s  (%.2f s)\n", KBps(send), send);
    std::printf("  C-Kermit -> engine   : %8.0f KB/s  (%.2f s from its file header)\n", KBps(receive), receive);
    std::printf("  kovax-cli -> C-Kermit: %8.0f KB/s  (%.2f s, whole run)\n", KBps(cliSend), cliSend);
    std::printf("  C-Kermit -> kovax-cli: %8.0f KB/s  (%.2f s, from C-Kermit's start)\n", KBps(cliBack),
                cliBack);
    std::printf("  gkermit  -> C-Kermit : %8.0f KB/s  (%.2f s, %.0f KB/s without its 1 s start delay)\n", KBps(gk),
                gk, KBps(gk - 1.0));
    if (send > 0 && gk > 1) {
        std::printf("  ratio engine/gkermit (send): %.2f, against gkermit without its start delay: %.2f\n",
                    gk / send, (gk - 1.0) / send);
    }
    if (cliSend > 0 && gk > 1) std::printf("  ratio kovax-cli/gkermit (send, whole runs): %.2f\n", gk / cliSend);
    if (send < 0 || receive < 0 || gk < 0 || cliSend < 0 || cliBack < 0) {
        std::fprintf(stderr, "bench-transfer: a transfer failed\n");
        return 1;
    }
    return 0;
}
