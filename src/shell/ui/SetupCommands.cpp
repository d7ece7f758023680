// Command number to configuration dialog.
#include "shell/ui/SetupCommands.h"

#include "autoconnect/ui/AutoconnectDialogs.h"
#include "comm/ui/CommDialogs.h"
#include "print/ui/PrintDialog.h"
#include "shell/LimitedSetup.h"
#include "config/ui/PasswordDialogs.h"
#include "terminal/ui/TermDialog.h"
#include "transfer/ui/TransferDialogs.h"

namespace lv {

bool RunAutoconnectSetup(QWidget* parent, ConfigRecord& record, bool limitedSetup, MessageSink& messages) {
    if (RefusedInLimitedSetup(460, limitedSetup, messages)) return false;
    switch (EnterConnPassDialog::Run(parent, FieldText(record.setupPassword))) {
    case EnterConnPassDialog::kIncorrect:
        messages.ShowMessage("Error Message", "Incorrect password...", MessageIcon::Exclamation);
        return false;
    case EnterConnPassDialog::kCorrect:
        return AutoConnDialog::Run(parent, record, messages);
    default:
        return false;
    }
}

ConfigCommandResult RunConfigDialogCommand(int command, QWidget* parent, ConfigRecord& record,
                                           ConfigCommandContext& context) {
    NullMessageSink silent;
    MessageSink& messages = context.messages ? *context.messages : silent;
    if (context.display.messages == nullptr) context.display.messages = context.messages;
    auto result = [](bool changed) {
        return changed ? ConfigCommandResult::Changed : ConfigCommandResult::Cancelled;
    };
    bool known = (command >= 40 && command <= 45) || (command >= 460 && command <= 464);
    if (!known) return ConfigCommandResult::NotHandled;
    if (command != 460 && RefusedInLimitedSetup(command, context.limitedSetup, messages))
        return ConfigCommandResult::Refused;
    switch (command) {
    case 40: return result(CommDialog::Run(parent, record));
    case 41: return result(TermDialog::Run(parent, record));
    case 42: return result(ProtoDialog::Run(parent, record));
    case 43: return result(DispDialog::Run(parent, record, context.display));
    case 44: return result(PrintDialog::Run(parent, record, messages));
    case 460:
        if (context.limitedSetup) {
            RefusedInLimitedSetup(460, true, messages);
            return ConfigCommandResult::Refused;
        }
        return result(RunAutoconnectSetup(parent, record, false, messages));
    case 461: return result(ModemSetupDialog::Run(parent, record));
    case 462: return result(TelePoolDialog::Run(parent, record));
    case 463: return result(TermServDialog::Run(parent, record));
    case 464: return result(AutoDisconnDialog::Run(parent, record));
    default: return ConfigCommandResult::NotHandled;
    }
}

}  // namespace lv
