// kovax-cli sessions against real kovax-cli session processes, each on a
// telnet connection to a listener of this test on 127.0.0.1.
#include "shared/RuntimeFixture.h"
#include "shared/SessionRegistry.h"
#include "support/CliRun.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace lv;
using namespace lv::test;

// Connections, the busy timer and process states are all served by the Qt event loop, so the tests
// wait with qWaitFor, which keeps it running.
class SessionsCliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedRuntimeDir> runtime;
    std::unique_ptr<TempDir> dir;
    QTcpServer host;
    QList<QTcpSocket*> lines;  // one per session, in the order they connected
    QTimer keepBusy;           // a byte now and then, so no session gives up waiting

    // Comes back once the new session has connected, so lines[i] belongs to the i-th session
    // started. Starting two without this wait could swap them.
    std::unique_ptr<QProcess> StartSession(const QString& config) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(QString::fromStdString(dir->path().string()));
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QString::fromStdString(KovaxCliPath()),
                 {"session", config, "--set", "medium=1", "--set",
                  "tcpHost=127.0.0.1:" + QString::number(host.serverPort()), "--idle", "3", "--until", "go"});
        // Counting after start() is early enough, since a connection is added to the list only
        // when the event loop runs.
        const int before = static_cast<int>(lines.size());
        if (!QTest::qWaitFor([&] { return lines.size() > before; }, 10000)) qWarning() << "no connection";
        return p;
    }
    // A failed run yields "status N: ..." instead of a listing, so it cannot pass for an empty
    // list and its error text shows up in the comparison.
    std::string Sessions() {
        CliRun r = RunKovaxCli({"sessions"}, *dir);
        return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.err;
    }
    // Runs the command again and again for up to 10 seconds, because a session may be connected
    // before it is listed and a killed one takes a moment to go.
    bool WaitSessions(const std::string& want) {
        return QTest::qWaitFor([&] { return Sessions() == want; }, 10000);
    }

private slots:
    void init() {
        // Comes before any process is started, as the children inherit the runtime folder through
        // the environment.
        runtime = std::make_unique<ScopedRuntimeDir>();
        dir = std::make_unique<TempDir>();
        // The last cleanup deleted the sockets but left their pointers in the list.
        lines.clear();
        // Port 0 lets the system pick a free port, which StartSession then passes on.
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        connect(&host, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = host.nextPendingConnection()) lines << s;
        });
        connect(&keepBusy, &QTimer::timeout, this, [this] {
            for (QTcpSocket* s : lines)
                if (s->state() == QAbstractSocket::ConnectedState && !s->property("quiet").toBool()) s->write(".");
        });
        keepBusy.start(300);
    }
    void cleanup() {
        // The timer's handler writes to the sockets, so it has to stop before they are deleted.
        keepBusy.stop();
        disconnect(&keepBusy, nullptr, this, nullptr);
        host.close();
        // init() connects again for each test; without this the handler would run twice per
        // signal.
        disconnect(&host, nullptr, this, nullptr);
        qDeleteAll(lines);
        // Needs the runtime folder still set, so it comes before runtime.reset().
        SharedBlock::Remove(kSessionBlockName);
        dir.reset();
        runtime.reset();
    }

    void listsRunningSessionsInOrderAndDropsTheKilled() {
        QCOMPARE(Sessions(), std::string());
        auto a = StartSession("office.ini");
        auto b = StartSession("Office.INI");
        auto c = StartSession("home.ini");
        const auto pid = [](const std::unique_ptr<QProcess>& p) { return std::to_string(p->processId()); };
        QVERIFY(WaitSessions("(1) office.ini:1 pid=" + pid(a) + "\n(2) Office.INI:2 pid=" + pid(b) +
                             "\n(3) home.ini:1 pid=" + pid(c) + "\n"));

        // Killed: gone at the next look, and the numbers close up.
        const std::string bPid = pid(b);
        ::kill(static_cast<pid_t>(b->processId()), SIGKILL);
        QVERIFY(b->waitForFinished(5000));
        QVERIFY(WaitSessions("(1) office.ini:1 pid=" + pid(a) + "\n(2) home.ini:1 pid=" + pid(c) + "\n"));

        // Ended normally: it leaves the list itself.
        lines[0]->write("go\r\n");
        lines[0]->setProperty("quiet", true);  // quiet from now on: the session ends
        QVERIFY(QTest::qWaitFor([&] { return a->state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(Sessions(), "(1) home.ini:1 pid=" + pid(c) + "\n");
        // The killed session keeps its place in the list, so home.ini is still index 2.
        lines[2]->write("go\r\n");
        lines[2]->setProperty("quiet", true);
        QVERIFY(QTest::qWaitFor([&] { return c->state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(Sessions(), std::string());
    }

    void refusesArguments() {
        CliRun r = RunKovaxCli({"sessions", "extra"}, *dir);
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.find("usage: kovax-cli sessions") != std::string::npos);
    }
};

// No widgets are used, so a plain core application without a display is enough.
QTEST_GUILESS_MAIN(SessionsCliTest)
#include "SessionsCliTest.moc"
