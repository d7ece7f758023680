// The macro directory and macro information dialogs.
#include "keyboard/ui/MacroDialogs.h"

#include "config/ui/DialogSupport.h"
#include "keyboard/ui/KeyEventMap.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

// Shows the macro slots in a list and lets the user run, edit or delete one. MacroDirDialog::Run
// loads the table first, since the constructor fills the list from it, and turns the dialog result
// back into a slot number. Editing goes through MacroInfoDialog, which works on a copy of the
// entry and puts it into the table only after a check for duplicates; the directory dialog then
// saves the table. MacroKeyEdit supplies the key for that copy by turning a key press into a
// virtual-key number.
MacroKeyEdit::MacroKeyEdit(QWidget* parent) : QLineEdit(parent) { setText(QStringLiteral("0")); }

// Does not emit keyCaptured, so filling the field from a stored entry does not count as a capture.
void MacroKeyEdit::SetVirtualKey(uint32_t key) {
    m_key = key;
    setText(QString::number(key));
}

// Captured keys bypass the line edit's own typing: pressing a key replaces the whole text with the
// decimal virtual-key code, not with the character.
void MacroKeyEdit::keyPressEvent(QKeyEvent* event) {
    // Tab and Shift+Tab keep moving the focus; every other key is captured.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && event->modifiers() == Qt::NoModifier) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A key without a virtual key gives 0 and leaves the previous capture in place.
    if (const uint32_t key = VirtualKeyOf(*event)) {
        SetVirtualKey(key);
        emit keyCaptured(key);
    }
    // Accepted even when nothing was captured, so the press does not travel on to the dialog,
    // where Escape would close it.
    event->accept();
}

// Text from an input method would otherwise be inserted into the field without passing
// keyPressEvent, and the text would no longer match m_key.
void MacroKeyEdit::inputMethodEvent(QInputMethodEvent* event) { event->accept(); }

// Key and modifier changes go into m_copy as they happen, while the description stays in its field
// until Ok. Slots count from 0 in the code and from 1 in the title.
MacroInfoDialog::MacroInfoDialog(QWidget* parent, Macros& macros, int slot, MessageSink& messages)
    : QDialog(parent), m_macros(macros), m_slot(slot), m_messages(messages), m_copy(macros.MacroEntryAt(slot)) {
    setObjectName(QStringLiteral("MACROINFODIALOG"));
    setWindowTitle(QStringLiteral("Macro #%1 Information").arg(slot + 1));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    outer->addLayout(form);

    m_key = new MacroKeyEdit(this);
    m_key->setObjectName(QStringLiteral("virtualKey"));
    m_key->SetVirtualKey(m_copy.virtualKey);
    connect(m_key, &MacroKeyEdit::keyCaptured, this, [this](uint32_t key) { m_copy.virtualKey = key; });
    form->addRow(QStringLiteral("Virtual Key:"), m_key);

    m_modifier = new QComboBox(this);
    m_modifier->setObjectName(QStringLiteral("modifier"));
    m_modifier->addItems({QStringLiteral("None"), QStringLiteral("Shift"), QStringLiteral("Ctrl")});
    // The combo index equals the stored modifier value; a value above kMacroCtrl selects None.
    m_modifier->setCurrentIndex(m_copy.modifier <= kMacroCtrl ? static_cast<int>(m_copy.modifier) : 0);
    // activated fires for choices made by the user, so the setCurrentIndex above does not write
    // into m_copy.
    connect(m_modifier, &QComboBox::activated, this,
            [this](int index) { m_copy.modifier = static_cast<uint32_t>(index); });
    form->addRow(QStringLiteral("Modifier:"), m_modifier);

    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("description"));
    // Leaves one byte of the description field free.
    m_description->setMaxLength(static_cast<int>(kMacroDescriptionSize) - 1);
    m_description->setText(RecordText(m_copy.description));
    form->addRow(QStringLiteral("Description:"), m_description);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    outer->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &MacroInfoDialog::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Key and modifier together must belong to one slot. If another slot has the pair, the dialog
// stays open and the table is untouched; finding its own slot is fine, as when only the
// description changed. With the pair held by slot 6, the message names #7.
void MacroInfoDialog::Ok() {
    const auto other = m_macros.FindMacro(m_copy.virtualKey, m_copy.modifier);
    if (other && *other != m_slot) {
        m_messages.ShowMessage("Error Message", "Duplicate with key macro No #" + std::to_string(*other + 1),
                               MessageIcon::Exclamation);
        return;
    }
    SetFieldText(m_copy.description, RecordBytes(m_description->text()));
    // Changes the table in memory only; RecordSelected saves it once this dialog is accepted.
    m_macros.SetMacroEntry(m_slot, m_copy);
    accept();
}

void MacroInfoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        CenterOverParent(this);
    }
}

// Returns the slot that was run or recorded, or -1 if the table did not load or nothing was
// chosen. Slot 0 leaves exec as 1 and comes back as 0, while closing the dialog gives 0 and comes
// back as -1.
int MacroDirDialog::Run(QWidget* parent, Mode mode, Macros& macros, MessageSink& messages, const Macros::Sender& send) {
    if (!macros.LoadMacroTable(messages)) return -1;
    MacroDirDialog dialog(parent, mode, macros, messages, send);
    const int result = dialog.exec();
    return result >= 1 ? result - 1 : -1;
}

MacroDirDialog::MacroDirDialog(QWidget* parent, Mode mode, Macros& macros, MessageSink& messages, Macros::Sender send)
    : QDialog(parent), m_mode(mode), m_macros(macros), m_messages(messages), m_send(std::move(send)) {
    setObjectName(QStringLiteral("MACRODIRDIALOG"));
    setWindowTitle(mode == kRun ? QStringLiteral("Run Macro Key") : QStringLiteral("Edit Macro Key"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("macroList"));
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The list has the focus and would handle its keys itself, so Enter and Delete have to be
    // caught before they reach it.
    m_list->installEventFilter(this);
    // Every slot gets a line, used or not, because the row number is taken as the slot number.
    // Sorting or hiding rows by removal would break SelectedSlot and RefreshLine.
    for (int slot = 0; slot < kMacroSlotCount; ++slot)
        m_list->addItem(QString::fromLatin1(MacroListLine(slot, m_macros.MacroEntryAt(slot))));
    m_list->setMinimumWidth(m_list->fontMetrics().horizontalAdvance(QString(80, QLatin1Char('M'))));
    outer->addWidget(m_list);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { Activate(); });

    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    auto addButton = [&](const char* label, const char* name) {
        auto* button = new QPushButton(QString::fromLatin1(label), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        row->addWidget(button);
        return button;
    };
    m_run = addButton("R&un", "runButton");
    m_record = addButton("&Record", "recordButton");
    m_delete = addButton("&Delete", "deleteButton");
    QPushButton* exitButton = addButton("E&xit", "exitButton");
    m_run->setEnabled(mode == kRun);
    m_record->setEnabled(mode == kEdit);
    m_delete->setEnabled(mode == kEdit);
    connect(m_run, &QPushButton::clicked, this, &MacroDirDialog::RunSelected);
    connect(m_record, &QPushButton::clicked, this, &MacroDirDialog::RecordSelected);
    connect(m_delete, &QPushButton::clicked, this, &MacroDirDialog::DeleteSelected);
    connect(exitButton, &QPushButton::clicked, this, [this] { done(0); });
}

// A list can have a current row that is not selected, for example after the selection was cleared.
// That counts as no choice and gives -1, on which the callers do nothing.
int MacroDirDialog::SelectedSlot() const {
    const int row = m_list->currentRow();
    return m_list->currentItem() && m_list->currentItem()->isSelected() ? row : -1;
}

// exec() results are slot + 1, so that 0 stays "nothing chosen".
void MacroDirDialog::RunSelected() {
    const int slot = SelectedSlot();
    if (slot < 0) return;
    // Playback is started while the dialog is still open; done follows it and reports the slot.
    m_macros.PlayMacro(slot, m_send);
    done(slot + 1);
}

void MacroDirDialog::RecordSelected() {
    const int slot = SelectedSlot();
    if (slot < 0) return;
    MacroInfoDialog info(this, m_macros, slot, m_messages);
    // A cancelled edit keeps the directory open for another choice, whereas an accepted one saves
    // the table and closes it.
    if (info.exec() != QDialog::Accepted) {
        RefreshLine(slot);
        return;
    }
    m_macros.SaveMacroTable(m_messages);
    done(slot + 1);
}

// Clears and saves at once, without asking, and keeps the dialog open, so the line has to be
// redrawn to show the slot's new state.
void MacroDirDialog::DeleteSelected() {
    const int slot = SelectedSlot();
    if (slot < 0) return;
    m_macros.ClearMacro(slot);
    m_macros.SaveMacroTable(m_messages);
    RefreshLine(slot);
}

// Shared by double click and Enter. It follows the mode, so neither can start the action whose
// button is disabled.
void MacroDirDialog::Activate() {
    if (m_mode == kRun)
        RunSelected();
    else
        RecordSelected();
}

void MacroDirDialog::RefreshLine(int slot) {
    // item gives null for a row outside the list, in which case nothing is redrawn.
    if (QListWidgetItem* item = m_list->item(slot))
        item->setText(QString::fromLatin1(MacroListLine(slot, m_macros.MacroEntryAt(slot))));
}

// Returning true stops an event from reaching the list; the keys not handled here go on to it, so
// cursor movement keeps working.
bool MacroDirDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only key events are taken as such.
    if (watched == m_list && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Acting on the release, and not on a repeat, keeps a held Enter from running on into the
        // dialog that Activate may open, where the key field would capture it.
        const bool enter = event->type() == QEvent::KeyRelease && !key->isAutoRepeat() &&
                           (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
        if (enter) {
            Activate();
            return true;
        }
        if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Delete) {
            // In run mode the key is swallowed without effect, matching the disabled Delete
            // button.
            if (m_mode == kEdit) DeleteSelected();
            return true;
        }
        // The press of Enter would otherwise reach the dialog's default handling.
        if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MacroDirDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows keep the position the user gave the window.
    if (!m_centred) {
        m_centred = true;
        CenterOverParent(this);
    }
}

}  // namespace lv
