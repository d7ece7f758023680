// Titles and Window-menu texts of the registered sessions, and the suffix
// that names the terminal-server session shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv {

struct SessionSlot;

// "Lanvista - [office.ini:2]": the name in lower case.
std::string SessionTitle(const std::string& configName, uint32_t sameNameNumber);
// "(1) office.ini:2" for the entry at 0-based position.
std::string SessionMenuText(int position, const std::string& configName, uint32_t sameNameNumber);

// Cuts the title at its first "<", then appends "<sess #n>".
std::string SetServerSessionTitle(const std::string& title, int n);
// Only cuts at the first "<".
std::string StripServerSessionTitle(const std::string& title);

struct WindowMenuItem {
    std::string text;
    int command;
};
struct WindowMenuState {
    std::vector<WindowMenuItem> items;
    int checkedCommand = 0;  // 0: this session is not listed
    std::string title;       // empty: not listed, the title stays
};
// From the registered list (in order) and this session's id.
WindowMenuState BuildWindowMenu(const std::vector<SessionSlot>& sessions, uint32_t sessionId);

}  // namespace lv
