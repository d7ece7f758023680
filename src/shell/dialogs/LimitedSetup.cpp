// The table of commands refused in limited setup mode.
#include "shell/dialogs/LimitedSetup.h"

namespace lv {

namespace {

// Decides whether a command is refused while limited setup is on, and supplies the text that tells
// the user why. RefusedInLimitedSetup takes the command number, asks LimitedSetupMessage to search
// the constant table kRefusals, and shows the text it gets through the caller's message sink. A
// command without a row goes through, and no state is kept between calls.
struct Refusal {
    int command;
    const char* message;
};

// The search stops at the first row that matches, so each number should have one row. Command 42,
// for example, has no row and is let through.
constexpr Refusal kRefusals[] = {
    {0, "Can't load any configure, you have run in limit setup mode..."},
    {1, "Can't save any configure, you have run in limit setup mode..."},
    {2, "Can't save any configure, you have run in limit setup mode..."},
    {3, "Can't set default configure, you have run in limit setup mode..."},
    {40, "Can't set communication configure, you have run in limit setup mode..."},
    {41, "Can't set terminal configure, you have run in limit setup mode..."},
    {43, "Can't set display configure, you have run in limit setup mode..."},
    {44, "Can't set printer configure, you have run in limit setup mode..."},
    {45, "Can't set keyboard configure, you have run in limit setup mode..."},
    {460, "Can't set auto connect configure, you have run in limit setup mode..."},
    {461, "Can't set modem configure, you have run in limit setup mode..."},
    {462, "Can't set telephone pool configure, you have run in limit setup mode..."},
    {463, "Can't set terminal server configure, you have run in limit setup mode..."},
    {464, "Can't set auto disconnect configure, you have run in limit setup mode..."},
};

}  // namespace

const char* LimitedSetupMessage(int command) {
    for (const Refusal& refusal : kRefusals)
        if (refusal.command == command) return refusal.message;
    // A null result is the ordinary answer for a permitted command, so a caller must test it
    // before using the text.
    return nullptr;
}

// True means the message has been shown and the caller should drop the command.
bool RefusedInLimitedSetup(int command, bool limitedSetup, MessageSink& messages) {
    if (!limitedSetup) return false;
    const char* message = LimitedSetupMessage(command);
    if (!message) return false;
    messages.ShowMessage("Error Message", message, MessageIcon::Exclamation);
    return true;
}

}  // namespace lv
