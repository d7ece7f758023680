// "TABDIALOG": the tab width, 0 to 80, set with a scroll bar.
#pragma once

#include "config/ui/DialogSupport.h"

#include <cstdint>

class QLabel;
class QScrollBar;

namespace lv {

class TabDialog final : public ConfigDialog {
    Q_OBJECT
public:
    // Edits `tabWidth` (a byte of the opener's working copy); OK stores it.
    TabDialog(QWidget* parent, uint8_t& tabWidth);

    static bool Run(QWidget* parent, uint8_t& tabWidth);

    static constexpr int kDefaultTabWidth = 8;

private:
    bool Accept() override;
    void SetValue(int value);

    uint8_t& m_tabWidth;
    int m_value;
    QLabel* m_text;
    QScrollBar* m_bar;
};

}  // namespace lv
