// The KeyBoard Mapping dialog: every edit goes straight into the live map, in
// the key-text form, so keys typed meanwhile already use it.
#include "keyboard/ui/KeyboardDialogs.h"

#include "keyboard/KeyText.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {
namespace {

// Lays out the entries of one key table as text fields and writes each typed change into the map
// it was given. m_table links the two directions: ShowTable sets it and fills the fields from that
// table, and EntryEdited stores into the same table. The terminal buttons record their choice in
// the block copy and switch the table, while the default buttons change the map and then refill
// the fields. Closing the dialog undoes nothing in the map.
constexpr int kFieldChars = 29;
// The button id serves both as table number and as the stored keymapSet, so the order of these
// names must follow the order of the tables.
const char* const kTerminalNames[] = {"VT100", "VT220", "VT320", "ANSI", "User Define"};

QString KeyText(const KeyMap& map, int table, int entry) {
    return QString::fromLatin1(EncodeKeyText(map.Entry(table, entry)));
}

}  // namespace

KeyMapDialog::KeyMapDialog(QWidget* parent, ConfigRecord& blockCopy, KeyMap& map, MessageSink& messages,
                           QString keyMapPath)
    : QDialog(parent), m_copy(blockCopy), m_map(map), m_messages(messages), m_keyMapPath(std::move(keyMapPath)) {
    setObjectName(QStringLiteral("KEYMAPDIALOG"));
    setWindowTitle(QStringLiteral("KeyBoard Mapping"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);

    auto newEdit = [this](QWidget* box, int entry) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("entry%1").arg(entry));
        // Only the starting limit; ShowTable sets it again for the text it puts in.
        edit->setMaxLength(kFieldChars);
        // textEdited, not textChanged: filling the fields is not an edit.
        connect(edit, &QLineEdit::textEdited, this, [this, entry](const QString& text) { EntryEdited(entry, text); });
        // A null slot in m_edits is how ShowTable recognises an entry that has no editable field.
        m_edits[entry] = edit;
        return edit;
    };

    auto* functionBox = new QGroupBox(QStringLiteral("Function Keys"), this);
    auto* fgrid = new QGridLayout(functionBox);
    const char* const columns[] = {"None", "Shift", "Ctrl", "Alt"};
    for (int c = 0; c < 4; ++c) fgrid->addWidget(new QLabel(QString::fromLatin1(columns[c]), functionBox), 0, c + 1);
    for (int key = 0; key < 12; ++key) {
        fgrid->addWidget(new QLabel(QStringLiteral("F%1").arg(key + 1), functionBox), key + 1, 0);
        for (int c = 0; c < 4; ++c) {
            // Entries run through all twelve keys of one modifier before the next: Ctrl+F5 is
            // column 2, key 4, so entry 28, and Alt+F12 is entry 47.
            const int entry = 12 * c + key;
            // These entries get a label with the same object name but no place in m_edits, so they
            // can be shown but not typed into; ShowTable finds the label by that name.
            if (KeyEntryApplicationOwned(entry)) {
                auto* label = new QLabel(functionBox);
                label->setObjectName(QStringLiteral("entry%1").arg(entry));
                fgrid->addWidget(label, key + 1, c + 1);
            } else {
                fgrid->addWidget(newEdit(functionBox, entry), key + 1, c + 1);
            }
        }
    }
    top->addWidget(functionBox);

    auto* keypadBox = new QGroupBox(QStringLiteral("Keypad"), this);
    auto* kgrid = new QGridLayout(keypadBox);
    // Relies on the keypad entries being numbered without gaps, since the grid row is the distance
    // from the first one.
    for (int entry = kEntryKeypad0; entry <= kEntryKeypadAdd; ++entry) {
        const int row = entry - kEntryKeypad0;
        kgrid->addWidget(new QLabel(QString::fromLatin1(KeyEntryLabel(entry)), keypadBox), row, 0);
        kgrid->addWidget(newEdit(keypadBox, entry), row, 1);
    }
    top->addWidget(keypadBox);

    auto* otherBox = new QGroupBox(QStringLiteral("Other"), this);
    auto* ogrid = new QGridLayout(otherBox);
    for (int entry = kEntryNumLock; entry <= kEntryScrollLock; ++entry) {
        const int row = entry - kEntryNumLock;
        ogrid->addWidget(new QLabel(QString::fromLatin1(KeyEntryLabel(entry)), otherBox), row, 0);
        ogrid->addWidget(newEdit(otherBox, entry), row, 1);
    }
    top->addWidget(otherBox);

    auto* bottom = new QHBoxLayout;
    outer->addLayout(bottom);
    auto* terminalBox = new QGroupBox(QStringLiteral("Terminal"), this);
    QStringList names;
    for (const char* n : kTerminalNames) names << QString::fromLatin1(n);
    QButtonGroup* terminal = NewRadioGroup(terminalBox, names, QStringLiteral("keymapSet"), {}, true);
    // A stored set beyond the last table is shown as table 0. The copy keeps its value until a
    // terminal button is clicked.
    m_table = m_copy.keymapSet < kKeyTableCount ? static_cast<int>(m_copy.keymapSet) : 0;
    CheckRadio(terminal, m_table);
    connect(terminal, &QButtonGroup::idClicked, this, [this](int id) {
        m_copy.keymapSet = static_cast<uint32_t>(id);
        ShowTable(id);
    });
    bottom->addWidget(terminalBox);
    bottom->addStretch();

    auto addButton = [&](const char* label, const char* name) {
        auto* button = new QPushButton(QString::fromLatin1(label), this);
        button->setObjectName(QString::fromLatin1(name));
        // QDialog treats its push buttons as auto-default, so Enter in a field could otherwise
        // click one, such as the button that resets the table.
        button->setAutoDefault(false);
        bottom->addWidget(button);
        return button;
    };
    connect(addButton("&Default ", "defaultButton"), &QPushButton::clicked, this, [this] {
        DefaultKeyMap(m_map, m_table);
        ShowTable(m_table);
    });
    connect(addButton("Default &All ", "defaultAllButton"), &QPushButton::clicked, this, [this] {
        DefaultKeyMapAll(m_map);
        ShowTable(m_table);
    });
    connect(addButton("&Save File", "saveFileButton"), &QPushButton::clicked, this, [this] {
        setCursor(Qt::WaitCursor);
        SaveKeyMap(m_map, m_keyMapPath.toStdString(), m_messages);
        unsetCursor();
    });
    connect(addButton("E&xit", "exitButton"), &QPushButton::clicked, this, &QDialog::accept);

    // Comes last because it needs the fields and labels to exist already.
    ShowTable(m_table);
}

void KeyMapDialog::ShowTable(int table) {
    m_table = table;
    for (int entry = 0; entry <= kEntryScrollLock; ++entry) {
        const QString text = KeyText(m_map, table, entry);
        if (QLineEdit* edit = m_edits[entry]) {
            // A long text form (high bytes) is shown whole; typing cannot lengthen it.
            edit->setMaxLength(std::max<int>(kFieldChars, static_cast<int>(text.size())));
            // The limit had to be raised first, as QLineEdit cuts text that exceeds it, and the
            // next keystroke would then store the cut form. A 40-character text sets the limit to
            // 40, a 10-character one leaves it at 29.
            edit->setText(text);
        } else if (auto* label = findChild<QLabel*>(QStringLiteral("entry%1").arg(entry))) {
            label->setText(text);
        }
    }
}

void KeyMapDialog::EntryEdited(int entry, const QString& text) {
    // The whole field is decoded again at every keystroke, so a half-typed code is in the map, as
    // it decodes at that moment, until the typing is finished.
    m_map.SetEntry(m_table, entry, DecodeKeyText(RecordBytes(text)));
}

void KeyMapDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres on the first show only, so a later show does not undo a move by the user.
    if (!m_centred) {
        m_centred = true;
        CenterOverParent(this);
    }
}

}  // namespace lv
