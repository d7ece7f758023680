// The configuration commands of the main window: the limited-setup refusal,
// the setup password gate and the dialog each command opens.
#pragma once

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "display/ui/DisplayDialogs.h"

class QWidget;

namespace lv {

// Command 460: in limited setup mode its message; otherwise the password
// check ("Incorrect password..." on a wrong one), then "AUTOCONNDIALOG".
// True when that dialog's OK changed the record.
bool RunAutoconnectSetup(QWidget* parent, ConfigRecord& record, bool limitedSetup, MessageSink& messages);

enum class ConfigCommandResult {
    NotHandled,  // not a command of this table (the caller handles it)
    Refused,     // limited setup mode: its message was shown
    Cancelled,   // the dialog ended without changing anything
    Changed,     // OK: the caller applies the block and marks the record changed
};

struct ConfigCommandContext {
    bool limitedSetup = false;
    MessageSink* messages = nullptr;  // required
    DisplayDialogContext display;     // kept by the caller for the whole run
};

// Commands 40-44 and 460-464. 45 (keyboard) is refused here in limited
// setup mode and otherwise NotHandled. The follow-up work after Changed
// (applying settings, the host history, the disconnect counter) stays with
// the caller; `context.display.configPath` must name the file in use.
ConfigCommandResult RunConfigDialogCommand(int command, QWidget* parent, ConfigRecord& record,
                                           ConfigCommandContext& context);

}  // namespace lv
