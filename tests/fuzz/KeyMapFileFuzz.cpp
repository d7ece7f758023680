// The keyboard map file: any file loads or is refused with a message; every
// entry it gives shows as key text that reads back to the same bytes, and
// key texts from the input decode to entries that fit.
#include "FuzzSupport.h"

#include "config/Messages.h"
#include "keyboard/KeyMap.h"
#include "keyboard/KeyText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = lv::fuzz::WriteInputFile("keys.kbd", data, size);
    lv::KeyMap map;
    lv::DefaultKeyMapAll(map);
    lv::NullMessageSink messages;
    lv::LoadKeyMap(map, path, messages);
    for (int table = 0; table < lv::kKeyTableCount; ++table) {
        for (int entry = 0; entry < lv::kKeyEntryCount; ++entry) {
            const std::string bytes = map.Entry(table, entry);
            FUZZ_CHECK(bytes.size() < lv::kKeyEntrySize);
            FUZZ_CHECK(lv::DecodeKeyText(lv::EncodeKeyText(bytes)) == bytes);
        }
    }
    // The same bytes taken as typed key text.
    const std::string decoded = lv::DecodeKeyText(std::string_view(reinterpret_cast<const char*>(data), size));
    map.SetEntry(0, 0, decoded);
    FUZZ_CHECK(map.Entry(0, 0).size() < lv::kKeyEntrySize);
    return 0;
}
