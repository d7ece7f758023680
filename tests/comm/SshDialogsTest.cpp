// The SSH choices in the Communication dialog and the login prompt, offscreen.
#include "support/DialogTestSupport.h"

#include "comm/ui/CommDialogs.h"
#include "comm/ui/SshDialogs.h"
#include "config/ConfigRecord.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace lv;
using namespace lv::test;

// Works the SSH dialogs as a user would and checks what they store or return. The dialogs block
// their caller, so each test first registers a callback with WhenModalShown; it runs while the
// dialog is open, fills it in and closes it. Only then does the blocking call return and the
// result can be checked. Registering after the call would leave the dialog waiting.
class SshDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // SSH sits beside Serial and Telnet; its Set Up names the host form and
    // OK stores medium 2 with the host typed.
    void communicationDialogOffersSsh() {
        ConfigRecord record{};
        SetConfigDefaults(record);
        WhenModalShown("COMMDIALOG", [](QDialog* d) {
            auto* medium = Child<QComboBox>(d, "medium");
            QCOMPARE(medium->count(), 3);
            QCOMPARE(medium->itemText(2), QStringLiteral("SSH"));
            medium->setCurrentIndex(2);
            // Registered before setUp is clicked, because that click opens the inner dialog and
            // returns only once it is closed.
            WhenModalShown("TELNETDIALOG", [](QDialog* t) {
                QCOMPARE(t->windowTitle(), QStringLiteral("SSH  Setting"));
                QVERIFY(Child<QLabel>(t, "sshHint"));
                auto* host = Child<QComboBox>(t, "tcpHost");
                host->setEditText(QStringLiteral("somchai@branch.example:2222"));
                // The button named "1" is OK in both dialogs; the outer one must be accepted too
                // before the record is checked.
                Click(t, "1");
            });
            Click(d, "setUp");
            Click(d, "1");
        });
        QVERIFY(CommDialog::Run(nullptr, record));
        QCOMPARE(record.medium, uint8_t(kSsh));
        QCOMPARE(FieldText(record.tcpHost), std::string("somchai@branch.example:2222"));
    }

    // A hidden prompt shows dots, gives the typed answer on OK and nothing on Cancel.
    void loginPromptHidesTheAnswer() {
        std::string answer;
        WhenModalShown("sshSecret", [](QDialog* d) {
            auto* field = Child<QLineEdit>(d, "answer");
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QTest::keyClicks(field, "s3cret");
            d->accept();
        });
        QVERIFY(AskLoginSecret(nullptr, "Password", "Password for somchai@branch.example:", false, answer));
        QCOMPARE(answer, std::string("s3cret"));

        // The preset text shows that Cancel leaves the caller's string as it was, even after
        // typing.
        std::string none = "untouched";
        WhenModalShown("sshSecret", [](QDialog* d) {
            QTest::keyClicks(Child<QLineEdit>(d, "answer"), "typed");
            d->reject();
        });
        QVERIFY(!AskLoginSecret(nullptr, "Login", "Verification code:", true, none));
        QCOMPARE(none, std::string("untouched"));
    }

    void hostKeyQuestionShowsTheFingerprint() {
        const QString text = HostKeyQuestion("branch.example", "SHA256:abcDEF123");
        // Checks only that host and fingerprint appear, so the wording around them may change.
        QVERIFY(text.contains("branch.example"));
        QVERIFY(text.contains("SHA256:abcDEF123"));
    }
};

// Widgets need a full QApplication, unlike the socket and command-line tests.
QTEST_MAIN(SshDialogsTest)
#include "SshDialogsTest.moc"
