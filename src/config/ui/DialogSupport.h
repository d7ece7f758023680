// What every configuration dialog shares: the blocks of the record it edits,
// text fields bounded by their width, radio groups by value, centring over
// the parent and the OK/Cancel pair.
#pragma once

#include "config/ConfigRecord.h"

#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>

class QGroupBox;
class QBoxLayout;
class QPushButton;

namespace lv {

// A block of the record: what one dialog owns and writes back.
struct ConfigBlock {
    std::size_t offset;
    std::size_t size;
};

inline constexpr ConfigBlock kCommBlock{104, 37};
inline constexpr ConfigBlock kTerminalBlock{141, 6};
inline constexpr ConfigBlock kTransferBlock{147, 266};
inline constexpr ConfigBlock kDisplayBlock{413, 191};
inline constexpr ConfigBlock kPrinterBlock{604, 217};
inline constexpr ConfigBlock kAutoConnBlock{832, 241};
inline constexpr ConfigBlock kModemBlock{1073, 163};
inline constexpr ConfigBlock kTelePoolBlock{1236, 201};
inline constexpr ConfigBlock kServerSessionBlock{1437, 121};
inline constexpr ConfigBlock kAutoDisconnBlock{1558, 1};

// Copies the bytes of one block from one record to another.
void CopyBlock(ConfigRecord& to, const ConfigRecord& from, ConfigBlock block);

// Record text is one byte per character: TIS-620 for Thai, Latin-1 below it.
QString RecordText(const char* field, std::size_t width);
std::string RecordBytes(const QString& text);

template <std::size_t N>
QString RecordText(const char (&field)[N]) {
    return RecordText(field, N);
}
template <std::size_t N>
void StoreRecordText(char (&field)[N], const QString& text) {
    SetFieldText(field, RecordBytes(text));
}

// File and directory names are kept in the system's file-name encoding.
QString RecordPath(const char* field, std::size_t width);
QByteArray EncodedPath(const QString& path);
// The same for a name held as bytes: shown, and taken back from a dialog.
QString ShownPath(const std::string& path);
std::string PathBytes(const QString& path);
template <std::size_t N>
QString RecordPath(const char (&field)[N]) {
    return RecordPath(field, N);
}
template <std::size_t N>
void StoreRecordPath(char (&field)[N], const QString& path) {
    QByteArray bytes = EncodedPath(path);
    SetFieldText(field, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// An edit for a text field of `width` bytes: one character less may be typed.
QLineEdit* NewFieldEdit(QWidget* parent, const QString& objectName, std::size_t width, bool masked = false);
template <std::size_t N>
QLineEdit* NewFieldEdit(QWidget* parent, const QString& objectName, const char (&field)[N], bool masked = false) {
    QLineEdit* edit = NewFieldEdit(parent, objectName, N, masked);
    edit->setText(RecordText(field));
    return edit;
}

// Moves a dialog so that its centre lies over its parent's centre.
void CenterOverParent(QWidget* dialog);

// Radio buttons in a titled group; button id = value, object name = prefix +
// value unless names are given.
QButtonGroup* NewRadioGroup(QGroupBox* box, const QStringList& labels, const QString& prefix,
                            const QStringList& names = {}, bool horizontal = false);
// Checks the button with the given id, if any.
void CheckRadio(QButtonGroup* group, int value);

// Base of the configuration dialogs: object name = resource name, centred
// over the parent when shown, OK (object name "1") calls Accept(), Cancel
// ("2") rejects. A dialog writes back in Accept() and may refuse to close.
class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    ConfigDialog(QWidget* parent, const QString& resourceName, const QString& title);

protected:
    // The OK/Cancel row, with any extra buttons before it.
    QBoxLayout* NewButtonRow(QBoxLayout* outer, bool vertical = false);
    // Writes the copy back; return false to keep the dialog open.
    virtual bool Accept() = 0;
    void showEvent(QShowEvent* event) override;

    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_centred = false;
};

}  // namespace lv
