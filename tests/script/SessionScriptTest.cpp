// Scripts on a real session: a socat pty pair stands for the serial line, a
// scripted host (login, password and shell prompts) or C-Kermit's server
// answers on its other end.
#include "script/SessionScript.h"

#include "ScriptedHost.h"
#include "session/SessionTestSupport.h"
#include "terminal/ScreenText.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QEventLoop>
#include <QTest>

#include <fstream>

using namespace lv;
using namespace lv::test;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are on disk before a
// script or the Kermit server opens the file. An existing file is replaced, and binary mode keeps
// \r and high bytes as given.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that can't be opened reads as an empty string, so a comparison with the expected content
// fails like any other mismatch.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits come quoted and bare, with and without a space after the comma. The quotes around "$ "
// keep its trailing blank in the searched text. The line after EXIT must not run: the login test
// looks for its word in what the host received.
const char* const kLoginScript =
    "Log in as user, list the files, log out.\n"
    "WAITTEXT 5, \"login:\"\n"
    "SENDKEY user^M\n"
    "WAITTEXT 5,Password:\n"
    "SENDKEY secret^M\n"
    "WAITTEXT 5, \"$ \"\n"
    "SENDKEY ls^M\n"
    "WAITTEXT 5, report.txt\n"
    "SENDKEY exit^M\n"
    "EXIT\n"
    "SENDKEY never^M\n";

// One turn for each SENDKEY of the login script, in the same order; ^M arrives as \r, which is why
// each expected text ends in it. The ls and exit replies begin with the command's own echo, as a
// shell's would, while the password is not echoed.
std::vector<ScriptedHost::Turn> ShellTurns(const std::string& password) {
    return {{"user\r", "\r\nPassword: "},
            {password + "\r", "\r\nLast login: today\r\n$ "},
            {"ls\r", "ls\r\nnotes.txt  report.txt\r\n$ "},
            {"exit\r", "exit\r\nlogout\r\n"}};
}

// C-Kermit's lock for the pty it holds.
std::string LockPath(const std::string& link) {
    // readlink writes no terminating zero, so the string is built from the returned length. For a
    // path that is no symbolic link it returns -1, and the path itself is then taken as the
    // device.
    char buf[256];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    const std::string device = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : link;
    // Only the last component counts: a link to /dev/pts/7 gives /var/lock/LCK..7.
    return "/var/lock/LCK.." + std::filesystem::path(device).filename().string();
}

}  // namespace

// Each test runs a script on a fresh session. The script's waits turn the event loop on this same
// thread, so the scripted host, timers and sockets of a test can answer while RunScript has not
// yet returned. Kermit commands differ: RunScript returns Suspended, and the test must turn the
// loop itself until the script goes on.
class SessionScriptTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<Session> session;
    std::unique_ptr<SessionScript> script;
    std::unique_ptr<TempDir> dir;
    // The session keeps the addresses of ui and terminal, so init gives them new values in place
    // instead of creating new objects.
    RecordingUi ui;
    StringTerminal terminal;

    // All scripts share one file name, so a second call within a test replaces the first script.
    std::string ScriptFile(const std::string& text) {
        const std::string path = dir->file("run.scp");
        WriteText(path, text);
        return path;
    }
    // C-Kermit as a server on the host's end of the line, serving folder.
    bool StartKermitServer(QProcess& peer, const std::string& folder) {
        // A lock left by an earlier server on the same pty number would satisfy the wait below
        // before this server has opened the line. With the error code, a lock that isn't there
        // raises no exception.
        std::error_code ec;
        std::filesystem::remove(LockPath(pair->hostPath()), ec);
        const std::string peerScript = dir->file("server.ksc");
        // Binary type and literal names let the tests compare files byte for byte under the names
        // they gave. The cd makes the folder the place where uploads land and where RECEIVE finds
        // its names.
        WriteText(peerScript, "set modem type none\nset line " + pair->hostPath() +
                                  "\nset carrier-watch off\nset flow none\nset streaming off\n"
                                  "set file type binary\nset transfer mode manual\nset file names literal\n"
                                  "set receive pathnames off\nset send pathnames off\n"
                                  "set file collision overwrite\ncd " +
                                  folder + "\nenable all\nset server display off\nserver\nexit 0\n");
        // What the server prints goes to a log, which the transfer tests add to their failure
        // message.
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.setStandardOutputFile(QString::fromStdString(dir->file("peer.log")));
        // timeout ends a server that still runs after 120 seconds, so a hanging exchange doesn't
        // leave it on the line. waitForStarted only tells that timeout itself has started; whether
        // kermit came up is seen from its lock.
        peer.start("timeout", {"--foreground", "120", "kermit", QString::fromStdString(peerScript), "-Y", "-B", "-H"});
        if (!peer.waitForStarted()) return false;
        QElapsedTimer t;
        t.start();
        while (!std::filesystem::exists(LockPath(pair->hostPath())) && t.elapsed() < 5000) QTest::qWait(20);
        // The lock appears when the line is opened, which is the second command of the script; the
        // extra time lets the remaining settings run up to the server command.
        QTest::qWait(200);
        return std::filesystem::exists(LockPath(pair->hostPath()));
    }
    // Runs the event loop, as the window's, until the script leaves its pause.
    void RunUntilTheScriptGoesOn(int ms) {
        // Returns at the first reported state other than Suspended or after ms milliseconds,
        // without telling which. Callers therefore check ui.ended and the state afterwards.
        QEventLoop loop;
        script->stateChanged = [&](ScriptState state) {
            if (state != ScriptState::Suspended) loop.quit();
        };
        // The loop is the timer's context object, so a timer still pending when the function
        // returns dies with the loop.
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        // The callback refers to the local loop and must not outlive it.
        script->stateChanged = nullptr;
    }
    std::string Boxes() const {
        std::string all;
        for (const auto& b : ui.boxes) all += b.title + ": " + b.text + "\n";
        return all;
    }

private slots:
    // The environment variable must name the pty before ApplyCommSettings opens the serial line,
    // and the script needs a session to attach to. A QVERIFY that fails here keeps the test
    // function from running.
    void init() {
        dir = std::make_unique<TempDir>();
        pair = std::make_unique<PtyPair>();
        QVERIFY(pair->ok());
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair->line()));
        ui = RecordingUi();
        terminal = StringTerminal();
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        session->SetTerminal(&terminal);
        session->data().echoWhileWaiting = true;  // "-b"
        session->config().medium = kSerial;
        session->config().serialPort = 0;
        session->config().online = 1;
        session->ApplyCommSettings();
        QVERIFY(session->channel().channelUp);
        script = std::make_unique<SessionScript>(*session);
    }
    // The reverse of the order of use: the script refers to the session, and the session has the
    // pair's line open.
    void cleanup() {
        script.reset();
        session.reset();
        pair.reset();
        dir.reset();
        qunsetenv("KOVAX_COM1");
    }

    void logsInRunsACommandAndEndsTheProgram() {
        ScriptedHost host(pair->hostPath(), ShellTurns("secret"));
        QVERIFY(host.ok());
        // Sent before the script starts; the prompt stays unread in the line until the first
        // WAITTEXT takes it.
        host.Send("\r\nWelcome\r\nlogin: ");
        // The session's script runner is what "R&un Script" and "-s" call.
        QVERIFY(session->scriptRunner());
        // Goes through the session rather than script->RunScript, so the link between the two is
        // tested as well.
        session->RunScript(ScriptFile(kLoginScript));
        QCOMPARE(script->state(), ScriptState::Ended);
        QCOMPARE(ui.ended, 1);
        QVERIFY2(ui.boxes.empty(), Boxes().c_str());
        // The script ends as soon as its last key is sent, while the host reads only from the
        // event loop; the retry turns that loop until "exit" has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(host.turnsDone(), std::size_t(4), 2000);
        // For "user\rsecret\rls\rexit\r" the positions are 0, 5, 12 and 15. A missing text gives
        // npos, the largest value, so the rising chain together with the last test against npos
        // proves that all four were found.
        const std::size_t user = host.transcript.find("user\r"), password = host.transcript.find("secret\r"),
                          ls = host.transcript.find("ls\r"), exit = host.transcript.find("exit\r");
        QVERIFY(user < password && password < ls && ls < exit && exit != std::string::npos);
        QVERIFY(host.transcript.find("never") == std::string::npos);
        // With "-b" the dialogue was shown while the script waited.
        QVERIFY(terminal.bytes.find("login: ") != std::string::npos);
        // The script waits only for report.txt, so this also shows that text ahead of the match is
        // displayed.
        QVERIFY(terminal.bytes.find("notes.txt  report.txt") != std::string::npos);
        QVERIFY(!script->interpreter().scriptActive());
    }

    void wrongPasswordEndsScriptAndProgramWithTheMessage() {
        // The second reply leads back to a login prompt, so the one-second wait for "$ " must run
        // out. The script has no EXIT: the failed wait alone ends script and program.
        ScriptedHost host(pair->hostPath(),
                          {{"user\r", "\r\nPassword: "}, {"secret\r", "\r\nLogin incorrect\r\nlogin: "}});
        host.Send("login: ");
        const std::string path = ScriptFile(
            "WAITTEXT 5,login:\nSENDKEY user^M\nWAITTEXT 5,Password:\nSENDKEY secret^M\n"
            "WAITTEXT 1, \"$ \"\nSENDKEY ls^M\n");
        QCOMPARE(script->RunScript(path), ScriptState::Ended);
        QCOMPARE(ui.ended, 1);
        QCOMPARE(ui.boxes.size(), std::size_t(1));
        QCOMPARE(ui.boxes[0].title, std::string("Error Message"));
        QCOMPARE(ui.boxes[0].text, std::string("Can't found text : $ "));
        // Gives the host's notifier time to read anything still on the line; without it, the
        // missing "ls" would prove nothing.
        QTest::qWait(100);
        QVERIFY(host.transcript.find("ls\r") == std::string::npos);
    }

    void textArrivingDuringWaitIsLeftForTheNextWaitText() {
        // With reception running between commands, a prompt that comes during
        // WAIT would otherwise be shown and gone before WAITTEXT looks.
        ScriptedHost host(pair->hostPath(), {});
        // Fires 200 ms into the 1000 ms WAIT. The host has no turns and sends the prompt just
        // once, so WAITTEXT succeeds only if those bytes were kept.
        QTimer::singleShot(200, [&] { host.Send("login: "); });
        QCOMPARE(script->RunScript(ScriptFile("WAIT 1\nWAITTEXT 1,login:\nSENDKEY ok^M\nEXIT\n")), ScriptState::Ended);
        QVERIFY2(ui.boxes.empty(), Boxes().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(host.transcript.find("ok\r") != std::string::npos, 2000);
        // Reception is back on for the terminal.
        QVERIFY(session->channel().asyncReception());
    }

    void terminalGoesOnAfterAWaitThatLeftBytesUnread() {
        // Without the echo, the text taken by the wait is not displayed, so the terminal must hold
        // exactly what follows "login:", beginning with the blank.
        session->data().echoWhileWaiting = false;
        ScriptedHost host(pair->hostPath(), {});
        host.Send("login: and the rest");
        QCOMPARE(script->RunScript(ScriptFile("WAITTEXT 2,login:\n")), ScriptState::Idle);
        QVERIFY2(ui.boxes.empty(), Boxes().c_str());
        // What the wait did not take is shown, and so is what comes later.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string(" and the rest"), 2000);
        host.Send(" and more");
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string(" and the rest and more"), 2000);
    }

    void setSpeedReopensTheLineAndTheScriptGoesOn() {
        ScriptedHost host(pair->hostPath(), {});
        QCOMPARE(script->RunScript(ScriptFile("SET SPEED 19200\nSENDKEY after^M\n")), ScriptState::Idle);
        QCOMPARE(session->config().baudIndex, uint8_t(5));
        QVERIFY(session->channel().channelUp);
        QTRY_VERIFY_WITH_TIMEOUT(host.transcript.find("after\r") != std::string::npos, 2000);
        QVERIFY(session->configSaved());  // in memory only: nothing to save
    }

    void setPortTcpIpConnectsAndWaitsForThePrompt() {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which the script text then takes from
        // serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        std::string got;
        QTcpSocket* peer = nullptr;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            peer->write("\r\nlogin: ");
            connect(peer, &QTcpSocket::readyRead, this, [&] { got += peer->readAll().toStdString(); });
        });
        const std::string text =
            "SET PORT TCPIP 127.0.0.1:" + std::to_string(server.serverPort()) + "\nWAITTEXT 5,login:\nSENDKEY user^M\n";
        QCOMPARE(script->RunScript(ScriptFile(text)), ScriptState::Idle);
        QVERIFY2(ui.boxes.empty(), Boxes().c_str());
        QCOMPARE(session->config().medium, uint8_t(kTelnet));
        QTRY_VERIFY_WITH_TIMEOUT(got.find("user\r") != std::string::npos, 3000);
    }

    void missingScriptFileIsReported() {
        // The file is never created. Unlike a wait that runs out, this leaves the state Idle and
        // the program running.
        const std::string path = dir->file("none.scp");
        QCOMPARE(script->RunScript(path), ScriptState::Idle);
        QVERIFY(ui.Told("Can't open script file : " + path));
        QCOMPARE(ui.ended, 0);
    }

    void echoWritesOnTheScreenWithoutInterpreting() {
        // An interpreted ESC [2J would erase the display and print nothing of itself. Finding both
        // "Hello" and a literal "[2J world" shows that neither happened.
        session->SetTerminal(nullptr);  // the session's own screen
        QCOMPARE(script->RunScript(ScriptFile("ECHO Hello \x1b[2J world\n")), ScriptState::Idle);
        const std::string screen = RenderScreenText(session->terminal(), RenderOptions{});
        QVERIFY2(screen.find("Hello") != std::string::npos && screen.find("[2J world") != std::string::npos,
                 screen.c_str());
    }

    // SEND, RECEIVE and REXEC pause the script; it goes on when each has ended.
    void kermitTransfersPauseAndResumeTheScript() {
        const std::string out = dir->file("server"), in = dir->file("in");
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(in);
        WriteText(dir->file("upload.txt"), "from the script\n");
        // 0x8D is a carriage return with the top bit set, so a lost eighth bit or a line-end
        // conversion would change the content. The closing "end" reveals a cut-off file.
        WriteText(out + "/download.bin", std::string(5000, '\x8d') + "end");
        SetFieldText(session->config().downloadDir, in);
        session->config().protocol = 1;  // ASCII: the script still uses Kermit

        QProcess peer;
        QVERIFY(StartKermitServer(peer, out));

        // Back to back, as users write them: each exchange waits for the server to be ready.
        const std::string path = ScriptFile("SEND " + dir->file("upload.txt") +
                                            "\nRECEIVE download.bin\nRECEIVE download.bin\n"
                                            "REXEC echo lanvista-$((6*7))\nECHO all done\nEXIT\n");
        QCOMPARE(script->RunScript(path), ScriptState::Suspended);
        QVERIFY(script->interpreter().waitingForTransfer());
        // 0 stands for a transfer under way; the check after the run expects another value.
        QCOMPARE(session->data().transferState, 0);
        // A real event loop, as the window's: the transfer sleeps until bytes come.
        RunUntilTheScriptGoesOn(40000);
        QVERIFY2(ui.ended == 1, (Boxes() + ReadText(dir->file("peer.log"))).c_str());
        QCOMPARE(script->state(), ScriptState::Ended);

        QCOMPARE(ReadText(out + "/upload.txt"), std::string("from the script\n"));
        QCOMPARE(ReadText(in + "/download.bin"), std::string(5000, '\x8d') + "end");
        // The command's answer was shown; its protocol was Kermit and is back.
        QVERIFY2(terminal.bytes.find("lanvista-42") != std::string::npos, terminal.bytes.c_str());
        // The commands used Kermit although the setting was 1, and must leave the user's choice as
        // it was.
        QCOMPARE(session->config().protocol, uint8_t(1));
        QVERIFY(!script->interpreter().scriptReceivePending);
        QVERIFY(session->data().transferState != 0);
        QVERIFY(terminal.bytes.find("all done") != std::string::npos);
        for (const auto& b : ui.boxes) QVERIFY2(b.title != "Error Message", Boxes().c_str());
        peer.kill();
        peer.waitForFinished(2000);
    }

    // A selection holds only the screen: a transfer and the keys of a script
    // go on, and what the screen would show waits, in order, for its end.
    void aSelectionDoesNotStopTransfersOrKeys() {
        const std::string out = dir->file("server");
        std::filesystem::create_directories(out);
        std::string big;
        // The product stays within 32 bits: 399999 * 7919 is 3167592081. The bytes begin 0x00,
        // 0xDD, 0xBB (7919 >> 3 is 989, or 0x3DD). As 7919 is odd, each run of 2048 bytes holds
        // every byte value eight times, control characters included.
        for (uint32_t i = 0; i < 400000; ++i) big += static_cast<char>((i * 7919u) >> 3);
        WriteText(dir->file("big.bin"), big);
        QProcess peer;
        QVERIFY(StartKermitServer(peer, out));
        // Set before the script starts, so that the very first ECHO is held back too.
        session->SetDisplayHold(true);
        // The remote shell works out 6*7, so "lanvista-42" can come only from the command having
        // run, not from an echo of its text.
        const std::string path =
            ScriptFile("ECHO [\nSEND " + dir->file("big.bin") + "\nREXEC echo lanvista-$((6*7))\nECHO ]\nEXIT\n");
        QCOMPARE(script->RunScript(path), ScriptState::Suspended);
        RunUntilTheScriptGoesOn(60000);
        QVERIFY2(ui.ended == 1, (Boxes() + ReadText(dir->file("peer.log"))).c_str());
        QVERIFY(ReadText(out + "/big.bin") == big);
        for (const auto& b : ui.boxes) QVERIFY2(b.title != "Error Message", Boxes().c_str());
        // Nothing reached the screen meanwhile; at the end all of it, in order.
        QCOMPARE(terminal.bytes, std::string());
        // The next line reads the terminal without turning the event loop, so releasing the hold
        // must write out everything held before it returns.
        session->SetDisplayHold(false);
        const std::size_t open = terminal.bytes.find('['), answer = terminal.bytes.find("lanvista-42"),
                          close = terminal.bytes.find(']');
        QVERIFY2(open < answer && answer < close && close != std::string::npos, terminal.bytes.c_str());
        peer.kill();
        peer.waitForFinished(2000);
    }

    // A coarse timer may fire early; WAIT and DISCONNECT's pauses never end before their time.
    void waitLastsItsTime() {
        ScriptedHost host(pair->hostPath(), {});
        QElapsedTimer t;
        // The time covers the whole run, file reading included, so it can prove only that the wait
        // was not too short; no upper limit is checked.
        t.start();
        QCOMPARE(script->RunScript(ScriptFile("WAIT 1\nSENDKEY x\n")), ScriptState::Idle);
        const qint64 waited = t.elapsed();
        QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
        qInfo("WAIT 1 took %lld ms", waited);
        t.restart();
        QCOMPARE(script->RunScript(ScriptFile("DISCONNECT\n")), ScriptState::Ended);
        const qint64 hangup = t.elapsed();
        QVERIFY2(hangup >= 2500, qPrintable(QString::number(hangup)));
        qInfo("DISCONNECT took %lld ms", hangup);
        // +++ is the modem's escape to command mode and ATH its hang-up command, sent twice. The
        // search skips the "x" that the first script left in the same transcript.
        QTRY_VERIFY_WITH_TIMEOUT(host.transcript.find("+++\rATH\rATH\r") != std::string::npos, 2000);
    }

    void sendOfAMissingFileEndsTheScript() {
        // Idle with ui.ended at 0 shows that the script stopped at SEND: had it gone on to EXIT,
        // the program would have been ended.
        QCOMPARE(script->RunScript(ScriptFile("SEND " + dir->file("absent.bin") + "\nEXIT\n")), ScriptState::Idle);
        QVERIFY(ui.Told("Can't send file : " + dir->file("absent.bin")));
        QCOMPARE(ui.ended, 0);
        QVERIFY(session->data().transferState != 0);
    }
};

QTEST_MAIN(SessionScriptTest)
#include "SessionScriptTest.moc"
