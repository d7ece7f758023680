// The host's file-exists query over a real line: it learns only about files
// in the download folder, never about the rest of the file system.
#include "config/ConfigRecord.h"
#include "session/SessionTestSupport.h"

#include <QTest>

#include <memory>

using namespace lv;
using lv::test::PtyPair;
using lv::test::RecordingUi;
using lv::test::TempDir;

// Plays the host on one end of a pty pair and asks a live session whether a named file exists,
// once for each row of the data table. A run builds its own folder tree, line and session, sends
// the query and compares the raw reply bytes. KOVAX_COM1 leads serial port 0 to the pty, so it has
// to be set before the session goes on line.
class HostFileQueryTest : public QObject {
    Q_OBJECT

private slots:
    void onlyFilesInTheDownloadFolderAreAnswered_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reply");
        QTest::newRow("a file in the folder") << "here.txt"
                                              << "1\r";
        QTest::newRow("one in a folder below it") << "sub/deep.txt"
                                                  << "1\r";
        QTest::newRow("a missing one") << "gone.txt"
                                       << "0\r";
        QTest::newRow("the folder's parent by ..") << "../secret.txt"
                                                   << "0\r";
        // From the download folder, sub/.. leads back to it and the second .. leaves it, so the
        // depth must be followed through the whole name.
        QTest::newRow("climbing out and back") << "sub/../../secret.txt"
                                               << "0\r";
        QTest::newRow("a trailing ..") << "sub/.."
                                       << "0\r";
        QTest::newRow("an absolute name outside") << "@/secret.txt"
                                                  << "0\r";  // @ is the temporary folder
        // The file exists and lies in the folder, yet its full path gets 0: a name has to be
        // relative to count.
        QTest::newRow("an absolute name inside") << "@/down/here.txt"
                                                 << "0\r";
        QTest::newRow("a system file") << "/etc/passwd"
                                       << "0\r";
        QTest::newRow("an empty name") << ""
                                       << "0\r";
        // The leading dots belong to the file name, so a test for the prefix ".." alone would
        // wrongly refuse it.
        QTest::newRow("dots in a name are no climb") << "..here"
                                                     << "1\r";
    }

    void onlyFilesInTheDownloadFolderAreAnswered() {
        QFETCH(QString, name);
        QFETCH(QString, reply);
        TempDir dir;
        std::filesystem::create_directories(dir.path() / "down" / "sub");
        // The secret file really exists, so a 0 for it comes from the folder rule and not from a
        // missing file.
        for (const char* f : {"secret.txt", "down/here.txt", "down/sub/deep.txt", "down/..here"})
            lv::test::WriteBytes(dir.file(f), {'x'});
        PtyPair pair;
        QVERIFY(pair.ok());
        QVERIFY(pair.OpenHost());
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        RecordingUi ui;
        auto session = std::make_unique<Session>();
        session->SetUi(&ui);
        ConfigRecord& c = session->config();
        c.localMode = 0;
        c.online = 1;
        c.medium = kSerial;
        c.serialPort = 0;
        SetFieldText(c.downloadDir, dir.file("down"));
        QVERIFY(session->StartTerminal());
        session->ApplyConfiguration();
        QVERIFY(session->channel().channelUp);
        std::string asked = name.toStdString();
        if (!asked.empty() && asked[0] == '@') asked = dir.path().string() + asked.substr(1);
        // The name stands between the query sequence and ESC backslash; the empty name leaves the
        // two back to back.
        pair.Send("\x1b[?98;11h" + asked + "\x1b\\");
        // The line's XON (0x11) from the opening is no part of the reply.
        std::string got;
        // A reply is a digit and a carriage return, so two bytes end the loop; after 30 tries a
        // silent session fails the comparison instead of hanging the test.
        for (int i = 0; i < 30 && got.size() < 2; ++i)
            for (char b : pair.Receive(100))
                if (b != '\x11') got += b;
        QCOMPARE(QString::fromStdString(got), reply);
        session.reset();
        qunsetenv("KOVAX_COM1");
    }
};

QTEST_GUILESS_MAIN(HostFileQueryTest)
#include "HostFileQueryTest.moc"
