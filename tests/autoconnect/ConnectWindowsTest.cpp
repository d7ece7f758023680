// The progress window's lines and the dial directory window's commands on
// a real file: order by name, refused entries, a dial counted on disk.
#include "autoconnect/windows/ConnectWindows.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace lv;
using namespace lv::test;

class ConnectWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void progressWindowShowsItsThreeLines() {
        ConnectMessageWindow w(nullptr);
        w.Open("Connection Message");
        w.ShowStatus("Wait login prompt...");
        w.ShowPort("COM2");
        w.ShowDevice("Direct Server");
        QCOMPARE(w.windowTitle(), QString("Connection Message"));
        QCOMPARE(w.objectName(), QString("CONNMESSDIALOG"));
        QCOMPARE(w.findChild<QLabel*>("2600")->text(), QString("Status : Wait login prompt..."));
        QCOMPARE(w.findChild<QLabel*>("2601")->text(), QString("Port : COM2"));
        QCOMPARE(w.findChild<QLabel*>("2602")->text(), QString("Device : Direct Server"));
        w.Close();
        QVERIFY(!w.isVisible());
        w.Open("Dial Message");
        w.ShowStatus("Modem Busy...");
        QCOMPARE(w.findChild<QLabel*>("2600")->text(), QString("Modem Busy..."));
        QVERIFY(!w.findChild<QLabel*>("2601")->isVisible());
    }

    void addDialAndKeepTheFileName() {
        TempDir dir;
        char field[180] = {};
        SetFieldText(field, dir.file("phones.dir"));
        RecordingMessageSink messages;
        std::vector<std::string> dialled;
        bool answer = true;
        {
            DialDirectoryDialog d(
                nullptr, field, messages,
                [&](const std::string& n) {
                    dialled.push_back(n);
                    return answer;
                },
                [] { return std::time_t(1700000000); });
            QCOMPARE(d.AddEntryFrom({"BETA", "b", "222"}), kEntryAdded);
            QCOMPARE(d.AddEntryFrom({"ALPHA", "a", "111"}), kEntryAdded);
            QVERIFY(d.list()->item(0)->text().startsWith("ALPHA "));
            QCOMPARE(d.AddEntryFrom({"ALPHA", "again", "333"}), kEntryDuplicate);
            QCOMPARE(d.AddEntryFrom({"", "x", "1"}), kEntryNoName);
            QCOMPARE(d.AddEntryFrom({"NONUM", "x", ""}), kEntryAdded);
            QCOMPARE(d.list()->count(), 3);
            // Nothing saved yet; a successful dial saves everything with its count.
            QVERIFY(d.DialRow(0));
            QCOMPARE(dialled, std::vector<std::string>{"111"});
            DialDirectory onDisk = LoadDialDirectory(dir.file("phones.dir"));
            QCOMPARE(onDisk.entries.size(), std::size_t(3));
            QCOMPARE(onDisk.entries[0].calls, 1u);
            QCOMPARE(onDisk.entries[0].lastCall, 1700000000u);
            // A failed dial changes nothing; an entry without a number is not dialled.
            answer = false;
            QVERIFY(!d.DialRow(1));
            QCOMPARE(LoadDialDirectory(dir.file("phones.dir")).entries[1].calls, 0u);
            QVERIFY(!d.DialRow(2));
            QCOMPARE(dialled.size(), std::size_t(2));
            // Changing the file name reloads the list from that file.
            d.fileEdit()->setText(QString::fromStdString(dir.file("other.dir")));
            QCOMPARE(d.list()->count(), 0);
            d.fileEdit()->setText(QString::fromStdString(dir.file("phones.dir")));
            QCOMPARE(d.list()->count(), 3);
            d.done(QDialog::Accepted);
        }
        QCOMPARE(FieldText(field), dir.file("phones.dir"));
        std::vector<std::string> texts;
        for (const auto& m : messages.boxes) texts.push_back(m.text);
        QVERIFY(std::find(texts.begin(), texts.end(), "Duplicate in Name phone information...") != texts.end());
        QVERIFY(std::find(texts.begin(), texts.end(), "Must input Name of phone information...") != texts.end());
        QVERIFY(std::find(texts.begin(), texts.end(), "No Telephone no. to dial...") != texts.end());
    }

    void failedSaveIsReported() {
        TempDir dir;
        char field[180] = {};
        SetFieldText(field, dir.file("missing/phones.dir"));
        RecordingMessageSink messages;
        DialDirectoryDialog d(nullptr, field, messages, nullptr, nullptr);
        d.AddEntryFrom({"A", "a", "1"});
        QVERIFY(!d.Save());
        QCOMPARE(messages.boxes.back().text, "Can't save file: " + dir.file("missing/phones.dir") + " ...");
    }
};

QTEST_MAIN(ConnectWindowsTest)
#include "ConnectWindowsTest.moc"
