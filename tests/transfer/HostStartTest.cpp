// The host's sz, typed in a telnet session to a real telnetd or run on the
// other end of a serial line, opens the receive window and delivers its files
// without the user starting anything; the host's rz opens the send window,
// and the send goes on from the rz's own ZRINIT.
#include "config/ConfigRecord.h"
#include "session/SessionTestSupport.h"
#include "script/SessionScript.h"
#include "shell/MenuCommands.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/TransferWiring.h"
#include "terminal/ScreenText.h"
#include "transfer/ui/TransferWindow.h"

#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <random>

#include <termios.h>

using namespace lv;
namespace fs = std::filesystem;

namespace {

// Polls done every 20 ms while the event loop runs, so the window, its session and its timers keep
// working during a wait. A condition already true returns at once, with no event handled. The
// predicate runs many times, so its side effects must bear repeating.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(20);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    // Asked afresh, not taken from which timer ended the loop: a condition met just at the limit
    // still counts, and one that has turned false again since the last poll does not.
    return done();
}

// A window's shut-down posts the program's quit; the next test's loops must not see it.
struct WindowEnd {
    // The order matters: the quit is posted while the window is being destroyed, so it can only be
    // removed after the delete. Left in the queue, it would end the next QEventLoop early and make
    // a wait there fail.
    void operator()(MainWindow* window) const {
        delete window;
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    }
};
using TestWindow = std::unique_ptr<MainWindow, WindowEnd>;

// A main window on a configuration written for the test; boxes collects
// every message box it shows.
TestWindow OpenWindow(const test::TempDir& dir, const std::function<void(ConfigRecord&)>& medium,
                      std::vector<QString>& boxes) {
    // The defaults go in first and medium runs last, so a test can override any field set here.
    // The record reaches the window only through site.ini, so changing it after WriteConfigFile
    // has no effect.
    auto record = NewConfigRecord();
    SetConfigDefaults(*record);
    record->online = 1;
    record->localMode = 0;
    SetFieldText(record->downloadDir, dir.file("recv"));
    medium(*record);
    NullMessageSink quiet;
    WriteConfigFile(*record, dir.file("site.ini"), quiet);
    CommandLineOptions options;
    options.configPath = dir.file("site.ini");
    TestWindow window(new MainWindow(options));
    // The hook answers Ok at once, so no real box blocks the test. It holds boxes by reference;
    // the callers declare the vector before the window, so it is destroyed after it.
    window->askHook = [&boxes](const QString&, const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) {
        boxes.push_back(text);
        return QMessageBox::Ok;
    };
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    return window;
}

// Matches the whole text of a box, not a part of it; the title is not recorded.
bool Told(const std::vector<QString>& boxes, const char* text) {
    return std::find(boxes.begin(), boxes.end(), QString(text)) != boxes.end();
}

// The lrzsz program on the host end of the pty pair, in folder cwd.
bool StartOnLine(QProcess& host, const test::PtyPair& pair, const std::string& cwd, const std::string& command,
                 const std::string& log) {
    // The exec puts the command in the shell's place, so the QProcess state and exit code are the
    // command's own. Input and output are both the pty's host side, while stderr goes to the log,
    // which keeps the program's messages off the line. The paths stand in single quotes, so they
    // must not contain one.
    host.start("sh", {"-c", QString::fromStdString("cd '" + cwd + "' && exec " + command + " <'" + pair.hostPath() +
                                                   "' >'" + pair.hostPath() + "' 2>'" + log + "'")});
    return host.waitForStarted(3000);
}

// Reads the flags in force on the window's own open port, not the configured ones. If tcgetattr
// fails, the zeroed struct gives 0, which shows as both flow control bits being off.
tcflag_t InputFlags(MainWindow& window) {
    termios tio{};
    ::tcgetattr(window.session().channel().port().handle(), &tio);
    return tio.c_iflag;
}

}  // namespace

// The two telnet hosts are started once and shared by the tests, each following a fixed shell
// script that a test steps through by sending lines. The serial tests have their own folder and
// pty and take only the file contents from here.
class HostStartTest : public QObject {
    Q_OBJECT

    test::TempDir dir;
    // Declared after its folder, so it is destroyed before the folder is.
    test::TelnetdHost telnetd;
    // The rz host has its own folder because rz writes files of the same names as the sources in
    // dir; in one folder a comparison could read the source and pass without a transfer.
    test::TempDir rzDir;
    test::TelnetdHost rzTelnetd;
    std::vector<uint8_t> five, big;

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, the serial tests too.
        if (!test::TelnetdHost::Available()) QSKIP("inetutils-telnetd is not installed");
        fs::create_directories(dir.file("host"));
        fs::create_directories(dir.file("recv"));
        // The fixed seed gives the same bytes on each run. Random data holds every kind of byte,
        // control characters such as XON and XOFF included, which a transfer over a terminal line
        // has to carry unharmed.
        std::mt19937 rng(21);
        five.resize(5000);
        big.resize(600000);
        for (auto& b : five) b = static_cast<uint8_t>(rng());
        for (auto& b : big) b = static_cast<uint8_t>(rng());
        test::WriteBytes(dir.file("host/five.bin"), five);
        test::WriteBytes(dir.file("host/big.bin"), big);
        // 64 MiB, far more than the other two files, so that the transfer is still running when
        // the test presses Esc.
        std::vector<uint8_t> huge(64u << 20);
        for (auto& b : huge) b = static_cast<uint8_t>(rng());
        test::WriteBytes(dir.file("host/huge.bin"), huge);
        // Each read line halts the script until the test sends a line, so the prompts mark known
        // points. The exit code of the second sz is kept in a file because echo and sleep replace
        // $?. Its prompt comes a second after sz ends, unlike the first, which tests text arriving
        // right behind the transfer.
        QVERIFY(telnetd.Start(dir, "cd " + dir.file("host") +
                                       "\n"
                                       "printf 'ready> '\n"
                                       "read line\n"
                                       "sz five.bin big.bin\n"
                                       // The prompt follows sz's last bytes at once.
                                       "printf 'sz-ended-%s> ' $?\n"
                                       "read line\n"
                                       "printf 'again> '\n"
                                       "read line\n"
                                       "sz huge.bin\n"
                                       "echo $? > status\n"
                                       "sleep 1\n"
                                       "printf 'cancelled-%s> ' $(cat status)\n"
                                       "read line\n"));
        fs::create_directories(rzDir.file("host"));
        fs::create_directories(rzDir.file("recv"));
        // The prompt after the second read gives the length of the line the shell received. The
        // tests send "next", so a clean line gives again-4; two stray bytes ahead of it would give
        // again-6.
        QVERIFY(rzTelnetd.Start(rzDir, "cd " + rzDir.file("host") +
                                           "\n"
                                           "printf 'ready> '\n"
                                           "read line\n"
                                           "rz\n"
                                           "printf 'rz-ended-%s> ' $?\n"
                                           // What the host reads next shows whether stray bytes came.
                                           "read line\n"
                                           "printf 'again-%s> ' ${#line}\n"
                                           "read line\n"
                                           "rz\n"
                                           "printf 'cancelled-%s> ' $?\n"
                                           "read line\n"));
    }

    // Runs after each test, also one that a failed check ended early, so a serial test's pty path
    // never reaches the next test.
    void cleanup() { qunsetenv("KOVAX_COM1"); }

    // One connection serves two transfers: the first sz runs to its end, then "next" and "go" lead
    // the host script to the second, which is broken off with Esc.
    void hostSzStartsTheReceiveByItself() {
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->medium = kTelnet;
        record->online = 1;
        record->localMode = 0;
        SetFieldText(record->tcpHost, "127.0.0.1:" + std::to_string(telnetd.port()));
        SetFieldText(record->downloadDir, dir.file("recv"));
        NullMessageSink quiet;
        WriteConfigFile(*record, dir.file("site.ini"), quiet);
        CommandLineOptions options;
        options.configPath = dir.file("site.ini");
        MainWindow window(options);
        std::vector<QString> boxes;
        window.askHook = [&](const QString&, const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            boxes.push_back(text);
            return QMessageBox::Ok;
        };
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // Renders the terminal anew at each call, so a wait sees the current screen and a failed
        // check prints it.
        auto screen = [&] { return RenderScreenText(window.session().terminal(), RenderOptions{}); };
        QVERIFY2(WaitUntil([&] { return screen().find("ready>") != std::string::npos; }, 10000), screen().c_str());
        // No window may exist before the host's sz has run; otherwise the wait below would prove
        // nothing.
        QVERIFY(!window.transfers().receiveWindow());
        window.session().SendText("go\r");
        QVERIFY2(WaitUntil([&] { return window.transfers().receiveWindow() != nullptr; }, 10000), screen().c_str());
        // The text shows two things at once: sz ended with exit code 0, and the prompt printed
        // right after its last bytes reached the screen instead of being lost to the transfer.
        const bool ended = WaitUntil([&] { return screen().find("sz-ended-0>") != std::string::npos; }, 60000);
        // Printed before the check below, since a failed QVERIFY2 returns from the test: the boxes
        // shown, the receive window's message and the transfer state.
        if (!ended) {
            QString all;
            for (const QString& b : boxes) all += b + "\n";
            all += window.transfers().receiveWindow() ? window.transfers().receiveWindow()->messageText() : "";
            all += QString(" state %1").arg(window.session().data().transferState);
            qWarning("%s", qPrintable(all));
        }
        QVERIFY2(ended, screen().c_str());
        // In these tests transferState reads 0 while a transfer runs, 1 after a completed one and
        // 2 after a user break.
        QCOMPARE(window.session().data().transferState, 1);
        QVERIFY(test::ReadBytes(dir.file("recv/five.bin")) == five);
        QVERIFY(test::ReadBytes(dir.file("recv/big.bin")) == big);
        QVERIFY(std::find(boxes.begin(), boxes.end(), QString("Completed Transfer...")) != boxes.end());
        // The host's opening header went to the transfer, not the screen.
        QVERIFY2(screen().find("B00") == std::string::npos, screen().c_str());
        // Esc in the receive window cancels the host's sz, which returns to its prompt.
        window.session().SendText("next\r");
        QVERIFY2(WaitUntil([&] { return screen().find("again>") != std::string::npos; }, 10000), screen().c_str());
        window.session().SendText("go\r");
        // Fetched without a wait: the window of the first transfer was never closed and takes the
        // second one too. The pointer is used until the end of the test, so the window must live
        // that long.
        ReceiveWindow* receive = window.transfers().receiveWindow();
        QVERIFY(receive);
        // The state was 1 after the first transfer, so 0 means the second has begun; the counter
        // leaving "0" means data has arrived. Esc sent earlier would not test a break in
        // mid-transfer.
        QVERIFY(WaitUntil(
            [&] { return window.session().data().transferState == 0 && receive->counterText("allDone") != "0"; },
            10000));
        QTest::keyClick(receive, Qt::Key_Escape);
        // Waits for the prompt whatever the exit code is; that it comes at all shows that sz ended
        // and the shell went on. The window's side of the break is checked by the state and the
        // box below.
        QVERIFY2(WaitUntil([&] { return screen().find("cancelled-") != std::string::npos; }, 30000), screen().c_str());
        QCOMPARE(window.session().data().transferState, 2);
        QVERIFY(std::find(boxes.begin(), boxes.end(), QString("User break transfer...")) != boxes.end());
        // A broken-off file must not stay behind under its final name.
        QVERIFY(!fs::exists(dir.file("recv/huge.bin")));
        QVERIFY(receive->isVisible());  // Esc stopped the transfer, not the window
    }

    // The host's rz opens the send window; the named files go to it and its
    // shell goes on. Closing the window on the next rz cancels that one.
    void hostRzOverTelnetOpensTheSendWindow() {
        // The first rz gets two files, the second gets none because its window is closed; the
        // prompt between them tells whether the first left stray bytes for the shell.
        std::vector<QString> boxes;
        auto window = OpenWindow(
            rzDir,
            [&](ConfigRecord& r) {
                r.medium = kTelnet;
                SetFieldText(r.tcpHost, "127.0.0.1:" + std::to_string(rzTelnetd.port()));
            },
            boxes);
        auto screen = [&] { return RenderScreenText(window->session().terminal(), RenderOptions{}); };
        QVERIFY2(WaitUntil([&] { return screen().find("ready>") != std::string::npos; }, 10000), screen().c_str());
        QVERIFY(!window->transfers().sendWindow());
        window->session().SendText("go\r");
        QVERIFY2(WaitUntil([&] { return window->transfers().sendWindow() != nullptr; }, 10000), screen().c_str());
        // The printable part of the rz's header must be kept off the screen, as with the sz's
        // header in the receive test.
        QVERIFY2(screen().find("B01") == std::string::npos, screen().c_str());
        QVERIFY(!window->transfers().receiveWindow());
        // A folder and the names in it.
        window->transfers().sendWindow()->SetSendText(QString::fromStdString(dir.file("host") + " five.bin big.bin"));
        window->transfers().sendWindow()->PressSend();
        QVERIFY2(WaitUntil([&] { return screen().find("rz-ended-0>") != std::string::npos; }, 60000), screen().c_str());
        QCOMPARE(window->session().data().transferState, 1);
        // The host script's rz runs in rzDir's host folder, so the files arrive there; the sources
        // lie in dir.
        QVERIFY(test::ReadBytes(rzDir.file("host/five.bin")) == five);
        QVERIFY(test::ReadBytes(rzDir.file("host/big.bin")) == big);
        QVERIFY(Told(boxes, "Completed Transfer..."));
        window->transfers().sendWindow()->close();
        // The pointer must be null after the close, or the wait for the second rz's window would
        // succeed at once on the old one.
        QVERIFY(!window->transfers().sendWindow());

        window->session().SendText("next\r");
        // Four is the length of "next": neither the end of the transfer nor the closing of the
        // window sent the shell anything more.
        QVERIFY2(WaitUntil([&] { return screen().find("again-4>") != std::string::npos; }, 10000), screen().c_str());
        window->session().SendText("go\r");
        QVERIFY2(WaitUntil([&] { return window->transfers().sendWindow() != nullptr; }, 10000), screen().c_str());
        window->transfers().sendWindow()->close();
        QVERIFY2(WaitUntil([&] { return screen().find("cancelled-") != std::string::npos; }, 30000), screen().c_str());
        // Checked apart from the wait above, so that an rz ending with 0, as if all had gone well,
        // fails at once with the screen shown.
        QVERIFY2(screen().find("cancelled-0") == std::string::npos, screen().c_str());
        QVERIFY2(screen().find("B01") == std::string::npos, screen().c_str());
        QCOMPARE(window->session().data().transferState, 1);  // nothing ran
    }

    // The end's message box runs the event loop while the host goes on: what
    // it prints meanwhile is the screen's, not taken by a second step.
    void hostOutputWhileTheEndMessageIsOpenReachesTheScreen() {
        test::PtyPair pair;
        QVERIFY(pair.ok());
        test::TempDir line;
        fs::create_directories(line.file("recv"));
        fs::create_directories(line.file("host"));
        // Set before the window exists, because nothing later in the test tells it where the line
        // is.
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        std::vector<QString> boxes;
        auto window = OpenWindow(
            line,
            [](ConfigRecord& r) {
                r.medium = kSerial;
                r.serialPort = 0;
            },
            boxes);
        auto screen = [&] { return RenderScreenText(window->session().terminal(), RenderOptions{}); };
        // Replaces OpenWindow's hook, which returns at once and so would never leave a box open
        // while the host prints.
        window->askHook = [&](const QString&, const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            boxes.push_back(text);
            // As a modal box does: the loop runs until the user answers.
            QEventLoop loop;
            // The box stays open for 4 seconds and the host prints about 1 second after its rz
            // ends, so the text arrives while this loop runs. A WaitUntil loop that is running
            // beneath it cannot return until this one has ended.
            QTimer::singleShot(4000, &loop, &QEventLoop::quit);
            loop.exec();
            return QMessageBox::Ok;
        };
        QProcess rz;
        // The exit code is saved in s because sleep would replace $?. The temporary stream is
        // closed at the end of the statement, so the script is complete on disk before sh reads
        // it.
        std::ofstream(line.file("host/rz.sh")) << "rz\ns=$?\nsleep 1\nprintf 'after-rz-%s> ' $s\n";
        QVERIFY(StartOnLine(rz, pair, line.file("host"), "sh rz.sh", line.file("rz.log")));
        QVERIFY2(WaitUntil([&] { return window->transfers().sendWindow() != nullptr; }, 10000), screen().c_str());
        window->transfers().sendWindow()->SetSendText(QString::fromStdString(dir.file("host/five.bin")));
        window->transfers().sendWindow()->PressSend();
        // The process here is the shell running rz.sh, so its end means that the prompt has been
        // written too, not only that rz is done.
        QVERIFY(WaitUntil([&] { return rz.state() == QProcess::NotRunning; }, 30000));
        QVERIFY(WaitUntil([&] { return window->session().data().transferState == 1; }, 10000));
        QVERIFY(Told(boxes, "Completed Transfer..."));
        QVERIFY2(WaitUntil([&] { return screen().find("after-rz-0>") != std::string::npos; }, 5000), screen().c_str());
        QVERIFY(test::ReadBytes(line.file("host/five.bin")) == five);
        window->transfers().sendWindow()->close();
    }

    // A script that starts the host's rz and sends runs its own transfer;
    // the window the rz opened meanwhile is the script's, and its closing at
    // the end sends nothing more to the host.
    void scriptSendToTheHostsRzLeavesItsShellAlone() {
        std::vector<QString> boxes;
        const std::string script = rzDir.file("send.scp");
        // WAITTEXT holds the script until rz has announced itself, and WAIT leaves time for its
        // header to open the send window before SEND runs. That overlap of the two is what the
        // test is about.
        std::ofstream(script) << "Start the host's rz and send it a file.\n"
                              << "WAITTEXT 10, \"ready>\"\n"
                              << "SENDKEY go^M\n"
                              << "WAITTEXT 10, \"receive.\"\n"
                              << "WAIT 1\n"
                              << "SEND " << dir.file("host/five.bin") << "\n";
        // The earlier rz test leaves a file of this name and content here; without the removal the
        // comparison below could pass on the old copy.
        fs::remove(rzDir.file("host/five.bin"));
        auto window = OpenWindow(
            rzDir,
            [&](ConfigRecord& r) {
                r.medium = kTelnet;
                // SEND in the script names only a file, so the protocol is set in the
                // configuration.
                r.protocol = static_cast<uint8_t>(TransferProtocol::Zmodem);
                SetFieldText(r.tcpHost, "127.0.0.1:" + std::to_string(rzTelnetd.port()));
            },
            boxes);
        // Stands in for the file dialog of the run command and hands it the script's path.
        window->fileDialogHook = [&](FileKind, FileDialogMode, const QString&, const QString&) {
            return QString::fromStdString(script);
        };
        auto screen = [&] { return RenderScreenText(window->session().terminal(), RenderOptions{}); };
        window->Command(cmd::RunScript);
        // Checked with no wait: once the command returns, the send window must exist and count as
        // started by the script.
        QVERIFY(window->transfers().sendWindow() && window->transfers().sendWindow()->scriptStarted());
        QVERIFY2(WaitUntil([&] { return screen().find("rz-ended-0>") != std::string::npos; }, 30000), screen().c_str());
        QVERIFY(test::ReadBytes(rzDir.file("host/five.bin")) == five);
        QVERIFY(WaitUntil([&] { return window->script().state() == ScriptState::Idle; }, 10000));
        // The test never closes this window; it must be gone by the time the script is idle.
        QVERIFY(!window->transfers().sendWindow());
        window->session().SendText("next\r");
        QVERIFY2(WaitUntil([&] { return screen().find("again-") != std::string::npos; }, 10000), screen().c_str());
        // The wait above accepts any length, so a wrong count fails here at once, with the screen
        // shown, instead of running into the time limit.
        QVERIFY2(screen().find("again-4>") != std::string::npos, screen().c_str());
    }

    // The same on a serial line, rz on the pty's other end.
    void hostRzOnASerialLineOpensTheSendWindow() {
        test::PtyPair pair;
        QVERIFY(pair.ok());
        test::TempDir line;
        fs::create_directories(line.file("recv"));
        fs::create_directories(line.file("host"));
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        std::vector<QString> boxes;
        auto window = OpenWindow(
            line,
            [](ConfigRecord& r) {
                r.medium = kSerial;
                r.serialPort = 0;
            },
            boxes);
        auto screen = [&] { return RenderScreenText(window->session().terminal(), RenderOptions{}); };
        QProcess rz;
        QVERIFY(StartOnLine(rz, pair, line.file("host"), "rz", line.file("rz.log")));
        QVERIFY2(WaitUntil([&] { return window->transfers().sendWindow() != nullptr; }, 10000), screen().c_str());
        window->transfers().sendWindow()->SetSendText(QString::fromStdString(dir.file("host/big.bin")));
        window->transfers().sendWindow()->PressSend();
        // No wait in between: PressSend must have started the transfer when it returns. This also
        // makes sure that the flags on the next line are read while it runs.
        QCOMPARE(window->session().data().transferState, 0);
        QVERIFY(InputFlags(*window) & IXON);  // a sender still stops on the host's XOFF
        QVERIFY(WaitUntil([&] { return rz.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(rz.exitCode(), 0);
        // The host's rz can exit before the window has finished its own end of the transfer, so
        // the state is waited for separately.
        QVERIFY(WaitUntil([&] { return window->session().data().transferState == 1; }, 10000));
        QVERIFY(test::ReadBytes(line.file("host/big.bin")) == big);
        QVERIFY(Told(boxes, "Completed Transfer..."));
        QVERIFY2(screen().find("B01") == std::string::npos, screen().c_str());
        // Closes the finished window, so that the next wait can only be met by one the second rz
        // opens.
        window->transfers().sendWindow()->close();

        QProcess again;
        QVERIFY(StartOnLine(again, pair, line.file("host"), "rz", line.file("rz2.log")));
        QVERIFY2(WaitUntil([&] { return window->transfers().sendWindow() != nullptr; }, 10000), screen().c_str());
        window->transfers().sendWindow()->close();
        // Left alone, rz would ask again for minutes; cancelled it ends now.
        QVERIFY(WaitUntil([&] { return again.state() == QProcess::NotRunning; }, 30000));
        // A nonzero code tells a cancelled rz from one that ended normally.
        QVERIFY(again.exitCode() != 0);
    }

    // A serial ZMODEM receive leaves the incoming XON and XOFF to the
    // protocol (IXON off) while it runs, keeps its own XOFF (IXOFF), and
    // restores both at its end.
    void hostSzOnASerialLineReceivesWithoutIxon() {
        test::PtyPair pair;
        QVERIFY(pair.ok());
        test::TempDir line;
        fs::create_directories(line.file("recv"));
        // 16 MiB keeps the transfer running long enough for a 20 ms poll to catch it and read the
        // flags.
        std::vector<uint8_t> data(16u << 20);
        std::mt19937 rng(22);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // Lies beside the recv folder, not in it, so the file compared at the end can only have
        // come through the transfer.
        test::WriteBytes(line.file("data.bin"), data);
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        std::vector<QString> boxes;
        auto window = OpenWindow(
            line,
            [](ConfigRecord& r) {
                r.medium = kSerial;
                r.serialPort = 0;
            },
            boxes);
        const tcflag_t before = InputFlags(*window);
        // Both bits must be on to begin with, or seeing IXON off and later restored would prove
        // nothing.
        QVERIFY((before & IXON) && (before & IXOFF));
        QProcess sz;
        QVERIFY(StartOnLine(sz, pair, line.path().string(), "sz data.bin", line.file("sz.log")));
        tcflag_t during = before;
        QVERIFY(WaitUntil(
            [&] {
                // The flags are read in the same call that sees the state at 0, so they belong to
                // the running transfer. Read after the wait, they could already be the restored
                // ones.
                if (window->session().data().transferState != 0) return false;
                during = InputFlags(*window);
                return true;
            },
            10000));
        // With IXON on, the terminal driver acts on incoming XON and XOFF itself and does not pass
        // them to the reader. IXOFF is the other direction: the driver sends them to hold the host
        // back when its input fills up.
        QVERIFY(!(during & IXON));
        QVERIFY(during & IXOFF);
        QVERIFY(WaitUntil([&] { return sz.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(sz.exitCode(), 0);
        QVERIFY(WaitUntil([&] { return window->session().data().transferState == 1; }, 10000));
        QVERIFY(test::ReadBytes(line.file("recv/data.bin")) == data);
        // The mask limits the comparison to the two flow control bits, so other input flags may
        // differ without failing the test.
        QCOMPARE(InputFlags(*window) & (IXON | IXOFF), before & (IXON | IXOFF));
    }
};

// Creates the application object and runs the private slots in the order of their declaration. The
// moc file is included below because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_MAIN(HostStartTest)
#include "HostStartTest.moc"
