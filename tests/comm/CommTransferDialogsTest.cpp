// The communication and transfer settings dialogs and their sub-dialogs.
#include "support/DialogTestSupport.h"

#include "comm/ui/CommDialogs.h"
#include "transfer/ui/TransferDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace lv;
using namespace lv::test;

// Drives the communication and protocol dialogs through their widgets, found by object name, and
// checks what reaches the configuration record. Each test keeps a copy of the record, sets in it
// just the fields that should change, and compares whole records, so a stray change fails too.
// Edits pass through two stages: OK in a sub-dialog hands them to the main dialog, and OK there
// writes them to the record. Button "1" is OK and "2" is Cancel. The handler for a sub-dialog must
// be registered before setUp is clicked, because the click opens it modally.
class CommTransferDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void serialSetUpThenOk();
    void serialSetUpConfirmedThenCommCancel();
    void telnetHostListAndLimit();
    void telnetSubDialogCancelKeepsCopy();
    void protoKermitAndDirectory();
    void protoAsciiTranslations();
    void ftpServerInfoMasksAndLimits();
    void protoCancelChangesNothing();
};

// Follows one edit through both stages: after the sub-dialog's OK the record is still as it was,
// and only the main dialog's OK changes it.
void CommTransferDialogsTest::serialSetUpThenOk() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    CommDialog dialog(nullptr, record);
    QCOMPARE(Child<QComboBox>(&dialog, "medium")->currentText(), QString("Serial"));
    // The checks below run only if the sub-dialog opens; without this flag a dialog that never
    // came up would pass them unnoticed.
    bool seen = false;
    WhenModalShown("SERIALDIALOG", [&](QDialog* serial) {
        // Set before the checks, since a failing QCOMPARE returns from the lambda and would skip
        // anything after it.
        seen = true;
        QCOMPARE(serial->windowTitle(), QString("Serial  Setting"));
        QVERIFY(Child<QRadioButton>(serial, "serialPort0")->isChecked());
        QCOMPARE(Child<QComboBox>(serial, "baudIndex")->currentText(), QString("9600"));
        Click(serial, "serialPort2");
        Child<QComboBox>(serial, "baudIndex")->setCurrentIndex(8);
        Click(serial, "parity2");
        Click(serial, "dataBits0");
        Click(serial, "stopBits1");
        Click(serial, "1");
    });
    Click(&dialog, "setUp");
    QVERIFY(seen);
    // The sub-dialog is confirmed by now, but nothing may have reached the record yet.
    LV_COMPARE_RECORDS(record, expected);
    Click(&dialog, "1");
    // The record keeps indexes, not values: dataBits0 stores 0 and baud entry 8 stores 8.
    expected.serialPort = 2;
    expected.baudIndex = 8;
    expected.parity = 2;
    expected.dataBits = 0;
    expected.stopBits = 1;
    LV_COMPARE_RECORDS(record, expected);
}

// OK in the sub-dialog does not commit by itself: Cancel in the main dialog drops both the new
// port and the medium chosen after it.
void CommTransferDialogsTest::serialSetUpConfirmedThenCommCancel() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    CommDialog dialog(nullptr, record);
    WhenModalShown("SERIALDIALOG", [&](QDialog* serial) {
        Click(serial, "serialPort3");
        Click(serial, "1");
    });
    Click(&dialog, "setUp");
    Child<QComboBox>(&dialog, "medium")->setCurrentIndex(1);
    Click(&dialog, "2");
    LV_COMPARE_RECORDS(record, expected);
}

void CommTransferDialogsTest::telnetHostListAndLimit() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    CommDialog dialog(nullptr, record);
    // Chosen before setUp is clicked, because the medium decides which sub-dialog opens.
    Child<QComboBox>(&dialog, "medium")->setCurrentIndex(1);
    WhenModalShown("TELNETDIALOG", [&](QDialog* telnet) {
        QCOMPARE(telnet->windowTitle(), QString("Telnet  Setting"));
        auto* host = Child<QComboBox>(telnet, "tcpHost");
        QCOMPARE(host->count(), 2);  // the two history entries in use
        QCOMPARE(host->itemText(1), QString("beta"));
        QCOMPARE(host->currentText(), QString("host.example"));
        QCOMPARE(host->lineEdit()->maxLength(), 30);
        // Picking an entry of the list also puts its text in the edit field, and that text is what
        // gets stored as the host.
        host->setCurrentIndex(1);
        Click(telnet, "1");
    });
    Click(&dialog, "setUp");
    Click(&dialog, "1");
    // Two fields change: the host from the sub-dialog, and the medium that was picked to reach it.
    expected.medium = kTelnet;
    SetFieldText(expected.tcpHost, "beta");
    LV_COMPARE_RECORDS(record, expected);
}

// The reverse of the serial cancel test: the sub-dialog is cancelled and the main dialog
// confirmed, so the typed host must not slip through with the OK.
void CommTransferDialogsTest::telnetSubDialogCancelKeepsCopy() {
    ConfigRecord record = SampleRecord();
    // Set in the record itself so that the dialog opens on Telnet. The expected copy is taken
    // after it, or the medium would show up as a difference.
    record.medium = kTelnet;
    ConfigRecord expected = record;
    CommDialog dialog(nullptr, record);
    WhenModalShown("TELNETDIALOG", [&](QDialog* telnet) {
        Child<QComboBox>(telnet, "tcpHost")->setEditText("other");
        Click(telnet, "2");
    });
    Click(&dialog, "setUp");
    Click(&dialog, "1");
    LV_COMPARE_RECORDS(record, expected);
}

// Edits made in the sub-dialog and in the main dialog itself must arrive together with one OK.
void CommTransferDialogsTest::protoKermitAndDirectory() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    ProtoDialog dialog(nullptr, record);
    QVERIFY(Child<QRadioButton>(&dialog, "protocol0")->isChecked());
    QCOMPARE(Child<QLineEdit>(&dialog, "downloadDir")->maxLength(), 179);
    WhenModalShown("KERMITDIALOG", [&](QDialog* kermit) {
        auto* send = Child<QLineEdit>(kermit, "kermitSendPacket");
        QCOMPARE(send->text(), QString("1000"));
        QCOMPARE(send->maxLength(), 5);
        // Emptied first, or the keys would be added to "1000" and leave room for just one more
        // digit.
        send->clear();
        // Typed rather than set, because a line edit's validator is applied to keys but not to
        // setText. Of "94x1234" the x is dropped, 9, 4, 1, 2 and 3 fill the five places, and the
        // last 4 finds no room.
        QTest::keyClicks(send, "94x1234");  // the letter is refused, five digits fit
        QCOMPARE(send->text(), QString("94123"));
        Child<QLineEdit>(kermit, "kermitRecvPacket")->setText("500");
        Click(kermit, "kermitFileType1");
        Click(kermit, "kermitCollision1");
        Click(kermit, "1");
    });
    Click(&dialog, "setUp");
    // Changed after the sub-dialog has closed, so taking over its values must not disturb the
    // directory, nor the other way round.
    Child<QLineEdit>(&dialog, "downloadDir")->setText("/tmp/in");
    Click(&dialog, "1");
    expected.kermitSendPacket = 94123;
    expected.kermitRecvPacket = 500;
    expected.kermitFileType = 1;
    expected.kermitCollision = 1;
    SetFieldText(expected.downloadDir, "/tmp/in");
    LV_COMPARE_RECORDS(record, expected);
}

// The choices are stored as list indexes, so the order of the entries is part of what the record
// means.
void CommTransferDialogsTest::protoAsciiTranslations() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    ProtoDialog dialog(nullptr, record);
    Click(&dialog, "protocol1");
    WhenModalShown("ASCIIDIALOG", [&](QDialog* ascii) {
        // Entry 2 adds the other half of the line end: LF for a CR, CR for an LF.
        QCOMPARE(Child<QComboBox>(ascii, "asciiSendCr")->itemText(2), QString("Add LF"));
        QCOMPARE(Child<QComboBox>(ascii, "asciiSendLf")->itemText(2), QString("Add CR"));
        // One sending and one receiving field get different values, so a mix-up between the two
        // directions would show in the record.
        Child<QComboBox>(ascii, "asciiSendCr")->setCurrentIndex(2);
        Child<QComboBox>(ascii, "asciiRecvLf")->setCurrentIndex(1);
        Click(ascii, "1");
    });
    Click(&dialog, "setUp");
    Click(&dialog, "1");
    expected.protocol = 1;
    expected.asciiSendCr = 2;
    expected.asciiRecvLf = 1;
    LV_COMPARE_RECORDS(record, expected);
}

void CommTransferDialogsTest::ftpServerInfoMasksAndLimits() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    ProtoDialog dialog(nullptr, record);
    // The protocol button decides which sub-dialog setUp opens, so it is clicked first; the choice
    // itself is stored as 2.
    Click(&dialog, "protocol2");
    WhenModalShown("FTPSERVINFODIALOG", [&](QDialog* ftp) {
        QCOMPARE(ftp->windowTitle(), QString("FTP Server Information"));
        auto* password = Child<QLineEdit>(ftp, "ftpPassword");
        // Masking changes only what is seen on the screen; the record is expected to hold the
        // typed characters.
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->maxLength(), 19);
        QCOMPARE(Child<QLineEdit>(ftp, "ftpUser")->maxLength(), 19);
        QCOMPARE(Child<QLineEdit>(ftp, "ftpServer")->maxLength(), 30);
        QCOMPARE(Child<QLineEdit>(ftp, "ftpServer")->text(), QString("ftp.example"));
        Child<QLineEdit>(ftp, "ftpUser")->setText("anna");
        // 27 characters are typed but 19 fit, so the rest is dropped and "s3cret-that-is-far-"
        // remains, with its last dash.
        QTest::keyClicks(password, "s3cret-that-is-far-too-long");
        Click(ftp, "1");
    });
    Click(&dialog, "setUp");
    Click(&dialog, "1");
    expected.protocol = 2;
    SetFieldText(expected.ftpUser, "anna");
    SetFieldText(expected.ftpPassword, "s3cret-that-is-far-");
    LV_COMPARE_RECORDS(record, expected);
}

// Changes something at each level before the Cancel: the protocol, a user name confirmed in the
// sub-dialog, and the directory. None of the three may reach the record.
void CommTransferDialogsTest::protoCancelChangesNothing() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    ProtoDialog dialog(nullptr, record);
    Click(&dialog, "protocol2");
    WhenModalShown("FTPSERVINFODIALOG", [&](QDialog* ftp) {
        Child<QLineEdit>(ftp, "ftpUser")->setText("x");
        Click(ftp, "1");
    });
    Click(&dialog, "setUp");
    Child<QLineEdit>(&dialog, "downloadDir")->setText("elsewhere");
    Click(&dialog, "2");
    LV_COMPARE_RECORDS(record, expected);
}

// Supplies main with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(CommTransferDialogsTest)
#include "CommTransferDialogsTest.moc"
