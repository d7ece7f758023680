/*
 * Runs one blocking exchange over a ServerSessionLine, with its texts taken from the configuration
 * record. A wait that fails ends the exchange early, but asynchronous reception is switched back
 * on either way.
 */
#include "autoconnect/ServerSession.h"

#include "keyboard/KeyText.h"

#include <string>

namespace lv {

namespace {
constexpr uint8_t kKeySwitch = 1;  // `localSwitch` "Key Switch"; 0 is "None" (break)
}

bool SwitchServerSession(const ConfigRecord& config, ServerSessionLine& line, int n) {
    if (n < 1 || n > kServerSessions) return false;
    line.SetAsyncReception(false);
    if (config.localSwitch == kKeySwitch)
        line.Send(FieldText(config.keySwitch));
    else
        line.SendBreak();
    bool switched = false;
    if (line.WaitForText(kServerPromptWaitMs, FieldText(config.termServerPrompt))) {
        // Sessions count from 1 and the array from 0: n = 3 sends resumeCommands[2].
        line.Send(FieldText(config.resumeCommands[n - 1]) + "\r");
        if (line.WaitForText(kResumeResponseWaitMs, DecodeKeyText(FieldText(config.resumeResponse)))) {
            if (!line.SwitchScreen(n)) line.ShowOutOfMemory();
            switched = true;
        } else {
            line.Send("\r");
        }
    }
    line.SetAsyncReception(true);
    return switched;
}

}  // namespace lv
