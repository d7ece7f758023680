// Shared pieces of the configuration dialogs.
#include "config/ui/DialogSupport.h"

#include <QBoxLayout>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <cstring>

namespace lv {

// Moves settings between the packed record and the dialogs' widgets, and gives the dialogs their
// common frame. Field bytes become Qt text for the edits and turn back into bytes when a dialog
// stores them, by one route for plain text and another for file names. A dialog's block can be
// copied between records as raw bytes, so the checks here tie the block table to the record's
// layout: a field that moves stops the build. ConfigDialog supplies the buttons and the placing,
// and leaves the storing to the derived class's Accept().
static_assert(offsetof(ConfigRecord, medium) == kCommBlock.offset);
static_assert(offsetof(ConfigRecord, terminalId) == kCommBlock.offset + kCommBlock.size);
static_assert(offsetof(ConfigRecord, terminalId) == kTerminalBlock.offset);
static_assert(offsetof(ConfigRecord, downloadDir) == kTransferBlock.offset);
static_assert(offsetof(ConfigRecord, screenWidth) == kTransferBlock.offset + kTransferBlock.size);
static_assert(offsetof(ConfigRecord, screenWidth) == kDisplayBlock.offset);
static_assert(offsetof(ConfigRecord, printerPort) == kDisplayBlock.offset + kDisplayBlock.size);
static_assert(offsetof(ConfigRecord, printerPort) == kPrinterBlock.offset);
// The printer block ends at 604 + 217 = 821, but the next one starts at 832. The bytes between,
// from keymapSet on, belong to no block, so CopyBlock with these blocks leaves them alone.
static_assert(offsetof(ConfigRecord, keymapSet) == kPrinterBlock.offset + kPrinterBlock.size);
static_assert(offsetof(ConfigRecord, setupPassword) == kAutoConnBlock.offset);
static_assert(offsetof(ConfigRecord, modemInit) == kAutoConnBlock.offset + kAutoConnBlock.size);
static_assert(offsetof(ConfigRecord, modemInit) == kModemBlock.offset);
static_assert(offsetof(ConfigRecord, poolMethod) == kModemBlock.offset + kModemBlock.size);
static_assert(offsetof(ConfigRecord, poolMethod) == kTelePoolBlock.offset);
static_assert(offsetof(ConfigRecord, resumeCommands) == kTelePoolBlock.offset + kTelePoolBlock.size);
static_assert(offsetof(ConfigRecord, resumeCommands) == kServerSessionBlock.offset);
static_assert(offsetof(ConfigRecord, autoDisconnectDelay) == kServerSessionBlock.offset + kServerSessionBlock.size);
static_assert(offsetof(ConfigRecord, autoDisconnectDelay) == kAutoDisconnBlock.offset);

// Offsets count bytes from the start of the record, hence the char pointers. The two records must
// be different objects, as memcpy does not allow overlap.
void CopyBlock(ConfigRecord& to, const ConfigRecord& from, ConfigBlock block) {
    std::memcpy(reinterpret_cast<char*>(&to) + block.offset, reinterpret_cast<const char*>(&from) + block.offset,
                block.size);
}

QString RecordText(const char* field, std::size_t width) {
    QString text;
    // The width bounds the loop as well, since a full field may have no terminating zero.
    for (std::size_t i = 0; i < width && field[i] != '\0'; ++i) {
        auto byte = static_cast<unsigned char>(field[i]);
        // Thai bytes map by a constant distance: 0xC1 becomes 0x0E01 + 0x20 = U+0E21. Bytes
        // outside this range keep their value as the code point.
        if (byte >= 0xA1 && byte <= 0xFB)
            text.append(QChar(0x0E01 + (byte - 0xA1)));
        else
            text.append(QChar(byte));
    }
    return text;
}

std::string RecordBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    // Gives one byte for each UTF-16 unit, so a character outside the basic plane becomes two
    // question marks. A zero character turns into '?' too and can't end the stored field early.
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        if (u >= 0x0E01 && u <= 0x0E5B)
            bytes.push_back(static_cast<char>(0xA1 + (u - 0x0E01)));
        else if (u > 0 && u < 0x100)
            bytes.push_back(static_cast<char>(u));
        else
            bytes.push_back('?');
    }
    return bytes;
}

QString RecordPath(const char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    // Qt's file-name decoding is used here instead of the Thai mapping, which would garble
    // multi-byte names.
    return QFile::decodeName(QByteArray(field, static_cast<qsizetype>(n)));
}

QByteArray EncodedPath(const QString& path) { return QFile::encodeName(path); }

QString ShownPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QLineEdit* NewFieldEdit(QWidget* parent, const QString& objectName, std::size_t width, bool masked) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    // Leaves a byte for the terminating zero. RecordBytes makes one byte per unit, so for such
    // text the limit in characters is also the limit in bytes.
    edit->setMaxLength(static_cast<int>(width) - 1);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

void CenterOverParent(QWidget* dialog) {
    QWidget* parent = dialog->parentWidget();
    if (!parent) return;
    // Uses the top-level window, as the parent may be a child widget inside it. With an outer
    // frame from 100 to 899 and a dialog 300 wide, left is 499 - 150 = 349.
    QRect outer = parent->window()->frameGeometry();
    QRect frame = dialog->frameGeometry();
    int left = (outer.left() + outer.right()) / 2 - frame.width() / 2;
    int top = (outer.top() + outer.bottom()) / 2 - frame.height() / 2;
    dialog->move(left, top);
}

QButtonGroup* NewRadioGroup(QGroupBox* box, const QStringList& labels, const QString& prefix, const QStringList& names,
                            bool horizontal) {
    auto* group = new QButtonGroup(box);
    QBoxLayout* layout =
        horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : static_cast<QBoxLayout*>(new QVBoxLayout(box));
    for (int i = 0; i < labels.size(); ++i) {
        auto* radio = new QRadioButton(labels[i], box);
        radio->setObjectName(i < names.size() ? names[i] : prefix + QString::number(i));
        // The id is the label's index, so the labels must stand in the order of the stored values,
        // starting at 0.
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    return group;
}

void CheckRadio(QButtonGroup* group, int value) {
    // A value without a button leaves the present choice as it is.
    if (QAbstractButton* button = group->button(value)) button->setChecked(true);
}

ConfigDialog::ConfigDialog(QWidget* parent, const QString& resourceName, const QString& title) : QDialog(parent) {
    setObjectName(resourceName);
    setWindowTitle(title);
    setModal(true);
}

// Returns the row so that a caller can append its own buttons. The stretch pushes a horizontal row
// to the right and keeps the pair of a vertical one at the top.
QBoxLayout* ConfigDialog::NewButtonRow(QBoxLayout* outer, bool vertical) {
    QBoxLayout* row = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout) : static_cast<QBoxLayout*>(new QHBoxLayout);
    if (!vertical) row->addStretch();
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("1"));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("2"));
    row->addWidget(m_okButton);
    row->addWidget(m_cancelButton);
    if (vertical) row->addStretch();
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        // Runs at the click, when the derived dialog is fully built, so its own Accept() is
        // reached. Cancel bypasses it and nothing is stored.
        if (Accept()) accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    outer->addLayout(row);
    return row;
}

void ConfigDialog::showEvent(QShowEvent* event) {
    // Sizing comes before the base handler and centring after it, so that the final width is used
    // and Qt's own placing is overridden. The flag limits both to the first show; later the user's
    // position stays. A title 200 pixels wide asks for 200 * 5 / 4 + 160 = 410.
    if (!m_centred) {
        // Wide enough that the window frame shows the whole title.
        const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) * 5 / 4 + 160;
        if (width() < titleWidth) resize(titleWidth, height());
    }
    QDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        CenterOverParent(this);
    }
}

}  // namespace lv
