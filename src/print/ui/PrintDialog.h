// "PRINTDIALOG": the printer port, print mode and the per-port printer
// settings of the printer block.
#pragma once

#include "config/Messages.h"
#include "config/ui/DialogSupport.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lv {

// Command 44. OK copies the printer block back and returns true; the caller
// then refreshes the printer state and marks the configuration changed.
class PrintDialog final : public ConfigDialog {
    Q_OBJECT
public:
    PrintDialog(QWidget* parent, ConfigRecord& record, MessageSink& messages);
    static bool Run(QWidget* parent, ConfigRecord& record, MessageSink& messages);

    static const char* const kPrintCodeNames[18];

private:
    bool Accept() override;
    void ShowPort(int port);
    // Takes the spacings of the shown port into the copy; false (after the
    // message) when one is outside 0-180.
    bool TakeSpacings();
    void ShowLevel();

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    MessageSink& m_messages;
    int m_shownPort = -1;
    QButtonGroup* m_port;
    QWidget* m_settings;
    QLabel* m_speedLabel;
    QComboBox* m_speed;
    QComboBox* m_command;
    QComboBox* m_level;
    QLabel* m_codeLabel;
    QComboBox* m_code;
    QWidget* m_spacingBox;
    QLineEdit* m_spacings[3];
    QLabel* m_fileLabel;
    QLineEdit* m_file;
    QPushButton* m_browse;
};

}  // namespace lv
