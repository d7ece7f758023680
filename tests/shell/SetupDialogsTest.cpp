// Limited setup mode, the setup password and the advanced setup dialogs.
#include "support/DialogTestSupport.h"

#include "support/RecordingMessageSink.h"

#include "autoconnect/ui/AutoconnectDialogs.h"
#include "shell/LimitedSetup.h"
#include "config/ui/PasswordDialogs.h"
#include "shell/ui/SetupCommands.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace lv;
using namespace lv::test;

namespace {

// Types `text` into the password dialog and presses OK or Cancel.
void Answer(QDialog* dialog, const QString& text, bool ok = true) {
    // The tests find widgets by object name, and the numbered dialogs name them after their ids:
    // "2201" is the edit box, "1" is OK and "2" is Cancel. The text is typed even when Cancel
    // follows, so a cancelled answer still holds a password that could have matched.
    auto* edit = Child<QLineEdit>(dialog, "2201");
    edit->setText(text);
    Click(dialog, ok ? "1" : "2");
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data supplies the rows for
// the slot of the same name. Tests that expect a modal dialog register a WhenModalShown handler
// first, because the call that opens the dialog does not return until it is closed. Tests of the
// record copy it into `expected`, change only the fields that should differ and compare the whole
// record, so a stray write to another field also fails.
class SetupDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void limitedSetupRefusals_data();
    void limitedSetupRefusals();
    void limitedSetupAutoconnectAsksNoPassword();
    void commandsOpenTheirDialogs_data();
    void commandsOpenTheirDialogs();
    void passwordCompare_data();
    void passwordCompare();
    void wrongPasswordAtTheGate();
    void newPasswordNeedsBothOks_data();
    void newPasswordNeedsBothOks();
    void testButtonChecksTheTypedPassword_data();
    void testButtonChecksTheTypedPassword();
    void autoconnectFieldsMaskedAndWritten();
    void modemSetup();
    void telephonePool();
    void serverSessionKeySwitch();
    void autoDisconnectDelay();
};

// A row with a message is a command that limited mode must refuse with exactly that text. A row
// with an empty message is a command that must keep working.
void SetupDialogsTest::limitedSetupRefusals_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("load") << 0 << "Can't load any configure, you have run in limit setup mode...";
    QTest::newRow("save") << 1 << "Can't save any configure, you have run in limit setup mode...";
    QTest::newRow("save as") << 2 << "Can't save any configure, you have run in limit setup mode...";
    QTest::newRow("default") << 3 << "Can't set default configure, you have run in limit setup mode...";
    QTest::newRow("comm") << 40 << "Can't set communication configure, you have run in limit setup mode...";
    QTest::newRow("terminal") << 41 << "Can't set terminal configure, you have run in limit setup mode...";
    QTest::newRow("display") << 43 << "Can't set display configure, you have run in limit setup mode...";
    QTest::newRow("printer") << 44 << "Can't set printer configure, you have run in limit setup mode...";
    QTest::newRow("keyboard") << 45 << "Can't set keyboard configure, you have run in limit setup mode...";
    QTest::newRow("autoconnect") << 460 << "Can't set auto connect configure, you have run in limit setup mode...";
    QTest::newRow("modem") << 461 << "Can't set modem configure, you have run in limit setup mode...";
    QTest::newRow("pool") << 462 << "Can't set telephone pool configure, you have run in limit setup mode...";
    QTest::newRow("server") << 463 << "Can't set terminal server configure, you have run in limit setup mode...";
    QTest::newRow("disconnect") << 464 << "Can't set auto disconnect configure, you have run in limit setup mode...";
    // 42 lies inside the run 40 to 45 whose other members are refused, so a plain range check in
    // the refusal code would fail this row.
    QTest::newRow("file transfer stays") << 42 << "";
    QTest::newRow("send stays") << 4 << "";
    QTest::newRow("capture stays") << 7 << "";
    QTest::newRow("local stays") << 55 << "";
    QTest::newRow("phone stays") << 56 << "";
    QTest::newRow("macro stays") << 61 << "";
}

void SetupDialogsTest::limitedSetupRefusals() {
    QFETCH(int, command);
    QFETCH(QString, message);
    RecordingMessageSink messages;
    // The unlimited call comes first and must leave no box, so the single box counted further down
    // can only come from the limited call.
    QCOMPARE(RefusedInLimitedSetup(command, false, messages), false);
    QVERIFY(messages.boxes.empty());
    bool refused = RefusedInLimitedSetup(command, true, messages);
    // The return value and the box must agree: a refusal is reported once, and an allowed command
    // stays silent.
    QCOMPARE(refused, !message.isEmpty());
    if (refused) {
        // The count is checked before boxes[0] is read, because a failing QCOMPARE returns from
        // the test and so keeps the index from running past an empty list.
        QCOMPARE(messages.boxes.size(), std::size_t(1));
        QCOMPARE(messages.boxes[0].title, std::string("Error Message"));
        QCOMPARE(QString::fromStdString(messages.boxes[0].text), message);
        QVERIFY(messages.boxes[0].icon == MessageIcon::Exclamation);
    } else {
        QVERIFY(messages.boxes.empty());
        // The bare text lookup must also give null here, so that it and RefusedInLimitedSetup
        // agree on which commands are allowed.
        QVERIFY(LimitedSetupMessage(command) == nullptr);
    }
}

// Command 460 normally asks for the setup password first, as wrongPasswordAtTheGate shows. In
// limited mode the refusal has to come before that question, so this test registers no modal
// handler at all.
void SetupDialogsTest::limitedSetupAutoconnectAsksNoPassword() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    ConfigCommandContext context;
    context.limitedSetup = true;
    context.messages = &messages;
    // No dialog may open: a modal would block here until the helper gives up.
    QCOMPARE(RunConfigDialogCommand(460, nullptr, record, context), ConfigCommandResult::Refused);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // One box means that the refusal is reported once, with no second message from the password
    // step.
    QCOMPARE(messages.boxes.size(), std::size_t(1));
    QCOMPARE(messages.boxes[0].text,
             std::string("Can't set auto connect configure, you have run in limit setup mode..."));
    // 41 has no password step and is refused in the same way. Its box is added to the same sink,
    // which is why the count is checked before this call.
    QCOMPARE(RunConfigDialogCommand(41, nullptr, record, context), ConfigCommandResult::Refused);
    // 50 is not a configuration dialog. It must come back as NotHandled even in limited mode, so a
    // caller can tell "not mine" from "refused".
    QCOMPARE(RunConfigDialogCommand(50, nullptr, record, context), ConfigCommandResult::NotHandled);
    LV_COMPARE_RECORDS(record, expected);
}

// Each row gives the dialog that must appear for a command. 460 has no row because its first modal
// is the password dialog, which does not fit the single OK or Cancel click used here. 42 appears
// twice, since limited mode must still open it.
void SetupDialogsTest::commandsOpenTheirDialogs_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("40") << 40 << false << "COMMDIALOG";
    QTest::newRow("41") << 41 << false << "TERMDIALOG";
    QTest::newRow("42") << 42 << false << "PROTODIALOG";
    QTest::newRow("42 limited") << 42 << true << "PROTODIALOG";
    QTest::newRow("43") << 43 << false << "DISPDIALOG";
    QTest::newRow("44") << 44 << false << "PRINTDIALOG";
    QTest::newRow("461") << 461 << false << "MODEMSETUPDIALOG";
    QTest::newRow("462") << 462 << false << "TELEPOOLDIALOG";
    QTest::newRow("463") << 463 << false << "TERMSERVDIALOG";
    QTest::newRow("464") << 464 << false << "AUTODISCONNDIALOG";
}

// OK reports Changed, Cancel reports Cancelled and leaves the record alone.
void SetupDialogsTest::commandsOpenTheirDialogs() {
    QFETCH(int, command);
    QFETCH(bool, limited);
    QFETCH(QString, dialog);
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    ConfigCommandContext context;
    context.limitedSetup = limited;
    context.messages = &messages;
    // Cancel runs before OK on the same record. Neither pass may alter it, so both start from the
    // same state.
    for (bool ok : {false, true}) {
        bool seen = false;
        // The handler captures locals by reference, which works because RunConfigDialogCommand
        // returns within the same pass of the loop, while `seen` and `ok` still exist.
        WhenModalShown(dialog, [&](QDialog* shown) {
            seen = true;
            Click(shown, ok ? "1" : "2");
        });
        ConfigCommandResult result = RunConfigDialogCommand(command, nullptr, record, context);
        // Without this check, a command that returned Cancelled without opening its dialog would
        // pass the first round.
        QVERIFY(seen);
        // Changed means that OK was pressed, not that a field differs: the record still equals
        // `expected` after the OK pass.
        QCOMPARE(result, ok ? ConfigCommandResult::Changed : ConfigCommandResult::Cancelled);
        LV_COMPARE_RECORDS(record, expected);  // untouched dialogs write back what they read
    }
    QVERIFY(messages.boxes.empty());
}

// The expected codes are 1 for a match, -1 for a wrong password and 0 for Cancel.
void SetupDialogsTest::passwordCompare_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expected");
    // An empty stored password is matched by an empty answer, while any text typed against it is
    // wrong, as the "something on empty" row shows.
    QTest::newRow("empty on empty opens") << ""
                                          << "" << true << 1;
    QTest::newRow("exact") << "Secret7"
                           << "Secret7" << true << 1;
    QTest::newRow("other case") << "Secret7"
                                << "secret7" << true << -1;
    // This row and the next rule out a comparison over the shorter length only: "Secret" and
    // "Secret77" both agree with "Secret7" as far as the shorter one goes.
    QTest::newRow("prefix") << "Secret7"
                            << "Secret" << true << -1;
    QTest::newRow("longer") << "Secret7"
                            << "Secret77" << true << -1;
    QTest::newRow("empty typed") << "Secret7"
                                 << "" << true << -1;
    QTest::newRow("something on empty") << ""
                                        << "x" << true << -1;
    // The right password with Cancel must give 0, so the button is decisive and the text is not.
    QTest::newRow("cancel") << "Secret7"
                            << "Secret7" << false << 0;
    // Nineteen characters is the most the edit box accepts, so this row checks that the longest
    // possible password is compared without losing its end.
    QTest::newRow("nineteen") << "abcdefghijklmnopqrs"
                              << "abcdefghijklmnopqrs" << true << 1;
}

void SetupDialogsTest::passwordCompare() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(int, expected);
    // The checks stand before Answer because Answer closes the dialog. A QCOMPARE that fails in
    // here leaves only the lambda, not the test function.
    WhenModalShown("ENTERCONNPASSDIALOG", [&](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Enter Password"));
        auto* edit = Child<QLineEdit>(dialog, "2201");
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->maxLength(), 19);
        Answer(dialog, typed, ok);
    });
    QCOMPARE(EnterConnPassDialog::Run(nullptr, stored.toStdString()), expected);
}

// Both ways of failing at the gate return Cancelled and leave the record alone, but only a wrong
// password is reported in a box.
void SetupDialogsTest::wrongPasswordAtTheGate() {
    ConfigRecord record = SampleRecord();
    SetFieldText(record.setupPassword, "Key");
    // The copy is taken after the password is set, so the final comparison also proves that the
    // password itself survived.
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    ConfigCommandContext context;
    context.messages = &messages;
    // "key" differs from the stored "Key" in case only, and the gate must treat that as wrong.
    WhenModalShown("ENTERCONNPASSDIALOG", [](QDialog* dialog) { Answer(dialog, "key"); });
    QCOMPARE(RunConfigDialogCommand(460, nullptr, record, context), ConfigCommandResult::Cancelled);
    QCOMPARE(messages.boxes.size(), std::size_t(1));
    QCOMPARE(messages.boxes[0].title, std::string("Error Message"));
    QCOMPARE(messages.boxes[0].text, std::string("Incorrect password..."));

    // The sink is emptied so that the check below sees only what the cancelled attempt reports.
    messages.clear();
    WhenModalShown("ENTERCONNPASSDIALOG", [](QDialog* dialog) { Answer(dialog, "Key", false); });
    QCOMPARE(RunConfigDialogCommand(460, nullptr, record, context), ConfigCommandResult::Cancelled);
    QVERIFY(messages.boxes.empty());
    LV_COMPARE_RECORDS(record, expected);
}

// A new password is kept only if both the edit dialog and the setup dialog around it are closed
// with OK. Cancelling either one leaves "old".
void SetupDialogsTest::newPasswordNeedsBothOks_data() {
    QTest::addColumn<bool>("editOk");
    QTest::addColumn<bool>("setupOk");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both OK") << true << true << "NewPass";
    QTest::newRow("edit cancelled") << false << true << "old";
    QTest::newRow("setup cancelled") << true << false << "old";
}

// Three modals follow one another: the password gate, the setup dialog and, opened from it, the
// edit dialog. Each handler is registered just before the click that brings up its dialog, so the
// handlers are nested in the order in which the dialogs appear.
void SetupDialogsTest::newPasswordNeedsBothOks() {
    QFETCH(bool, editOk);
    QFETCH(bool, setupOk);
    QFETCH(QString, expected);
    ConfigRecord record = SampleRecord();
    SetFieldText(record.setupPassword, "old");
    RecordingMessageSink messages;
    ConfigCommandContext context;
    context.messages = &messages;
    WhenModalShown("ENTERCONNPASSDIALOG", [&](QDialog* gate) {
        WhenModalShown("AUTOCONNDIALOG", [&](QDialog* setup) {
            WhenModalShown("EDITCONNPASSDIALOG", [&](QDialog* edit) {
                QCOMPARE(edit->windowTitle(), QString("Edit Password"));
                auto* field = Child<QLineEdit>(edit, "2201");
                QCOMPARE(field->text(), QString("old"));
                QCOMPARE(field->echoMode(), QLineEdit::Password);
                field->setText("NewPass");
                Click(edit, editOk ? "1" : "2");
            });
            // This click opens the edit dialog and returns only after the inner handler has closed
            // it, so the next line sees the state after the edit.
            Click(setup, "2360");
            // Even after OK in the edit dialog the record must still hold "old". The new password
            // may reach it only when the setup dialog is accepted.
            QCOMPARE(FieldText(record.setupPassword), std::string("old"));
            Click(setup, setupOk ? "1" : "2");
        });
        Answer(gate, "old");
    });
    ConfigCommandResult result = RunConfigDialogCommand(460, nullptr, record, context);
    // The result follows the outer dialog alone: with the edit cancelled and the setup accepted it
    // is Changed, although the password is still "old".
    QCOMPARE(result, setupOk ? ConfigCommandResult::Changed : ConfigCommandResult::Cancelled);
    QCOMPARE(QString::fromStdString(FieldText(record.setupPassword)), expected);
    QVERIFY(messages.boxes.empty());
}

void SetupDialogsTest::testButtonChecksTheTypedPassword_data() {
    QTest::addColumn<QString>("retyped");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("same") << "Fresh" << true << "Correct Password..." << int(MessageIcon::Information);
    QTest::newRow("different") << "fresh" << true << "Incorrect Password..." << int(MessageIcon::Exclamation);
    // An empty text stands for no box at all, and the icon value of this row is then never
    // compared.
    QTest::newRow("cancelled") << "Fresh" << false << "" << 0;
}

// The test button asks for the password again and compares the answer with what is in the edit box
// now, "Fresh", not with the stored "old".
void SetupDialogsTest::testButtonChecksTheTypedPassword() {
    QFETCH(QString, retyped);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, icon);
    ConfigRecord copy = SampleRecord();
    SetFieldText(copy.setupPassword, "old");
    RecordingMessageSink messages;
    // This dialog is driven directly and never run as a modal. Only the password question that
    // button 2202 opens needs a handler.
    EditConnPassDialog dialog(nullptr, copy, messages);
    Child<QLineEdit>(&dialog, "2201")->setText("Fresh");
    WhenModalShown("ENTERCONNPASSDIALOG", [&](QDialog* check) { Answer(check, retyped, ok); });
    Click(&dialog, "2202");
    if (text.isEmpty()) {
        QVERIFY(messages.boxes.empty());
    } else {
        QCOMPARE(messages.boxes.size(), std::size_t(1));
        // The title and wording differ from those at the gate: "Message" here against "Error
        // Message" there, and "Password" with a capital letter.
        QCOMPARE(messages.boxes[0].title, std::string("Message"));
        QCOMPARE(QString::fromStdString(messages.boxes[0].text), text);
        QCOMPARE(int(messages.boxes[0].icon), icon);
    }
    Click(&dialog, "2");  // the tested password is not kept after Cancel
    QCOMPARE(FieldText(copy.setupPassword), std::string("old"));
}

// The responses are masked and limited to 19 characters, while the login prompt stays readable.
// The rest checks that OK writes the edited fields, and nothing else, to the record.
void SetupDialogsTest::autoconnectFieldsMaskedAndWritten() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    AutoConnDialog dialog(nullptr, record, messages);
    for (const char* name :
         {"loginResponse", "passwordResponse", "vdmPasswordResponse", "vdmDestResponse", "termServerResponse"}) {
        QCOMPARE(Child<QLineEdit>(&dialog, name)->echoMode(), QLineEdit::Password);
        QCOMPARE(Child<QLineEdit>(&dialog, name)->maxLength(), 19);
    }
    QCOMPARE(Child<QLineEdit>(&dialog, "loginPrompt")->echoMode(), QLineEdit::Normal);
    QCOMPARE(Child<QLineEdit>(&dialog, "loginPrompt")->text(), QString("ogin:"));
    // The list position is stored as it is, so position 4 becomes connectDevice 4.
    Child<QComboBox>(&dialog, "connectDevice")->setCurrentIndex(4);
    Child<QLineEdit>(&dialog, "stationId")->setText("ST-01");
    Child<QLineEdit>(&dialog, "passwordPrompt")->setText("assword:");
    Child<QLineEdit>(&dialog, "passwordResponse")->setText("hunter2");
    // The widget holds Unicode, but the record must hold one byte per character. These seven
    // characters, six of them Thai, take 7 bytes there, where UTF-8 would need 19.
    Child<QLineEdit>(&dialog, "termServerPrompt")->setText(QString::fromUtf8("ผู้ใช้:"));
    Click(&dialog, "1");
    expected.connectDevice = 4;
    SetFieldText(expected.stationId, "ST-01");
    SetFieldText(expected.passwordPrompt, "assword:");
    SetFieldText(expected.passwordResponse, "hunter2");
    SetFieldText(expected.termServerPrompt, "\xBC\xD9\xE9\xE3\xAA\xE9:");  // TIS-620
    LV_COMPARE_RECORDS(record, expected);
}

// The first lines check that the constructor loads the record into the widgets. The edits then
// have to reach the record through OK, and a second dialog shows that Cancel drops them.
void SetupDialogsTest::modemSetup() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    ModemSetupDialog dialog(nullptr, record);
    QCOMPARE(Child<QLineEdit>(&dialog, "modemNoDialTone")->text(), QString("NO DIALTONE"));
    QCOMPARE(Child<QLineEdit>(&dialog, "hangupString")->text(), QString("```+++```ATH"));
    QCOMPARE(Child<QComboBox>(&dialog, "dialTime")->currentText(), QString("30"));
    Child<QLineEdit>(&dialog, "modemInit")->setText("ATZ");
    Child<QComboBox>(&dialog, "dialMethod")->setCurrentIndex(1);
    // Unlike dialMethod and dropDtr, whose list position is stored directly, dialTime is stored as
    // the value shown: position 5 becomes 180 in the record.
    Child<QComboBox>(&dialog, "dialTime")->setCurrentIndex(5);
    Child<QComboBox>(&dialog, "dropDtr")->setCurrentIndex(1);
    Child<QLineEdit>(&dialog, "dialPrefix")->setText("9,");
    Click(&dialog, "1");
    SetFieldText(expected.modemInit, "ATZ");
    expected.dialMethod = 1;
    expected.dialTime = 180;
    expected.dropDtr = 1;
    SetFieldText(expected.dialPrefix, "9,");
    LV_COMPARE_RECORDS(record, expected);

    // The second dialog starts from the record that was just changed, so the same `expected`
    // serves again: after Cancel, "YES" must not appear in it.
    ModemSetupDialog cancelled(nullptr, record);
    Child<QLineEdit>(&cancelled, "modemOk")->setText("YES");
    Click(&cancelled, "2");
    LV_COMPARE_RECORDS(record, expected);
}

// The widget names count from 1 and the record array from 0, so poolNumber10 belongs to
// poolNumbers[9] and poolNumber4 to poolNumbers[3].
void SetupDialogsTest::telephonePool() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    TelePoolDialog dialog(nullptr, record);
    QCOMPARE(Child<QLineEdit>(&dialog, "poolNumber4")->text(), QString("5551234"));
    QCOMPARE(Child<QLineEdit>(&dialog, "poolNumber10")->maxLength(), 19);
    Child<QLineEdit>(&dialog, "poolNumber10")->setText("0812345678");
    // Clearing a box must erase the stored number on OK. An empty box does not mean "keep the old
    // one".
    Child<QLineEdit>(&dialog, "poolNumber4")->clear();
    Click(&dialog, "poolMethod1");
    Click(&dialog, "1");
    SetFieldText(expected.poolNumbers[9], "0812345678");
    SetFieldText(expected.poolNumbers[3], "");
    expected.poolMethod = 1;
    LV_COMPARE_RECORDS(record, expected);
}

void SetupDialogsTest::serverSessionKeySwitch() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    TermServDialog dialog(nullptr, record);
    // The dialog has to be shown, because isVisible is false for every child of a hidden window.
    // Without this the first visibility check would prove nothing and the second would fail.
    dialog.show();
    auto* keySwitch = Child<QLineEdit>(&dialog, "keySwitch");
    QVERIFY(!keySwitch->isVisible());
    QCOMPARE(Child<QLineEdit>(&dialog, "resumeCommand1")->maxLength(), 9);
    QCOMPARE(Child<QLineEdit>(&dialog, "resumeResponse")->maxLength(), 29);
    // Choosing position 1 must reveal the key field at once, before OK is pressed.
    Child<QComboBox>(&dialog, "localSwitch")->setCurrentIndex(1);
    QVERIFY(keySwitch->isVisible());
    keySwitch->setText("^A");
    // Names count from 1 here too, so this box fills resumeCommands[7]. The text has 8 characters
    // and fits the limit of 9.
    Child<QLineEdit>(&dialog, "resumeCommand8")->setText("resume 8");
    Child<QLineEdit>(&dialog, "resumeResponse")->setText("ok>");
    Click(&dialog, "1");
    expected.localSwitch = 1;
    SetFieldText(expected.keySwitch, "^A");
    SetFieldText(expected.resumeCommands[7], "resume 8");
    SetFieldText(expected.resumeResponse, "ok>");
    LV_COMPARE_RECORDS(record, expected);
}

void SetupDialogsTest::autoDisconnectDelay() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    AutoDisconnDialog dialog(nullptr, record);
    auto* delay = Child<QComboBox>(&dialog, "autoDisconnectDelay");
    QCOMPARE(delay->currentText(), QString("30"));
    QCOMPARE(delay->itemText(5), QString("60"));
    // Position 0 must be written to the record as 0.
    delay->setCurrentIndex(0);
    Click(&dialog, "1");
    expected.autoDisconnectDelay = 0;
    LV_COMPARE_RECORDS(record, expected);
}

// The macro supplies a main function with the application object that widgets need. The .moc file
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(SetupDialogsTest)
#include "SetupDialogsTest.moc"
