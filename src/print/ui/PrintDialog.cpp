// The Printer dialog. The per-port settings shown are those of the port
// selected; switching ports first takes the shown values into the copy.
#include "print/ui/PrintDialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

// Lets the user edit the printer settings in m_copy and writes them to the caller's record only
// when the dialog is accepted. The constructor builds the fields and connects them, then ShowPort
// fills them from the selected port's array entries. List choices go into m_copy at once, while
// the typed spacings wait for TakeSpacings, which runs before a port switch and in Accept.
// m_shownPort ties these together: it names the entry being edited, and -1 turns the write-back
// off.
const char* const PrintDialog::kPrintCodeNames[18] = {
    "มอก 620-2533",  "มอก 988-ต่อหัว", "มอก 988-ไม่ต่อหัว", "สมอ IBM",      "NEC TIS-08",    "NEC TIS-12",
    "สหวิริยา เก่า",    "สหวิริยา ใหม่",   "สมอ ทั่วไปไม่ต่อหัว", "SCT",          "MicroWiz",      "โอลิมเปีย ISO 1",
    "โอลิมเปีย ISO 2", "NEC KU-STD",   "NEC KU-15",      "เกษตร สหวิริยา", "เกษตร โอลิมเปีย", "User Define"};

namespace {
// Both values are positions in the port radio list. Ports below kNonePort index the per-port
// arrays; NONE has no entry there and must never be used as an index.
constexpr int kFilePort = 4;
constexpr int kNonePort = 5;
constexpr int kEnglishLevel = 1;
const char* const kSpacingNames[3] = {"lineSpacing", "upperVowelSpacing", "lowerVowelSpacing"};
const char* const kSpacingLabels[3] = {"Line Spacing:", "Upper Vowel Spacing:", "Lower Vowel Spacing:"};

// The pointer leads into the record passed in, so writing through it changes that record.
uint8_t* SpacingArray(ConfigRecord& record, int which) {
    return which == 0 ? record.lineSpacing : which == 1 ? record.upperVowelSpacing : record.lowerVowelSpacing;
}
}  // namespace

PrintDialog::PrintDialog(QWidget* parent, ConfigRecord& record, MessageSink& messages)
    : ConfigDialog(parent, QStringLiteral("PRINTDIALOG"), QStringLiteral("Printer")),
      m_record(record),
      m_copy(record),
      m_messages(messages) {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);

    auto* portBox = new QGroupBox(QStringLiteral("Printer Port"), this);
    m_port = NewRadioGroup(portBox, {"LPT1", "LPT2", "COM1", "COM2", "FILE", "NONE"}, "printerPort");
    top->addWidget(portBox, 0, Qt::AlignTop);
    auto* modeBox = new QGroupBox(QStringLiteral("Print Mode"), this);
    QButtonGroup* mode = NewRadioGroup(modeBox, {"Normal", "Auto", "Controller"}, "printMode");
    CheckRadio(mode, m_copy.printMode);
    // The print mode is a single value for all ports, so it is stored directly and plays no part
    // in switching ports.
    connect(mode, &QButtonGroup::idClicked, this, [this](int id) { m_copy.printMode = static_cast<uint8_t>(id); });
    top->addWidget(modeBox, 0, Qt::AlignTop);

    auto* settingsBox = new QGroupBox(QStringLiteral("Printer Setting"), this);
    m_settings = settingsBox;
    auto* settings = new QGridLayout(settingsBox);
    int row = 0;
    auto addRow = [&](QLabel* label, QWidget* field) {
        settings->addWidget(label, row, 0);
        settings->addWidget(field, row, 1);
        ++row;
    };
    m_speedLabel = new QLabel(QStringLiteral("Speed:"), settingsBox);
    m_speed = new QComboBox(settingsBox);
    m_speed->setObjectName(QStringLiteral("printSpeed"));
    // The row number, not the rate, is stored in printSpeed, so the order matters: row 4 is 9600,
    // which ShowPort also uses for a stored value out of range.
    for (const char* rate : {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        m_speed->addItem(QString::fromLatin1(rate));
    addRow(m_speedLabel, m_speed);
    m_command = new QComboBox(settingsBox);
    m_command->setObjectName(QStringLiteral("printCommand"));
    m_command->addItems({"ESC/P  (Epson)", "PCL  (HP LaserJet)"});
    addRow(new QLabel(QStringLiteral("Print Command:"), settingsBox), m_command);
    m_level = new QComboBox(settingsBox);
    m_level->setObjectName(QStringLiteral("printLevel"));
    m_level->addItems({"Thai 3-level", "English", "Thai 1-level", "Thai 4-level"});
    addRow(new QLabel(QStringLiteral(" Print Level:"), settingsBox), m_level);
    m_codeLabel = new QLabel(QStringLiteral("Print Code:"), settingsBox);
    m_code = new QComboBox(settingsBox);
    m_code->setObjectName(QStringLiteral("printCode"));
    // printCode stores the row as well, so moving a name would change the meaning of saved
    // settings.
    for (const char* name : kPrintCodeNames) m_code->addItem(QString::fromUtf8(name));
    addRow(m_codeLabel, m_code);

    auto* spacingBox = new QWidget(settingsBox);
    m_spacingBox = spacingBox;
    auto* spacingForm = new QFormLayout(spacingBox);
    spacingForm->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        m_spacings[i] = new QLineEdit(spacingBox);
        m_spacings[i]->setObjectName(QString::fromLatin1(kSpacingNames[i]));
        m_spacings[i]->setMaxLength(3);
        // The validator accepts any three digits. The real limit of 180 is checked in
        // TakeSpacings, where the user gets a message.
        m_spacings[i]->setValidator(new QIntValidator(0, 999, m_spacings[i]));
        spacingForm->addRow(QString::fromLatin1(kSpacingLabels[i]), m_spacings[i]);
    }
    settings->addWidget(spacingBox, row++, 0, 1, 2);

    m_fileLabel = new QLabel(QStringLiteral("Print file :"), settingsBox);
    auto* fileRow = new QHBoxLayout;
    m_file = NewFieldEdit(settingsBox, QStringLiteral("printFile"), sizeof m_copy.printFile);
    m_file->setText(RecordPath(m_copy.printFile));
    m_browse = new QPushButton(QStringLiteral("Browse"), settingsBox);
    m_browse->setObjectName(QStringLiteral("browse"));
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    settings->addWidget(m_fileLabel, row, 0);
    settings->addLayout(fileRow, row, 1);
    outer->addWidget(settingsBox);
    NewButtonRow(outer);

    connect(m_port, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == m_shownPort) return;
        // The old port's spacings must be taken while m_shownPort still names it. If one is
        // invalid, the click has already moved the radio button, so it is set back and the old
        // port stays shown.
        if (!TakeSpacings()) {
            CheckRadio(m_port, m_shownPort);
            return;
        }
        m_copy.printerPort = static_cast<uint8_t>(id);
        ShowPort(id);
    });
    auto perPort = [this](QComboBox* list, uint8_t* array) {
        connect(list, &QComboBox::currentIndexChanged, this, [this, array](int index) {
            // m_shownPort is read when the signal arrives, so one connection per list serves every
            // port. An index of -1 means that no row is selected and is not stored.
            if (m_shownPort >= 0 && m_shownPort < kNonePort && index >= 0)
                array[m_shownPort] = static_cast<uint8_t>(index);
        });
    };
    perPort(m_speed, m_copy.printSpeed);
    perPort(m_command, m_copy.printCommand);
    perPort(m_level, m_copy.printLevel);
    perPort(m_code, m_copy.printCode);
    connect(m_level, &QComboBox::currentIndexChanged, this, &PrintDialog::ShowLevel);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // Only a name is chosen here and no file is written, so an existing file raises no
        // overwrite question. Cancelling returns an empty name and keeps the old text.
        QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Print file"), m_file->text(),
                                                    QStringLiteral("Print Files (*.prn)"), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
        if (!name.isEmpty()) m_file->setText(name.left(m_file->maxLength()));
    });

    int port = m_copy.printerPort <= kNonePort ? m_copy.printerPort : kNonePort;
    CheckRadio(m_port, port);
    ShowPort(port);
}

// Setting a list row emits the same signal as a user's choice, so without the -1 the new port's
// values would be stored in the old port's entry. A stored value without a row is shown as a
// default but stays in m_copy: a command of 2 shows row 0 and remains 2 until the user picks
// another.
void PrintDialog::ShowPort(int port) {
    m_shownPort = -1;  // no write-back while the lists are filled
    bool entry = port >= 0 && port < kNonePort;
    m_settings->setVisible(entry);
    if (entry) {
        m_speed->setCurrentIndex(m_copy.printSpeed[port] < 9 ? m_copy.printSpeed[port] : 4);
        m_command->setCurrentIndex(m_copy.printCommand[port] < 2 ? m_copy.printCommand[port] : 0);
        m_level->setCurrentIndex(m_copy.printLevel[port] < 4 ? m_copy.printLevel[port] : 0);
        m_code->setCurrentIndex(m_copy.printCode[port] < 18 ? m_copy.printCode[port] : 0);
        for (int i = 0; i < 3; ++i) m_spacings[i]->setText(QString::number(SpacingArray(m_copy, i)[port]));
        bool serial = port == 2 || port == 3;
        m_speedLabel->setVisible(serial);
        m_speed->setVisible(serial);
        bool file = port == kFilePort;
        m_fileLabel->setVisible(file);
        m_file->setVisible(file);
        m_browse->setVisible(file);
    }
    m_shownPort = port;
    // Called directly because the level list emits no signal when both ports have the same level.
    ShowLevel();
}

// Hiding a field does not clear it: with English selected, TakeSpacings still reads and checks the
// spacings.
void PrintDialog::ShowLevel() {
    bool thai = m_level->currentIndex() != kEnglishLevel;
    m_codeLabel->setVisible(thai);
    m_code->setVisible(thai);
    m_spacingBox->setVisible(thai);
}

bool PrintDialog::TakeSpacings() {
    if (m_shownPort < 0 || m_shownPort >= kNonePort) return true;
    // Values are collected first and stored only when all three are valid. With 20, 200 and 20 the
    // second fails, and the first is not stored either. The range check also guarantees that they
    // fit in uint8_t.
    int values[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = m_spacings[i]->text().toInt(&ok);
        if (!ok || values[i] < 0 || values[i] > 180) {
            m_messages.ShowMessage("Error message", "Invalid value, Line spacing must be in 0-180",
                                   MessageIcon::Exclamation);
            m_spacings[i]->setFocus();
            m_spacings[i]->selectAll();
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) SpacingArray(m_copy, i)[m_shownPort] = static_cast<uint8_t>(values[i]);
    return true;
}

bool PrintDialog::Accept() {
    // Comes first, so that an invalid spacing returns before m_record is touched.
    if (!TakeSpacings()) return false;
    // Typing in the file field does not update m_copy, so its text is fetched here, before the
    // block is copied.
    StoreRecordPath(m_copy.printFile, m_file->text());
    CopyBlock(m_record, m_copy, kPrinterBlock);
    return true;
}

bool PrintDialog::Run(QWidget* parent, ConfigRecord& record, MessageSink& messages) {
    // The dialog keeps references to record and messages. They need to last only for this call,
    // because exec returns after the dialog has closed.
    PrintDialog dialog(parent, record, messages);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
