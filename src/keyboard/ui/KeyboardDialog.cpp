// The Keyboard dialog: bells, key click, auto repeat, the Backspace choice
// and the stored keypad and cursor-key modes.
#include "keyboard/ui/KeyboardDialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstddef>

namespace lv {
namespace {

// Ties check boxes and radio groups by reference to single bytes of a private copy of the
// configuration record. User changes land in that copy at once, and Accept carries only the
// keyboard block back to the caller's record, so a cancelled dialog leaves the record as it was.
// The mapping dialog works on the same copy for the terminal choice but on the caller's key map
// directly, so key edits outlast a Cancel here.
static_assert(offsetof(ConfigRecord, keymapSet) == 821);
// The last byte of the block is 821 + 11 - 1 = 831. Should a field move, the build stops here
// instead of Accept copying the wrong bytes.
static_assert(offsetof(ConfigRecord, cursorKeyMode) == 821 + 11 - 1);

// The slot keeps a reference to field, which must therefore outlive the box; the callers pass
// members of m_copy. Any non-zero byte shows as checked, and because the state is set before
// connecting, the byte is rewritten as 0 or 1 only on a later toggle.
QCheckBox* NewCheck(QWidget* parent, const char* label, const char* name, uint8_t& field) {
    auto* box = new QCheckBox(QString::fromLatin1(label), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(field != 0);
    QObject::connect(box, &QCheckBox::toggled, parent, [&field](bool on) { field = on ? 1 : 0; });
    return box;
}

// The button id is stored as the byte itself, so the order of labels defines the stored values:
// for the Backspace key, Delete is 0, Backspace 1 and Mapping 2.
QButtonGroup* NewChoice(QWidget* parent, QBoxLayout* into, const char* title, const QStringList& labels,
                        const char* prefix, uint8_t& field) {
    auto* box = new QGroupBox(QString::fromLatin1(title), parent);
    QButtonGroup* group = NewRadioGroup(box, labels, QString::fromLatin1(prefix));
    CheckRadio(group, field);
    QObject::connect(group, &QButtonGroup::idClicked, parent, [&field](int id) { field = static_cast<uint8_t>(id); });
    into->addWidget(box);
    return group;
}

}  // namespace

KeyboardDialog::KeyboardDialog(QWidget* parent, ConfigRecord& record, KeyMap& map, MessageSink& messages,
                               QString keyMapPath)
    : ConfigDialog(parent, QStringLiteral("KBDDIALOG"), QStringLiteral("Keyboard")),
      m_record(record),
      m_copy(record),
      m_map(map),
      m_messages(messages),
      m_keyMapPath(std::move(keyMapPath)) {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);

    auto* bellBox = new QGroupBox(QStringLiteral("Bell"), this);
    auto* bells = new QVBoxLayout(bellBox);
    bells->addWidget(NewCheck(bellBox, "Margin", "bellMargin", m_copy.bellMargin));
    bells->addWidget(NewCheck(bellBox, "Warning", "bellWarning", m_copy.bellWarning));
    top->addWidget(bellBox);

    auto* keyBox = new QGroupBox(QStringLiteral("Key"), this);
    auto* keys = new QVBoxLayout(keyBox);
    keys->addWidget(NewCheck(keyBox, "Key Click", "keyClick", m_copy.keyClick));
    keys->addWidget(NewCheck(keyBox, "Auto Repeat", "autoRepeat", m_copy.autoRepeat));
    top->addWidget(keyBox);

    auto* modes = new QHBoxLayout;
    outer->addLayout(modes);
    NewChoice(this, modes, "Backspace Key", {"Delete", "Backspace", "Mapping"}, "backspaceKey", m_copy.backspaceKey);
    NewChoice(this, modes, "Keypad Mode", {"Numeric", "Application"}, "keypadMode", m_copy.keypadMode);
    NewChoice(this, modes, "Cursor Key Mode", {"Normal", "Application"}, "cursorKeyMode", m_copy.cursorKeyMode);

    QBoxLayout* buttons = NewButtonRow(outer);
    auto* mapping = new QPushButton(QStringLiteral("&Mapping"), this);
    mapping->setObjectName(QStringLiteral("mapping"));
    mapping->setAutoDefault(false);
    buttons->insertWidget(1, mapping);
    // The result of exec is not needed: a new terminal choice is already in m_copy, and key edits
    // are already in the map.
    connect(mapping, &QPushButton::clicked, this, [this] {
        KeyMapDialog dialog(this, m_copy, m_map, m_messages, m_keyMapPath);
        dialog.exec();
    });
}

bool KeyboardDialog::Accept() {
    // Copying the block and not the whole record keeps whatever other blocks of the record have
    // come to hold since m_copy was taken.
    CopyBlock(m_record, m_copy, kKeyboardBlock);
    return true;
}

// True means the dialog was accepted, not that a value changed.
bool KeyboardDialog::Run(QWidget* parent, ConfigRecord& record, KeyMap& map, MessageSink& messages) {
    KeyboardDialog dialog(parent, record, map, messages);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
