// kovax-cli session --script: a script as one step among --until and --send,
// over a pty pair with a scripted host, and its exit statuses.
#include "ScriptedHost.h"
#include "session/SessionTestSupport.h"

#include <QTest>

#include <fstream>

using namespace lv;
using namespace lv::test;

namespace {

// Runs the real kovax-cli program on one end of a pty pair while a ScriptedHost in this process
// answers on the other, then checks the exit status, the output and what the host received. Each
// test gets a new folder and a new pair from init. Script writes the steps to a file in that
// folder, and Run starts the program and keeps the event loop turning until it ends.
const QString kCli = QStringLiteral(LANVISTA_BINARY_DIR "/bin/kovax-cli");

struct CliResult {
    // Stays -1 if the program didn't start, crashed or ran too long, so these cases differ from
    // the exit codes the tests expect.
    int status = -1;
    std::string out, err;
};

}  // namespace

class ScriptCliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<PtyPair> pair;

    std::string Script(const std::string& text) {
        const std::string path = dir->file("steps.scp");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the program opens it. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Runs kovax-cli while this process keeps answering as the host.
    CliResult Run(const QStringList& steps) {
        QProcess cli;
        auto env = QProcessEnvironment::systemEnvironment();
        // Set in the child's environment only; it leads the program's serial line to the pty.
        env.insert("KOVAX_COM1", QString::fromStdString(pair->line()));
        cli.setProcessEnvironment(env);
        cli.setWorkingDirectory(QString::fromStdString(dir->path().string()));
        cli.start(kCli, QStringList{"session", "--set", "medium=0", "--idle", "1"} + steps);
        CliResult r;
        if (!cli.waitForStarted(5000)) return r;
        // The wait turns the event loop every 20 ms for up to 30 seconds. A blocking wait for the
        // process would keep the host in this process from answering.
        QElapsedTimer t;
        t.start();
        while (cli.state() != QProcess::NotRunning && t.elapsed() < 30000) QTest::qWait(20);
        if (cli.state() != QProcess::NotRunning) {
            cli.kill();
            cli.waitForFinished(1000);
            return r;
        }
        // An exit code has a meaning only after a normal exit, so a crash is reported as -1.
        r.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        r.out = cli.readAllStandardOutput().toStdString();
        r.err = cli.readAllStandardError().toStdString();
        return r;
    }

private slots:
    void init() {
        dir = std::make_unique<TempDir>();
        pair = std::make_unique<PtyPair>();
        QVERIFY(pair->ok());
    }
    void cleanup() {
        pair.reset();
        dir.reset();
    }

    void scriptRunsInOrderWithTheOtherSteps() {
        // The first turn waits for \x11, which none of the steps or script lines contains, so the
        // program has to send it unasked.
        ScriptedHost host(pair->hostPath(), {{"\x11", "\r\nlogin: "},
                                             {"user\r", "\r\nPassword: "},
                                             {"secret\r", "\r\n$ "},
                                             {"ls\r", "ls\r\nnotes.txt  report.txt\r\n$ "},
                                             {"bye\r", "bye\r\nlogout\r\n"}});
        // The script stops reading at report.txt. The prompt behind it is left for the following
        // --until, which shows that the steps share one stream of received text.
        const std::string script = Script(
            "SENDKEY user^M\nWAITTEXT 5,Password:\nSENDKEY secret^M\nWAITTEXT 5, \"$ \"\nSENDKEY ls^M\n"
            "WAITTEXT 5,report.txt\n");
        const CliResult r =
            Run({"--until", "login:", "--script", QString::fromStdString(script), "--until", "$ ", "--send", "bye^M"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.empty(), r.err.c_str());
        QCOMPARE(host.turnsDone(), std::size_t(5));
        const std::string& t = host.transcript;
        // A text that isn't found gives npos, the largest value, so the comparisons alone could
        // pass with "bye" missing. The last condition rules that out and thereby proves all four
        // present.
        QVERIFY(t.find("user\r") < t.find("secret\r") && t.find("secret\r") < t.find("ls\r") &&
                t.find("ls\r") < t.find("bye\r") && t.find("bye\r") != std::string::npos);
        QVERIFY2(r.out.find("notes.txt  report.txt") != std::string::npos, r.out.c_str());
        QVERIFY2(r.out.find("logout") != std::string::npos, r.out.c_str());
    }

    // EXIT ends the remaining command line steps too, not only the script: neither "two" nor
    // "three" may reach the host.
    void exitEndsTheStepsWithSuccess() {
        ScriptedHost host(pair->hostPath(), {});
        const CliResult r = Run(
            {"--script", QString::fromStdString(Script("SENDKEY one^M\nEXIT\nSENDKEY two^M\n")), "--send", "three^M"});
        QCOMPARE(r.status, 0);
        // Gives bytes still on their way through the pty time to reach the transcript before their
        // absence is checked.
        QTest::qWait(100);
        QVERIFY(host.transcript.find("one\r") != std::string::npos);
        QVERIFY(host.transcript.find("two") == std::string::npos);
        QVERIFY(host.transcript.find("three") == std::string::npos);
    }

    void missingTextIsStatusThreeWithTheMessage() {
        // The host only ever offers "login: ", so the one-second wait for the prompt must fail.
        ScriptedHost host(pair->hostPath(), {{"\x11", "login: "}});
        const CliResult r = Run(
            {"--script", QString::fromStdString(Script("WAITTEXT 1, \"$ \"\nSENDKEY no^M\n")), "--send", "after^M"});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.find("Error Message: Can't found text : $ ") != std::string::npos, r.err.c_str());
        QTest::qWait(100);
        QVERIFY(host.transcript.find("no\r") == std::string::npos);
        QVERIFY(host.transcript.find("after") == std::string::npos);
    }

    void unreadableScriptIsStatusOne() {
        ScriptedHost host(pair->hostPath(), {});
        // The name lies in the test's new folder and is never created. The status is 1 here, as
        // opposed to 3 for a text that didn't come.
        const std::string missing = dir->file("none.scp");
        const CliResult r = Run({"--script", QString::fromStdString(missing)});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.find("Error Message: Can't open script file : " + missing) != std::string::npos, r.err.c_str());
    }
};

QTEST_GUILESS_MAIN(ScriptCliTest)
#include "ScriptCliTest.moc"
