/*
 * Builds the caption and the Window menu rows from the list of registered sessions, and adds or
 * cuts the "<sess #n>" suffix of a title. BuildWindowMenu makes one row per slot and takes the
 * caption from the slot whose process id is the caller's. The functions keep no state.
 */
#include "shell/SessionTitles.h"

#include "shell/MenuCommands.h"
#include "shared/SessionRegistry.h"

namespace lv {

namespace {
constexpr size_t kTitleRead = 120;  // the part of a title that is kept before a suffix
}

std::string SessionTitle(const std::string& configName, uint32_t sameNameNumber) {
    std::string lower = configName;
    // Only ASCII letters change, whatever the locale; other bytes pass through.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return "Lanvista - [" + lower + ":" + std::to_string(sameNameNumber) + "]";
}

std::string SessionMenuText(int position, const std::string& configName, uint32_t sameNameNumber) {
    return "(" + std::to_string(position + 1) + ") " + configName + ":" + std::to_string(sameNameNumber);
}

// Without a "<", find gives npos and substr returns the whole title.
std::string StripServerSessionTitle(const std::string& title) { return title.substr(0, title.find('<')); }

std::string SetServerSessionTitle(const std::string& title, int n) {
    // Stripping first replaces an old suffix: "A<sess #1>" with n 2 becomes "A<sess #2>".
    return StripServerSessionTitle(title).substr(0, kTitleRead) + "<sess #" + std::to_string(n) + ">";
}

WindowMenuState BuildWindowMenu(const std::vector<SessionSlot>& sessions, uint32_t sessionId) {
    WindowMenuState state;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const SessionSlot& s = sessions[i];
        const int command = cmd::SessionList(static_cast<int>(i));
        // Sessions past the command range get no row, check mark or title.
        if (command > cmd::SessionListLast) break;
        state.items.push_back({SessionMenuText(static_cast<int>(i), s.configName, s.sameNameNumber), command});
        if (s.processId == sessionId) {
            state.checkedCommand = command;
            state.title = SessionTitle(s.configName, s.sameNameNumber);
        }
    }
    return state;
}

}  // namespace lv
