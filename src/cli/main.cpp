// kovax-cli: the headless companion of kovax for people and scripts.
#include "cli/CliCommand.h"

#include <cstdio>
#include <cstring>

namespace lv::cli {

// Collects the commands and runs the one named by the first argument. Each command's source file
// holds a registrar object whose constructor adds to this list before main starts. The order in
// which those files are initialised is not fixed, so the list lives inside a function and is built
// at its first use.
static std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

const std::vector<CliCommand>& CliCommands() { return Registry(); }

CliCommandRegistrar::CliCommandRegistrar(CliCommand command) { Registry().push_back(command); }

void StderrMessageSink::ShowStringMessage(MessageId id) {
    const char* text = StringTableText(id);
    if (text)
        std::fprintf(stderr, "%s\n", text);
    else
        std::fprintf(stderr, "message %d\n", static_cast<int>(id));
}

void StderrMessageSink::ShowMessage(const std::string& title, const std::string& text, MessageIcon) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

int UsageError(const std::string& text) {
    // A usage text names the program itself.
    const bool usage = text.rfind("usage:", 0) == 0;
    std::fprintf(stderr, "%s%s\n", usage ? "" : "kovax-cli: ", text.c_str());
    return kExitUsage;
}

// Gives the error behind the program's name and the usage text on the next line, in one message.
int UsageError(const std::string& what, const std::string& usage) { return UsageError(what + "\n" + usage); }

static void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage:\n");
    for (const CliCommand& c : CliCommands()) std::fprintf(out, "%s", c.usage);
}

// "kovax-cli NAME --help": the command's usage and a line for each option.
static void PrintCommandHelp(const CliCommand& c) {
    std::printf("usage:\n%s", c.usage);
    if (!c.options.empty()) std::printf("options:\n%s", FormatOptionHelp(c.options).c_str());
}

}  // namespace lv::cli

int main(int argc, char** argv) {
    using namespace lv::cli;
    // The count is tested first, so argv[1] is read only when it exists. A bare call is an error
    // on stderr; asked-for help goes to stdout with success.
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    for (const CliCommand& c : CliCommands()) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // Taken as help only when it is the sole argument; otherwise the command parses it itself.
        if (argc == 3 && std::strcmp(argv[2], "--help") == 0) {
            PrintCommandHelp(c);
            return kExitOk;
        }
        return c.run(CommandArgs(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "kovax-cli: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
