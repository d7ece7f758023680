// kovax-cli session with a printer port that fails in controller mode: the
// failure is told on stderr, as the window tells it in its Retry/Cancel box.
#include "session/SessionTestSupport.h"

#include <QProcess>
#include <QTest>

using namespace lv;
using namespace lv::test;

class PrintCliTest : public QObject {
    Q_OBJECT

private slots:
    void controllerWriteFailureIsReportedOnStderr() {
        PtyPair pair;
        QVERIFY(pair.ok());
        QVERIFY(pair.OpenHost());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVAX_COM1", QString::fromStdString(pair.line()));
        env.insert("KOVAX_LPT1", "/dev/full");  // every write: no space left
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(LANVISTA_BINARY_DIR "/bin/kovax-cli"),
                  {"session", "--set", "medium=0", "--set", "printerPort=0", "--set", "printLevel[0]=1", "--idle", "1",
                   "--until", "ready"});
        QCOMPARE(pair.Receive(5000, 1), std::string("\x11"));
        pair.Send("ready\x1b[5i" + std::string(6000, 'x') + "\x1b[4idone\r\n");
        QVERIFY(cli.waitForFinished(15000));
        const std::string err = cli.readAllStandardError().toStdString();
        QVERIFY2(err.find("Printer error in during communication: ") != std::string::npos, err.c_str());
        QCOMPARE(cli.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(PrintCliTest)
#include "PrintCliTest.moc"
