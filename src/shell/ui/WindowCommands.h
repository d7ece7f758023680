// What a controller of the main window asks of it: a place for the commands
// the controller carries out, the window's own way of running a command,
// and the menus' states brought up to date. The main window implements it;
// the keyboard, transfer and session-registry controllers get it instead of
// the window itself.
#pragma once

#include <functional>

namespace lv {

class WindowCommands {
public:
    // Carries out command; true when it did its work, and a command that
    // changes the record (CommandChangesConfig) then marks it changed.
    using Handler = std::function<bool(int command)>;

    virtual ~WindowCommands() = default;
    // The menu item, tool button or accelerator of command runs handler from
    // now on, after the window's gate (nothing inside a wait, the
    // limited-setup refusals).
    virtual void AddCommand(int command, Handler handler) = 0;
    // As if chosen from the menu: through the gate.
    virtual void RunCommand(int command) = 0;
    // The grey and check states of the menus follow the session again.
    virtual void RefreshCommandStates() = 0;
};

}  // namespace lv
