// The setup password dialogs. The password is compared byte for byte as
// stored; nothing about it is remembered between uses.
#include "config/ui/PasswordDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace lv {

namespace {
// Asks for the setup password and edits it, comparing and storing it in the record's byte form.
// The edit dialog works on a private copy of the field, and its Test button opens the asking
// dialog on that copy. OK alone carries the copy back to the opener's record.
constexpr std::size_t kPasswordWidth = sizeof ConfigRecord::setupPassword;
}

EnterConnPassDialog::EnterConnPassDialog(QWidget* parent, const std::string& password)
    : ConfigDialog(parent, QStringLiteral("ENTERCONNPASSDIALOG"), QStringLiteral("Enter Password")),
      m_password(password) {
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QStringLiteral("Enter the password:"), this));
    m_edit = NewFieldEdit(this, QStringLiteral("2201"), kPasswordWidth, true);
    outer->addWidget(m_edit);
    NewButtonRow(outer);
}

bool EnterConnPassDialog::Accept() {
    std::string typed = RecordBytes(m_edit->text());
    // Keeps the typed bytes within what the field can hold beside its terminating zero.
    if (typed.size() > kPasswordWidth - 1) typed.resize(kPasswordWidth - 1);
    m_outcome = typed == m_password ? kCorrect : kIncorrect;
    // A wrong password closes the dialog as well; the result is told through the outcome.
    return true;
}

// Callers must compare with kCorrect: kIncorrect is -1, so a plain truth test would accept a wrong
// password.
int EnterConnPassDialog::Run(QWidget* parent, const std::string& password) {
    EnterConnPassDialog dialog(parent, password);
    if (dialog.exec() != QDialog::Accepted) return kCancelled;
    return dialog.Outcome();
}

EditConnPassDialog::EditConnPassDialog(QWidget* parent, ConfigRecord& workingCopy, MessageSink& messages)
    : ConfigDialog(parent, QStringLiteral("EDITCONNPASSDIALOG"), QStringLiteral("Edit Password")),
      m_opener(workingCopy),
      m_messages(messages) {
    // Must come before the edit is made, which takes its first text from this copy.
    std::memcpy(m_password, workingCopy.setupPassword, kPasswordWidth);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QStringLiteral("Edit the password:"), this));
    m_edit = NewFieldEdit(this, QStringLiteral("2201"), m_password);
    m_edit->setEchoMode(QLineEdit::Password);
    outer->addWidget(m_edit);
    auto* buttons = NewButtonRow(outer);
    auto* test = new QPushButton(QStringLiteral("Test"), this);
    test->setObjectName(QStringLiteral("2202"));
    buttons->addWidget(test);
    connect(test, &QPushButton::clicked, this, &EditConnPassDialog::Test);
}

// The user types the new password a second time to check it.
void EditConnPassDialog::Test() {
    // Takes over the present text first, so the test runs against what is typed now and not
    // against the password at opening. The opener's record is untouched, even if Cancel follows.
    StoreRecordText(m_password, m_edit->text());
    int result = EnterConnPassDialog::Run(this, FieldText(m_password));
    // A cancelled test matches neither case and shows no message.
    if (result == EnterConnPassDialog::kCorrect)
        m_messages.ShowMessage("Message", "Correct Password...", MessageIcon::Information);
    else if (result == EnterConnPassDialog::kIncorrect)
        m_messages.ShowMessage("Message", "Incorrect Password...", MessageIcon::Exclamation);
}

bool EditConnPassDialog::Accept() {
    StoreRecordText(m_password, m_edit->text());
    // Copies the whole field into the opener's working copy; saving that copy further is left to
    // the opener.
    std::memcpy(m_opener.setupPassword, m_password, kPasswordWidth);
    return true;
}

// True means that OK was pressed, even when the password is the same as before.
bool EditConnPassDialog::Run(QWidget* parent, ConfigRecord& workingCopy, MessageSink& messages) {
    EditConnPassDialog dialog(parent, workingCopy, messages);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
