// "TERMDIALOG": terminal type, control bits, Thai compensation and the input
// sequence check, the terminal block of the record.
#pragma once

#include "config/ui/DialogSupport.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace lv {

class TermDialog final : public ConfigDialog {
    Q_OBJECT
public:
    // Edits a copy of the terminal block of `record`; OK writes it back.
    TermDialog(QWidget* parent, ConfigRecord& record);

    // Command 41: true when OK changed the terminal block.
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;
    void ShowAmount();

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    QComboBox* m_terminal;
    QButtonGroup* m_bits;
    QCheckBox* m_space;
    QCheckBox* m_frame;
    QLabel* m_amountLabel;
    QComboBox* m_amount;
    QCheckBox* m_thaiCheck;
};

}  // namespace lv
