// The advanced setup dialogs: "AUTOCONNDIALOG" (opened only past the setup
// password), "MODEMSETUPDIALOG", "TELEPOOLDIALOG", "TERMSERVDIALOG" and
// "AUTODISCONNDIALOG". Each edits one block of the record on a copy.
#pragma once

#include "config/Messages.h"
#include "config/ui/DialogSupport.h"

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace lv {

// Device, station id, the five prompt/response pairs and (through "Edit
// Setup Password") the setup password. OK copies the whole block back, a
// password edited meanwhile included; Cancel drops it all.
class AutoConnDialog final : public ConfigDialog {
    Q_OBJECT
public:
    AutoConnDialog(QWidget* parent, ConfigRecord& record, MessageSink& messages);
    // Without the password check; the gate of command 460 is
    // RunAutoconnectSetup (shell/dialogs/SetupCommands.h).
    static bool Run(QWidget* parent, ConfigRecord& record, MessageSink& messages);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    MessageSink& m_messages;
    QComboBox* m_device;
    QLineEdit* m_stationId;
    std::vector<std::pair<QLineEdit*, char*>> m_texts;
};

// Command 461.
class ModemSetupDialog final : public ConfigDialog {
    Q_OBJECT
public:
    ModemSetupDialog(QWidget* parent, ConfigRecord& record);
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    std::vector<std::pair<QLineEdit*, char*>> m_texts;
};

// Command 462.
class TelePoolDialog final : public ConfigDialog {
    Q_OBJECT
public:
    TelePoolDialog(QWidget* parent, ConfigRecord& record);
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    QLineEdit* m_numbers[10];
};

// Command 463: resume commands of the terminal-server sessions.
class TermServDialog final : public ConfigDialog {
    Q_OBJECT
public:
    TermServDialog(QWidget* parent, ConfigRecord& record);
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;
    void ShowKeySwitch();

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    QLineEdit* m_commands[8];
    QLineEdit* m_response;
    QComboBox* m_localSwitch;
    QLabel* m_keySwitchLabel;
    QLineEdit* m_keySwitch;
};

// Command 464. The caller resets the disconnect counter after OK.
class AutoDisconnDialog final : public ConfigDialog {
    Q_OBJECT
public:
    AutoDisconnDialog(QWidget* parent, ConfigRecord& record);
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    QComboBox* m_delay;
};

}  // namespace lv
