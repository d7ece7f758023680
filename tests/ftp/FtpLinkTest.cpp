// The FTP engine on real sockets: a real server for login, listing and
// transfers, a fake one for hostile listings and replies.
#include "ftp/FtpLink.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "FtpPeers.h"

#include <QTest>

#include <random>

namespace lv {

namespace {

struct View final : FtpView {
    std::string server, status, remoteDir, messageLine;
    std::vector<FtpRemoteEntry> remote;
    int lists = 0;
    bool transferring = false;
    bool connectedNow = false;
    int localChanges = 0;
    void ShowServer(const std::string& t) override { server = t; }
    void ShowStatus(const std::string& t) override { status = t; }
    void ShowRemoteDir(const std::string& t) override { remoteDir = t; }
    void ShowMessageLine(const std::string& t) override { messageLine = t; }
    void SetTransferring(bool on) override { transferring = on; }
    void RemoteListChanged(const std::vector<FtpRemoteEntry>& list) override {
        remote = list;
        ++lists;
    }
    void LocalFilesChanged() override { ++localChanges; }
    void ConnectionChanged(bool up) override { connectedNow = up; }
    bool Has(const std::string& name) const { return FindRemoteEntry(remote, name) != nullptr; }
};

std::vector<unsigned char> RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

}  // namespace

class FtpLinkTest : public QObject {
    Q_OBJECT

    test::TempDir m_root, m_local;
    std::unique_ptr<test::FtpServerProcess> m_server;
    View m_view;
    test::RecordingMessageSink m_messages;
    std::unique_ptr<FtpLink> m_link;

    bool LogIn(const std::string& password) {
        m_link.reset();
        m_view = View();
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        m_link->engine().SetListingPath(m_local.file("RmtDir.FTP"));
        if (!m_link->engine().Connect(m_server->address(), "tester", password)) return false;
        return test::WaitFor([&] { return m_view.lists > 0 || !m_view.messageLine.empty(); });
    }
    bool Idle() {
        return test::WaitFor([&] {
            return !m_view.transferring && m_link->engine().awaited() == FtpCommand::None &&
                   m_link->engine().queuedCount() == 0 && m_link->engine().dataCommand() == FtpCommand::None;
        });
    }

private slots:
    void initTestCase() {
        m_server = std::make_unique<test::FtpServerProcess>(QString::fromStdString(m_root.path().string()),
                                                            "tester", "right-one");
        QVERIFY(m_server->port() != 0);
    }

    void logsInAndLists() {
        test::WriteBytes(m_root.file("present.bin"), RandomBytes(10, 1));
        std::filesystem::create_directory(m_root.path() / "sub");
        QVERIFY(LogIn("right-one"));
        QVERIFY(m_view.connectedNow);
        QCOMPARE(m_view.remoteDir, std::string("/"));
        QVERIFY(m_view.Has("present.bin"));
        QCOMPARE(FindRemoteEntry(m_view.remote, "present.bin")->size, uint64_t{10});
        QCOMPARE(FindRemoteEntry(m_view.remote, "sub")->kind, FtpEntryKind::Directory);
        QCOMPARE(m_view.remote[0].name, std::string("."));
        QVERIFY(std::filesystem::exists(m_local.file("RmtDir.FTP")));

        // Into the folder and back, by CWD.
        QVERIFY(m_link->engine().QueueCommand(FtpCommand::Cwd, "sub"));
        QVERIFY(test::WaitFor([&] { return m_view.remoteDir == "/sub" && m_view.lists >= 2; }));
        QVERIFY(!m_view.Has("present.bin"));
        QVERIFY(m_link->engine().QueueCommand(FtpCommand::Cwd, ".."));
        QVERIFY(test::WaitFor([&] { return m_view.remoteDir == "/" && m_view.Has("present.bin"); }));
    }

    void badPasswordIsRefused() {
        QVERIFY(LogIn("wrong-one"));
        QVERIFY(!m_view.messageLine.empty());
        QCOMPARE(m_view.lists, 0);
        QVERIFY(m_view.messageLine.find("wrong-one") == std::string::npos);
    }

    void putsAndGetsFilesByteForByte_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("three megabytes") << 3 * 1024 * 1024 + 17;
    }
    void putsAndGetsFilesByteForByte() {
        QFETCH(int, size);
        QVERIFY(LogIn("right-one"));
        std::string name = "file" + std::to_string(size) + ".bin";
        std::vector<unsigned char> bytes = RandomBytes(static_cast<size_t>(size), static_cast<unsigned>(size));
        test::WriteBytes(m_local.file(name), bytes);
        QVERIFY(m_link->engine().StartSend({{name, m_local.file(name), static_cast<uint64_t>(size)}}));
        QVERIFY(Idle());
        QVERIFY(test::WaitFor([&] { return m_view.Has(name); }));
        QVERIFY(test::ReadBytes(m_root.file(name)) == bytes);

        std::filesystem::create_directory(m_local.path() / "in");
        std::string back = (m_local.path() / "in" / name).string();
        QVERIFY(m_link->engine().StartReceive({{name, back, static_cast<uint64_t>(size)}}));
        QVERIFY(Idle());
        QCOMPARE(m_view.localChanges, 1);
        QVERIFY(std::filesystem::exists(back));
        QVERIFY(test::ReadBytes(back) == bytes);
        QCOMPARE(m_link->engine().transferState(), 1);
        if (size > 0) QVERIFY(m_view.messageLine.find(std::to_string(size) + " bytes received in ") == 0);
    }

    void deletesAndSurvivesAMissingFile() {
        test::WriteBytes(m_root.file("doomed.txt"), {'x'});
        QVERIFY(LogIn("right-one"));
        QVERIFY(m_view.Has("doomed.txt"));
        int lists = m_view.lists;
        QVERIFY(m_link->engine().DeleteRemote({"doomed.txt"}));
        QVERIFY(test::WaitFor([&] { return m_view.lists > lists; }));
        QVERIFY(!m_view.Has("doomed.txt"));
        QVERIFY(!std::filesystem::exists(m_root.file("doomed.txt")));

        // A receive the server refuses leaves the local file as it was.
        test::WriteBytes(m_local.file("kept"), {'k'});
        QVERIFY(m_link->engine().StartReceive({{"missing", m_local.file("kept"), 5}}));
        QVERIFY(test::WaitFor([&] { return !m_view.transferring; }));
        QVERIFY(test::ReadBytes(m_local.file("kept")) == std::vector<unsigned char>{'k'});
    }

    void closesWithQuit() {
        QVERIFY(LogIn("right-one"));
        m_link->engine().Disconnect();
        QCOMPARE(m_view.server, std::string("Server: none"));
        QVERIFY(test::WaitFor([&] { return !m_link->engine().controlOpen(); }));
    }

    void refusesUnreachableServer() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        std::string address = "127.0.0.1:" + std::to_string(probe.serverPort());
        probe.close();
        m_link.reset();
        m_view = View();
        m_messages.clear();
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        m_link->engine().Connect(address, "u", "p");
        QVERIFY(test::WaitFor([&] { return !m_messages.boxes.empty(); }));
        QCOMPARE(m_messages.boxes[0].text, "Can't connect FTP server: " + address);
        QVERIFY(!m_link->engine().controlOpen());
    }

    // A server that lies: over-long lines, a listing of hostile names, and a
    // data connection from an address that is not the server's.
    void hostileServerIsContained() {
        QTcpServer fake;
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        QTcpSocket* control = nullptr;
        QByteArray heard;
        connect(&fake, &QTcpServer::newConnection, this, [&] {
            control = fake.nextPendingConnection();
            control->write(QByteArray(200000, 'g') + "\r\n" + "220-" + QByteArray(5000, 'w') + "\r\n220 hi\r\n");
            connect(control, &QTcpSocket::readyRead, this, [&] {
                while (control->canReadLine()) {
                    QByteArray line = control->readLine().trimmed();
                    heard += line + "\n";
                    if (line.startsWith("USER")) control->write("230 in\r\n");
                    else if (line.startsWith("PWD")) control->write("257 \"/\"\r\n");
                    else if (line.startsWith("PORT")) {
                        QList<QByteArray> n = line.mid(5).split(',');
                        quint16 port = static_cast<quint16>(n[4].toUInt() * 256 + n[5].toUInt());
                        // An intruder from another loopback address is turned away.
                        auto* intruder = new QTcpSocket(control);
                        intruder->bind(QHostAddress("127.0.0.2"));
                        intruder->connectToHost(QHostAddress::LocalHost, port);
                        intruder->waitForConnected(2000);
                        intruder->write("-rw-r--r-- 1 o g 1 Jan 01 10:00 intruded\r\n");
                        intruder->waitForBytesWritten(2000);
                        QTest::qWait(100);
                        auto* data = new QTcpSocket(control);
                        data->connectToHost(QHostAddress::LocalHost, port);
                        data->waitForConnected(2000);
                        data->write("total 2\r\n"
                                    "-rw-r--r-- 1 o g 1 Jan 01 10:00 ../x\r\n"
                                    "-rw-r--r-- 1 o g 1 Jan 01 10:00 ../../etc/passwd\r\n"
                                    "drwxr-xr-x 1 o g 1 Jan 01 10:00 ..\r\n"
                                    "-rw-r--r-- 1 o g 1 Jan 01 10:00 /\r\n");
                        data->waitForBytesWritten(2000);
                        data->disconnectFromHost();
                        control->write("200 ok\r\n");
                    } else if (line.startsWith("TYPE")) control->write("200 ok\r\n");
                    else if (line.startsWith("LIST")) control->write("150 here\r\n226 done\r\n");
                    else control->write("500 what\r\n");
                }
            });
        });
        m_link.reset();
        m_view = View();
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        m_link->engine().SetListingPath(m_local.file("RmtDir.FTP"));
        QVERIFY(m_link->engine().Connect("127.0.0.1:" + std::to_string(fake.serverPort()), "u", "p"));
        QVERIFY(test::WaitFor([&] { return m_view.lists > 0; }));
        std::vector<std::string> names;
        for (const auto& e : m_view.remote) names.push_back(e.name);
        QCOMPARE(names, (std::vector<std::string>{".", "..", "x", "passwd"}));
        QVERIFY(heard.startsWith("USER u\nFEAT\nPWD\nPORT 127,0,0,1,"));
        QVERIFY(!m_view.Has("intruded"));
    }

    void cleanupTestCase() {
        m_link.reset();
        m_server.reset();
    }
};

}  // namespace lv

QTEST_GUILESS_MAIN(lv::FtpLinkTest)
#include "FtpLinkTest.moc"
