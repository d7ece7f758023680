// The transfer settings dialogs. "&Set Up" opens the settings of the
// protocol selected at that moment.
#include "transfer/ui/TransferDialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

// Lets the user choose a transfer protocol, a download directory and the settings of Kermit, Ascii
// and FTP. ProtoDialog gathers changes in m_copy and hands that copy to the dialog opened by its
// button, so a nested dialog's Accept changes only the copy. ProtoDialog's own Accept then carries
// the transfer block over to the caller's record. Each Run shows its dialog modally and returns
// true when it was accepted.
ProtoDialog::ProtoDialog(QWidget* parent, ConfigRecord& record)
    : ConfigDialog(parent, QStringLiteral("PROTODIALOG"), QStringLiteral("File Transfer")),
      m_record(record),
      m_copy(record) {
    auto* outer = new QVBoxLayout(this);
    auto* protocolBox = new QGroupBox(QStringLiteral("Protocol"), this);
    auto* protocolRow = new QHBoxLayout;
    QButtonGroup* protocol =
        NewRadioGroup(protocolBox, {"Kermit", "Ascii", "FTP", "ZMODEM", "YMODEM", "XMODEM"}, "protocol", {}, true);
    CheckRadio(protocol, m_copy.protocol);
    connect(protocol, &QButtonGroup::idClicked, this, [this](int id) { m_copy.protocol = static_cast<uint8_t>(id); });
    protocolRow->addWidget(protocolBox, 1);
    auto* setUp = new QPushButton(QStringLiteral("&Set Up"), this);
    setUp->setObjectName(QStringLiteral("setUp"));
    protocolRow->addWidget(setUp, 0, Qt::AlignBottom);
    outer->addLayout(protocolRow);

    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Download Directory:"), this));
    m_downloadDir = NewFieldEdit(this, QStringLiteral("downloadDir"), sizeof m_copy.downloadDir);
    m_downloadDir->setText(RecordPath(m_copy.downloadDir));
    m_downloadDir->setMinimumWidth(m_downloadDir->fontMetrics().averageCharWidth() * 36);
    dirRow->addWidget(m_downloadDir, 1);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    browse->setObjectName(QStringLiteral("browse"));
    dirRow->addWidget(browse);
    outer->addLayout(dirRow);
    NewButtonRow(outer);

    connect(setUp, &QPushButton::clicked, this, [this] {
        // Read at the click, when m_copy.protocol already follows the radio buttons. The numbers
        // go with the order of the labels given to NewRadioGroup, Ascii being 1 and FTP 2, so
        // reordering the labels would open the wrong dialog.
        switch (m_copy.protocol) {
        case 1: AsciiDialog::Run(this, m_copy); break;
        case 2: FtpServInfoDialog::Run(this, m_copy); break;
        // ZMODEM, YMODEM and XMODEM name received files by the Kermit collision rule.
        default: KermitDialog::Run(this, m_copy); break;
        }
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        QString dir =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Download Directory"), m_downloadDir->text());
        // A cancelled chooser returns an empty string, and the directory in the field then stays.
        // A longer path is cut to the field's maxLength.
        if (!dir.isEmpty()) m_downloadDir->setText(dir.left(m_downloadDir->maxLength()));
    });
}

bool ProtoDialog::Accept() {
    // The directory lives only in the edit field until now, so it has to go into m_copy before the
    // block is copied. Just kTransferBlock is carried over, not the whole record.
    StoreRecordPath(m_copy.downloadDir, m_downloadDir->text());
    CopyBlock(m_record, m_copy, kTransferBlock);
    return true;
}

bool ProtoDialog::Run(QWidget* parent, ConfigRecord& record) {
    // The dialog lives on the stack and exec returns once it is closed, so the record reference
    // only has to last for this call.
    ProtoDialog dialog(parent, record);
    return dialog.exec() == QDialog::Accepted;
}

namespace {
QLineEdit* NewPacketEdit(QWidget* parent, const QString& name, uint32_t value) {
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setObjectName(name);
    // Five digits match the validator's top value of 99999. The limit also cuts the text already
    // set, so a stored 123456 would show as 12345.
    edit->setMaxLength(5);
    edit->setValidator(new QIntValidator(0, 99999, edit));
    return edit;
}
}  // namespace

// m_opener is the record that receives the result and m_copy the one the radio buttons change. The
// two packet sizes are different: they stay in their edit fields until Accept reads them.
KermitDialog::KermitDialog(QWidget* parent, ConfigRecord& workingCopy)
    : ConfigDialog(parent, QStringLiteral("KERMITDIALOG"), QStringLiteral("Kermit Setting")),
      m_opener(workingCopy),
      m_copy(workingCopy) {
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_sendPacket = NewPacketEdit(this, QStringLiteral("kermitSendPacket"), m_copy.kermitSendPacket);
    m_recvPacket = NewPacketEdit(this, QStringLiteral("kermitRecvPacket"), m_copy.kermitRecvPacket);
    form->addRow(QStringLiteral("Send Packet Size :"), m_sendPacket);
    form->addRow(QStringLiteral("Receive Packet Size :"), m_recvPacket);
    outer->addLayout(form);

    auto* row = new QHBoxLayout;
    auto* typeBox = new QGroupBox(QStringLiteral("File Type"), this);
    QButtonGroup* type = NewRadioGroup(typeBox, {"Binary", "Text"}, "kermitFileType");
    CheckRadio(type, m_copy.kermitFileType);
    connect(type, &QButtonGroup::idClicked, this, [this](int id) { m_copy.kermitFileType = static_cast<uint8_t>(id); });
    auto* collisionBox = new QGroupBox(QStringLiteral("File Collision"), this);
    QButtonGroup* collision = NewRadioGroup(collisionBox, {"Overwrite", "Rename"}, "kermitCollision");
    CheckRadio(collision, m_copy.kermitCollision);
    connect(collision, &QButtonGroup::idClicked, this,
            [this](int id) { m_copy.kermitCollision = static_cast<uint8_t>(id); });
    row->addWidget(typeBox);
    row->addWidget(collisionBox);
    outer->addLayout(row);
    NewButtonRow(outer);
}

bool KermitDialog::Accept() {
    // An empty field gives 0, because toUInt returns 0 when the text is no number. Fields are
    // assigned one by one, so the rest of the opener's record is left untouched.
    m_opener.kermitSendPacket = m_sendPacket->text().toUInt();
    m_opener.kermitRecvPacket = m_recvPacket->text().toUInt();
    m_opener.kermitFileType = m_copy.kermitFileType;
    m_opener.kermitCollision = m_copy.kermitCollision;
    return true;
}

bool KermitDialog::Run(QWidget* parent, ConfigRecord& workingCopy) {
    KermitDialog dialog(parent, workingCopy);
    return dialog.exec() == QDialog::Accepted;
}

AsciiDialog::AsciiDialog(QWidget* parent, ConfigRecord& workingCopy)
    : ConfigDialog(parent, QStringLiteral("ASCIIDIALOG"), QStringLiteral("Ascii Setting")),
      m_opener(workingCopy),
      m_copy(workingCopy) {
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    // Builds one direction's box with its two lists, each tied to a byte of m_copy. It captures by
    // reference and is only called inside this constructor, while the layout pointers it uses are
    // still in scope.
    auto addGroup = [&](const QString& title, uint8_t& cr, const char* crName, uint8_t& lf, const char* lfName) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        auto* crList = new QComboBox(box);
        crList->setObjectName(QString::fromLatin1(crName));
        crList->addItems({"None", "Strip", "Add LF"});
        // The list index is the stored value: 0 None, 1 Strip, 2 add the other character. A stored
        // value of 3 or more shows as None.
        crList->setCurrentIndex(cr < 3 ? cr : 0);
        auto* lfList = new QComboBox(box);
        lfList->setObjectName(QString::fromLatin1(lfName));
        lfList->addItems({"None", "Strip", "Add CR"});
        lfList->setCurrentIndex(lf < 3 ? lf : 0);
        form->addRow(QStringLiteral("CR Translation:"), crList);
        form->addRow(QStringLiteral("LF Translation:"), lfList);
        // Since cr is a reference parameter, capturing it by reference binds to the m_copy byte
        // behind it, which lives as long as the dialog. Connecting after setCurrentIndex keeps the
        // initial choice from being written back, so a stored 7 stays 7 until the user picks
        // another entry.
        connect(crList, &QComboBox::currentIndexChanged, this, [&cr](int index) { cr = static_cast<uint8_t>(index); });
        connect(lfList, &QComboBox::currentIndexChanged, this, [&lf](int index) { lf = static_cast<uint8_t>(index); });
        row->addWidget(box);
    };
    addGroup(QStringLiteral("Send"), m_copy.asciiSendCr, "asciiSendCr", m_copy.asciiSendLf, "asciiSendLf");
    addGroup(QStringLiteral("Receive"), m_copy.asciiRecvCr, "asciiRecvCr", m_copy.asciiRecvLf, "asciiRecvLf");
    NewButtonRow(outer);
}

bool AsciiDialog::Accept() {
    // The lists have kept m_copy current, so only these four bytes need to be handed over and no
    // widget is read.
    m_opener.asciiSendCr = m_copy.asciiSendCr;
    m_opener.asciiSendLf = m_copy.asciiSendLf;
    m_opener.asciiRecvCr = m_copy.asciiRecvCr;
    m_opener.asciiRecvLf = m_copy.asciiRecvLf;
    return true;
}

bool AsciiDialog::Run(QWidget* parent, ConfigRecord& workingCopy) {
    AsciiDialog dialog(parent, workingCopy);
    return dialog.exec() == QDialog::Accepted;
}

// Works on three character arrays rather than a record, so a caller can pass fields from
// elsewhere. They are taken by reference and written in Accept, so they must outlive the dialog.
FtpServInfoDialog::FtpServInfoDialog(QWidget* parent, char (&server)[31], char (&user)[20], char (&password)[20])
    : ConfigDialog(parent, QStringLiteral("FTPSERVINFODIALOG"), QStringLiteral("FTP Server Information")),
      m_server(server),
      m_user(user),
      m_password(password) {
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_serverEdit = NewFieldEdit(this, QStringLiteral("ftpServer"), server);
    m_serverEdit->setMinimumWidth(m_serverEdit->fontMetrics().averageCharWidth() * 32);
    m_userEdit = NewFieldEdit(this, QStringLiteral("ftpUser"), user);
    m_passwordEdit = NewFieldEdit(this, QStringLiteral("ftpPassword"), password, true);
    form->addRow(QStringLiteral("FTP Server:"), m_serverEdit);
    form->addRow(QStringLiteral("User Name:"), m_userEdit);
    form->addRow(QStringLiteral("Password:"), m_passwordEdit);
    outer->addLayout(form);
    NewButtonRow(outer);
}

bool FtpServInfoDialog::Accept() {
    // Only the server name loses the blanks around it. User name and password are stored as typed,
    // since a blank may belong to them.
    StoreRecordText(m_server, m_serverEdit->text().trimmed());
    StoreRecordText(m_user, m_userEdit->text());
    StoreRecordText(m_password, m_passwordEdit->text());
    return true;
}

bool FtpServInfoDialog::Run(QWidget* parent, char (&server)[31], char (&user)[20], char (&password)[20]) {
    FtpServInfoDialog dialog(parent, server, user, password);
    return dialog.exec() == QDialog::Accepted;
}

bool FtpServInfoDialog::Run(QWidget* parent, ConfigRecord& workingCopy) {
    // The array references fix the sizes at 31, 20 and 20, so a record field of another size would
    // fail to compile here instead of being overrun. The results land in the working copy given by
    // the caller.
    return Run(parent, workingCopy.ftpServer, workingCopy.ftpUser, workingCopy.ftpPassword);
}

}  // namespace lv
