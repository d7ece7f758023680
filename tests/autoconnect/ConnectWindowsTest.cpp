// The progress window's lines and the dial directory window's commands on
// a real file: order by name, refused entries, a dial counted on disk; and
// the windows during a real dial and connection over a pty, with Esc and
// the windows' close pressed while the modem is still dialling.
#include "FakeHayesModem.h"
#include "autoconnect/SessionAutoConnect.h"
#include "autoconnect/ui/ConnectWindows.h"
#include "session/SessionTestSupport.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace lv;
using namespace lv::test;

namespace {
constexpr double kFast = 0.1;

// Runs action once the condition holds (checked from the event loop, so it
// also fires inside the dial's nested waits).
void WhenReady(QObject* context, std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, action] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(20);
}

// A session on COM1 = a pty whose far end is a modem that answers late;
// COM2-COM4 do not exist.
struct DialRig {
    TempDir dir;
    PtyPair pair;
    std::unique_ptr<FakeLineEnd> modem;
    RecordingUi ui;
    StringTerminal terminal;
    Session session;
    std::unique_ptr<ConnectMessageWindow> progress;
    std::unique_ptr<SessionAutoConnect> runner;
    RecordingMessageSink messages;
    char field[180] = {};

    DialRig() {
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        for (const char* v : {"KOVAX_COM2", "KOVAX_COM3", "KOVAX_COM4"})
            qputenv(v, QByteArray::fromStdString(dir.file(v)));
        modem = std::make_unique<FakeLineEnd>(pair.hostPath(), true);
        session.SetUi(&ui);
        session.SetTerminal(&terminal);
        SetConfigDefaults(session.config());
        session.config().online = 1;
        progress = std::make_unique<ConnectMessageWindow>(nullptr);
        runner = std::make_unique<SessionAutoConnect>(session, *progress, kFast);
        progress->giveUp = [this] { runner->GiveUp(); };
        SetFieldText(field, dir.file("phones.dir"));
    }
    ~DialRig() {
        runner.reset();
        for (const char* v : {"KOVAX_COM1", "KOVAX_COM2", "KOVAX_COM3", "KOVAX_COM4"}) qunsetenv(v);
    }
    std::unique_ptr<DialDirectoryDialog> Directory() {
        auto d = std::make_unique<DialDirectoryDialog>(
            nullptr, field, messages, [this](const std::string& n) { return runner->Dial(n); },
            [] { return std::time_t(1700000000); });
        d->cancelDial = [this] { runner->GiveUp(); };
        return d;
    }
    bool Dialling() const { return modem->dialPending(); }
};
}  // namespace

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

    // The crash case: Esc, Exit and the window's close while the modem is
    // still dialling. Esc ends the dial and keeps the window; Exit is held;
    // close ends the dial and then the window. The late CONNECT never comes.
    void escExitAndCloseDuringADialEndTheDialFirst() {
        DialRig rig;
        QVERIFY(rig.modem->ok());
        rig.modem->answerDelayMs = 1500;  // inside the (shortened) Dialing Time
        auto d = rig.Directory();
        QCOMPARE(d->AddEntryFrom({"HQ", "head office", "5551234"}), kEntryAdded);
        QVERIFY(d->Save());
        d->show();
        d->list()->setCurrentRow(0);
        auto* dialButton = d->findChild<QPushButton*>("Dial");
        auto* exitButton = d->findChild<QPushButton*>("Exit");
        QVERIFY(dialButton && exitButton);

        bool heldDuringDial = false;
        WhenReady(
            d.get(), [&] { return rig.Dialling(); },
            [&] {
                heldDuringDial = !exitButton->isEnabled() && !d->list()->isEnabled() && !d->fileEdit()->isEnabled();
                QTest::mouseClick(exitButton, Qt::LeftButton);  // held: does nothing
                QTest::keyClicks(d->fileEdit(), "x");           // held: no reload
                QTest::keyClick(d.get(), Qt::Key_Escape);
            });
        QTest::mouseClick(dialButton, Qt::LeftButton);
        QVERIFY(heldDuringDial);
        QVERIFY(d->isVisible());
        QCOMPARE(d->list()->count(), 1);
        QVERIFY(d->list()->isEnabled());
        QCOMPARE(rig.modem->cancelledDials, 1);
        QVERIFY(!rig.progress->isVisible());
        QTest::qWait(2000);  // past the time the modem would have answered
        QCOMPARE(rig.modem->connects, 0);
        QCOMPARE(LoadDialDirectory(rig.dir.file("phones.dir")).entries[0].calls, 0u);

        // The window's close during a dial: the dial ends, then the window.
        WhenReady(
            d.get(), [&] { return rig.Dialling(); }, [&] { d->close(); });
        QTest::mouseClick(dialButton, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(rig.modem->cancelledDials, 2);
        QCOMPARE(FieldText(rig.field), rig.dir.file("phones.dir"));
    }

    // The progress window's Esc and close give up the whole run at once.
    void escAndCloseInTheProgressWindowGiveUpTheRun() {
        for (const bool byClose : {false, true}) {
            DialRig rig;
            rig.modem = std::make_unique<FakeLineEnd>(rig.pair.hostPath(), false);  // a silent host
            QVERIFY(rig.modem->ok());
            ConfigRecord& c = rig.session.config();
            c.medium = kSerial;
            c.connectDevice = kDirectConnect;
            SetFieldText(c.loginPrompt, "login:");
            rig.session.ApplyCommSettings();
            WhenReady(
                rig.progress.get(), [&] { return !rig.modem->hostLines.empty(); },
                [&] {
                    if (byClose)
                        rig.progress->close();
                    else
                        QTest::keyClick(rig.progress.get(), Qt::Key_Escape);
                });
            QVERIFY(!rig.runner->Run());
            QVERIFY(!rig.progress->isVisible());
            // Given up during the first probe: none of the ways out of a program was tried.
            for (const std::string& l : rig.modem->hostLines) QVERIFY2(l != "logout" && l != "exit", l.c_str());
            QVERIFY(rig.session.channel().asyncReception());
        }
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
