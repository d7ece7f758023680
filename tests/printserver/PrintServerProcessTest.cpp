// mendora with real kovax-cli sessions and a host on 127.0.0.1: a job sent
// to the print port comes out of the claimant session's printer and the host
// gets its acknowledgement; sessions come and go, killed ones included.
#include "PrintServerFixture.h"

#include "shared/PrintConversation.h"

#include <QLocalSocket>

using namespace lv;
using namespace lv::test;

// Follows print jobs through real processes: a session starts mendora, registers in the shared
// block and becomes the claimant, and a job sent to the print port is passed to that session,
// which prints it. Tests wait for Claimed before they connect, because the claimant gets the
// connection. The host's answer is the signal that printing is done, so output files are read
// after it. Each test builds its own fixture, so sessions, server and blocks are not carried over.
class PrintServerProcessTest : public QObject {
    Q_OBJECT

private slots:
    void aJobIsPrintedAndAcknowledgedWithItsCount() {
        PrintServerFixture f;
        const std::string out = f.dir.file("out.prn");
        QProcess* s = f.StartFileSession(out);
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(s), 10000);
        const int server = f.ServerPid();
        // Word gives -1 when the block cannot be opened, so the pid must be positive before it is
        // looked up as a process.
        QVERIFY(server > 0 && ProcessAlive(server));

        std::string job(300, 'x');
        job[10] = '\0';  // a zero byte does not end the block
        auto host = f.HostJob(job);
        QVERIFY(host);
        // The count is two bytes, low byte first: 300 is 0x012C, sent as 2C 01. Lengths are given
        // explicitly because such an answer can contain a zero byte.
        QCOMPARE(PrintServerFixture::Answer(*host, 2), std::string("\x2C\x01", 2));
        QCOMPARE(FileText(out), job);
        // Blocks paced by their acknowledgement keep their order.
        std::string expected = job;
        for (char c : std::string("abc")) {
            const std::string block(2048, c);
            host->write(block.data(), 2048);
            // 2048 is 0x0800, sent as 00 08. Waiting for the answer before the next write also
            // keeps TCP from joining two blocks, which would change the count.
            QCOMPARE(PrintServerFixture::Answer(*host, 2), std::string("\x00\x08", 2));
            expected += block;
        }
        QCOMPARE(FileText(out), expected);
    }

    void thaiTextIsConvertedForTheConfiguredPrinter() {
        PrintServerFixture f;
        const std::string out = f.dir.file("thai.prn");
        QProcess* s = f.StartFileSession(out, 2);  // Thai 1-level
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(s), 10000);
        auto host = f.HostJob("\xA1\x80\n");
        QVERIFY(host);
        // The count is that of the bytes received, 3, although 6 bytes are printed.
        QCOMPARE(PrintServerFixture::Answer(*host, 2), std::string("\x03\x00", 2));
        // The expected literal is split before the 3 because a hex escape takes every hex digit
        // that follows, so \x1B3 would be read as one number. The file is polled as its last bytes
        // may come after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(FileText(out),
                                  std::string("\xA1\x99\n\x1B"
                                              "3;",
                                              6),
                                  3000);
    }

    void theConnectionBelongsToTheSessionThatClaimedLast() {
        PrintServerFixture f;
        const std::string a = f.dir.file("a.prn"), b = f.dir.file("b.prn");
        QProcess* sa = f.StartFileSession(a);
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(sa), 10000);
        QProcess* sb = f.StartFileSession(b);
        // The claim moves to the newer session while the older one stays registered, hence the two
        // slots below.
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(sb), 10000);
        QCOMPARE(f.Registered().size(), std::size_t(2));
        auto host = f.HostJob("for B");
        QCOMPARE(PrintServerFixture::Answer(*host, 2), std::string("\x05\x00", 2));
        QCOMPARE(FileText(b), std::string("for B"));
        QCOMPARE(FileText(a), std::string());
    }

    void aKilledSessionsSlotIsRecoveredAndTheOthersKeepPrinting() {
        PrintServerFixture f;
        const std::string b = f.dir.file("b.prn");
        QProcess* sa = f.StartFileSession(f.dir.file("a.prn"));
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(sa), 10000);
        QProcess* sb = f.StartFileSession(b);
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(sb), 10000);
        // Remembered so the test can tell later that the same server survived and was not replaced
        // by a new one.
        const int server = f.ServerPid();
        ::kill(static_cast<pid_t>(sa->processId()), SIGKILL);
        // SIGKILL leaves the session no chance to unregister, so its slot has to be recovered by
        // someone else.
        QVERIFY(sa->waitForFinished(5000));
        // The next walk drops the dead session's slot.
        QTRY_COMPARE_WITH_TIMEOUT(f.Registered().size(), std::size_t(1), 5000);
        // Registered passes a liveness check to the slot walk, so the polling above can itself be
        // the walk that clears the slot.
        QCOMPARE(f.Registered()[0].sessionId, static_cast<int32_t>(sb->processId()));
        QCOMPARE(f.ServerPid(), server);
        QVERIFY(ProcessAlive(server));
        auto host = f.HostJob("still printing");
        // The text has 14 bytes, sent as 0E 00.
        QCOMPARE(PrintServerFixture::Answer(*host, 2), std::string("\x0E\x00", 2));
        QCOMPARE(FileText(b), std::string("still printing"));
    }

    void closingTheServerWhileASessionIsRegisteredHasNoEffect() {
        PrintServerFixture f;
        QProcess* s = f.StartFileSession(f.dir.file("out.prn"));
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(s), 10000);
        const int server = f.ServerPid();
        QLocalSocket talk;
        // The socket's name contains the server's pid, so the pid must be read from the block
        // first.
        talk.connectToServer(QString::fromStdString(f.runtime + "/mendora-" + std::to_string(server) + ".sock"));
        QVERIFY(talk.waitForConnected(3000));
        ConvMessage close;
        close.type = ConvType::WindowMessage;
        close.message = kPrintCloseMessage;
        ConvMessage request;
        request.type = ConvType::Request;
        request.item = SessionItem(static_cast<uint32_t>(s->processId()));
        // The order matters: with the request sent first, its answer would prove nothing about the
        // close.
        for (const ConvMessage& m : {close, request}) {
            const auto frame = EncodeConv(m);
            talk.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        }
        // The answer to the request comes after the close was handled.
        ConvReader reader;
        std::optional<ConvMessage> answer;
        QElapsedTimer t;
        t.start();
        // A reply may arrive in pieces. The reader keeps an incomplete frame and Next stays empty
        // until the rest is fed, within five seconds in all.
        while (!answer && t.elapsed() < 5000) {
            talk.waitForReadyRead(100);
            const QByteArray bytes = talk.readAll();
            reader.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<std::size_t>(bytes.size())));
            answer = reader.Next();
        }
        QVERIFY(answer);
        QCOMPARE(int(answer->type), int(ConvType::RequestReply));
        QVERIFY(ProcessAlive(server));
        QCOMPARE(f.ServerPid(), server);
    }

    void theServerGoesAwayWithTheLastSession() {
        PrintServerFixture f;
        QProcess* s = f.StartSession({"printerPort=5"}, 2);
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(s), 10000);
        const int server = f.ServerPid();
        QVERIFY(s->waitForFinished(15000));
        QCOMPARE(s->exitCode(), 0);
        // Polled, because the server leaves on its own some time after the session's exit.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(server), 5000);
        // The list is also empty when the block itself is gone, so either outcome passes.
        QVERIFY(f.Registered().empty());
    }

    // The last session killed while its parent has not reaped it yet (a
    // zombie still answers kill(pid, 0)): the server still goes away.
    void theServerGoesAwayWithAKilledLastSessionNotYetReaped() {
        PrintServerFixture f;
        QProcess parent;
        parent.setProcessEnvironment(f.Environment());
        parent.setWorkingDirectory(QString::fromStdString(f.dir.path().string()));
        // The shell starts the session in the background, prints its pid and then turns into
        // sleep, which does not wait for children; the killed session thus stays a zombie. The
        // session's own output is discarded so that the pid is the first line on the pipe.
        parent.start(
            "sh", {"-c", "\"$0\" \"$@\" >/dev/null 2>&1 & echo $!; exec sleep 60",
                   QString::fromStdString(BinaryPath("kovax-cli")), "session",
                   QString::fromStdString(f.dir.file("none.ini")), "--set", "medium=1", "--set",
                   QString("tcpHost=127.0.0.1:%1").arg(f.host.serverPort()), "--set", "printerPort=5", "--idle", "60"});
        QVERIFY(parent.waitForReadyRead(5000));
        const pid_t session = parent.readLine().trimmed().toInt();
        // toInt gives 0 for unreadable text, and kill with pid 0 would hit the test's own process
        // group.
        QVERIFY(session > 0);
        // Claimed needs a QProcess, but this session is a grandchild, so its pid is compared with
        // the word directly.
        QTRY_VERIFY_WITH_TIMEOUT(f.Word(prn_word::claimant) == session, 10000);
        const int server = f.ServerPid();
        QVERIFY(ProcessAlive(server));

        ::kill(session, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(server), 5000);
        QVERIFY(f.Registered().empty());
        // Once the parent is gone, the dead session passes to another process that can reap it.
        parent.kill();
        parent.waitForFinished(3000);
    }

    void aHostThatNoSessionIsConnectedToCannotPrint() {
        PrintServerFixture f;
        const std::string out = f.dir.file("out.prn");
        QProcess* s = f.StartFileSession(out);
        QTRY_VERIFY_WITH_TIMEOUT(f.Claimed(s), 10000);
        // Another loopback address stands for a foreign host.
        QTcpSocket stranger;
        stranger.bind(QHostAddress("127.0.0.2"), 0);
        stranger.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(f.printPort));
        QVERIFY(stranger.waitForConnected(3000));
        stranger.write("not yours");
        // The connection itself succeeds before the server has looked at the address, so the
        // refusal shows up as a disconnect.
        QTRY_VERIFY_WITH_TIMEOUT(stranger.state() == QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(FileText(out), std::string());
    }

    // A program that is missing, and one that starts but never serves (the bounded wait).
    void aSessionThatCannotStartTheServerSaysSoAndStaysConnected_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << "no-such-server";
        // This program starts without an error and exits at once, so a successful start alone must
        // not count as a running server.
        QTest::newRow("never serves") << "/bin/true";
    }
    void aSessionThatCannotStartTheServerSaysSoAndStaysConnected() {
        QFETCH(QString, program);
        PrintServerFixture f;
        // Environment inserts extraEnv last, so this entry replaces the server path the fixture
        // would set. The missing program is named inside the test's own folder, where no such file
        // was made.
        f.extraEnv.push_back({"KOVAX_PRINT_SERVER",
                              program.startsWith('/') ? program.toStdString() : f.dir.file(program.toStdString())});
        QProcess* s = f.StartSession({"printerPort=5"}, 7);
        // The host line exists although the print server does not, so the session got on line
        // regardless.
        QTRY_COMPARE_WITH_TIMEOUT(f.lines.size(), std::size_t(1), 10000);
        QVERIFY(s->waitForFinished(20000));
        QCOMPARE(s->exitCode(), 0);  // the session ran its course on line
        QVERIFY(s->readAllStandardError().contains("Can't open print server..."));
    }
};

QTEST_MAIN(PrintServerProcessTest)
#include "PrintServerProcessTest.moc"
