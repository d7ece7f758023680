// kovax-cli ftp against a real server: the steps in order, the list with
// names as bytes, and the exit statuses 0, 6 and 1.
#include "support/TempDir.h"
#include "FtpPeers.h"

#include <QProcess>
#include <QTest>

namespace lv {

namespace {
// Runs the kovax-cli program as a child process and checks its output, its exit status and the
// files left on both sides. One server process, started in initTestCase, serves m_root, while
// m_work is the program's working directory. Each test passes settings and steps to Run, which
// turns them into a single shell command. The tests share both folders, so stepsRunInOrder has to
// leave them as it found them for its second data row.
const QString kCli = QStringLiteral(LANVISTA_BINARY_DIR "/bin/kovax-cli");
const QByteArray kThai("\xC3\xD2\xC2\xA7\xD2\xB9.txt");  // TIS-620
}  // namespace

class FtpCliTest : public QObject {
    Q_OBJECT

    test::TempDir m_root, m_work;
    std::unique_ptr<test::FtpServerProcess> m_server;

    struct Result {
        int status = -1;
        QByteArray out, err;
    };
    // Settings go in as quoted text and must not contain a single quote; steps may hold other
    // bytes. A status of -1 means that the program crashed or ran out of time.
    Result Run(const QStringList& settings, const QList<QByteArray>& steps) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(m_work.path().string()));
        // Arguments that are no UTF-8 reach the program as bytes only through a
        // shell: each goes as printf octal escapes.
        QStringList args{"ftp", "none.ini", "--set", "ftpServer=" + QString::fromStdString(m_server->address())};
        args += settings;
        // The shell's $0 is kCli, the argument after the command line. With exec the program
        // replaces the shell, so the exit code and a kill belong to the program itself.
        QString line = "exec \"$0\"";
        for (const QString& a : args) line += " '" + a + "'";
        for (const QByteArray& step : steps) {
            QString octal;
            // Byte 0xC3 is 195 and becomes \303; '-' is 45 and becomes \055. The cast keeps bytes
            // above 127 from turning negative, and the fixed three digits keep a following digit
            // out of the escape.
            for (char c : step) octal += QString("\\%1").arg(static_cast<unsigned char>(c), 3, 8, QChar('0'));
            line += " \"$(printf '" + octal + "')\"";
        }
        p.start("/bin/sh", {"-c", line, kCli});
        Result r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private slots:
    void initTestCase() {
        m_server =
            std::make_unique<test::FtpServerProcess>(QString::fromStdString(m_root.path().string()), "cli", "pw");
        QVERIFY(m_server->port() != 0);
        std::filesystem::create_directory(m_root.path() / "sub");
        test::WriteBytes(m_root.file("sub/" + kThai.toStdString()), {'t', 'i', 's'});
        test::WriteBytes(m_work.file("up.bin"), {1, 2, 3, 0, 255});
        std::filesystem::create_directory(m_work.path() / "in");
    }

    void stepsRunInOrder_data() {
        QTest::addColumn<bool>("passive");
        QTest::newRow("active") << false;
        QTest::newRow("passive") << true;
    }
    void stepsRunInOrder() {
        QFETCH(bool, passive);
        QStringList login{"--set", "ftpUser=cli", "--set", "ftpPassword=pw"};
        if (passive) login << "--passive";
        Result r = Run(
            login, {"--cd", "sub", "--list", "--get", kThai, "in", "--put", "up.bin", "--list", "--delete", "up.bin"});
        QVERIFY2(r.status == 0, r.err.constData());
        // The first list runs before the put and so lacks up.bin; the second shows it with its 5
        // bytes.
        QCOMPARE(r.out, "d .\nd ..\nf 3 " + kThai + "\n" + "d .\nd ..\nf 3 " + kThai + "\nf 5 up.bin\n");
        QVERIFY(test::ReadBytes(m_work.file("in/" + kThai.toStdString())) ==
                (std::vector<unsigned char>{'t', 'i', 's'}));
        QVERIFY(!std::filesystem::exists(m_root.file("sub/up.bin")));
        // Without this the passive row would find the active row's copy and could pass without a
        // download.
        std::filesystem::remove(m_work.file("in/" + kThai.toStdString()));
    }

    void failuresHaveTheirStatus() {
        QStringList login{"--set", "ftpUser=cli", "--set", "ftpPassword=pw"};
        // A refused step: status 6 with the server's reply; later steps do not run.
        Result r = Run(login, {"--get", "missing.txt", "in", "--put", "up.bin"});
        QCOMPARE(r.status, 6);
        QVERIFY2(r.err.contains("--get missing.txt: 550"), r.err.constData());
        // No --cd was given, so a put that still ran would have left the file in the root.
        QVERIFY(!std::filesystem::exists(m_root.file("up.bin")));
        QVERIFY(!std::filesystem::exists(m_work.file("in/missing.txt")));

        // A failed login ends with 1, not with the 6 of a refused step, and nothing is listed.
        r = Run({"--set", "ftpUser=cli", "--set", "ftpPassword=wrong"}, {"--list"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("530"));
        QVERIFY(r.out.isEmpty());

        // Port 0 lets the system pick a free port; once the listener is closed, connecting there
        // is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        QString nowhere = "ftpServer=127.0.0.1:" + QString::number(closed.serverPort());
        closed.close();
        r = Run({"--set", nowhere}, {"--list"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("Can't connect FTP server"));

        // --get takes a remote name and a local folder; with one of them absent the status is 2.
        r = Run(login, {"--get", "only-a-name"});
        QCOMPARE(r.status, 2);
    }

    void cleanupTestCase() { m_server.reset(); }
};

}  // namespace lv

QTEST_GUILESS_MAIN(lv::FtpCliTest)
#include "FtpCliTest.moc"
