// kovax-cli session --autoconnect: the automatic connection as one step in
// command-line order, its progress lines on stderr. Responses and passwords
// only go to the line; nothing here prints them.
#include "autoconnect/SessionAutoConnect.h"
#include "cli/CliCommand.h"
#include "session/Session.h"

#include <cstdio>

namespace lv::cli {

namespace {

class StderrProgress final : public ConnectProgress {
public:
    void ShowStatus(const std::string& text) override { std::fprintf(stderr, "Status : %s\n", text.c_str()); }
    void ShowPort(const std::string& text) override { std::fprintf(stderr, "Port : %s\n", text.c_str()); }
    void ShowDevice(const std::string& text) override { std::fprintf(stderr, "Device : %s\n", text.c_str()); }
};

}  // namespace

inline constexpr int kExitAutoConnectFailed = 5;

// 0 when logged in (or nothing more was needed), 5 when it failed.
int RunAutoConnectStep(Session& session) {
    StderrProgress progress;
    SessionAutoConnect runner(session, progress);
    const bool connected = runner.Run();
    // The steps that follow stay the only reader of the line.
    session.data().SetAsyncReception(session.medium(), false);
    if (!connected) {
        std::fprintf(stderr, "kovax-cli: Can't auto connect\n");
        return kExitAutoConnectFailed;
    }
    session.MarkAutoConnectDone();
    return kExitOk;
}

}  // namespace lv::cli
