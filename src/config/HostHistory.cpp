// Host history: at most eight names, oldest first, no duplicates.
#include "config/HostHistory.h"

#include <algorithm>
#include <cstring>

namespace lv {

// Reads and extends the host list held in the record's fixed-size slots. Adding goes through the
// reader first, so both work with the same count, limited to 8 even when the stored one is larger.
std::vector<std::string> HostHistoryEntries(const ConfigRecord& record) {
    const uint32_t stored = record.hostHistoryCount;  // a packed field: copied, never bound to a reference
    uint32_t count = std::min<uint32_t>(stored, kHostHistorySize);
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < count; ++i) entries.push_back(FieldText(record.hostHistory[i]));
    return entries;
}

HistoryChange AddHostToHistory(ConfigRecord& record, const std::string& host) {
    // Cut before the search, so that a long name matches the shortened form stored earlier.
    std::string name = host.substr(0, sizeof record.hostHistory[0] - 1);
    std::vector<std::string> entries = HostHistoryEntries(record);
    // A name already present keeps its place; it does not become the newest.
    if (std::find(entries.begin(), entries.end(), name) != entries.end()) return HistoryChange::Unchanged;
    if (entries.size() < kHostHistorySize) {
        SetFieldText(record.hostHistory[entries.size()], name);
        record.hostHistoryCount = static_cast<uint32_t>(entries.size() + 1);
        return HistoryChange::Appended;
    }
    // Slots 1 to 7 move down to 0 to 6, which frees slot 7.
    std::memmove(record.hostHistory[0], record.hostHistory[1], sizeof record.hostHistory[0] * 7);
    SetFieldText(record.hostHistory[7], name);
    record.hostHistoryCount = kHostHistorySize;
    return HistoryChange::Shifted;
}

}  // namespace lv
