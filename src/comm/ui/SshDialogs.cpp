// SSH host-key question and login prompt.
#include "comm/ui/SshDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lv {

QString HostKeyQuestion(const std::string& host, const std::string& fingerprint) {
    return QStringLiteral(
               "The host %1 is not known yet.\nIts key fingerprint is %2.\n\n"
               "Connect and remember this key ?")
        .arg(QString::fromStdString(host), QString::fromStdString(fingerprint));
}

bool AskLoginSecret(QWidget* parent, const std::string& title, const std::string& prompt, bool echo,
                    std::string& answer) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sshSecret"));
    dialog.setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QString::fromStdString(prompt), &dialog));
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("answer"));
    // Hidden unless the host asked for a visible answer (a user name, say);
    // never kept in the field's undo history or offered to input methods.
    field->setEchoMode(echo ? QLineEdit::Normal : QLineEdit::Password);
    field->setAttribute(Qt::WA_InputMethodEnabled, echo);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    field->setFocus();
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok) answer = field->text().toStdString();
    field->setText(QString());
    return ok;
}

}  // namespace lv
