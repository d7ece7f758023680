// The recently used TCP/IP hosts kept in the configuration record.
#pragma once

#include "config/ConfigRecord.h"

#include <string>
#include <vector>

namespace lv {

inline constexpr int kHostHistorySize = 8;

enum class HistoryChange {
    Unchanged,  // the name was already there (exact comparison)
    Appended,   // stored as the new last entry; one menu item to append
    Shifted,    // the oldest dropped; the menu items must be rebuilt
};

// Adds a host name (cut to the 30 characters an entry holds).
HistoryChange AddHostToHistory(ConfigRecord& record, const std::string& host);

// The entries in use, oldest first (a count beyond 8 is read as 8).
std::vector<std::string> HostHistoryEntries(const ConfigRecord& record);

}  // namespace lv
