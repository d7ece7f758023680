// Limited setup mode ("-l"): the commands it refuses and what they say.
#pragma once

#include "config/Messages.h"

namespace lv {

// The message a command shows instead of running, or null when the command
// stays available in limited setup mode.
const char* LimitedSetupMessage(int command);

// In limited setup mode, shows the command's message (titled "Error
// Message", exclamation icon) and returns true when the command is refused.
bool RefusedInLimitedSetup(int command, bool limitedSetup, MessageSink& messages);

}  // namespace lv
