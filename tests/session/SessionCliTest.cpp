// kovax-cli session end to end: against a real telnet server, over a pty
// pair, and its exit statuses.
#include "SessionTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace lv;
using namespace lv::test;

namespace {

// Runs the command-line program as a separate process and judges it from outside, by exit status,
// printed screen and error text. CliRun starts it and returns at once, so that a test on a pty can
// play the host before Finish collects the result. The telnet tests share one server, started
// before the first test. The statuses expected are 0 for success, 1 for a port or configuration
// that fails, and 3 for a text that did not come.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

const QString kCli = QStringLiteral(LANVISTA_BINARY_DIR "/bin/kovax-cli");

// Starts kovax-cli session; the caller runs the event loop until it ends.
class CliRun {
public:
    CliRun(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        process.setProcessEnvironment(env);
        process.start(kCli, QStringList{"session"} + args);
    }
    CliResult Finish(int ms) {
        CliResult r;
        // A program that hangs is killed, so it cannot outlive its test and hold the line. The
        // second wait lets the kill take effect before the exit status is read.
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished(1000);
        }
        // A crash or a kill gives -1, which matches none of the statuses the tests expect.
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput().toStdString();
        r.err = process.readAllStandardError().toStdString();
        return r;
    }
    QProcess process;
};

}  // namespace

class SessionCliTest : public QObject {
    Q_OBJECT

    TempDir dir;
    // Declared after the folder it is started with, so it is destroyed before the folder goes.
    TelnetdHost telnetd;
    quint16 port = 0;

    // The inner quotes are part of the value. QProcess passes arguments without a shell, so
    // nothing strips them. The port is known once initTestCase has run, so this must not be called
    // earlier.
    QStringList TelnetArgs() const {
        return {"--set", "medium=1", "--set", QString("tcpHost=\"127.0.0.1:%1\"").arg(port)};
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips all tests of the class, those over a serial line included.
        if (!TelnetdHost::Available()) QSKIP("inetutils-telnetd is not installed");
        // The script prints its prompt without a newline, as a real login does. Its final sleep of
        // 30 s outlasts the 20 s given to Finish, so the connection is still up when the program
        // ends by itself.
        QVERIFY(telnetd.Start(dir,
                              "echo \"TERM=$TERM\"\n"
                              "printf 'login: '\n"
                              "read line\n"
                              "echo \"Welcome $line\"\n"
                              "exec /bin/sleep 30\n"));
        port = telnetd.port();
    }

    void logsInAndPrintsTheFinalScreen() {
        // The waits and sends are carried out in the order given. ^M stands for a carriage return,
        // without which the script's read would not finish.
        CliRun run(TelnetArgs() +
                   QStringList{"--idle", "1", "--until", "login: ", "--send", "robot^M", "--until", "Welcome robot"});
        const CliResult r = run.Finish(20000);
        QCOMPARE(r.status, 0);
        // Comparing with position 0 ties the text to the top of the screen. The name after the
        // prompt is the echo from the host's side.
        QVERIFY2(r.out.find("TERM=vt100\nlogin: robot\nWelcome robot\n") == 0, r.out.c_str());
        QVERIFY(r.out.find("cursor ") != std::string::npos);
        QVERIFY(r.err.find("Trying to connect host 127.0.0.1:") != std::string::npos);
    }

    // The shell gives UTF-8; the host reads and writes TIS-620. Thai typed on the
    // command line goes as TIS-620 and a Thai text to wait for is looked for in it.
    void thaiOnTheCommandLineIsTis620OnTheLine() {
        CliRun run(TelnetArgs() + QStringList{"--idle", "1", "--until", "login: ", "--send",
                                              QString::fromUtf8("สมชาย^M"), "--until",
                                              QString::fromUtf8("Welcome สมชาย")});
        const CliResult r = run.Finish(20000);
        QCOMPARE(r.status, 0);
        // The escapes spell the same five letters: what went out as TIS-620 is printed as UTF-8
        // again.
        QVERIFY2(r.out.find("Welcome \u0E2A\u0E21\u0E0A\u0E32\u0E22\n") != std::string::npos, r.out.c_str());
    }

    void aTextThatNeverComesGivesThree() {
        CliRun run(TelnetArgs() + QStringList{"--idle", "1", "--until", "login: ", "--until", "Password:"});
        const CliResult r = run.Finish(20000);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.find("\"Password:\" did not come") != std::string::npos, r.err.c_str());
        // The first wait succeeded, so just the text that failed may be named.
        QVERIFY(r.err.find("login: \" did not come") == std::string::npos);
        QVERIFY(r.out.find("login:") != std::string::npos);  // the screen is still printed
    }

    void aPortThatCannotBeOpenedGivesOne() {
        auto env = QProcessEnvironment::systemEnvironment();
        // The path lies in the test's own folder, where no such file is made, so the open fails on
        // any machine.
        env.insert("KOVAX_COM1", QString::fromStdString(dir.file("no-such-tty")));
        CliRun run({"--set", "medium=0", "--idle", "0"}, env);
        const CliResult r = run.Finish(10000);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.find("Can't detect error communication") != std::string::npos, r.err.c_str());
        // With no line there is no screen to print, unlike a wait that fails with status 3.
        QVERIFY(r.out.empty());
    }

    void runsOverASerialLine() {
        PtyPair pair;
        QVERIFY(pair.ok());
        QVERIFY(pair.OpenHost());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVAX_COM1", QString::fromStdString(pair.line()));
        CliRun run({"--set", "medium=0", "--idle", "1", "--until", "ogin:", "--send", "me^M"}, env);
        // The host: XON first, then a prompt; it answers the name it is sent.
        QCOMPARE(pair.Receive(5000, 1), std::string("\x11"));
        pair.Send("\r\nlogin:");
        // The name is read before the host goes on, so " ok" cannot overtake it.
        QCOMPARE(pair.Receive(5000, 3), std::string("me\r"));
        pair.Send(" ok\r\n$ ");
        const CliResult r = run.Finish(10000);
        QCOMPARE(r.status, 0);
        // This host does not echo, so "me" is missing between the prompt and " ok". The blank
        // after the $ is dropped at the end of the printed row.
        QVERIFY2(r.out.find("login: ok\n$\n") != std::string::npos, r.out.c_str());
        QCOMPARE(pair.Receive(500), std::string());  // no XOFF: the session stays on line to the end
    }

    void printsInAutoModeWhatTheHostShows() {
        PtyPair pair;
        QVERIFY(pair.ok());
        QVERIFY(pair.OpenHost());
        const std::string printFile = dir.file("cli.prn");
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVAX_COM1", QString::fromStdString(pair.line()));
        CliRun run(
            {"--set", "medium=0", "--set", "printerPort=4", "--set", "printMode=1", "--set", "printLevel[4]=1", "--set",
             QString::fromStdString("printFile=\"" + printFile + "\""), "--idle", "1", "--until", "ready"},
            env);
        // The XON shows that the program is on line, so the host does not speak before anyone
        // listens.
        QCOMPARE(pair.Receive(5000, 1), std::string("\x11"));
        pair.Send("ready\r\nto the printer\r\n");
        const CliResult r = run.Finish(10000);
        QCOMPARE(r.status, 0);
        // Opened after the program has ended, when its output is complete, and in binary mode so
        // that the carriage returns can be compared.
        std::ifstream in(printFile, std::ios::binary);
        const std::string printed((std::istreambuf_iterator<char>(in)), {});
        // The wait shows what it takes; after it every shown byte is printed too.
        QVERIFY2(printed.find("to the printer\r\n") != std::string::npos, printed.c_str());
    }

    void aDamagedConfigurationIsAnError() {
        const std::string path = dir.file("bad.ini");
        std::ofstream(path) << "not a configuration";
        // The path is given without an option and is taken as the configuration to load.
        CliRun run({QString::fromStdString(path), "--idle", "0"});
        const CliResult r = run.Finish(10000);
        QCOMPARE(r.status, 1);
    }
};

QTEST_GUILESS_MAIN(SessionCliTest)
#include "SessionCliTest.moc"
