// Several kovax windows, each in its own process (session_window_peer, and
// the real kovax for New Session), meeting in one registry of their own.
#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "shared/RuntimeFixture.h"
#include "shared/SessionRegistry.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace lv;

namespace {

// Runs windows as separate processes, sends them orders on stdin and judges them by the lines they
// print on stdout. Peer wraps one such process and keeps its output, and the test class gives each
// test function fresh folders and config files. Tests start their peers one by one, waiting for
// each menu, since the places and numbers they expect depend on the order of registration. Some
// tests also open the registry themselves, to fill it or to see what is left in it.
class NullSink final : public MessageSink {
public:
    void ShowStringMessage(MessageId) override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
};

// One window process and every line it printed.
class Peer {
public:
    Peer(const QString& dir, const QString& config) {
        m_process.setWorkingDirectory(dir);
        // Errors of the child go to the test's own stderr, so stdout carries only the lines that
        // are parsed here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            // A read can end in the middle of a line. The rest stays in m_buffer until its newline
            // arrives.
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                lines << QString::fromLocal8Bit(m_buffer.left(end));
                m_buffer.remove(0, end + 1);
            }
        });
        m_process.start(LANVISTA_BINARY_DIR "/bin/session_window_peer", {config});
    }
    // The wait happens here, while lines and m_buffer still exist, because it can still deliver
    // output to the lambda that fills them.
    ~Peer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Returns without waiting for the peer to act. A test that depends on the order being carried
    // out must wait for its "done" line or for another effect.
    void Order(const QString& line) { m_process.write((line + "\n").toLocal8Bit()); }
    qint64 pid() const { return m_process.processId(); }
    // The last Window menu shown ("TITLE|ITEMS").
    QString Menu() const {
        // lines holds the whole history, so the search runs from the newest line back. The result
        // is empty while no menu has been printed.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith("menu ")) return it->mid(5);
        return {};
    }
    // Compares with the latest menu only, so menus on the way to the expected one do no harm.
    // Gives up after ten seconds.
    bool WaitMenu(const QString& menu) {
        return QTest::qWaitFor([&] { return Menu() == menu; }, 10000);
    }
    // Searches the whole history, so a line printed before the call counts too. Where a line may
    // come more than once, use Count as well.
    bool WaitLine(const QString& line) {
        return QTest::qWaitFor([&] { return lines.contains(line); }, 10000);
    }
    int Count(const QString& line) const { return static_cast<int>(lines.count(line)); }
    void Kill() {
        m_process.kill();  // SIGKILL: it tells nobody
        // Until it has been waited for, a killed child keeps its process id and could still pass
        // for a living one.
        m_process.waitForFinished(5000);
    }
    // waitForFinished returns false for a process that has already ended, hence the look at the
    // state first.
    bool WaitEnded() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10000); }

    QStringList lines;

private:
    QProcess m_process;
    QByteArray m_buffer;
};

}  // namespace

class SessionWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedRuntimeDir> runtime;
    std::unique_ptr<test::TempDir> dir;

    QString Dir() const { return QString::fromStdString(dir->path().string()); }
    void WriteConfig(const std::string& name) {
        ConfigRecord c{};
        SetConfigDefaults(c);
        c.medium = kTelnet;
        c.online = 0;
        NullSink sink;
        QVERIFY(WriteConfigFile(c, dir->file(name), sink));
    }
    // Waits until the window shows the given menu, so the next one started registers after it. A
    // wrong menu only gives a warning here; the peer is returned all the same and the checks of
    // the test have to fail.
    std::unique_ptr<Peer> Start(const QString& config, const QString& menu) {
        auto p = std::make_unique<Peer>(Dir(), config);
        if (!p->WaitMenu(menu)) qWarning() << "peer" << config << "shows" << p->Menu() << p->lines;
        return p;
    }

private slots:
    void init() {
        runtime = std::make_unique<ScopedRuntimeDir>();
        dir = std::make_unique<test::TempDir>();
        // Where file names are case-sensitive these are four files, but the numbering of sessions
        // sees only two names, each written in two ways.
        WriteConfig("office.ini");
        WriteConfig("OFFICE.INI");
        WriteConfig("home.ini");
        WriteConfig("HOME.ini");
    }
    void cleanup() {
        // The peers are local to the test functions, so their destructors have ended them before
        // this runs.
        SharedBlock::Remove(kSessionBlockName);
        dir.reset();
        runtime.reset();
    }

    void sameFileNumberedRenumberedAndCaseBlind() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        auto b = Start("OFFICE.INI", "Lanvista - [office.ini:2]|(1) office.ini:1;*(2) OFFICE.INI:2");
        auto c = Start("office.ini", "Lanvista - [office.ini:3]|(1) office.ini:1;(2) OFFICE.INI:2;*(3) office.ini:3");
        QVERIFY(a->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1;(2) OFFICE.INI:2;(3) office.ini:3"));
        QCOMPARE(c->Menu(), QString("Lanvista - [office.ini:3]|(1) office.ini:1;(2) OFFICE.INI:2;*(3) office.ini:3"));

        // The middle entry goes, so c moves from place 3 to 2 and its same-name number drops from
        // 3 to 2, in its title as well as in the menus.
        b->Order("cmd 10");  // Exit
        QVERIFY(b->WaitEnded());
        QVERIFY(c->WaitMenu("Lanvista - [office.ini:2]|(1) office.ini:1;*(2) office.ini:2"));
        QVERIFY(a->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1;(2) office.ini:2"));
    }

    void aKilledSessionLeavesTheWindowMenuWhenItOpens() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        auto b = Start("office.ini", "Lanvista - [office.ini:2]|(1) office.ini:1;*(2) office.ini:2");
        auto c = Start("office.ini", "Lanvista - [office.ini:3]|(1) office.ini:1;(2) office.ini:2;*(3) office.ini:3");
        QVERIFY(a->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1;(2) office.ini:2;(3) office.ini:3"));
        b->Kill();
        // Nothing announced the death; the user opening the menu must not see it.
        a->Order("open window menu");
        QVERIFY(a->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1;(2) office.ini:2"));
        // c has not opened its own menu, yet it must also be renumbered once a has noticed the
        // death.
        QVERIFY(c->WaitMenu("Lanvista - [office.ini:2]|(1) office.ini:1;*(2) office.ini:2"));
    }

    void loadMovesTheSessionToTheEnd() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        auto b = Start("office.ini", "Lanvista - [office.ini:2]|(1) office.ini:1;*(2) office.ini:2");
        auto c = Start("home.ini", "Lanvista - [home.ini:1]|(1) office.ini:1;(2) office.ini:2;*(3) home.ini:1");
        // a gives up place 1 and returns at place 3. The home.ini already open keeps number 1, so
        // HOME.ini gets 2, and b becomes office.ini:1.
        a->Order("load HOME.ini");
        QVERIFY(a->WaitMenu("Lanvista - [home.ini:2]|(1) office.ini:1;(2) home.ini:1;*(3) HOME.ini:2"));
        QVERIFY(b->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1;(2) home.ini:1;(3) HOME.ini:2"));
        QVERIFY(c->WaitMenu("Lanvista - [home.ini:1]|(1) office.ini:1;*(2) home.ini:1;(3) HOME.ini:2"));
    }

    void closeAllAsksInEachUnsavedWindow() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        auto b = Start("office.ini", "Lanvista - [office.ini:2]|(1) office.ini:1;*(2) office.ini:2");
        auto c = Start("home.ini", "Lanvista - [home.ini:1]|(1) office.ini:1;(2) office.ini:2;*(3) home.ini:1");
        a->Order("dirty");
        b->Order("dirty");
        // The orders go to separate processes. Without these waits Close All could reach b before
        // it has been marked as changed, and b would not ask.
        QVERIFY(a->WaitLine("done dirty"));
        QVERIFY(b->WaitLine("done dirty"));
        a->Order("cmd 70");
        for (Peer* p : {a.get(), b.get(), c.get()}) {
            QVERIFY(p->WaitLine("closed"));
            QVERIFY(p->WaitEnded());
        }
        // The peers answer No to every question, so the windows close without saving. c has no
        // changes and must not ask at all.
        const QString question = "ask Confirmation|office.ini is not saved, Save it ?...";
        QCOMPARE(a->Count(question), 1);
        QCOMPARE(b->Count(question), 1);
        for (const QString& l : c->lines) QVERIFY2(!l.startsWith("ask"), qPrintable(l));
        SessionRegistry registry;
        QVERIFY(registry.OpenSessionRegistry());
        QVERIFY(registry.Sessions().empty());
    }

    void bringToFrontByMenuAltKeyAndScript() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        auto b = Start("office.ini", "Lanvista - [office.ini:2]|(1) office.ini:1;*(2) office.ini:2");
        auto c = Start("home.ini", "Lanvista - [home.ini:1]|(1) office.ini:1;(2) office.ini:2;*(3) home.ini:1");
        // Window-menu commands start at 700, so 701 is the second entry, b.
        a->Order("cmd 701");  // the Window menu's second item
        QVERIFY(b->WaitLine("front"));
        // Alt+5 on Telnet with three sessions: nobody; then Alt+3: the third.
        a->Order("cmd 115");
        // a carries out its orders in turn, so once c reports "front" the Alt+5 before it has been
        // dealt with as well.
        a->Order("cmd 113");
        QVERIFY(c->WaitLine("front"));
        QCOMPARE(a->Count("front"), 0);
        QCOMPARE(b->Count("front"), 1);
        // SESSION in a script: 1-based; 9 finds nobody.
        const std::string script = dir->file("front.scp");
        std::ofstream(script) << "SESSION 9\nSESSION 1\n";
        c->Order("script " + QString::fromStdString(script));
        QVERIFY(a->WaitLine("front"));
        // The two are b's from the menu and c's from Alt+3, so the script has brought neither of
        // them forward again.
        QCOMPARE(b->Count("front") + c->Count("front"), 2);
    }

    void headlessScriptBringsAWindowForward() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        QTcpServer host;
        // Port 0 lets the system pick a free port, which is read back below for the tcpHost
        // setting.
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        const std::string script = dir->file("cli.scp");
        std::ofstream(script) << "SESSION 1\n";
        QProcess cli;
        cli.setWorkingDirectory(Dir());
        cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cli.start(LANVISTA_BINARY_DIR "/bin/kovax-cli", {"session", "home.ini", "--set", "medium=1", "--set",
                                                         "tcpHost=127.0.0.1:" + QString::number(host.serverPort()),
                                                         "--idle", "1", "--script", QString::fromStdString(script)});
        QVERIFY(a->WaitLine("front"));
        // It was listed while it ran: the window saw it come and go.
        QVERIFY(a->lines.contains("menu Lanvista - [office.ini:1]|*(1) office.ini:1;(2) home.ini:1"));
        // Waiting in the event loop keeps a's output coming in while the command-line program
        // finishes.
        QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 15000));
        QVERIFY(a->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1"));
    }

    void twentyFirstWindowRunsUnregistered() {
        // Nineteen places taken by this (living) process; their windows do not listen.
        SessionRegistry registry;
        QVERIFY(registry.OpenSessionRegistry());
        for (uint32_t w = 1; w <= 19; ++w)
            QVERIFY(registry.RegisterSession(uint32_t(QCoreApplication::applicationPid()), w, 1034, "x.ini"));
        // An empty text matches before any menu has been printed, so Start returns at once. The
        // next two checks look only at the beginning and end of the long menu.
        auto twentieth = Start("office.ini", "");
        QVERIFY(QTest::qWaitFor([&] { return twentieth->Menu().startsWith("Lanvista - [office.ini:1]|"); }, 10000));
        QVERIFY(twentieth->Menu().endsWith(";*(20) office.ini:1"));
        auto extra = std::make_unique<Peer>(Dir(), "home.ini");
        // The order may be written before the window exists; it waits in the pipe until the peer
        // reads it. The answer therefore also shows that the window is up, which gives the check
        // for an empty menu its meaning.
        extra->Order("state");
        QVERIFY(extra->WaitLine("state Lanvista unregistered"));
        QCOMPARE(int(registry.Sessions().size()), 20);
        QVERIFY(extra->Menu().isEmpty());  // listed nowhere, told of nothing
        // The first twenty keep working.
        registry.UnregisterSession(uint32_t(QCoreApplication::applicationPid()));
        // The call above takes away one of the nineteen entries, not all of them, so the window
        // moves from place 20 to 19.
        QVERIFY(QTest::qWaitFor([&] { return twentieth->Menu().endsWith(";*(19) office.ini:1"); }, 10000));
        for (const SessionSlot& s : registry.Sessions()) QVERIFY(s.configName != "home.ini");
    }

    void noRegistryNoWindow() {
        // The runtime folder cannot be used: kovax ends at once, silently.
        const std::string notAFolder = dir->file("office.ini");
        QProcess kovax;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The path names a regular file, so it cannot serve as a folder. The variable is set for
        // the child only and leaves the test's own environment as it was.
        env.insert("KOVAX_RUNTIME_DIR", QString::fromStdString(notAFolder));
        kovax.setProcessEnvironment(env);
        kovax.setWorkingDirectory(Dir());
        kovax.start(LANVISTA_BINARY_DIR "/bin/kovax", {"office.ini"});
        QVERIFY(kovax.waitForFinished(10000));
        QCOMPARE(kovax.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kovax.exitCode(), 0);
    }

    void sigtermClosesTheWindowAndLeavesTheList() {
        auto a = Start("home.ini", "Lanvista - [home.ini:1]|*(1) home.ini:1");
        QProcess kovax;
        kovax.setWorkingDirectory(Dir());
        kovax.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kovax.start(LANVISTA_BINARY_DIR "/bin/kovax", {"office.ini"});
        // Seeing kovax in a's menu proves that it has registered, so SIGTERM does not arrive in
        // the middle of its start-up.
        QVERIFY(a->WaitMenu("Lanvista - [home.ini:1]|*(1) home.ini:1;(2) office.ini:1"));
        const std::string socket = SessionSocketPath(uint32_t(kovax.processId()));
        QVERIFY(std::filesystem::exists(socket));
        kovax.terminate();  // SIGTERM
        QVERIFY(kovax.waitForFinished(10000));
        QCOMPARE(kovax.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kovax.exitCode(), 0);
        // It left by itself: the raw list no longer holds it, before any walk.
        auto raw = SharedBlock::Open(kSessionBlockName, kSessionBlockSize, nullptr);
        QVERIFY(raw);
        QCOMPARE(int(registry_block::List(raw->data()).size()), 1);
        // The socket file must go together with the list entry.
        QVERIFY(!std::filesystem::exists(socket));
        QVERIFY(a->WaitMenu("Lanvista - [home.ini:1]|*(1) home.ini:1"));
    }

    void newSessionStartsKovaxOnTheSameFile() {
        auto a = Start("office.ini", "Lanvista - [office.ini:1]|*(1) office.ini:1");
        a->Order("cmd 50");
        QVERIFY(a->WaitMenu("Lanvista - [office.ini:1]|*(1) office.ini:1;(2) office.ini:2"));
        SessionRegistry registry;
        QVERIFY(registry.OpenSessionRegistry());
        const std::vector<SessionSlot> list = registry.Sessions();
        QCOMPARE(int(list.size()), 2);
        QVERIFY(list[1].processId != uint32_t(a->pid()));
        // The new kovax was started by a, not by this test, so no Peer destructor would end it.
        // Close All does, and the wait for an empty registry shows that it has left.
        a->Order("cmd 70");
        QVERIFY(a->WaitEnded());
        QVERIFY(QTest::qWaitFor([&] { return registry.Sessions().empty(); }, 10000));
    }
};

// The windows live in the child processes. The test itself needs only an event loop for QProcess
// and the waits, and no display.
QTEST_GUILESS_MAIN(SessionWindowsTest)
#include "SessionWindowsTest.moc"
