// The configuration file: whatever the file holds, reading it either accepts
// a record that shows and saves, or refuses it with a message. Half the
// inputs are scrambled first so that they pass the first checks and reach
// the fields. Lines after the image are tried as "config set" assignments.
#include "FuzzSupport.h"

#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "config/Messages.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t mode = input.Byte();
    std::string_view image = input.Bytes(mode & 1 ? lv::kConfigRecordSize : size);
    std::string file(image);
    if ((mode & 1) && file.size() == lv::kConfigRecordSize) {
        // The bytes as the record's plain image, scrambled as a save would.
        auto plain = lv::NewConfigRecord();
        std::memcpy(plain.get(), file.data(), file.size());
        lv::ScrambleImage(*plain, input.Byte(), input.Byte());
        std::memcpy(file.data(), plain.get(), file.size());
    }
    const std::string path =
        lv::fuzz::WriteInputFile("config.ini", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    auto record = lv::NewConfigRecord();
    lv::NullMessageSink messages;
    if (lv::ReadConfigFile(*record, path, messages)) {
        const std::string shown = lv::FormatConfigRecord(*record);
        FUZZ_CHECK(!shown.empty());
        FUZZ_CHECK(lv::WriteConfigFile(*record, lv::fuzz::PrivateFolder() + "/saved.ini", messages));
        auto again = lv::NewConfigRecord();
        FUZZ_CHECK(lv::ReadConfigFile(*again, lv::fuzz::PrivateFolder() + "/saved.ini", messages));
        // The same record, but for the key of the new save in its trailer.
        FUZZ_CHECK(std::memcmp(again.get(), record.get(), 2179) == 0);
    } else {
        lv::SetConfigDefaults(*record);
    }
    std::string_view rest = input.Rest();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string error;
        lv::SetConfigField(*record, std::string(rest.substr(0, end)), error);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
