// "PROTODIALOG" with "KERMITDIALOG", "ASCIIDIALOG" and "FTPSERVINFODIALOG":
// the transfer block of the record.
#pragma once

#include "config/ui/DialogSupport.h"

class QLineEdit;

namespace lv {

// Command 42 (allowed in limited setup mode). OK copies the transfer block
// back and returns true; the caller marks the configuration changed.
class ProtoDialog final : public ConfigDialog {
    Q_OBJECT
public:
    ProtoDialog(QWidget* parent, ConfigRecord& record);
    static bool Run(QWidget* parent, ConfigRecord& record);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    QLineEdit* m_downloadDir;
};

// Kermit packet sizes, file type and name collision, on the opener's copy.
class KermitDialog final : public ConfigDialog {
    Q_OBJECT
public:
    KermitDialog(QWidget* parent, ConfigRecord& workingCopy);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy);

private:
    bool Accept() override;

    ConfigRecord& m_opener;
    ConfigRecord m_copy;
    QLineEdit* m_sendPacket;
    QLineEdit* m_recvPacket;
};

// CR and LF translation of an ASCII send and receive, on the opener's copy.
class AsciiDialog final : public ConfigDialog {
    Q_OBJECT
public:
    AsciiDialog(QWidget* parent, ConfigRecord& workingCopy);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy);

private:
    bool Accept() override;

    ConfigRecord& m_opener;
    ConfigRecord m_copy;
};

// Server, user name and password of the FTP client. Opened on the fields of
// a working copy; OK stores the three texts there.
class FtpServInfoDialog final : public ConfigDialog {
    Q_OBJECT
public:
    FtpServInfoDialog(QWidget* parent, char (&server)[31], char (&user)[20], char (&password)[20]);
    static bool Run(QWidget* parent, char (&server)[31], char (&user)[20], char (&password)[20]);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy);

private:
    bool Accept() override;

    char (&m_server)[31];
    char (&m_user)[20];
    char (&m_password)[20];
    QLineEdit* m_serverEdit;
    QLineEdit* m_userEdit;
    QLineEdit* m_passwordEdit;
};

}  // namespace lv
