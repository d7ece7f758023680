// The Printer dialog: per-port settings, show/hide rules and the spacing
// range check.
#include "support/DialogTestSupport.h"

#include "support/RecordingMessageSink.h"

#include "print/ui/PrintDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace lv;
using namespace lv::test;

// Drives the printer dialog by widget name and checks what it writes back to a ConfigRecord. Each
// test hands the dialog a sample record whose printer is port 2, edits fields and then clicks
// button "1" to accept or "2" to cancel. The dialog keeps separate edits for each port while it is
// open, and the record changes on accept alone. Three of the tests therefore compare the whole
// record with an expected copy, so that a stray change to another field also fails.
class PrintDialogTest : public QObject {
    Q_OBJECT
private slots:
    void perPortSettingsFollowThePort();
    void showHideRules_data();
    void showHideRules();
    void spacingOutOfRangeIsRefused();
    void cancelChangesNothing();
};

void PrintDialogTest::perPortSettingsFollowThePort() {
    ConfigRecord record = SampleRecord();  // printer COM1
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    PrintDialog dialog(nullptr, record, messages);
    QVERIFY(Child<QRadioButton>(&dialog, "printerPort2")->isChecked());
    Child<QComboBox>(&dialog, "printSpeed")->setCurrentIndex(8);
    Child<QComboBox>(&dialog, "printCode")->setCurrentIndex(17);
    Child<QLineEdit>(&dialog, "lineSpacing")->setText("180");
    // The click has to keep port 2's edits and load port 1's values. Otherwise 180 would still be
    // on show here, or be lost on the way back to port 2.
    Click(&dialog, "printerPort1");  // LPT2 shows its own values
    QCOMPARE(Child<QLineEdit>(&dialog, "lineSpacing")->text(), QString("19"));
    QCOMPARE(Child<QComboBox>(&dialog, "printCode")->currentIndex(), 0);
    Child<QComboBox>(&dialog, "printCommand")->setCurrentIndex(1);
    Child<QLineEdit>(&dialog, "upperVowelSpacing")->setText("0");
    Click(&dialog, "printerPort2");
    QCOMPARE(Child<QLineEdit>(&dialog, "lineSpacing")->text(), QString("180"));
    Click(&dialog, "printMode1");
    // Accepting stores the edits of both visited ports, including port 1, which is no longer the
    // selected one.
    Click(&dialog, "1");
    QVERIFY(messages.boxes.empty());

    // The per-port arrays are indexed by port number, so index 2 holds the edits made before the
    // switch and index 1 those made on LPT2.
    expected.printerPort = 2;
    expected.printMode = 1;
    expected.printSpeed[2] = 8;
    expected.printCode[2] = 17;
    expected.lineSpacing[2] = 180;
    expected.printCommand[1] = 1;
    expected.upperVowelSpacing[1] = 0;
    LV_COMPARE_RECORDS(record, expected);
}

// Each row gives a port and a level, then whether the speed, file and code fields must show. Speed
// goes with the COM ports, the file name with port 4, and the code with the levels other than
// English.
void PrintDialogTest::showHideRules_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("speed");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("code");
    QTest::newRow("LPT1 Thai") << 0 << 0 << false << false << true;
    QTest::newRow("COM2 Thai") << 3 << 0 << true << false << true;
    QTest::newRow("FILE English") << 4 << 1 << false << true << false;
    QTest::newRow("COM1 4-level") << 2 << 3 << true << false << true;
}

void PrintDialogTest::showHideRules() {
    QFETCH(int, port);
    QFETCH(int, level);
    QFETCH(bool, speed);
    QFETCH(bool, file);
    QFETCH(bool, code);
    ConfigRecord record = SampleRecord();
    record.printerPort = 5;
    RecordingMessageSink messages;
    PrintDialog dialog(nullptr, record, messages);
    // Qt reports a child as not visible until its window is shown, so the checks below would mean
    // nothing without this call.
    dialog.show();
    QVERIFY(!Child<QComboBox>(&dialog, "printLevel")->isVisible());  // NONE has no settings
    Click(&dialog, qPrintable(QString("printerPort%1").arg(port)));
    // The level is set after the port click, because a click brings in the settings of the new
    // port and would replace a level chosen earlier.
    Child<QComboBox>(&dialog, "printLevel")->setCurrentIndex(level);
    QCOMPARE(Child<QComboBox>(&dialog, "printSpeed")->isVisible(), speed);
    QCOMPARE(Child<QLineEdit>(&dialog, "printFile")->isVisible(), file);
    QCOMPARE(Child<QComboBox>(&dialog, "printCode")->isVisible(), code);
    QCOMPARE(Child<QLineEdit>(&dialog, "lowerVowelSpacing")->isVisible(), code);
}

void PrintDialogTest::spacingOutOfRangeIsRefused() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    PrintDialog dialog(nullptr, record, messages);
    dialog.show();
    // One above the upper limit of 180, the nearest value that must be refused.
    Child<QLineEdit>(&dialog, "lowerVowelSpacing")->setText("181");
    Click(&dialog, "1");
    QCOMPARE(messages.boxes.size(), std::size_t(1));
    QCOMPARE(messages.boxes[0].title, std::string("Error message"));
    QCOMPARE(messages.boxes[0].text, std::string("Invalid value, Line spacing must be in 0-180"));
    // A refused accept leaves the dialog open for a correction and has written nothing to the
    // record, not even the fields that were valid.
    QVERIFY(dialog.isVisible());
    LV_COMPARE_RECORDS(record, expected);

    Click(&dialog, "printerPort0");  // nor can the port change with a bad value
    QVERIFY(Child<QRadioButton>(&dialog, "printerPort2")->isChecked());
    QCOMPARE(messages.boxes.size(), std::size_t(2));

    Child<QLineEdit>(&dialog, "lowerVowelSpacing")->setText("7");
    Click(&dialog, "1");
    QVERIFY(!dialog.isVisible());
    // The refused port click left port 2 selected, so the corrected value lands at index 2.
    expected.lowerVowelSpacing[2] = 7;
    LV_COMPARE_RECORDS(record, expected);
}

void PrintDialogTest::cancelChangesNothing() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    RecordingMessageSink messages;
    PrintDialog dialog(nullptr, record, messages);
    Click(&dialog, "printerPort4");
    Child<QLineEdit>(&dialog, "printFile")->setText("other.prn");
    Child<QComboBox>(&dialog, "printLevel")->setCurrentIndex(2);
    Click(&dialog, "2");
    LV_COMPARE_RECORDS(record, expected);

    // The same port and file edits are repeated in a second dialog and accepted. This shows that
    // the unchanged record above came from the cancel and not from edits that never took hold.
    PrintDialog file(nullptr, record, messages);
    Click(&file, "printerPort4");
    Child<QLineEdit>(&file, "printFile")->setText("other.prn");
    Click(&file, "1");
    expected.printerPort = 4;
    SetFieldText(expected.printFile, "other.prn");
    LV_COMPARE_RECORDS(record, expected);
}

QTEST_MAIN(PrintDialogTest)
#include "PrintDialogTest.moc"
