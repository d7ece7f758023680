// One window's link to the other sessions, in this process: what New Session
// starts and how its failure is told, and what the local socket does with
// messages it does not know or bytes that are not messages.
#include "config/ConfigRecord.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SessionRegistryLink.h"
#include "support/RecordingMessageSink.h"
#include "shared/RuntimeFixture.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

using namespace lv;

class SessionLinkTest : public QObject {
    Q_OBJECT

    struct Fixture {
        ScopedRuntimeDir runtime;  // a registry of its own
        test::TempDir dir;
        std::unique_ptr<MainWindow> window;
        QStringList boxes;
        Fixture() {
            auto record = NewConfigRecord();
            SetConfigDefaults(*record);
            record->medium = kTelnet;
            record->online = 0;
            NullMessageSink quiet;
            WriteConfigFile(*record, dir.file("desk.ini"), quiet);
            CommandLineOptions options;
            options.configPath = dir.file("desk.ini");
            window = std::make_unique<MainWindow>(options);
            window->askHook = [this](const QString& t, const QString& x, QMessageBox::Icon,
                                     QMessageBox::StandardButtons) {
                boxes << t + "|" + x;
                return QMessageBox::Ok;
            };
            window->show();
            (void)QTest::qWaitForWindowExposed(window.get());
            if (window->aboutDialog()) window->aboutDialog()->close();
            // Its own registration has come back as a sessions-changed message.
            (void)QTest::qWaitFor([this] { return window->windowTitle() != "Lanvista"; }, 5000);
        }
        SessionRegistryLink& link() { return *window->sessionLink(); }
    };

    static bool Post(const QByteArray& bytes) {
        QLocalSocket s;
        s.connectToServer(QString::fromStdString(SessionSocketPath(uint32_t(QCoreApplication::applicationPid()))));
        if (!s.waitForConnected(2000)) return false;
        s.write(bytes);
        s.flush();
        s.disconnectFromServer();
        return true;
    }
    static QByteArray Frame(uint32_t message) {
        QByteArray f(12, '\0');
        for (int i = 0; i < 4; ++i) f[i] = char(message >> (8 * i));
        return f;
    }

private slots:
    void newSessionStartsKovaxBesideThisOneOrSaysItCannot() {
        Fixture f;
        QString program, directory;
        QStringList arguments;
        bool succeed = true;
        f.link().startProcess = [&](const QString& p, const QStringList& a, const QString& d) {
            program = p, arguments = a, directory = d;
            return succeed;
        };
        f.window->Command(50);
        QCOMPARE(program, QCoreApplication::applicationDirPath() + "/kovax");
        QCOMPARE(arguments, QStringList{QString::fromStdString(f.dir.file("desk.ini"))});
        QCOMPARE(directory, QDir::currentPath());
        QVERIFY(f.boxes.isEmpty());
        succeed = false;
        f.window->Command(50);
        QCOMPARE(f.boxes, QStringList{"Error Message|Can't open new session..."});
        f.window->close();
    }

    void strangeBytesOnTheSocketChangeNothing() {
        Fixture f;
        QSignalSpy rebuilt(&f.link(), &SessionRegistryLink::windowMenuRebuilt);
        QSignalSpy front(&f.link(), &SessionRegistryLink::broughtToFront);
        const QString title = f.window->windowTitle();
        QVERIFY(Post(Frame(4242) + Frame(0) + Frame(1125)));  // numbers it does not take
        QVERIFY(Post(QByteArray(5000, '\xff')));              // no frame at all, and too long
        QVERIFY(Post(QByteArray(7, '\x12')));                 // half a frame
        QVERIFY(Post(Frame(1035)));                           // then a real one still arrives
        QVERIFY(front.wait(5000));
        QCOMPARE(rebuilt.count(), 0);
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.window->windowTitle(), title);

        // A connection that floods real messages is cut off after a few.
        QVERIFY(Post(Frame(1034).repeated(2000)));
        QVERIFY(Post(Frame(1035)));
        QVERIFY(front.wait(5000));
        QVERIFY2(rebuilt.count() <= 4, qPrintable(QString::number(rebuilt.count())));
        f.window->close();
    }

    // Close All (or SIGTERM) while this window shows a box, such as the
    // printer error at start-up: the close waits until the box is gone,
    // instead of tearing the session down under the box's feet.
    void aCloseWhileABoxIsOpenWaitsForTheBox() {
        Fixture f;
        QDialog box(f.window.get());
        box.setModal(true);
        box.show();
        QCOMPARE(QApplication::activeModalWidget(), &box);
        f.link().CloseWhenNotWaiting();
        QVERIFY(f.window->isVisible());
        QVERIFY(f.link().registered());
        box.close();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isVisible(), 5000);
        QVERIFY(!f.link().registered());
        // The shut-down asks the application to quit; this program goes on.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    }
};

QTEST_MAIN(SessionLinkTest)
#include "SessionLinkTest.moc"
