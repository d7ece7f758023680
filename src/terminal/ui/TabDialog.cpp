// The Tab dialog: line steps of 1, page steps of 8, always within 0..80.
#include "terminal/ui/TabDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

// Edits one byte as a number from 0 to 80. The scroll bar and the Default button both feed
// SetValue, which clamps the number and keeps m_value, the bar and the label in agreement. The
// caller's byte is held by reference and written just in Accept, so it has to outlive the dialog.
TabDialog::TabDialog(QWidget* parent, uint8_t& tabWidth)
    : ConfigDialog(parent, QStringLiteral("TABDIALOG"), QStringLiteral("Tab")),
      m_tabWidth(tabWidth),
      m_value(std::clamp<int>(tabWidth, 0, 80)) {
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral(" Tab Width:"), this));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("801"));
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(QStringLiteral("000")));
    row->addWidget(m_text);
    row->addStretch();
    outer->addLayout(row);

    m_bar = new QScrollBar(Qt::Horizontal, this);
    m_bar->setObjectName(QStringLiteral("802"));
    m_bar->setRange(0, 80);
    m_bar->setSingleStep(1);
    m_bar->setPageStep(8);
    m_bar->setMinimumWidth(240);
    outer->addWidget(m_bar);

    auto* buttons = NewButtonRow(outer);
    auto* defaultButton = new QPushButton(QStringLiteral("&Default"), this);
    defaultButton->setObjectName(QStringLiteral("803"));
    buttons->insertWidget(0, defaultButton);

    // Fills bar and label before valueChanged is connected, so this first call isn't re-entered.
    SetValue(m_value);
    connect(m_bar, &QScrollBar::valueChanged, this, &TabDialog::SetValue);
    connect(defaultButton, &QPushButton::clicked, this, [this] { SetValue(kDefaultTabWidth); });
}

void TabDialog::SetValue(int value) {
    m_value = std::clamp(value, 0, 80);
    // Ends the signal loop: setValue emits valueChanged, which calls SetValue again, and there the
    // two values already agree.
    if (m_bar->value() != m_value) m_bar->setValue(m_value);
    m_text->setText(QString::number(m_value));
}

bool TabDialog::Accept() {
    // Fits a byte, since SetValue keeps m_value within 0..80.
    m_tabWidth = static_cast<uint8_t>(m_value);
    return true;
}

bool TabDialog::Run(QWidget* parent, uint8_t& tabWidth) {
    TabDialog dialog(parent, tabWidth);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
