// kovax-cli config: show, set and default configuration files.
#include "cli/CliCommand.h"
#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"

#include <cstdio>
#include <cstring>

namespace lv::cli {
namespace {

// Prints, edits or creates a configuration file, each action working on a fresh record in memory
// and returning an exit status. Run checks the action word, parses the remaining arguments against
// that action's operand table and passes the path on to Show, Set or Default. The static
// kRegistrar registers Run under the name "config" during static initialization.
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
    // Assignments change only the record in memory, in order, so a bad third one returns before
    // the write and the file keeps its old contents.
    for (const std::string& a : assignments) {
        std::string error;
        if (!SetConfigField(*record, a, error)) return UsageError(error);
    }
    // Loading accepts only this header; writing another would leave a file no load takes.
    if (std::memcmp(record->tag, "User", 5) != 0 || record->formatNumber != kConfigFormatNumber)
        return UsageError("tag must stay \"User\" and formatNumber 64, or the file cannot be loaded");
    return WriteConfigFile(*record, path, messages) ? kExitOk : kExitFailed;
}

// The path is not read first, so no field of an existing file carries over.
int Default(const std::string& path) {
    StderrMessageSink messages;
    auto record = NewConfigRecord();
    SetConfigDefaults(*record);
    return WriteConfigFile(*record, path, messages) ? kExitOk : kExitFailed;
}

constexpr const char* kUsage = "usage: kovax-cli config show FILE | set FILE name=value... | default FILE";

constexpr OperandSpec kFile[] = {{.name = "FILE", .required = true}};
// With both required, "set FILE" alone ends in "missing name=value" instead of rewriting the file.
constexpr OperandSpec kFileAndAssignments[] = {{.name = "FILE", .required = true},
                                               {.name = "name=value", .required = true, .repeats = true}};

int Run(const CommandArgs& args) {
    if (args.empty()) return UsageError(kUsage);
    const std::string& action = args[0];
    const bool set = action == "set";
    if (!set && action != "show" && action != "default")
        return UsageError("unknown command 'config " + action + "'", kUsage);
    // Parsing starts after the action word. The two tables are arrays of different sizes, so the
    // cast gives both arms of the conditional one type.
    const ParsedLine line = ParseCommandLine({{}, set ? std::span<const OperandSpec>(kFileAndAssignments) : kFile},
                                             CommandArgs(args.begin() + 1, args.end()));
    if (!line.ok()) return UsageError(line.error, kUsage);
    // FILE is required in both tables, so a line that holds has at least one operand.
    const std::string& path = line.operands[0];
    if (set) return Set(path, CommandArgs(line.operands.begin() + 1, line.operands.end()));
    return action == "show" ? Show(path) : Default(path);
}

const CliCommandRegistrar kRegistrar({"config",
                                      "  kovax-cli config show FILE\n"
                                      "  kovax-cli config set FILE name=value...\n"
                                      "  kovax-cli config default FILE\n",
                                      Run});

}  // namespace
}  // namespace lv::cli
