// Refusing a command in limited setup mode; the table itself lives with the
// menu commands.
#include "shell/LimitedSetup.h"

#include "shell/MenuCommands.h"

namespace lv {

const char* LimitedSetupMessage(int command) { return LimitedSetupRefusal(command); }

bool RefusedInLimitedSetup(int command, bool limitedSetup, MessageSink& messages) {
    if (!limitedSetup) return false;
    const char* message = LimitedSetupMessage(command);
    if (!message) return false;
    messages.ShowMessage("Error Message", message, MessageIcon::Exclamation);
    return true;
}

}  // namespace lv
