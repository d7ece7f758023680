// A remote directory listing and the names in it: any text but an empty one
// gives "." and ".." first and entries whose fields fit; a name taken for a local file is
// a single path component or refused.
#include "FuzzSupport.h"

#include "ftp/FtpListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<lv::FtpRemoteEntry> list = lv::ParseRemoteListing(text);
    FUZZ_CHECK(text.empty() ? list.empty() : list.size() >= 2 && list[0].name == "." && list[1].name == "..");
    for (const lv::FtpRemoteEntry& e : list) {
        FUZZ_CHECK(e.kind == lv::FtpEntryKind::Directory || e.kind == lv::FtpEntryKind::File);
        const std::string local = lv::SafeReceivedName(e.name);
        FUZZ_CHECK(local.find('/') == std::string::npos && local != "." && local != "..");
        FUZZ_CHECK(lv::FindRemoteEntry(list, e.name) != nullptr);
    }
    const std::string local = lv::SafeReceivedName(text);
    FUZZ_CHECK(local.find('/') == std::string::npos && local != "." && local != "..");
    return 0;
}
