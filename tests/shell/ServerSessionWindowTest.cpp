// Alt+n in a serial window on a terminal server: the title suffix follows
// the server session shown, survives a Window-menu rebuild, and goes when
// the line closes.
#include "autoconnect/FakeTerminalServer.h"
#include "config/ConfigRecord.h"
#include "session/SessionTestSupport.h"
#include "shared/RuntimeFixture.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SessionRegistryLink.h"
#include "support/RecordingMessageSink.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTest>

using namespace lv;
using namespace lv::test;

class ServerSessionWindowTest : public QObject {
    Q_OBJECT

private slots:
    void altKeysSwitchServerSessionsAndTheTitleFollows() {
        ScopedRuntimeDir runtime;  // a registry of its own
        PtyPair pair;
        QVERIFY(pair.ok());
        FakeTerminalServer server(pair.hostPath());
        QVERIFY(server.ok());
        TempDir dir;
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->medium = kSerial;
        record->online = 1;
        record->localSwitch = 1;
        SetFieldText(record->keySwitch, "~s");
        SetFieldText(record->termServerPrompt, "Local>");
        for (int i = 0; i < 8; ++i) SetFieldText(record->resumeCommands[i], "RESUME " + std::to_string(i + 1));
        SetFieldText(record->resumeResponse, "resumed]");
        NullMessageSink quiet;
        QVERIFY(WriteConfigFile(*record, dir.file("Site.ini"), quiet));
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));

        CommandLineOptions options;
        options.configPath = dir.file("Site.ini");
        MainWindow window(options);
        QVERIFY(window.created());
        window.askHook = [](const QString& t, const QString& x, QMessageBox::Icon, QMessageBox::StandardButtons) {
            qWarning() << "asked" << t << x;
            return QMessageBox::No;
        };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (window.aboutDialog()) window.aboutDialog()->close();
        const QString base = "Lanvista - [" + QString::fromStdString(dir.file("site.ini")).toLower() + ":1]";
        QTRY_COMPARE(window.windowTitle(), base + "<sess #1>");

        window.Command(112);  // Alt+2
        QCOMPARE(window.windowTitle(), base + "<sess #2>");
        QVERIFY(server.received.find("~sRESUME 2\r") != std::string::npos);
        server.received.clear();
        window.Command(112);  // already shown: no dialogue
        QVERIFY(server.received.empty());

        // Another session comes and goes: the rebuilt title keeps the suffix.
        QSignalSpy rebuilt(window.sessionLink(), &SessionRegistryLink::windowMenuRebuilt);
        SessionRegistry other;
        QVERIFY(other.OpenSessionRegistry());
        QVERIFY(other.RegisterSession(uint32_t(::getppid()), 1, 1034, "other.ini"));
        QVERIFY(rebuilt.wait(5000));
        QCOMPARE(window.windowTitle(), base + "<sess #2>");
        other.UnregisterSession(uint32_t(::getppid()));

        // Close All from elsewhere while the switch waits for a silent server:
        // the wait ends at once, the title stays, then the window closes.
        server.answersKey = false;
        QTimer::singleShot(100,
                           [] { PostSessionMessage(uint32_t(QCoreApplication::applicationPid()), kCloseMessage); });
        window.session().ClearUserAbort();
        window.Command(113);
        QVERIFY(window.session().userAbort());  // ended as Esc ends it, not by its time-out
        QVERIFY(window.isVisible());            // the close comes after the wait
        QCOMPARE(window.windowTitle(), base + "<sess #2>");
        window.session().MarkConfigurationSaved();
        QTRY_VERIFY(!window.isVisible());

        window.session().CloseChannel(kSerial);
        QCOMPARE(window.windowTitle(), base);
        qunsetenv("KOVAX_COM1");
    }
};

QTEST_MAIN(ServerSessionWindowTest)
#include "ServerSessionWindowTest.moc"
