// kovax-cli keymap: show and edit keyboard map files in the key-text form.
#include "cli/CliCommand.h"
#include "keyboard/KeyMap.h"
#include "keyboard/KeyText.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace lv::cli {
namespace {

bool ParseIndex(const std::string& text, int limit, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0 && value < limit;
}

// A missing file gives the built-in map; a damaged one its message and false.
bool ReadMap(KeyMap& map, const std::string& path) {
    StderrMessageSink messages;
    DefaultKeyMapAll(map);
    return LoadKeyMap(map, path, messages);
}

int Show(const std::string& path) {
    auto map = std::make_unique<KeyMap>();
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
    if (bytes.size() > kKeyEntrySize - 1) return UsageError("TEXT gives more than 29 bytes");
    auto map = std::make_unique<KeyMap>();
    if (!ReadMap(*map, path)) return kExitFailed;  // a damaged file is not overwritten
    map->SetEntry(t, e, bytes);
    StderrMessageSink messages;
    return SaveKeyMap(*map, path, messages) ? kExitOk : kExitFailed;
}

int Run(const CommandArgs& args) {
    if (args.size() == 2 && args[0] == "show") return Show(args[1]);
    if (args.size() == 5 && args[0] == "set") return Set(args[1], args[2], args[3], args[4]);
    return UsageError("usage: kovax-cli keymap show FILE | set FILE TABLE ENTRY TEXT");
}

const CliCommandRegistrar kRegistrar({"keymap",
                                      "  kovax-cli keymap show FILE\n"
                                      "  kovax-cli keymap set FILE TABLE ENTRY TEXT\n",
                                      Run});

}  // namespace
}  // namespace lv::cli
