// The setup password: "ENTERCONNPASSDIALOG" asks for it, "EDITCONNPASSDIALOG"
// changes it on the automatic-connect dialog's copy.
#pragma once

#include "config/Messages.h"
#include "config/ui/DialogSupport.h"

#include <string>

class QLineEdit;

namespace lv {

class EnterConnPassDialog final : public ConfigDialog {
    Q_OBJECT
public:
    EnterConnPassDialog(QWidget* parent, const std::string& password);

    enum Result { kCancelled = 0, kCorrect = 1, kIncorrect = -1 };
    // kCorrect when the typed text equals `password` exactly (whole text,
    // case-sensitive), kIncorrect otherwise, kCancelled on Cancel.
    static int Run(QWidget* parent, const std::string& password);
    int Outcome() const { return m_outcome; }

private:
    bool Accept() override;

    std::string m_password;
    QLineEdit* m_edit;
    int m_outcome = kCancelled;
};

class EditConnPassDialog final : public ConfigDialog {
    Q_OBJECT
public:
    // `workingCopy` is the automatic-connect dialog's copy; OK stores the new
    // password there, Cancel leaves it alone.
    EditConnPassDialog(QWidget* parent, ConfigRecord& workingCopy, MessageSink& messages);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy, MessageSink& messages);

private:
    bool Accept() override;
    void Test();

    ConfigRecord& m_opener;
    char m_password[sizeof ConfigRecord::setupPassword];
    MessageSink& m_messages;
    QLineEdit* m_edit;
};

}  // namespace lv
