// "KBDDIALOG" (the keyboard block of the configuration) and "KEYMAPDIALOG"
// (the live keyboard map, one table at a time).
#pragma once

#include "config/Messages.h"
#include "config/ui/DialogSupport.h"
#include "keyboard/KeyMap.h"

#include <QString>

class QLineEdit;

namespace lv {

// Offset and size of the keyboard block (keymapSet to cursorKeyMode).
inline constexpr ConfigBlock kKeyboardBlock{821, 11};

// Edits a copy of the keyboard block; OK writes it back. "&Mapping" opens
// the KeyBoard Mapping dialog over the same copy, so its terminal choice
// (keymapSet) follows this dialog's OK or Cancel.
class KeyboardDialog final : public ConfigDialog {
    Q_OBJECT
public:
    KeyboardDialog(QWidget* parent, ConfigRecord& record, KeyMap& map, MessageSink& messages,
                   QString keyMapPath = QString::fromLatin1(kKeyMapFileName));
    static bool Run(QWidget* parent, ConfigRecord& record, KeyMap& map, MessageSink& messages);

    const ConfigRecord& Copy() const { return m_copy; }

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    KeyMap& m_map;
    MessageSink& m_messages;
    QString m_keyMapPath;
};

// Shows one table of the live map in 81 fields (object names "entry0" to
// "entry80"; the four application-owned Alt fields are labels). An edit is
// decoded into the map at once. The radio buttons "keymapSet0".."keymapSet4"
// set keymapSet of the block copy it was given. The map stays as edited
// however the dialog ends; only "&Save File" writes it to disk.
class KeyMapDialog final : public QDialog {
    Q_OBJECT
public:
    KeyMapDialog(QWidget* parent, ConfigRecord& blockCopy, KeyMap& map, MessageSink& messages,
                 QString keyMapPath = QString::fromLatin1(kKeyMapFileName));

    int ShownTable() const { return m_table; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowTable(int table);
    void EntryEdited(int entry, const QString& text);

    ConfigRecord& m_copy;
    KeyMap& m_map;
    MessageSink& m_messages;
    QString m_keyMapPath;
    int m_table = 0;
    QLineEdit* m_edits[kEntryScrollLock + 1] = {};
    bool m_centred = false;
};

}  // namespace lv
