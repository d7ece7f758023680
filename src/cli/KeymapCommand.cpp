// kovax-cli keymap: show and edit keyboard map files in the key-text form.
#include "cli/CliCommand.h"
#include "keyboard/KeyMap.h"
#include "keyboard/KeyText.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace lv::cli {
namespace {

// Prints a key map file as text or changes one entry of it. Run picks the action and parses its
// operands; Show and Set both load through ReadMap, and Set then saves the whole map. Set checks
// its numbers and its text before it touches the file, so a bad operand changes nothing. An index
// must be read to its last character and lie below the limit: with a limit of 5, "4" passes while
// "5", "4x", "-1" and an empty text fail.
bool ParseIndex(const std::string& text, int limit, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0 && value < limit;
}

// A missing file gives the built-in map; a damaged one its message and false.
bool ReadMap(KeyMap& map, const std::string& path) {
    StderrMessageSink messages;
    // The built-in map goes in first, so LoadKeyMap starts from a filled map.
    DefaultKeyMapAll(map);
    return LoadKeyMap(map, path, messages);
}

int Show(const std::string& path) {
    auto map = std::make_unique<KeyMap>();
    // A failed read does not stop the listing: the map is printed as it stands and the exit status
    // tells of the failure.
    const bool ok = ReadMap(*map, path);
    for (int t = 0; t < kKeyTableCount; ++t)
        for (int e = 0; e < kKeyEntryCount; ++e)
            std::printf("%d %d = %s\n", t, e, EncodeKeyText(map->Entry(t, e)).c_str());
    return ok ? kExitOk : kExitFailed;
}

int Set(const std::string& path, const std::string& table, const std::string& entry, const std::string& text) {
    int t = 0;
    int e = 0;
    if (!ParseIndex(table, kKeyTableCount, t)) return UsageError("TABLE must be 0-4, not '" + table + "'");
    if (!ParseIndex(entry, kKeyEntryCount, e)) return UsageError("ENTRY must be 0-98, not '" + entry + "'");
    const std::string bytes = DecodeKeyText(text);
    // Measured after decoding, because the decoded bytes are what the entry stores: 29 pass, 30
    // are refused.
    if (bytes.size() > kKeyEntrySize - 1) return UsageError("TEXT gives more than 29 bytes");
    auto map = std::make_unique<KeyMap>();
    if (!ReadMap(*map, path)) return kExitFailed;  // a damaged file is not overwritten
    map->SetEntry(t, e, bytes);
    StderrMessageSink messages;
    return SaveKeyMap(*map, path, messages) ? kExitOk : kExitFailed;
}

constexpr const char* kUsage = "usage: kovax-cli keymap show FILE | set FILE TABLE ENTRY TEXT";

constexpr OperandSpec kShowOperands[] = {{.name = "FILE", .required = true}};
constexpr OperandSpec kSetOperands[] = {{.name = "FILE", .required = true},
                                        {.name = "TABLE", .required = true},
                                        {.name = "ENTRY", .required = true},
                                        {.name = "TEXT", .required = true}};

int Run(const CommandArgs& args) {
    if (args.empty()) return UsageError(kUsage);
    const std::string& action = args[0];
    const bool set = action == "set";
    if (!set && action != "show") return UsageError("unknown command 'keymap " + action + "'", kUsage);
    // Parsing starts after the action word. One arm is an explicit span because the two tables are
    // arrays of different lengths, which the conditional could not join.
    const ParsedLine line = ParseCommandLine({{}, set ? std::span<const OperandSpec>(kSetOperands) : kShowOperands},
                                             CommandArgs(args.begin() + 1, args.end()));
    if (!line.ok()) return UsageError(line.error, kUsage);
    const CommandArgs& o = line.operands;
    return set ? Set(o[0], o[1], o[2], o[3]) : Show(o[0]);
}

const CliCommandRegistrar kRegistrar({"keymap",
                                      "  kovax-cli keymap show FILE\n"
                                      "  kovax-cli keymap set FILE TABLE ENTRY TEXT\n",
                                      Run});

}  // namespace
}  // namespace lv::cli
