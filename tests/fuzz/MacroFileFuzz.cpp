// The macro directory and a macro key file: any directory file loads or is
// refused; its lines show; a key file of any content plays back in pieces of
// at most nine bytes that add up to the file's text.
#include "FuzzSupport.h"

#include "config/Messages.h"
#include "keyboard/Macros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const std::string_view table = input.Bytes(input.Word() % (2 * lv::kMacroFileSize));
    const std::string_view keys = input.Rest();
    lv::Macros macros(lv::fuzz::PrivateFolder());
    lv::fuzz::WriteInputFile("Lanvista.mac", reinterpret_cast<const uint8_t*>(table.data()), table.size());
    for (int slot = 0; slot < lv::kMacroSlotCount; ++slot)
        lv::fuzz::WriteInputFile("Macro." + std::to_string(slot + 1), reinterpret_cast<const uint8_t*>(keys.data()),
                                 slot == 0 ? keys.size() : 0);
    lv::NullMessageSink messages;
    macros.LoadMacroTable(messages);
    for (int slot = 0; slot < lv::kMacroSlotCount; ++slot) {
        const std::string line = lv::MacroListLine(slot, macros.MacroEntryAt(slot));
        FUZZ_CHECK(!line.empty());
    }
    lv::MacroEntry entry = macros.MacroEntryAt(0);
    entry.virtualKey = 112;
    macros.SetMacroEntry(0, entry);
    std::string played;
    const bool ok = macros.PlayMacro(0, [&](std::string_view piece) {
        FUZZ_CHECK(!piece.empty() && piece.size() <= 9);
        played.append(piece);
    });
    FUZZ_CHECK(ok);
    // Sent as text: a zero byte ends its nine-byte piece.
    std::string expected;
    for (std::size_t at = 0; at < keys.size(); at += 9) {
        const std::string_view piece = keys.substr(at, 9);
        expected.append(piece.substr(0, piece.find('\0')));
    }
    FUZZ_CHECK(played == expected);
    return 0;
}
