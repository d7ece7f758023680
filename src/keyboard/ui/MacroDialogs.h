// "MACRODIRDIALOG" (run, record or delete one of the nine macros) and
// "MACROINFODIALOG" (the key, modifier and description of one slot).
#pragma once

#include "config/Messages.h"
#include "keyboard/Macros.h"

#include <QDialog>
#include <QLineEdit>

class QComboBox;
class QListWidget;
class QPushButton;

namespace lv {

// Takes the key pressed in it instead of text: the virtual key is stored and
// shown as a decimal number.
class MacroKeyEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit MacroKeyEdit(QWidget* parent);
    uint32_t VirtualKey() const { return m_key; }
    void SetVirtualKey(uint32_t key);

signals:
    void keyCaptured(uint32_t key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    uint32_t m_key = 0;
};

// Edits a copy of slot `slot`. OK refuses a key and modifier that another
// slot already has ("Duplicate with key macro No #%d"); otherwise it stores
// the copy into the table (in memory) and ends with Accepted.
class MacroInfoDialog final : public QDialog {
    Q_OBJECT
public:
    MacroInfoDialog(QWidget* parent, Macros& macros, int slot, MessageSink& messages);

private:
    void Ok();

    Macros& m_macros;
    int m_slot;
    MessageSink& m_messages;
    MacroEntry m_copy;
    MacroKeyEdit* m_key;
    QComboBox* m_modifier;
    QLineEdit* m_description;
    bool m_centred = false;

protected:
    void showEvent(QShowEvent* event) override;
};

// Mode 0 runs the chosen macro; mode 1 assigns a slot for recording (or
// deletes one). The result is the slot, or -1. After a result of 0 or more in
// mode 1 the caller starts recording into that slot and lights the MAC lamp.
class MacroDirDialog final : public QDialog {
    Q_OBJECT
public:
    enum Mode { kRun = 0, kEdit = 1 };

    // Loads the table first: when that fails, -1 without showing anything.
    static int Run(QWidget* parent, Mode mode, Macros& macros, MessageSink& messages, const Macros::Sender& send);

    // The table must have been loaded; Run does that.
    MacroDirDialog(QWidget* parent, Mode mode, Macros& macros, MessageSink& messages, Macros::Sender send);

    QListWidget* List() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int SelectedSlot() const;
    void Activate();  // double click or Enter
    void RunSelected();
    void RecordSelected();
    void DeleteSelected();
    void RefreshLine(int slot);

    Mode m_mode;
    Macros& m_macros;
    MessageSink& m_messages;
    Macros::Sender m_send;
    QListWidget* m_list;
    QPushButton* m_run;
    QPushButton* m_record;
    QPushButton* m_delete;
    bool m_centred = false;
};

}  // namespace lv
