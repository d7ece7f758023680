// kovax-cli session --script FILE: a script run as one step of the session,
// in command-line order with --until and --send. Transfers it starts run
// from the event loop; the step ends with the script.
#include "cli/CliCommand.h"
#include "script/SessionScript.h"
#include "session/Session.h"

#include <QEventLoop>

namespace lv::cli {

// 0 when the script ran to its end (or ended the program with EXIT or
// DISCONNECT), 3 when a WAITTEXT text did not come, 1 when the file could
// not be read or a transfer could not start. Messages go to the session's
// window (stderr).
int RunScriptStep(Session& session, const std::string& path) {
    SessionScript script(session);
    QEventLoop loop;
    script.stateChanged = [&loop](ScriptState state) {
        if (state != ScriptState::Suspended) loop.quit();
    };
    // A paused script is resumed from the event loop, never from inside
    // RunScript, so the loop is running when it reports.
    if (script.RunScript(path) == ScriptState::Suspended) loop.exec();
    switch (script.interpreter().lastFailure()) {
    case ScriptFailure::None: return kExitOk;
    case ScriptFailure::TextMissing: return 3;
    case ScriptFailure::CannotOpen:
    case ScriptFailure::TransferNotStarted: return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace lv::cli
