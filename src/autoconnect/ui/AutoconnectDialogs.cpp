// The advanced setup dialogs. Responses are typed in masked fields: they are
// what logs the session in.
#include "autoconnect/ui/AutoconnectDialogs.h"

#include "config/ui/PasswordDialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace lv {

namespace {

// Stores an edit's text into a field of the same width it was made for.
void StoreEdit(QLineEdit* edit, char* field) {
    // The field's width is taken from the edit, so maxLength must be one less than the field's
    // size. With maxLength 19, 20 bytes are cleared and at most 19 copied, which leaves a zero at
    // the end; a wrong maxLength would overwrite the neighbouring field.
    std::string bytes = RecordBytes(edit->text());
    int width = edit->maxLength() + 1;
    std::memset(field, 0, static_cast<std::size_t>(width));
    std::memcpy(field, bytes.data(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(width - 1)));
}

}  // namespace

// The widgets are filled from m_copy, and m_texts pairs the prompt and response edits with their
// fields in that copy. Accept writes back through these pointers, so they must point into m_copy
// and not into m_record.
AutoConnDialog::AutoConnDialog(QWidget* parent, ConfigRecord& record, MessageSink& messages)
    : ConfigDialog(parent, QStringLiteral("AUTOCONNDIALOG"), QStringLiteral("Autoconnect Setup")),
      m_record(record),
      m_copy(record),
      m_messages(messages) {
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("connectDevice"));
    m_device->addItems({"Direct Connect", "Terminal Server", "Modem", "VDM", "Auto Scan"});
    // The position in the box is the stored value, so the items must stay in the order of the
    // device constants. A value above kAutoScan shows as Direct Connect.
    m_device->setCurrentIndex(m_copy.connectDevice <= kAutoScan ? int{m_copy.connectDevice} : int{kDirectConnect});
    form->addRow(QStringLiteral("Communication Device :"), m_device);
    m_stationId = NewFieldEdit(this, QStringLiteral("stationId"), m_copy.stationId);
    form->addRow(QStringLiteral("Lanvista ID:"), m_stationId);
    outer->addLayout(form);

    auto* pairs = new QGroupBox(this);
    auto* grid = new QGridLayout(pairs);
    grid->addWidget(new QLabel(QStringLiteral("Prompt"), pairs), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Response"), pairs), 0, 2);
    struct Pair {
        const char* label;
        char* prompt;
        const char* promptName;
        char* response;
        const char* responseName;
    };
    const Pair rows[] = {
        {"Login", m_copy.loginPrompt, "loginPrompt", m_copy.loginResponse, "loginResponse"},
        {"Password", m_copy.passwordPrompt, "passwordPrompt", m_copy.passwordResponse, "passwordResponse"},
        {"VDM Password", m_copy.vdmPasswordPrompt, "vdmPasswordPrompt", m_copy.vdmPasswordResponse,
         "vdmPasswordResponse"},
        {"VDM Destination", m_copy.vdmDestPrompt, "vdmDestPrompt", m_copy.vdmDestResponse, "vdmDestResponse"},
        {"Terminal Server", m_copy.termServerPrompt, "termServerPrompt", m_copy.termServerResponse,
         "termServerResponse"},
    };
    int row = 1;
    for (const Pair& pair : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(pair.label), pairs), row, 0);
        // Pair holds plain char pointers, which have lost the size of their arrays, so the width
        // 20 is given by hand. It must match the record's fields, because StoreEdit later derives
        // from it how much to clear.
        auto* prompt = NewFieldEdit(pairs, QString::fromLatin1(pair.promptName), 20);
        prompt->setText(RecordText(pair.prompt, 20));
        auto* response = NewFieldEdit(pairs, QString::fromLatin1(pair.responseName), 20, true);
        response->setText(RecordText(pair.response, 20));
        grid->addWidget(prompt, row, 1);
        grid->addWidget(response, row, 2);
        m_texts.emplace_back(prompt, pair.prompt);
        m_texts.emplace_back(response, pair.response);
        ++row;
    }
    outer->addWidget(pairs);

    auto* buttons = NewButtonRow(outer);
    auto* password = new QPushButton(QStringLiteral("Edit Setup Password"), this);
    password->setObjectName(QStringLiteral("2360"));
    // Position 0 puts the button to the left of those from NewButtonRow, and the stretch behind it
    // pushes the two groups apart.
    buttons->insertWidget(0, password);
    buttons->insertStretch(1);
    // The password dialog works on m_copy, so its change waits there for this dialog's OK.
    // Refreshing m_copy from m_record in between would lose it.
    connect(password, &QPushButton::clicked, this, [this] { EditConnPassDialog::Run(this, m_copy, m_messages); });
}

// The widgets are read into m_copy before CopyBlock, which then carries the block to the caller's
// record in one step. A new field needs both: a line here and a place inside the block.
bool AutoConnDialog::Accept() {
    m_copy.connectDevice = static_cast<uint8_t>(m_device->currentIndex());
    StoreRecordText(m_copy.stationId, m_stationId->text());
    for (auto& [edit, field] : m_texts) StoreEdit(edit, field);
    CopyBlock(m_record, m_copy, kAutoConnBlock);
    return true;
}

bool AutoConnDialog::Run(QWidget* parent, ConfigRecord& record, MessageSink& messages) {
    AutoConnDialog dialog(parent, record, messages);
    return dialog.exec() == QDialog::Accepted;
}

namespace {
// In seconds. The chosen value is stored in a uint8_t, so an entry must not exceed 255.
const int kDialTimes[6] = {30, 60, 90, 120, 150, 180};
}

// Edits reach m_copy in two ways: the combo boxes write to it as soon as their choice changes, the
// text fields in Accept. Neither touches m_record, so Cancel has nothing to undo.
ModemSetupDialog::ModemSetupDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("MODEMSETUPDIALOG"), QStringLiteral("Modem Setup")),
      m_record(record),
      m_copy(record) {
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Adds a row at the end of the form, so the order of the calls, with the combo boxes between
    // them, is the order on screen. The field passed must be 20 bytes wide and belong to m_copy.
    auto addText = [&](const char* label, char* field, const char* name) {
        auto* edit = NewFieldEdit(this, QString::fromLatin1(name), 20);
        edit->setText(RecordText(field, 20));
        form->addRow(QString::fromLatin1(label), edit);
        m_texts.emplace_back(edit, field);
    };
    addText("Initial String:", m_copy.modemInit, "modemInit");
    addText("Modem Response:", m_copy.modemOk, "modemOk");
    addText("Busy Msg:", m_copy.modemBusy, "modemBusy");
    addText("Connect Msg:", m_copy.modemConnect, "modemConnect");
    addText("No Carrier Msg:", m_copy.modemNoCarrier, "modemNoCarrier");
    addText("No Dial Tone Msg:", m_copy.modemNoDialTone, "modemNoDialTone");

    auto* signal = new QComboBox(this);
    signal->setObjectName(QStringLiteral("dialMethod"));
    signal->addItems({"Tone", "Pulse"});
    signal->setCurrentIndex(m_copy.dialMethod ? 1 : 0);
    form->addRow(QStringLiteral("Telephone Signal:"), signal);
    // Connected after the first selection, so that filling the box does not write to the copy: a
    // stored 7 shows as Pulse and stays 7 until the user changes the choice.
    connect(signal, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_copy.dialMethod = static_cast<uint8_t>(index); });

    addText("Dialing Prefix:", m_copy.dialPrefix, "dialPrefix");

    auto* dialTime = new QComboBox(this);
    dialTime->setObjectName(QStringLiteral("dialTime"));
    for (int seconds : kDialTimes) {
        dialTime->addItem(QString::number(seconds), seconds);
        // The item just added is the last one, so count() - 1 is its position: a stored 90 selects
        // index 2.
        if (seconds == m_copy.dialTime) dialTime->setCurrentIndex(dialTime->count() - 1);
    }
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(dialTime);
    timeRow->addWidget(new QLabel(QStringLiteral("secs."), this));
    timeRow->addStretch();
    form->addRow(QStringLiteral("Dialing Time:"), timeRow);
    // The seconds come from the item's data, not from its position: index 2 stores 90.
    connect(dialTime, &QComboBox::currentIndexChanged, this,
            [this, dialTime](int index) { m_copy.dialTime = static_cast<uint8_t>(dialTime->itemData(index).toInt()); });
    // A stored time off the list shows as the first entry but is kept until
    // the user picks one.

    addText("Modem Hangup String:", m_copy.hangupString, "hangupString");
    auto* dtr = new QComboBox(this);
    dtr->setObjectName(QStringLiteral("dropDtr"));
    dtr->addItems({"OFF", "ON"});
    dtr->setCurrentIndex(m_copy.dropDtr ? 1 : 0);
    form->addRow(QStringLiteral("Drop DTR to Hangup:"), dtr);
    connect(dtr, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_copy.dropDtr = static_cast<uint8_t>(index); });

    outer->addLayout(form);
    NewButtonRow(outer);
}

bool ModemSetupDialog::Accept() {
    for (auto& [edit, field] : m_texts) StoreEdit(edit, field);
    CopyBlock(m_record, m_copy, kModemBlock);
    return true;
}

bool ModemSetupDialog::Run(QWidget* parent, ConfigRecord& record) {
    ModemSetupDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

TelePoolDialog::TelePoolDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("TELEPOOLDIALOG"), QStringLiteral("Telephone Pool")),
      m_record(record),
      m_copy(record) {
    auto* outer = new QVBoxLayout(this);
    auto* methodBox = new QGroupBox(QStringLiteral(" Select No. Method :"), this);
    QButtonGroup* method = NewRadioGroup(methodBox, {"Sequence", "Random"}, "poolMethod", {}, true);
    CheckRadio(method, m_copy.poolMethod ? 1 : 0);
    // The button ids follow the order of the labels, so 0 is Sequence and 1 is Random, as stored.
    connect(method, &QButtonGroup::idClicked, this, [this](int id) { m_copy.poolMethod = static_cast<uint8_t>(id); });
    outer->addWidget(methodBox);
    auto* form = new QFormLayout;
    for (int i = 0; i < 10; ++i) {
        QString label = i < 9 ? QStringLiteral("Tel #%1 :").arg(i + 1) : QStringLiteral("Tel #10:");
        // Labels and object names count from 1, the array from 0: poolNumbers[0] is "Tel #1" and
        // poolNumber1.
        m_numbers[i] = NewFieldEdit(this, QStringLiteral("poolNumber%1").arg(i + 1), m_copy.poolNumbers[i]);
        form->addRow(label, m_numbers[i]);
    }
    outer->addLayout(form);
    NewButtonRow(outer);
}

// The method is already in m_copy from the clicks; the numbers still have to be fetched from their
// edits.
bool TelePoolDialog::Accept() {
    for (int i = 0; i < 10; ++i) StoreRecordText(m_copy.poolNumbers[i], m_numbers[i]->text());
    CopyBlock(m_record, m_copy, kTelePoolBlock);
    return true;
}

bool TelePoolDialog::Run(QWidget* parent, ConfigRecord& record) {
    TelePoolDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

TermServDialog::TermServDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("TERMSERVDIALOG"), QStringLiteral("Server Session")),
      m_record(record),
      m_copy(record) {
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (int i = 0; i < 8; ++i) {
        // Command i + 1 belongs to server session i + 1: SwitchServerSession sends
        // resumeCommands[n - 1], so "Resume Command 3" at index 2 is used for session 3.
        m_commands[i] = NewFieldEdit(this, QStringLiteral("resumeCommand%1").arg(i + 1), m_copy.resumeCommands[i]);
        form->addRow(QStringLiteral("Resume Command %1:").arg(i + 1), m_commands[i]);
    }
    m_response = NewFieldEdit(this, QStringLiteral("resumeResponse"), m_copy.resumeResponse);
    form->addRow(QStringLiteral("Resume Response:"), m_response);
    m_localSwitch = new QComboBox(this);
    m_localSwitch->setObjectName(QStringLiteral("localSwitch"));
    // The position is the stored value that SwitchServerSession tests: 1 sends the keySwitch text,
    // 0 sends a break.
    m_localSwitch->addItems({"None", "Key Switch"});
    m_localSwitch->setCurrentIndex(m_copy.localSwitch ? 1 : 0);
    form->addRow(QStringLiteral("Local Switch:"), m_localSwitch);
    m_keySwitchLabel = new QLabel(QStringLiteral("Key Switch:"), this);
    m_keySwitch = NewFieldEdit(this, QStringLiteral("keySwitch"), m_copy.keySwitch);
    form->addRow(m_keySwitchLabel, m_keySwitch);
    outer->addLayout(form);
    NewButtonRow(outer);
    // The copy is updated first because ShowKeySwitch reads the choice from there and not from the
    // box.
    connect(m_localSwitch, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_copy.localSwitch = static_cast<uint8_t>(index);
        ShowKeySwitch();
    });
    // The selection above was made before the signal was connected, so the row's first state has
    // to be set here; without it the key switch would also show for "None".
    ShowKeySwitch();
}

// Label and edit are switched together, or the form would keep half a row. Hiding leaves the text
// alone, so it is back when the user returns to "Key Switch".
void TermServDialog::ShowKeySwitch() {
    bool shown = m_copy.localSwitch == 1;
    m_keySwitchLabel->setVisible(shown);
    m_keySwitch->setVisible(shown);
}

bool TermServDialog::Accept() {
    for (int i = 0; i < 8; ++i) StoreRecordText(m_copy.resumeCommands[i], m_commands[i]->text());
    StoreRecordText(m_copy.resumeResponse, m_response->text());
    // Stored also while the row is hidden, so choosing "None" does not erase the key switch text.
    StoreRecordText(m_copy.keySwitch, m_keySwitch->text());
    CopyBlock(m_record, m_copy, kServerSessionBlock);
    return true;
}

bool TermServDialog::Run(QWidget* parent, ConfigRecord& record) {
    TermServDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

// Works without a copy of the record: the single value stays in the combo box until Accept writes
// it, so Cancel leaves the record as it was.
AutoDisconnDialog::AutoDisconnDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("AUTODISCONNDIALOG"), QStringLiteral("AutoDisconnect Setup")),
      m_record(record) {
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Disconnect Delay Time :"), this));
    m_delay = new QComboBox(this);
    m_delay->setObjectName(QStringLiteral("autoDisconnectDelay"));
    for (int minutes = 10; minutes <= 60; minutes += 10) m_delay->addItem(QString::number(minutes));
    // The record holds the position in the list, not the minutes: 0 is 10 minutes and 5 is 60. A
    // value of 6 or more shows as index 2, 30 minutes.
    m_delay->setCurrentIndex(record.autoDisconnectDelay < 6 ? record.autoDisconnectDelay : 2);
    row->addWidget(m_delay);
    row->addWidget(new QLabel(QStringLiteral("mins."), this));
    outer->addLayout(row);
    NewButtonRow(outer);
}

bool AutoDisconnDialog::Accept() {
    // Stores the position again, so 60 minutes is written as 5; changing the list's steps would
    // change the meaning of stored records.
    m_record.autoDisconnectDelay = static_cast<uint8_t>(m_delay->currentIndex());
    return true;
}

bool AutoDisconnDialog::Run(QWidget* parent, ConfigRecord& record) {
    AutoDisconnDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
