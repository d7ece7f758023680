// cmake --install of this build into a temporary prefix, and the installed
// programs run from there: kovax-cli works, kovax starts the mendora beside
// it, Help finds the installed guide, a code file in the data folder is
// used, and the menu entry and icons are where the desktop looks for them.
#include "shared/DeviceBlock.h"
#include "shared/PrnServerBlock.h"
#include "shared/SessionRegistry.h"
#include "shared/SharedBlock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <memory>

#include <unistd.h>

using namespace lv;

namespace {

// Installs the build once into a temporary prefix, then tests the tree that results. RunProgram
// runs a program to its end and returns status and output in a Run. The two tests with a live
// session drive a QProcess themselves, because they have to act as the host while the program
// runs. The tests share the prefix and the temporary folder, so initTestCase must succeed first
// and a test removes what it adds to the installed tree.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// A program that fails to start within 10 seconds or to end within 120 is killed, and status keeps
// its -1, so a caller that wants 0 fails and can show the text in err.
Run RunProgram(const QString& program, const QStringList& args, const QString& dir,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = program + " did not run to its end";
        return r;
    }
    // The exit code means nothing after a crash, so a crash is reported as -1 too.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The value of a key of the [Desktop Entry] group.
QString DesktopValue(const QString& file, const QString& key) {
    QFile f(file);
    // An unreadable file gives the same empty string as a missing key.
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The first match wins. The = belongs to the match, so Name does not pick up a line such as
    // Name[th]=.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith((key + "=").toUtf8())) return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

// The print server running from the runtime folder: the pid its socket is named after.
int MendoraPid(const QString& runtime) {
    // QDir lists sockets only when System is among the filters.
    const QStringList socks = QDir(runtime).entryList({"mendora-*.sock"}, QDir::System | QDir::Files);
    if (socks.isEmpty()) return 0;
    QString name = socks.first();
    // Cuts the 8 characters of "mendora-" and the 5 of ".sock": mendora-1234.sock has 17, so
    // mid(8, 4) gives 1234. The caller reads 0 as no server yet.
    return name.mid(8, name.size() - 8 - 5).toInt();
}

// The /proc link names the file the process is really running, whatever name it was started by. It
// is empty once the process is gone.
QString ExeOf(int pid) { return QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget(); }

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir;
    // Empty until initTestCase sets it; it lies inside dir.
    QString prefix;

    QString Dir() const { return QString::fromStdString(dir->path().string()); }
    QString Bin(const QString& name) const { return prefix + "/bin/" + name; }

private slots:
    // Qt Test runs this once before the tests, and a failed check here keeps them from running.
    void initTestCase() {
        dir = std::make_unique<test::TempDir>();
        prefix = Dir() + "/usr";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix, so an inherited one would send the files to
        // another place than the tests look in.
        env.remove("DESTDIR");
        const Run r =
            RunProgram(LANVISTA_CMAKE_COMMAND, {"--install", LANVISTA_BINARY_DIR, "--prefix", prefix}, Dir(), env);
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
    }
    void cleanupTestCase() { dir.reset(); }

    // The program column is compared both ways: programs must be executable, and the guide and
    // menu entry must not be.
    void installedFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("program");
        QTest::newRow("kovax") << "bin/kovax" << true;
        QTest::newRow("kovax-cli") << "bin/kovax-cli" << true;
        QTest::newRow("mendora") << "bin/mendora" << true;
        QTest::newRow("guide contents") << "share/lanvista/docs/index.md" << false;
        QTest::newRow("guide printing") << "share/lanvista/docs/printing.md" << false;
        QTest::newRow("menu entry") << "share/applications/kovax.desktop" << false;
    }
    void installedFiles() {
        QFETCH(QString, path);
        QFETCH(bool, program);
        const QFileInfo f(prefix + "/" + path);
        QVERIFY2(f.isFile(), qPrintable(path));
        QCOMPARE(f.isExecutable(), program);
    }

    // Each icon sits in the folder of its own size, under the name the menu entry uses.
    void iconsInTheirSizeFolders_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("32") << 32;
        QTest::newRow("64") << 64;
    }
    // The file name comes from the menu entry's Icon key, so the two must agree. A missing or
    // unreadable image loads as a null QImage of size 0x0, so the size check catches that as well.
    void iconsInTheirSizeFolders() {
        QFETCH(int, size);
        const QString icon = DesktopValue(prefix + "/share/applications/kovax.desktop", "Icon");
        QVERIFY(!icon.isEmpty());
        const QImage image(QString("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(prefix).arg(size).arg(icon));
        QCOMPARE(image.size(), QSize(size, size));
    }

    void menuEntryIsValidAndStartsTheInstalledProgram() {
        const QString entry = prefix + "/share/applications/kovax.desktop";
        const Run r = RunProgram("desktop-file-validate", {entry}, Dir());
        QVERIFY2(r.status == 0, qPrintable("desktop-file-validate (Debian desktop-file-utils): " + r.out + r.err));
        // Exit status 0 is not enough: any remark on standard output fails the test too.
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QCOMPARE(DesktopValue(entry, "Name"), QString("Lanvista"));
        // Keeps the command and drops its arguments, so "name %f" gives name, which must then be a
        // program in the installed bin folder.
        const QString exec = DesktopValue(entry, "Exec").section(' ', 0, 0);
        QVERIFY2(QFileInfo(Bin(exec)).isExecutable(), qPrintable(exec));
    }

    void cliWritesAndReadsAConfiguration() {
        const QString config = Dir() + "/fresh.ini";
        Run r = RunProgram(Bin("kovax-cli"), {"config", "default", config}, Dir());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Pins the exact length of the default file: a change to the defaults that makes it longer
        // or shorter needs a new number here.
        QCOMPARE(QFileInfo(config).size(), 2183);
        r = RunProgram(Bin("kovax-cli"), {"config", "show", config}, Dir());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The newline in front ties the match to the start of a line, so a longer key that ends in
        // "medium" does not count.
        QVERIFY(r.out.contains("\nmedium = "));
    }

    // The probe, copied beside the installed programs, runs Help's own lookup.
    void helpFindsTheInstalledGuide() {
        const QString probe = Bin("guide_probe");
        QVERIFY(QFile::copy(LANVISTA_BINARY_DIR "/bin/guide_probe", probe));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited value must not decide the answer; the lookup has to work from the program's
        // folder.
        env.remove("KOVAX_DOCS");
        const Run r = RunProgram(probe, {}, Dir(), env);
        // Removed before the checks, because a failed check returns at once and would leave the
        // probe in the shared tree.
        QFile::remove(probe);
        QCOMPARE(r.status, 0);
        // The canonical path has links resolved, which matters when the temporary folder is
        // reached through one.
        QCOMPARE(r.out.trimmed(), QDir(prefix + "/share/lanvista/docs").canonicalPath());
    }

    // A printer code file put in the installed data folder converts what the
    // host prints: here ก (A1) becomes Z, the other Thai bytes stay.
    void aCodeFileInTheDataFolderConvertsPrintedThai() {
        // The table has one entry for each byte from 128 to 255, at index byte - 128. It starts
        // out mapping each byte to itself; then A1, at index 33, is changed to Z.
        QByteArray table(128, 0);
        for (int i = 0; i < 128; ++i) table[i] = static_cast<char>(128 + i);
        table[0xA1 - 128] = 'Z';
        const QString codeFile = prefix + "/share/lanvista/tac11xaa.cod";
        QFile f(codeFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(table);
        f.close();

        QTcpServer host;
        // Port 0 lets the system pick a free port, which is passed on in tcpHost below.
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVAX_PRINT_SERVER", "none");
        QProcess cli;
        cli.setWorkingDirectory(Dir());
        cli.setProcessEnvironment(env);
        // The file printer, Thai 1-level, print code "User Define".
        cli.start(Bin("kovax-cli"), {"session", "none.ini",
                                     "--set",   "medium=1",
                                     "--set",   QString("tcpHost=127.0.0.1:%1").arg(host.serverPort()),
                                     "--set",   "thaiCode=0",
                                     "--set",   "printerPort=4",
                                     "--set",   "printFile=out.prn",
                                     "--set",   "printLevel[4]=2",
                                     "--set",   "printCode[4]=17",
                                     "--idle",  "1",
                                     "--until", "done"});
        QVERIFY(cli.waitForStarted(10000));
        // qWaitFor keeps the event loop running, which QTcpServer needs to notice the connection.
        const bool connected = QTest::qWaitFor([&] { return host.hasPendingConnections(); }, 20000);
        if (connected) {
            QTcpSocket* line = host.nextPendingConnection();
            // ESC [5i turns printing on and ESC [4i turns it off, so only A1 A2 and the line end
            // go to the printer. The "done" after them is the text given to --until.
            line->write("\x1b[5i\xa1\xa2\r\n\x1b[4idone\r\n");
            line->waitForBytesWritten(5000);
        }
        const bool ended = cli.waitForFinished(30000);
        // The program is stopped and the code file removed before any check, since a failed check
        // returns at once and later tests use the same tree.
        if (!ended) cli.kill();
        QFile::remove(codeFile);
        QVERIFY(connected);
        QVERIFY(ended);
        QFile out(Dir() + "/out.prn");
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Only the start is compared; what follows the first line end is left open.
        QVERIFY2(out.readAll().startsWith("Z\xa2\r\n"), qPrintable(cli.readAllStandardError()));
    }

    // A telnet session of the installed kovax starts the print server from
    // its own folder, not one named by the environment or the build.
    void kovaxStartsTheMendoraBesideIt() {
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        // Borrows a free port for the print server: listening on port 0 gets one and closing
        // releases it. The number has to be read before close(), after which serverPort() is 0.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int printPort = probe.serverPort();
        probe.close();

        const QString config = Dir() + "/telnet.ini";
        Run r = RunProgram(Bin("kovax-cli"), {"config", "default", config}, Dir());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = RunProgram(Bin("kovax-cli"),
                       {"config", "set", config, "medium=1", "online=1",
                        QString("tcpHost=\"127.0.0.1:%1\"").arg(host.serverPort())},
                       Dir());
        QVERIFY2(r.status == 0, qPrintable(r.err));

        const QString runtime = Dir() + "/rt";
        QVERIFY(QDir().mkpath(runtime));
        ::setenv("KOVAX_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this an inherited value could name the print server, and the test would not show
        // where kovax looks by itself.
        env.remove("KOVAX_PRINT_SERVER");
        env.insert("KOVAX_RUNTIME_DIR", runtime);
        env.insert("KOVAX_PRINT_PORT", QString::number(printPort));
        // Qt's offscreen platform lets kovax open its windows on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess kovax;
        kovax.setWorkingDirectory(Dir());
        kovax.setProcessEnvironment(env);
        // The child's output goes straight to the test's own, so it shows in the log and no pipe
        // has to be read.
        kovax.setProcessChannelMode(QProcess::ForwardedChannels);
        kovax.start(Bin("kovax"), {config});
        QVERIFY(kovax.waitForStarted(10000));
        const bool connected = QTest::qWaitFor([&] { return host.hasPendingConnections(); }, 20000);
        int server = 0;
        // The condition stores the pid as it polls, so server is still 0 if no socket turned up
        // within 20 seconds.
        if (connected) (void)QTest::qWaitFor([&] { return (server = MendoraPid(runtime)) > 0; }, 20000);
        // Read while the server is alive, because its /proc entry goes away with it.
        const QString exe = server > 0 ? ExeOf(server) : QString();

        // All of the cleanup comes before the checks, since a failed one returns at once and would
        // leave processes running. The server was started by kovax, not by this test, so it is
        // ended by pid. Killed programs cannot tidy up after themselves, so the shared blocks are
        // removed for them.
        kovax.kill();
        kovax.waitForFinished(5000);
        if (server > 0) ::kill(server, SIGKILL);
        SharedBlock::Remove(kPrnServerBlockName);
        SharedBlock::Remove(kDeviceBlockName);
        SharedBlock::Remove(kSessionBlockName);

        QVERIFY2(connected, "kovax did not connect to the telnet host");
        QVERIFY2(server > 0, "no print server came up");
        // The /proc link is already resolved, so the expected path must be canonical as well.
        QCOMPARE(exe, QFileInfo(Bin("mendora")).canonicalFilePath());
    }
};

QTEST_MAIN(InstallTest)
#include "InstallTest.moc"
