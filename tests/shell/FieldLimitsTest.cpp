// Every text edit of every configuration dialog: typed input stops one
// character short of the field, and responses and passwords are masked.
#include "support/DialogTestSupport.h"

#include "support/RecordingMessageSink.h"

#include "autoconnect/ui/AutoconnectDialogs.h"
#include "comm/ui/CommDialogs.h"
#include "print/ui/PrintDialog.h"
#include "config/ui/PasswordDialogs.h"
#include "transfer/ui/TransferDialogs.h"

#include <QComboBox>
#include <QLineEdit>

#include <map>
#include <memory>

using namespace lv;
using namespace lv::test;

namespace {

// What one edit must obey: a width of 20 leaves room for 19 characters.
struct FieldRule {
    int width;  // of the record field, terminating zero included
    bool masked;
};

using Rules = std::map<QString, FieldRule>;

// Builds a dialog from its object name, or gives null for an unknown one, which stops the test at
// once. The dialogs are handed the caller's record and message sink by reference, so both are
// declared before the dialog and outlive it.
std::unique_ptr<QDialog> Make(const QString& name, ConfigRecord& record, MessageSink& messages) {
    if (name == "TELNETDIALOG") return std::make_unique<TelnetDialog>(nullptr, record);
    if (name == "PROTODIALOG") return std::make_unique<ProtoDialog>(nullptr, record);
    if (name == "FTPSERVINFODIALOG")
        return std::make_unique<FtpServInfoDialog>(nullptr, record.ftpServer, record.ftpUser, record.ftpPassword);
    if (name == "PRINTDIALOG") return std::make_unique<PrintDialog>(nullptr, record, messages);
    if (name == "AUTOCONNDIALOG") return std::make_unique<AutoConnDialog>(nullptr, record, messages);
    if (name == "MODEMSETUPDIALOG") return std::make_unique<ModemSetupDialog>(nullptr, record);
    if (name == "TELEPOOLDIALOG") return std::make_unique<TelePoolDialog>(nullptr, record);
    if (name == "TERMSERVDIALOG") return std::make_unique<TermServDialog>(nullptr, record);
    if (name == "ENTERCONNPASSDIALOG") return std::make_unique<EnterConnPassDialog>(nullptr, "x");
    if (name == "EDITCONNPASSDIALOG") return std::make_unique<EditConnPassDialog>(nullptr, record, messages);
    return nullptr;
}

// The keys are object names of edits, and the empty key stands for an edit without a name. An
// unknown dialog gets no rules, so its first edit would be reported as unexpected.
Rules RulesFor(const QString& name) {
    if (name == "TELNETDIALOG") return {{"", {31, false}}};  // the host list's edit
    if (name == "PROTODIALOG") return {{"downloadDir", {180, false}}};
    if (name == "FTPSERVINFODIALOG")
        return {{"ftpServer", {31, false}}, {"ftpUser", {20, false}}, {"ftpPassword", {20, true}}};
    if (name == "PRINTDIALOG")
        return {{"printFile", {180, false}},
                {"lineSpacing", {4, false}},
                {"upperVowelSpacing", {4, false}},
                {"lowerVowelSpacing", {4, false}}};
    if (name == "AUTOCONNDIALOG") {
        Rules rules{{"stationId", {20, false}}};
        // Each of the five words yields a prompt in plain text and a masked response; with
        // stationId that makes 11 rules.
        for (const char* pair : {"login", "password", "vdmPassword", "vdmDest", "termServer"}) {
            rules[QString(pair) + "Prompt"] = {20, false};
            rules[QString(pair) + "Response"] = {20, true};
        }
        return rules;
    }
    if (name == "MODEMSETUPDIALOG") {
        Rules rules;
        for (const char* field : {"modemInit", "modemOk", "modemBusy", "modemConnect", "modemNoCarrier",
                                  "modemNoDialTone", "dialPrefix", "hangupString"})
            rules[field] = {20, false};
        return rules;
    }
    if (name == "TELEPOOLDIALOG") {
        Rules rules;
        // Counts from 1, giving poolNumber1 to poolNumber10.
        for (int i = 1; i <= 10; ++i) rules[QString("poolNumber%1").arg(i)] = {20, false};
        return rules;
    }
    if (name == "TERMSERVDIALOG") {
        Rules rules{{"resumeResponse", {30, false}}, {"keySwitch", {10, false}}};
        for (int i = 1; i <= 8; ++i) rules[QString("resumeCommand%1").arg(i)] = {10, false};
        return rules;
    }
    if (name == "ENTERCONNPASSDIALOG" || name == "EDITCONNPASSDIALOG") return {{"2201", {20, true}}};
    return {};
}

}  // namespace

class FieldLimitsTest : public QObject {
    Q_OBJECT
private slots:
    void everyEdit_data();
    void everyEdit();
    void kermitPacketSizesTakeFiveDigits();
};

void FieldLimitsTest::everyEdit_data() {
    // Each dialog gets a row of its own under its name, so a failure tells which dialog it was and
    // the others still run.
    QTest::addColumn<QString>("dialog");
    for (const char* name :
         {"TELNETDIALOG", "PROTODIALOG", "FTPSERVINFODIALOG", "PRINTDIALOG", "AUTOCONNDIALOG", "MODEMSETUPDIALOG",
          "TELEPOOLDIALOG", "TERMSERVDIALOG", "ENTERCONNPASSDIALOG", "EDITCONNPASSDIALOG"})
        QTest::newRow(name) << QString(name);
}

void FieldLimitsTest::everyEdit() {
    QFETCH(QString, dialog);
    ConfigRecord record = SampleRecord();
    // Kept to show at the end that typing and then cancelling leaves the record as it was.
    ConfigRecord before = record;
    RecordingMessageSink messages;
    std::unique_ptr<QDialog> shown = Make(dialog, record, messages);
    QVERIFY(shown);
    QCOMPARE(shown->objectName(), dialog);
    Rules rules = RulesFor(dialog);
    std::size_t checked = 0;
    // The search goes through all levels, so edits inside groups or combo boxes are found too.
    for (QLineEdit* edit : shown->findChildren<QLineEdit*>()) {
        auto rule = rules.find(edit->objectName());
        // Together with the count below this checks both ways: an edit without a rule fails here,
        // and a rule without an edit leaves the count short.
        QVERIFY2(rule != rules.end(), qPrintable("unexpected edit " + edit->objectName()));
        QCOMPARE(edit->maxLength(), rule->second.width - 1);
        QCOMPARE(edit->echoMode() == QLineEdit::Password, rule->second.masked);
        // Typing more than fits keeps the first width - 1 characters.
        edit->clear();
        // For a width of 20 this types 25 characters and 19 remain. A digit is used so that fields
        // taking only numbers accept it too.
        QTest::keyClicks(edit, QString(rule->second.width + 5, QChar('7')));
        QCOMPARE(edit->text().size(), rule->second.width - 1);
        ++checked;
    }
    QCOMPARE(checked, rules.size());
    // Cancels, so nothing typed above may reach the record.
    shown->reject();
    LV_COMPARE_RECORDS(record, before);
}

// The packet sizes are numbers in the record and have no character width to derive a limit from,
// so they are tested apart from the table.
void FieldLimitsTest::kermitPacketSizesTakeFiveDigits() {
    ConfigRecord record = SampleRecord();
    KermitDialog dialog(nullptr, record);
    for (const char* name : {"kermitSendPacket", "kermitRecvPacket"}) {
        auto* edit = Child<QLineEdit>(&dialog, name);
        // The old value has to go first, or it would use up part of the five places.
        edit->clear();
        QTest::keyClicks(edit, "1234567");
        QCOMPARE(edit->text(), QString("12345"));
    }
    // This button accepts the dialog: only now do the edits have to arrive in the record, as the
    // number 12345.
    Click(&dialog, "1");
    QCOMPARE(record.kermitSendPacket, 12345u);
    QCOMPARE(record.kermitRecvPacket, 12345u);
}

// Widgets need a full application object, so the variant without a GUI would not do here.
QTEST_MAIN(FieldLimitsTest)
#include "FieldLimitsTest.moc"
