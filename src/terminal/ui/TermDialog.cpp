// The Terminal dialog. Every change lands in the copy at once; OK copies the
// six bytes back.
#include "terminal/ui/TermDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lv {

// Shows the terminal settings of a ConfigRecord and edits them in m_copy, taken at construction.
// The widgets are filled from the copy first and their signals connected afterwards; from then on
// each signal stores its own field in m_copy, and the space check box also refreshes the amount
// through ShowAmount. Accept copies just the kTerminalBlock part back to the record, which is held
// by reference and has to outlive the dialog.
TermDialog::TermDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("TERMDIALOG"), QStringLiteral("Terminal")), m_record(record), m_copy(record) {
    auto* outer = new QVBoxLayout(this);

    auto* typeBox = new QGroupBox(QStringLiteral("Terminal Type"), this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    m_terminal = new QComboBox(typeBox);
    m_terminal->setObjectName(QStringLiteral("401"));
    m_terminal->addItems({"VT100", "VT220", "VT320", "ANSI"});
    // The row number is stored as the terminal id, so the order of the items must follow the id
    // values. An id past kTerminalAnsi shows as VT100, but stays in the copy until another row is
    // picked.
    m_terminal->setCurrentIndex(m_copy.terminalId <= kTerminalAnsi ? int{m_copy.terminalId} : int{kTerminalVt100});
    typeLayout->addWidget(m_terminal);
    outer->addWidget(typeBox);

    auto* bitsBox = new QGroupBox(QStringLiteral("Control"), this);
    m_bits = NewRadioGroup(bitsBox, {"7 Bit Control", "8 Bit Control"}, {}, {"412", "413"}, true);
    CheckRadio(m_bits, m_copy.controlBits ? 1 : 0);
    outer->addWidget(bitsBox);

    auto* compBox = new QGroupBox(QStringLiteral("Compensating"), this);
    auto* compLayout = new QGridLayout(compBox);
    m_space = new QCheckBox(QStringLiteral("Space"), compBox);
    m_space->setObjectName(QStringLiteral("422"));
    m_frame = new QCheckBox(QStringLiteral("Frame"), compBox);
    m_frame->setObjectName(QStringLiteral("423"));
    m_amountLabel = new QLabel(QStringLiteral("Amount of space:"), compBox);
    m_amountLabel->setObjectName(QStringLiteral("424"));
    m_amount = new QComboBox(compBox);
    m_amount->setObjectName(QStringLiteral("425"));
    for (int i = 1; i <= 7; ++i) m_amount->addItem(QString::number(i));
    // Row i shows i + 1: an amount of 3 selects row 2, and the handler below stores 2 + 1 = 3. An
    // amount outside 1..7 shows as 1.
    int amount = m_copy.spaceAmount >= 1 && m_copy.spaceAmount <= 7 ? m_copy.spaceAmount : 1;
    m_amount->setCurrentIndex(amount - 1);
    m_space->setChecked(m_copy.compensateSpace != 0);
    m_frame->setChecked(m_copy.compensateFrame != 0);
    compLayout->addWidget(m_space, 0, 0);
    compLayout->addWidget(m_frame, 1, 0);
    compLayout->addWidget(m_amountLabel, 0, 1);
    compLayout->addWidget(m_amount, 0, 2);
    outer->addWidget(compBox);

    m_thaiCheck = new QCheckBox(QStringLiteral("Thai Input Sequence Check"), this);
    m_thaiCheck->setObjectName(QStringLiteral("431"));
    m_thaiCheck->setChecked(m_copy.thaiInputCheck != 0);
    outer->addWidget(m_thaiCheck);

    NewButtonRow(outer);
    // Sets the first visibility by hand, as the toggled handler isn't connected yet.
    ShowAmount();

    // Connecting after the widgets are filled keeps the set-up from writing to m_copy.
    connect(m_terminal, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_copy.terminalId = static_cast<uint8_t>(index); });
    connect(m_bits, &QButtonGroup::idClicked, this, [this](int id) { m_copy.controlBits = static_cast<uint8_t>(id); });
    connect(m_space, &QCheckBox::toggled, this, [this](bool on) {
        // Stored before the call, because ShowAmount reads the copy and not the check box.
        m_copy.compensateSpace = on ? 1 : 0;
        ShowAmount();
    });
    connect(m_frame, &QCheckBox::toggled, this, [this](bool on) { m_copy.compensateFrame = on ? 1 : 0; });
    connect(m_amount, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_copy.spaceAmount = static_cast<uint8_t>(index + 1); });
    connect(m_thaiCheck, &QCheckBox::toggled, this, [this](bool on) { m_copy.thaiInputCheck = on ? 1 : 0; });
}

// The amount matters only while space compensation is on; hiding keeps it.
void TermDialog::ShowAmount() {
    bool shown = m_copy.compensateSpace != 0;
    m_amountLabel->setVisible(shown);
    m_amount->setVisible(shown);
}

bool TermDialog::Accept() {
    CopyBlock(m_record, m_copy, kTerminalBlock);
    return true;
}

bool TermDialog::Run(QWidget* parent, ConfigRecord& record) {
    TermDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
