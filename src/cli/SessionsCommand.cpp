// kovax-cli sessions: the session registry, one line per registered session
// in list order; and the registration of a running `kovax-cli session`.
#include "cli/CliCommand.h"
#include "shared/SessionRegistry.h"

#include <cstdio>
#include <memory>

namespace lv::cli {

// Registers a headless session for as long as the returned guard lives.
// Nobody listens for it: messages posted to it are dropped.
std::shared_ptr<void> RegisterCliSession(uint32_t sessionId, const std::string& configPath) {
    auto registry = std::make_shared<SessionRegistry>();
    if (!registry->OpenSessionRegistry() ||
        !registry->RegisterSession(sessionId, sessionId, kSessionsChangedMessage, configPath)) {
        std::fprintf(stderr, "kovax-cli: running unregistered (%s)\n",
                     registry->IsOpen() ? "20 sessions are registered" : "no session registry");
        return nullptr;
    }
    return std::shared_ptr<void>(nullptr, [registry, sessionId](void*) { registry->UnregisterSession(sessionId); });
}

namespace {

int Run(const CommandArgs& args) {
    const ParsedLine line = ParseCommandLine({}, args);
    if (!line.ok()) return UsageError(line.error, "usage: kovax-cli sessions");
    SessionRegistry registry;
    if (!registry.OpenSessionRegistry()) {
        std::fprintf(stderr, "kovax-cli: the session registry cannot be opened\n");
        return kExitFailed;
    }
    int position = 1;
    for (const SessionSlot& s : registry.Sessions())
        std::printf("(%d) %s:%u pid=%u\n", position++, s.configName.c_str(), s.sameNameNumber, s.processId);
    return kExitOk;
}

const CliCommandRegistrar kRegistrar({"sessions", "  kovax-cli sessions\n", Run});

}  // namespace
}  // namespace lv::cli
