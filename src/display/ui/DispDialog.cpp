// The Display dialog: radio groups and check boxes straight onto the working
// copy; Tab, Colors and Attributes edit the same copy.
#include "display/ui/DisplayDialogs.h"

#include "terminal/ui/TabDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the Display dialog from tables that tie each control to a byte of the record by its
// offset. The constructor sets every control from a private copy, and each click writes its value
// straight back into that copy, so no control has to be read at the end. The sub-dialogs receive
// the same copy, and Accept then moves its display block to the caller's record. Adding a setting
// of this kind takes a table row and a one-byte field.
struct RadioField {
    const char* title;
    const char* field;
    std::size_t offset;
    QStringList labels;
};

struct CheckField {
    const char* label;
    const char* field;
    std::size_t offset;
};

// Reaches a field by its offset through a byte pointer, which C++ allows for an object of any
// type. It reads and writes exactly one byte, so an offset in the tables must belong to a one-byte
// field.
uint8_t& Byte(ConfigRecord& record, std::size_t offset) { return reinterpret_cast<uint8_t*>(&record)[offset]; }

}  // namespace

DispDialog::DispDialog(QWidget* parent, ConfigRecord& record, DisplayDialogContext& context)
    : ConfigDialog(parent, QStringLiteral("DISPDIALOG"), QStringLiteral("Display")),
      m_record(record),
      m_copy(record),
      m_context(context) {
    const RadioField radios[] = {
        {"Screen Width", "screenWidth", offsetof(ConfigRecord, screenWidth), {"80", "132", "160"}},
        {"Scroll",
         "scrollMode",
         offsetof(ConfigRecord, scrollMode),
         {"Jump", "Smooth", "Smooth-2", "Smooth-4", "Smooth-8"}},
        {"Control Character", "controlChars", offsetof(ConfigRecord, controlChars), {"Display", "Interpret"}},
        {"Character Set", "charSet", offsetof(ConfigRecord, charSet), {"Lanvista", "ASCII", "Thai 8 line"}},
        {"Thai Code", "thaiCode", offsetof(ConfigRecord, thaiCode), {"TIS", "KU", "UTF-8"}},
        {"Status line", "statusLine", offsetof(ConfigRecord, statusLine), {"None", "Indicator", "Writeable"}},
    };
    const CheckField scrollChecks[] = {
        {"Vertical", "vScrollBar", offsetof(ConfigRecord, vScrollBar)},
        {"Horizontal", "hScrollBar", offsetof(ConfigRecord, hScrollBar)},
    };
    const CheckField otherChecks[] = {
        {"Local Echo", "localEcho", offsetof(ConfigRecord, localEcho)},
        {"AutoWrap", "autoWrap", offsetof(ConfigRecord, autoWrap)},
        {"Cursor", "cursorVisible", offsetof(ConfigRecord, cursorVisible)},
        {"ToolsBar", "toolBar", offsetof(ConfigRecord, toolBar)},
    };

    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    int cell = 0;
    // Fills the grid row by row, three boxes wide. The six radio boxes take cells 0 to 5; "Scroll
    // bars" is cell 6, at row 2, column 0, and "Other" follows at column 1.
    auto place = [&](QWidget* box) {
        grid->addWidget(box, cell / 3, cell % 3, Qt::AlignTop);
        ++cell;
    };

    for (const RadioField& radio : radios) {
        auto* box = new QGroupBox(QString::fromLatin1(radio.title), this);
        QButtonGroup* group = NewRadioGroup(box, radio.labels, QString::fromLatin1(radio.field));
        // The stored byte is used as the button id, and the click handler stores the id back
        // unchanged, so the labels must keep the order of the field's values.
        CheckRadio(group, Byte(m_copy, radio.offset));
        // Copied out for the handler to capture by value: the tables are locals of this
        // constructor and are gone when the user clicks.
        std::size_t offset = radio.offset;
        connect(group, &QButtonGroup::idClicked, this,
                [this, offset](int id) { Byte(m_copy, offset) = static_cast<uint8_t>(id); });
        place(box);
    }
    auto addChecks = [&](const char* title, const CheckField* checks, int count) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* layout = new QVBoxLayout(box);
        for (int i = 0; i < count; ++i) {
            auto* check = new QCheckBox(QString::fromLatin1(checks[i].label), box);
            check->setObjectName(QString::fromLatin1(checks[i].field));
            std::size_t offset = checks[i].offset;
            // Set before the connection is made, so opening the dialog changes nothing: a stored 2
            // shows as checked and stays 2 until the user toggles the box, which then writes 0 or
            // 1.
            check->setChecked(Byte(m_copy, offset) != 0);
            connect(check, &QCheckBox::toggled, this, [this, offset](bool on) { Byte(m_copy, offset) = on ? 1 : 0; });
            layout->addWidget(check);
        }
        place(box);
    };
    addChecks("Scroll bars", scrollChecks, 2);
    addChecks("Other", otherChecks, 4);

    auto* buttons = NewButtonRow(outer);
    const struct {
        const char* text;
        const char* name;
    } extra[] = {{"&Tab", "tab"}, {"&Colors", "colors"}, {"&Attributes", "attributes"}};
    QPushButton* extraButtons[3];
    for (int i = 0; i < 3; ++i) {
        extraButtons[i] = new QPushButton(QString::fromLatin1(extra[i].text), this);
        extraButtons[i]->setObjectName(QString::fromLatin1(extra[i].name));
        // Inserted at positions 0 to 2, ahead of the buttons already in the row; the stretch at
        // position 3 then pushes the two sets apart.
        buttons->insertWidget(i, extraButtons[i]);
    }
    buttons->insertStretch(3);
    connect(extraButtons[0], &QPushButton::clicked, this, [this] { TabDialog::Run(this, m_copy.tabWidth); });
    // The dialog takes its own copy of m_copy and on OK puts the whole display block back. Nothing
    // here may change m_copy meanwhile, or that change would be overwritten; exec keeps this
    // window blocked until the dialog closes.
    connect(extraButtons[1], &QPushButton::clicked, this, [this] { ColorDialog::Run(this, m_copy, m_context); });
    connect(extraButtons[2], &QPushButton::clicked, this, [this] { AttrDialog::Run(this, m_copy, m_context); });
}

bool DispDialog::Accept() {
    // Copies the display block only, so the rest of the caller's record is not affected by this
    // dialog.
    CopyBlock(m_record, m_copy, kDisplayBlock);
    return true;
}

bool DispDialog::Run(QWidget* parent, ConfigRecord& record, DisplayDialogContext& context) {
    DispDialog dialog(parent, record, context);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
