// "COMMDIALOG" with "SERIALDIALOG" and "TELNETDIALOG": the communication
// block of the record.
#pragma once

#include "config/ui/DialogSupport.h"

class QComboBox;
class QLabel;

namespace lv {

// Command 40. OK copies the communication block back and returns true; the
// caller then applies the settings and adds `tcpHost` to the host history.
// Telnet without a host is refused with a message in the dialog.
class CommDialog final : public ConfigDialog {
    Q_OBJECT
public:
    CommDialog(QWidget* parent, ConfigRecord& record);
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    QComboBox* m_medium;
    QLabel* m_problem;
};

// Port and line settings, on the Communication dialog's copy.
class SerialDialog final : public ConfigDialog {
    Q_OBJECT
public:
    SerialDialog(QWidget* parent, ConfigRecord& workingCopy);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy);

    static const unsigned kBaudRates[9];

private:
    bool Accept() override;

    ConfigRecord& m_opener;
    ConfigRecord m_copy;
};

// The TCP/IP host, with the recent hosts to choose from.
class TelnetDialog final : public ConfigDialog {
    Q_OBJECT
public:
    TelnetDialog(QWidget* parent, ConfigRecord& workingCopy);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy);

private:
    bool Accept() override;

    ConfigRecord& m_opener;
    QComboBox* m_host;
    QLabel* m_problem;
};

}  // namespace lv
