// Session registry figures, with real processes in a runtime folder of the
// benchmark's own: (1) 20 processes registering and unregistering at once,
// the time of one operation under the shared lock; (2) 19 windows running
// (session_window_peer), the time from one more session registering or
// unregistering until every one of their Window menus shows it.
#include "shared/SessionRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace lv;

namespace {

uint32_t Pid() { return static_cast<uint32_t>(::getpid()); }

struct Figures {
    double median, worst;
};
// Takes a copy, so the sort leaves the caller's list alone. The list must hold at least one value.
// With an even count the median is the upper of the two middle ones: 8,000 samples give v[4000].
Figures Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// (1) Each child registers and unregisters itself `rounds` times and writes
// its timings to a pipe.
Figures RegistryOperations(int processes, int rounds) {
    int fds[2];
    if (::pipe(fds) != 0) return {0, 0};
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // Opened after the fork, so the child works through its own registry object and not
            // through one copied from the parent.
            SessionRegistry r;
            if (!r.OpenSessionRegistry()) ::_exit(1);
            for (int i = 0; i < rounds; ++i) {
                double t0 = NowMs();
                r.RegisterSession(Pid(), Pid(), kSessionsChangedMessage, "bench.ini");
                double t1 = NowMs();
                r.UnregisterSession(Pid());
                double t2 = NowMs();
                // Both figures go out in one 16-byte write. Pipe writes this small are atomic, so
                // the pairs of 20 children cannot interleave and the parent reads whole pairs.
                double both[2] = {t1 - t0, t2 - t1};
                (void)!::write(fds[1], both, sizeof both);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(fds[1]);
    // With the parent's own write end closed, read returns 0 once the last child has exited, and
    // that ends the loop. Reading comes before waitpid because a child blocked on a full pipe
    // would never exit. 20 children with 200 rounds give 8,000 samples.
    std::vector<double> times;
    double both[2];
    while (::read(fds[0], both, sizeof both) == sizeof both) times.insert(times.end(), both, both + 2);
    ::close(fds[0]);
    for (pid_t c : children) ::waitpid(c, nullptr, 0);
    return Summarise(times);
}

// QProcess can be neither copied nor moved, so a pointer holds it in the vector. The buffer keeps
// an unfinished line until the rest of it arrives.
struct Window {
    std::unique_ptr<QProcess> process;
    QByteArray buffer;
    int lastCount = -1;  // items in the last Window menu it showed
};

// (2) Windows show their menus as "menu TITLE|A;B;C".
Figures MenuPropagation(const std::string& peer, const std::string& dir, int windows, int rounds) {
    std::vector<Window> list(static_cast<std::size_t>(windows));
    for (Window& w : list) {
        w.process = std::make_unique<QProcess>();
        w.process->setWorkingDirectory(QString::fromStdString(dir));
        w.process->setStandardErrorFile(QProcess::nullDevice());
        w.process->start(QString::fromStdString(peer), {"bench.ini"});
    }
    // Reads the output of all windows until the last menu of every one has exactly `want` items,
    // or gives up at the deadline, which is an absolute time on the NowMs clock.
    auto pump = [&](int want, double deadline) {
        for (;;) {
            int done = 0;
            for (Window& w : list) {
                // A timeout of 0 polls without blocking, so one quiet window does not delay
                // reading the others.
                w.process->waitForReadyRead(0);
                w.buffer += w.process->readAllStandardOutput();
                qsizetype end;
                while ((end = w.buffer.indexOf('\n')) >= 0) {
                    QByteArray line = w.buffer.left(end);
                    w.buffer.remove(0, end + 1);
                    // Items are separated by semicolons, so the count is one more than the
                    // separators after the bar: "menu T|A;B;C" has two and gives 3. A later menu
                    // line replaces an earlier count.
                    if (line.startsWith("menu ")) w.lastCount = int(line.mid(line.indexOf('|') + 1).count(';')) + 1;
                }
                // Counted afresh on each pass, because a window that had the wanted count may have
                // shown another menu since.
                done += w.lastCount == want;
            }
            if (done == int(list.size())) return true;
            if (NowMs() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    };
    std::vector<double> times;
    // Timing starts from a settled state: all windows are up and list one another. Starting them
    // gets a minute, far more than the 10 seconds a timed change gets.
    if (pump(windows, NowMs() + 60000)) {
        SessionRegistry r;
        r.OpenSessionRegistry();
        for (int i = 0; i < rounds; ++i) {
            double t0 = NowMs();
            r.RegisterSession(Pid(), Pid(), kSessionsChangedMessage, "bench.ini");
            // A timeout ends the rounds, but the samples taken so far still count. A full run of
            // 25 rounds gives 50 samples, registering and unregistering mixed in one list.
            if (!pump(windows + 1, t0 + 10000)) break;
            times.push_back(NowMs() - t0);
            t0 = NowMs();
            r.UnregisterSession(Pid());
            if (!pump(windows, t0 + 10000)) break;
            times.push_back(NowMs() - t0);
        }
    }
    for (Window& w : list) {
        w.process->kill();
        w.process->waitForFinished(5000);
    }
    if (times.empty()) return {-1, -1};
    return Summarise(times);
}

}  // namespace

int main(int argc, char** argv) {
    char dirTemplate[] = "/tmp/kvbench-XXXXXX";
    // mkdtemp writes the final name into the array itself, so it cannot be a string literal. The
    // environment is set before anything is forked or started, so that all the processes inherit
    // it.
    const std::string dir = ::mkdtemp(dirTemplate);
    ::setenv("KOVAX_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Runs before the QCoreApplication exists, so the forked children carry no copy of its state.
    const Figures ops = RegistryOperations(20, 200);
    std::printf("registry: 20 processes x 200 register+unregister: median %.3f ms, worst %.3f ms per operation\n",
                ops.median, ops.worst);

    QCoreApplication app(argc, argv);
    const std::string peer = QCoreApplication::applicationDirPath().toStdString() + "/session_window_peer";
    if (std::filesystem::exists(peer)) {
        const Figures menus = MenuPropagation(peer, dir, 19, 25);
        std::printf(
            "window menus: a 20th session registering or unregistering until 19 windows show it: "
            "median %.2f ms, worst %.2f ms\n",
            menus.median, menus.worst);
    } else {
        std::printf("window menus: %s not built (tests off), not measured\n", peer.c_str());
    }
    // Comes last, after the children were waited for and the windows killed.
    SharedBlock::Remove(kSessionBlockName);
    std::filesystem::remove_all(dir);
    return 0;
}
