// Command number to configuration dialog.
#include "shell/ui/SetupCommands.h"

#include "autoconnect/ui/AutoconnectDialogs.h"
#include "comm/ui/CommDialogs.h"
#include "config/Commands.h"
#include "print/ui/PrintDialog.h"
#include "shell/LimitedSetup.h"
#include "config/ui/PasswordDialogs.h"
#include "terminal/ui/TermDialog.h"
#include "transfer/ui/TransferDialogs.h"

namespace lv {

// The bool merges several outcomes: a refusal, a wrong password, a dismissed password box and a
// cancelled setup dialog all return false. A caller that must tell a refusal apart has to check
// limited setup itself first.
bool RunAutoconnectSetup(QWidget* parent, ConfigRecord& record, bool limitedSetup, MessageSink& messages) {
    if (RefusedInLimitedSetup(460, limitedSetup, messages)) return false;
    switch (EnterConnPassDialog::Run(parent, FieldText(record.setupPassword))) {
    case EnterConnPassDialog::kIncorrect:
        messages.ShowMessage("Error Message", "Incorrect password...", MessageIcon::Exclamation);
        return false;
    case EnterConnPassDialog::kCorrect: return AutoConnDialog::Run(parent, record, messages);
    // The password box ended without an answer to check, so nothing more is shown.
    default: return false;
    }
}

ConfigCommandResult RunConfigDialogCommand(int command, QWidget* parent, ConfigRecord& record,
                                           ConfigCommandContext& context) {
    NullMessageSink silent;
    MessageSink& messages = context.messages ? *context.messages : silent;
    // Copies the caller's pointer, not the address of silent: context outlives this call, and
    // silent does not.
    if (context.display.messages == nullptr) context.display.messages = context.messages;
    auto result = [](bool changed) { return changed ? ConfigCommandResult::Changed : ConfigCommandResult::Cancelled; };
    // Tested before any refusal, so a number outside both ranges shows no message. Keyboard (45)
    // is inside so that limited setup can refuse it below.
    bool known = (command >= cmd::Communication && command <= cmd::Keyboard) ||
                 (command >= cmd::AutoconnectSetup && command <= cmd::AutoDisconnectSetup);
    if (!known) return ConfigCommandResult::NotHandled;
    if (command != cmd::AutoconnectSetup && RefusedInLimitedSetup(command, context.limitedSetup, messages))
        return ConfigCommandResult::Refused;
    switch (command) {
    case cmd::Communication: return result(CommDialog::Run(parent, record));
    case cmd::Terminal: return result(TermDialog::Run(parent, record));
    case cmd::FileTransfer: return result(ProtoDialog::Run(parent, record));
    case cmd::Display: return result(DispDialog::Run(parent, record, context.display));
    case cmd::Printer: return result(PrintDialog::Run(parent, record, messages));
    case cmd::AutoconnectSetup:
        // Decided here because RunAutoconnectSetup would return false for a refusal, which
        // result() would turn into Cancelled.
        if (context.limitedSetup) {
            RefusedInLimitedSetup(cmd::AutoconnectSetup, true, messages);
            return ConfigCommandResult::Refused;
        }
        // A wrong password comes back as Cancelled, its message already shown.
        return result(RunAutoconnectSetup(parent, record, false, messages));
    case cmd::ModemSetup: return result(ModemSetupDialog::Run(parent, record));
    case cmd::TelephonePool: return result(TelePoolDialog::Run(parent, record));
    case cmd::ServerSession: return result(TermServDialog::Run(parent, record));
    case cmd::AutoDisconnectSetup: return result(AutoDisconnDialog::Run(parent, record));
    // Keyboard ends up here when limited setup has not refused it.
    default: return ConfigCommandResult::NotHandled;
    }
}

}  // namespace lv
