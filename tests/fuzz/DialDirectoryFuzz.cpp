// The dial directory file: any file gives one entry per whole record, each
// fitting its widths, in name order, shown as a list line, and the same
// entries again after a save and a load.
#include "FuzzSupport.h"

#include "autoconnect/DialDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = lv::fuzz::WriteInputFile("dial.dir", data, size);
    lv::DialDirectory dir = lv::LoadDialDirectory(path);
    FUZZ_CHECK(dir.entries.size() == size / lv::kDialRecordSize);
    for (std::size_t i = 0; i < dir.entries.size(); ++i) {
        const lv::DialEntry& e = dir.entries[i];
        FUZZ_CHECK(e.name.size() <= lv::kDialNameMax);
        FUZZ_CHECK(e.description.size() <= lv::kDialDescriptionMax);
        FUZZ_CHECK(e.number.size() <= lv::kDialNumberMax);
        FUZZ_CHECK(i == 0 || dir.entries[i - 1].name <= e.name);
        FUZZ_CHECK(!lv::DialListLine(e).empty());
    }
    const std::string saved = lv::fuzz::PrivateFolder() + "/saved.dir";
    FUZZ_CHECK(lv::SaveDialDirectory(dir, saved));
    const lv::DialDirectory again = lv::LoadDialDirectory(saved);
    FUZZ_CHECK(again.entries.size() == dir.entries.size());
    for (std::size_t i = 0; i < dir.entries.size(); ++i) {
        FUZZ_CHECK(again.entries[i].name == dir.entries[i].name);
        FUZZ_CHECK(again.entries[i].description == dir.entries[i].description);
        FUZZ_CHECK(again.entries[i].number == dir.entries[i].number);
        FUZZ_CHECK(again.entries[i].calls == dir.entries[i].calls);
    }
    return 0;
}
