// Subcommands of kovax-cli register themselves here, one file each.
#pragma once

#include "cli/CliOptions.h"
#include "config/Messages.h"

#include <span>
#include <string>
#include <vector>

namespace lv::cli {

using CommandArgs = std::vector<std::string>;  // after the subcommand's name

struct CliCommand {
    const char* name;
    const char* usage;  // one or more lines, shown by "kovax-cli help"
    int (*run)(const CommandArgs& args);
    std::span<const OptionSpec> options = {};  // listed by "kovax-cli NAME --help"
};

const std::vector<CliCommand>& CliCommands();

struct CliCommandRegistrar {
    explicit CliCommandRegistrar(CliCommand command);
};

// Messages go to stderr, one line each.
class StderrMessageSink final : public MessageSink {
public:
    void ShowStringMessage(MessageId id) override;
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
};

// Exit statuses shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int UsageError(const std::string& text);
// A wrong line: what is wrong, then the usage.
int UsageError(const std::string& what, const std::string& usage);

}  // namespace lv::cli
