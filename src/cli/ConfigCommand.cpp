// kovax-cli config: show, set and default configuration files.
#include "cli/CliCommand.h"
#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"

#include <cstdio>
#include <cstring>

namespace lv::cli {
namespace {

int Show(const std::string& path) {
    StderrMessageSink messages;
    auto record = NewConfigRecord();
    if (!ReadConfigFile(*record, path, messages)) return kExitFailed;
    std::fputs(FormatConfigRecord(*record).c_str(), stdout);
    return kExitOk;
}

int Set(const std::string& path, const CommandArgs& assignments) {
    StderrMessageSink messages;
    auto record = NewConfigRecord();
    if (!ReadConfigFile(*record, path, messages)) return kExitFailed;
    for (const std::string& a : assignments) {
        std::string error;
        if (!SetConfigField(*record, a, error)) return UsageError(error);
    }
    // Loading accepts only this header; writing another would leave a file no load takes.
    if (std::memcmp(record->tag, "User", 5) != 0 || record->formatNumber != kConfigFormatNumber)
        return UsageError("tag must stay \"User\" and formatNumber 64, or the file cannot be loaded");
    return WriteConfigFile(*record, path, messages) ? kExitOk : kExitFailed;
}

int Default(const std::string& path) {
    StderrMessageSink messages;
    auto record = NewConfigRecord();
    SetConfigDefaults(*record);
    return WriteConfigFile(*record, path, messages) ? kExitOk : kExitFailed;
}

int Run(const CommandArgs& args) {
    if (args.size() >= 2 && args[0] == "show" && args.size() == 2) return Show(args[1]);
    if (args.size() >= 3 && args[0] == "set") return Set(args[1], CommandArgs(args.begin() + 2, args.end()));
    if (args.size() == 2 && args[0] == "default") return Default(args[1]);
    return UsageError("usage: kovax-cli config show FILE | set FILE name=value... | default FILE");
}

const CliCommandRegistrar kRegistrar({"config",
                                      "  kovax-cli config show FILE\n"
                                      "  kovax-cli config set FILE name=value...\n"
                                      "  kovax-cli config default FILE\n",
                                      Run});

}  // namespace
}  // namespace lv::cli
