// kovax-cli session --autoconnect over a socat pty: the step runs in
// command-line order, its progress goes to stderr, a failure exits with 5,
// and no response ever shows on stderr or on the screen it prints.
#include "FakeHayesModem.h"
#include "session/SessionTestSupport.h"

#include <QProcess>
#include <QTest>

using namespace lv;
using namespace lv::test;

namespace {
const QString kCli = QStringLiteral(LANVISTA_BINARY_DIR "/bin/kovax-cli");
}

class AutoConnectCliTest : public QObject {
    Q_OBJECT

    struct Result {
        int status = -1;
        std::string out, err;
    };

    // Runs kovax-cli while the far end answers from this event loop.
    Result RunCli(const PtyPair& pair, const QStringList& args) {
        TempDir dir;
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVAX_COM1", QString::fromStdString(pair.line()));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        p.start(kCli, QStringList{"session", "--set", "medium=0", "--idle", "1"} + args);
        QElapsedTimer t;
        t.start();
        while (p.state() != QProcess::NotRunning && t.elapsed() < 30000) QTest::qWait(20);
        Result r;
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

private slots:
    void terminalServerConnectsThenTheNextStepsRun() {
        PtyPair pair;
        QVERIFY(pair.ok());
        FakeLineEnd far(pair.hostPath(), false);
        QVERIFY(far.ok());
        far.host = [](const std::string& line) {
            return line == "hello" ? std::string("\r\nhi there\r\n") : std::string("\r\nLocal> ");
        };
        const Result r = RunCli(pair, {"--set", "connectDevice=1", "--set", "termServerPrompt=\"Local>\"",
                                       "--autoconnect", "--send", "hello^M", "--until", "hi there"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.find("Status : Wait terminal Server prompt...\n") != std::string::npos, r.err.c_str());
        QCOMPARE(far.hostLines.back(), std::string("hello"));
    }

    void failedConnectionExitsWithFiveAndShowsNoResponse() {
        PtyPair pair;
        QVERIFY(pair.ok());
        FakeLineEnd far(pair.hostPath(), false);
        QVERIFY(far.ok());
        // A VDM front end that takes the password but never asks for a destination.
        far.host = [](const std::string& line) { return line.empty() ? std::string("VDM Password:") : std::string(); };
        const Result r = RunCli(pair, {"--set", "connectDevice=3", "--set", "vdmPasswordPrompt=\"VDM Password:\"",
                                       "--set", "vdmPasswordResponse=\"Hush42\"", "--set",
                                       "vdmDestPrompt=\"Destination:\"", "--autoconnect", "--send", "never^M"});
        QCOMPARE(r.status, 5);
        QVERIFY2(r.err.find("Status : Send VDM Password Response...\n") != std::string::npos, r.err.c_str());
        QVERIFY(std::find(far.hostLines.begin(), far.hostLines.end(), "Hush42") != far.hostLines.end());
        // The steps after a failed connection do not run.
        QVERIFY(std::find(far.hostLines.begin(), far.hostLines.end(), "never") == far.hostLines.end());
        QVERIFY(r.err.find("Hush42") == std::string::npos);
        QVERIFY(r.out.find("Hush42") == std::string::npos);
    }
};

QTEST_GUILESS_MAIN(AutoConnectCliTest)
#include "AutoConnectCliTest.moc"
