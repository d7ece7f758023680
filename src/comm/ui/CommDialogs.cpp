// The communication dialogs. "&Set Up" opens the settings of the medium
// selected in the list at that moment.
#include "comm/ui/CommDialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {
namespace {

// A line under the fields that says why OK did not close the dialog.
QLabel* NewProblemLabel(QWidget* parent) {
    // The label starts hidden and belongs to the given parent, which deletes it, so the dialogs
    // keep only a plain pointer.
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("problem"));
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

void ShowProblem(QLabel* label, const QString& text) {
    label->setText(text);
    label->show();
}

const QString kNoHost = QStringLiteral("Enter the name or address of the host to connect to.");

}  // namespace

// The position in this table is what baudIndex stores: 4 stands for 9600, 8 for 115200. Reordering
// or inserting a rate changes the meaning of stored records, and a different length also needs the
// limit in the SerialDialog constructor changed.
const unsigned SerialDialog::kBaudRates[9] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// All edits, including those of the dialogs opened from here, go to m_copy; m_record is written in
// Accept alone, so Cancel needs no undo.
CommDialog::CommDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("COMMDIALOG"), QStringLiteral("Communication")),
      m_record(record),
      m_copy(record) {
    auto* outer = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Medium"), this);
    auto* row = new QHBoxLayout(box);
    m_medium = new QComboBox(box);
    m_medium->setObjectName(QStringLiteral("medium"));
    // The list index is stored directly as the medium, so the order here must match the medium
    // constants.
    m_medium->addItems({"Serial", "Telnet", "SSH"});
    // A stored medium beyond kSsh selects the first entry, Serial, instead of an index the list
    // lacks.
    m_medium->setCurrentIndex(m_copy.medium <= kSsh ? m_copy.medium : 0);
    row->addWidget(m_medium, 1);
    auto* setUp = new QPushButton(QStringLiteral("&Set Up"), box);
    setUp->setObjectName(QStringLiteral("setUp"));
    setUp->setAutoDefault(false);  // Enter is OK, wherever the focus is
    row->addWidget(setUp);
    outer->addWidget(box);
    m_problem = NewProblemLabel(this);
    outer->addWidget(m_problem);
    NewButtonRow(outer);
    m_medium->setFocus();

    // Connected after the initial selection, so filling the list does not write to m_copy.
    connect(m_medium, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_copy.medium = static_cast<uint8_t>(index); });
    // The opened dialog gets m_copy as its record: its OK changes only this dialog's copy, which a
    // later Cancel here still discards.
    connect(setUp, &QPushButton::clicked, this, [this] {
        if (IsNetworkMedium(m_copy.medium))
            TelnetDialog::Run(this, m_copy);
        else
            SerialDialog::Run(this, m_copy);
        // The message goes once its cause is gone, judged from m_copy and not from how the opened
        // dialog was closed. Cancelling Set Up with the host still empty leaves it showing.
        if (!IsNetworkMedium(m_copy.medium) || !FieldText(m_copy.tcpHost).empty()) m_problem->hide();
    });
}

// Refuses a network medium without a host before anything is copied, so a refused OK leaves
// m_record as it was.
bool CommDialog::Accept() {
    if (IsNetworkMedium(m_copy.medium) && FieldText(m_copy.tcpHost).empty()) {
        ShowProblem(m_problem, m_copy.medium == kSsh
                                   ? QStringLiteral("SSH needs a host: choose Set Up and enter it.")
                                   : QStringLiteral("Telnet needs a host: choose Set Up and enter it."));
        return false;
    }
    // Only the communication block is written back; the rest of m_record keeps its values.
    CopyBlock(m_record, m_copy, kCommBlock);
    return true;
}

bool CommDialog::Run(QWidget* parent, ConfigRecord& record) {
    CommDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

// Radio clicks and the rate list change m_copy, and the opener's record waits for Accept. Each
// button's id is stored unchanged as the setting, so the order of the labels is part of the stored
// format.
SerialDialog::SerialDialog(QWidget* parent, ConfigRecord& workingCopy)
    : ConfigDialog(parent, QStringLiteral("SERIALDIALOG"), QStringLiteral("Serial  Setting")),
      m_opener(workingCopy),
      m_copy(workingCopy) {
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);

    auto* portBox = new QGroupBox(QStringLiteral("Port"), this);
    QButtonGroup* port = NewRadioGroup(portBox, {"COM1", "COM2", "COM3", "COM4"}, "serialPort");
    CheckRadio(port, m_copy.serialPort);
    connect(port, &QButtonGroup::idClicked, this, [this](int id) { m_copy.serialPort = static_cast<uint8_t>(id); });
    grid->addWidget(portBox, 0, 0, 2, 1, Qt::AlignTop);

    auto* baudBox = new QGroupBox(QStringLiteral("Baud Rate"), this);
    auto* baudLayout = new QVBoxLayout(baudBox);
    auto* baud = new QComboBox(baudBox);
    baud->setObjectName(QStringLiteral("baudIndex"));
    for (unsigned rate : kBaudRates) baud->addItem(QString::number(rate));
    // An index past the table shows the last rate: a stored 12 selects entry 8, 115200.
    baud->setCurrentIndex(std::min<int>(m_copy.baudIndex, 8));
    baudLayout->addWidget(baud);
    connect(baud, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_copy.baudIndex = static_cast<uint8_t>(index); });
    grid->addWidget(baudBox, 0, 1, Qt::AlignTop);

    auto* parityBox = new QGroupBox(QStringLiteral("Parity"), this);
    QButtonGroup* parity = NewRadioGroup(parityBox, {"None", "Odd", "Even"}, "parity");
    CheckRadio(parity, m_copy.parity);
    connect(parity, &QButtonGroup::idClicked, this, [this](int id) { m_copy.parity = static_cast<uint8_t>(id); });
    grid->addWidget(parityBox, 1, 1, Qt::AlignTop);

    auto* dataBox = new QGroupBox(QStringLiteral("Data Bits"), this);
    QButtonGroup* dataBits = NewRadioGroup(dataBox, {"7 Bit", "8 Bit"}, "dataBits");
    CheckRadio(dataBits, m_copy.dataBits);
    connect(dataBits, &QButtonGroup::idClicked, this, [this](int id) { m_copy.dataBits = static_cast<uint8_t>(id); });
    grid->addWidget(dataBox, 0, 2, Qt::AlignTop);

    auto* stopBox = new QGroupBox(QStringLiteral("Stop Bits"), this);
    QButtonGroup* stop = NewRadioGroup(stopBox, {"1 Bit", "2 Bit"}, "stopBits");
    CheckRadio(stop, m_copy.stopBits);
    connect(stop, &QButtonGroup::idClicked, this, [this](int id) { m_copy.stopBits = static_cast<uint8_t>(id); });
    grid->addWidget(stopBox, 1, 2, Qt::AlignTop);

    NewButtonRow(outer);
}

// Copies just the five line settings, so the medium and host in the opener's copy stay untouched.
// Every choice comes from a fixed list, so there is nothing to refuse.
bool SerialDialog::Accept() {
    m_opener.serialPort = m_copy.serialPort;
    m_opener.baudIndex = m_copy.baudIndex;
    m_opener.parity = m_copy.parity;
    m_opener.dataBits = m_copy.dataBits;
    m_opener.stopBits = m_copy.stopBits;
    return true;
}

bool SerialDialog::Run(QWidget* parent, ConfigRecord& workingCopy) {
    SerialDialog dialog(parent, workingCopy);
    return dialog.exec() == QDialog::Accepted;
}

// Serves both Telnet and SSH, chosen by the medium in the copy at the time of opening. It needs no
// copy of its own: the edited text lives in the combo box until Accept stores it.
TelnetDialog::TelnetDialog(QWidget* parent, ConfigRecord& workingCopy)
    : ConfigDialog(parent, QStringLiteral("TELNETDIALOG"), QStringLiteral("Telnet  Setting")), m_opener(workingCopy) {
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_host = new QComboBox(this);
    m_host->setObjectName(QStringLiteral("tcpHost"));
    m_host->setEditable(true);
    // Enter in the field must not add the typed text to the list, which shows only the record's
    // history.
    m_host->setInsertPolicy(QComboBox::NoInsert);
    m_host->setMinimumWidth(m_host->fontMetrics().averageCharWidth() * 32);
    const unsigned stored = workingCopy.hostHistoryCount;  // packed: copied, not bound to a reference
    // The stored count is capped before it is used as an index: a count of 200 still reads entries
    // 0 to 7 only.
    unsigned count = std::min<unsigned>(stored, 8);
    for (unsigned i = 0; i < count; ++i) m_host->addItem(RecordText(workingCopy.hostHistory[i]));
    // One less than the size of the record's field: a 64-byte field would allow 63 characters.
    m_host->lineEdit()->setMaxLength(static_cast<int>(sizeof workingCopy.tcpHost) - 1);
    // Must follow the filling of the list, because the first item added to an empty combo box
    // becomes its current text. With an empty tcpHost the field then starts empty, not with a host
    // from the history.
    m_host->setEditText(RecordText(workingCopy.tcpHost));
    form->addRow(QStringLiteral("TCP/IP Host:"), m_host);
    if (workingCopy.medium == kSsh) {
        // The same host field; SSH reads a user and a port from it.
        setWindowTitle(QStringLiteral("SSH  Setting"));
        m_host->lineEdit()->setPlaceholderText(QStringLiteral("user@host:port"));
        auto* hint = new QLabel(QStringLiteral("user@host:port  (port 22 and your login name when left out)"), this);
        hint->setObjectName(QStringLiteral("sshHint"));
        form->addRow(QString(), hint);
    }
    outer->addLayout(form);
    m_problem = NewProblemLabel(this);
    outer->addWidget(m_problem);
    NewButtonRow(outer);
}

// Surrounding blanks do not count: "  " is refused and " host " is stored as "host". An SSH entry
// such as user@host:port is stored whole, without being split or checked here. Only tcpHost is
// written; the history is left alone.
bool TelnetDialog::Accept() {
    if (m_host->currentText().trimmed().isEmpty()) {
        ShowProblem(m_problem, kNoHost);
        m_host->setFocus();
        return false;
    }
    StoreRecordText(m_opener.tcpHost, m_host->currentText().trimmed());
    return true;
}

bool TelnetDialog::Run(QWidget* parent, ConfigRecord& workingCopy) {
    TelnetDialog dialog(parent, workingCopy);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
