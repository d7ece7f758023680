// kovax-cli ftp: logs in to the configured FTP server with the window's
// engine and carries out --list, --cd, --get, --put and --delete in order.
// Names are bytes, on the command line and in what is printed.
#include "cli/CliCommand.h"
#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "ftp/FtpLink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace lv::cli {
namespace {

// Runs a scripted FTP session: Run turns the options into Steps, reads the configuration, logs in
// and carries the steps out until one fails. The engine works while Qt events are processed, so
// after starting work the code calls WaitUntil, which runs a local event loop until Idle finds
// nothing under way. CliView collects the names of finished transfers, from which RunStep judges a
// get or put. A step that fails on an open connection gives status 6, a lost connection 1.
constexpr int kExitStepFailed = 6;
// WaitUntil polls at this interval, so the end of a wait is noticed up to about this much late.
constexpr int kWaitCheckMs = 20;
// The engine ends every wait itself (30 s of silence); this only guards a loop.
constexpr int kWaitLimitMs = 24 * 3600 * 1000;

constexpr const char* kUsage =
    "  kovax-cli ftp [CONFIG] [--set name=value]... [--passive]\n"
    "                [--list | --cd DIR | --get NAME DIR | --put FILE | --delete NAME]...\n";

enum class StepKind { List, Cd, Get, Put, Delete };

// name is the remote folder or file for Cd, Get and Delete, the local path for Put and empty for
// List. Only Get fills dir.
struct Step {
    StepKind kind;
    std::string name;  // bytes
    std::string dir;
};

class CliView final : public FtpView {
public:
    std::vector<std::string> done;  // files sent or received whole
    void FileDone(const std::string& name) override { done.push_back(name); }
};

// Bounded by the array size, because a field filled to its last byte has no terminator: a char[4]
// holding "abcd" gives all four characters.
template <size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// "out/a.txt" gives "a.txt"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns when done() holds or the limit runs out, without saying which, so callers look at the
// engine's state afterwards. The lambda may refer to locals because exec() blocks until the loop
// quits.
void WaitUntil(const std::function<bool()>& done) {
    if (done()) return;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(kWaitCheckMs);
    limit.setSingleShot(true);
    limit.start(kWaitLimitMs);
    loop.exec();
}

// A closed control connection counts as idle, or a lost one would keep the wait going. The last
// condition covers the login: a moment with nothing awaited or queued ends the wait only once the
// login has succeeded or an error code is set.
bool Idle(FtpEngine& engine) {
    return !engine.controlOpen() || (engine.connected() && engine.awaited() == FtpCommand::None &&
                                     engine.queuedCount() == 0 && engine.dataCommand() == FtpCommand::None &&
                                     !engine.batchRunning() && (engine.loggedIn() || engine.lastErrorCode() != 0));
}

// The server's refusal, or what went wrong here when the server said nothing.
void ReportFailure(FtpEngine& engine, const std::string& what) {
    if (engine.lastErrorCode() != 0)
        std::fprintf(stderr, "kovax-cli: %s: %d %s\n", what.c_str(), engine.lastErrorCode(),
                     engine.lastErrorText().c_str());
    else if (!engine.lastErrorText().empty())
        std::fprintf(stderr, "kovax-cli: %s: %s\n", what.c_str(), engine.lastErrorText().c_str());
    else
        std::fprintf(stderr, "kovax-cli: %s failed\n", what.c_str());
}

void PrintList(const std::vector<FtpRemoteEntry>& list) {
    for (const FtpRemoteEntry& entry : list) {
        if (entry.kind == FtpEntryKind::Directory)
            std::fputs("d ", stdout);
        else
            std::fprintf(stdout, "f %llu ", static_cast<unsigned long long>(entry.size));
        // Written by length, so the name's bytes go out unchanged whatever they contain.
        std::fwrite(entry.name.data(), 1, entry.name.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// One step; true when it held.
bool RunStep(FtpEngine& engine, CliView& view, const Step& step) {
    // The checks after the wait read the last error and view.done, so leftovers from the previous
    // step would decide this one.
    engine.ClearLastError();
    view.done.clear();
    switch (step.kind) {
    // Prints the list the engine already holds; nothing is sent and there is no wait.
    case StepKind::List: PrintList(engine.remoteList()); return true;
    case StepKind::Cd:
        if (!engine.QueueCommand(FtpCommand::Cwd, step.name)) return false;
        break;
    case StepKind::Delete:
        if (!engine.DeleteRemote({step.name})) return false;
        break;
    case StepKind::Get: {
        // The local file name is what SafeReceivedName makes of the remote one; an empty result
        // ends the step before anything is requested.
        std::string local = SafeReceivedName(step.name);
        if (local.empty()) {
            std::fprintf(stderr, "kovax-cli: no file name in \"%s\"\n", step.name.c_str());
            return false;
        }
        // A name that is not in the held list is still requested, with size 0.
        const FtpRemoteEntry* entry = FindRemoteEntry(engine.remoteList(), step.name);
        // "out" and "out/" both give "out/a.txt"; an empty folder leaves the bare name, relative
        // to the current directory.
        std::string path = step.dir.empty() ? local : step.dir + (step.dir.back() == '/' ? "" : "/") + local;
        if (!engine.StartReceive({{step.name, path, entry ? entry->size : 0}})) return false;
        break;
    }
    case StepKind::Put: {
        struct stat info {};
        if (::stat(step.name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "kovax-cli: can't read %s\n", step.name.c_str());
            return false;
        }
        if (!engine.StartSend({{BaseName(step.name), step.name, static_cast<uint64_t>(info.st_size)}})) return false;
        break;
    }
    }
    // The calls above only start the work; its outcome can be read once the engine is idle.
    WaitUntil([&] { return Idle(engine); });
    // Idle also holds after a lost connection, so that case is ruled out before the result is
    // judged.
    if (!engine.controlOpen()) return false;
    // Each transfer step starts exactly one file, so one FileDone means it went through whole.
    if (step.kind == StepKind::Get || step.kind == StepKind::Put) return view.done.size() == 1;
    return engine.lastErrorCode() == 0;
}

constexpr OptionSpec kOptions[] = {
    {"--set", "name=value", true, "changes a configuration field, as config set does"},
    {"--passive", "", false, "uses passive data connections from the start"},
    {"--list", "", true, "prints the current remote folder"},
    {"--cd", "DIR", true, "changes the remote folder"},
    {"--get", "NAME DIR", true, "fetches NAME into the folder DIR"},
    {"--put", "FILE", true, "sends a local file under its own name"},
    {"--delete", "NAME", true, "deletes a remote file"},
};
constexpr OperandSpec kOperands[] = {{.name = "CONFIG"}};

struct StepOption {
    const char* option;
    StepKind kind;
};
// An option listed in kOptions but not here makes no step; Run reads --set and --passive
// separately, so their place among the steps does not matter.
constexpr StepOption kStepOptions[] = {
    {"--list", StepKind::List}, {"--cd", StepKind::Cd},         {"--get", StepKind::Get},
    {"--put", StepKind::Put},   {"--delete", StepKind::Delete},
};

// The usage after a wrong line, without the blank line the listing's last newline would make.
std::string UsageText() {
    const std::string text = "usage:\n" + std::string(kUsage);
    return text.substr(0, text.size() - 1);
}

int Run(const CommandArgs& args) {
    const ParsedLine line = ParseCommandLine({kOptions, kOperands}, args);
    if (!line.ok()) return UsageError(line.error, UsageText());
    std::vector<Step> steps;
    // All steps are built before the configuration is read or a connection made, so an empty name
    // stops the command before any step has run.
    for (const GivenOption& o : line.options) {
        for (const StepOption& s : kStepOptions) {
            if (!o.Is(s.option)) continue;
            // "--get a.txt out" becomes Get, "a.txt", "out"; "--list" leaves both strings empty.
            Step step{s.kind, o.values.empty() ? "" : o.values[0], o.values.size() > 1 ? o.values[1] : ""};
            if (step.kind != StepKind::List && step.name.empty())
                return UsageError("empty name after " + std::string(s.option), UsageText());
            steps.push_back(std::move(step));
        }
    }
    const bool passive = line.Has("--passive");
    std::string configPath = line.operands.empty() ? "" : line.operands[0];
    if (configPath.empty()) configPath = "Lanvista.ini";

    // QCoreApplication keeps references to argc and argv, so they are declared before app and
    // outlive it.
    int argc = 1;
    char name[] = "kovax-cli";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // Timers and event loops need an application object, and a process may have only one.
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    StderrMessageSink messages;
    ConfigRecord config{};
    if (!ReadConfigFile(config, configPath, messages)) return kExitFailed;
    // Changes the record for this run only; the file is not written back.
    for (const std::string& s : line.Values("--set")) {
        std::string error;
        if (!SetConfigField(config, s, error)) return UsageError(error);
    }
    // Looked at after the assignments, so a --set can supply the server.
    std::string server = Field(config.ftpServer);
    if (server.empty()) {
        std::fprintf(stderr, "kovax-cli: no ftpServer is configured\n");
        return kExitFailed;
    }

    // Declared before link, which is given a reference to it, so that it is destroyed after link.
    CliView view;
    FtpLink link(view, messages);
    FtpEngine& engine = link.engine();
    // The engine's settings go in before Connect, so they are in place when the session starts.
    engine.SetThaiCode(config.thaiCode);
    engine.SetPassive(passive);
    // The listing file stays out of the way.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return kExitFailed;
    engine.SetListingPath(QFile::encodeName(scratch.filePath("RmtDir.FTP")).toStdString());
    if (!engine.Connect(server, Field(config.ftpUser), Field(config.ftpPassword))) return kExitFailed;
    WaitUntil([&] { return Idle(engine); });
    // The wait also ends on a refused login or a lost connection, so both are tested here.
    if (!engine.controlOpen() || !engine.loggedIn()) {
        if (engine.controlOpen()) ReportFailure(engine, "login");
        return kExitFailed;
    }

    int status = kExitOk;
    for (const Step& step : steps) {
        if (!RunStep(engine, view, step)) {
            ReportFailure(engine, step.kind == StepKind::List  ? "--list"
                                  : step.kind == StepKind::Cd  ? "--cd " + step.name
                                  : step.kind == StepKind::Get ? "--get " + step.name
                                  : step.kind == StepKind::Put ? "--put " + step.name
                                                               : "--delete " + step.name);
            status = engine.controlOpen() ? kExitStepFailed : kExitFailed;
            // Later steps may depend on this one: after a failed --cd, a --delete would act in the
            // wrong folder.
            break;
        }
    }
    if (engine.controlOpen()) engine.Disconnect();
    // Gives events still pending after the disconnect a chance to run before link and app are
    // destroyed.
    QCoreApplication::processEvents();
    return status;
}

// Passes the table that Run parses with, so the listed options match the accepted ones.
const CliCommandRegistrar kRegistrar({"ftp", kUsage, Run, kOptions});

}  // namespace
}  // namespace lv::cli
