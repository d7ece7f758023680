// The FTP engine on real sockets: a real server for login, listing and
// transfers, a fake one for hostile listings and replies.
#include "ftp/FtpLink.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "FtpPeers.h"

#include <QTest>

#include <algorithm>
#include <random>

namespace lv {

namespace {

// Records what the link shows. It has counters besides the texts, because on real sockets a test
// must tell a new listing from the old one, which may look just the same.
struct View final : FtpView {
    std::string server, status, remoteDir, messageLine;
    std::vector<FtpRemoteEntry> remote;
    // Grows by one with each listing, so a test can note the number, send a command and wait for a
    // higher one.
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
    // Ignores case, as FindRemoteEntry does. Where the exact bytes of a name matter, the tests use
    // HasExactly.
    bool Has(const std::string& name) const { return FindRemoteEntry(remote, name) != nullptr; }
};

// The generator is fixed by the C++ standard, so a seed gives the same bytes on each run and a
// failed comparison can be repeated. One byte is taken from each number drawn.
std::vector<unsigned char> RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last, and a slot ending in _data supplies the rows for the one it is named
// after. The server and its folder are shared, so files left there by one test are listed in the
// next.
class FtpLinkTest : public QObject {
    Q_OBJECT

    test::TempDir m_root, m_local;
    std::unique_ptr<test::FtpServerProcess> m_server;
    View m_view;
    test::RecordingMessageSink m_messages;
    // Declared after the view and the messages it is given, so it is destroyed before them.
    std::unique_ptr<FtpLink> m_link;

    bool LogIn(const std::string& password) { return LogInTo(m_server->address(), "tester", password); }
    // A fresh link logged in to address, up to its first listing.
    bool LogInTo(const std::string& address, const std::string& user, const std::string& password, bool passive = false,
                 FtpTimeouts timeouts = {}) {
        // The old link goes first, so that it can't report its end into the fresh view or the
        // emptied message list.
        m_link.reset();
        m_view = View();
        m_messages.clear();
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        // The raw listing is written to a file too, and this keeps it inside the temporary folder.
        m_link->engine().SetListingPath(m_local.file("RmtDir.FTP"));
        m_link->engine().SetPassive(passive);
        // Passive mode and time limits are set before Connect, so they hold from the greeting on.
        m_link->engine().SetTimeouts(timeouts);
        if (!m_link->engine().Connect(address, user, password)) return false;
        FtpEngine& e = m_link->engine();
        // Also true when the connection has closed or the login was refused with an error code, so
        // true means that the attempt is over, not that it worked. Tests check the view for the
        // outcome.
        return test::WaitFor([&] {
            return !e.controlOpen() || (e.loggedIn() && m_view.lists > 0 && IsIdle()) ||
                   (!e.loggedIn() && e.lastErrorCode() != 0);
        });
    }
    // Compares byte for byte, so two spellings of a name, or two cases of a letter, count as
    // different.
    bool HasExactly(const std::string& name) const {
        for (const FtpRemoteEntry& e : m_view.remote)
            if (e.name == name) return true;
        return false;
    }
    static std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // The order of a directory_iterator is not specified, so the names are sorted before they
        // are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // No single condition is enough: the queue is empty while the last reply is still due, and a
    // batch can be over while the PWD and the listing after it are running.
    bool IsIdle() {
        return !m_view.transferring && m_link->engine().awaited() == FtpCommand::None &&
               m_link->engine().queuedCount() == 0 && m_link->engine().dataCommand() == FtpCommand::None;
    }
    // Can be called straight after StartSend or StartReceive, because these set the transferring
    // flag before they return.
    bool Idle() {
        return test::WaitFor([&] { return IsIdle(); });
    }

private slots:
    void initTestCase() {
        m_server = std::make_unique<test::FtpServerProcess>(QString::fromStdString(m_root.path().string()), "tester",
                                                            "right-one");
        // Port 0 means that the server did not start. A failure in initTestCase keeps Qt Test from
        // running the other tests, which would all fail for this one reason.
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
        // The new folder name is shown before its listing arrives. Without waiting for the second
        // listing, the check below would look at the entries of the parent folder.
        QVERIFY(test::WaitFor([&] { return m_view.remoteDir == "/sub" && m_view.lists >= 2; }));
        QVERIFY(!m_view.Has("present.bin"));
        QVERIFY(m_link->engine().QueueCommand(FtpCommand::Cwd, ".."));
        // Waits for the file as well as the path, since the path alone changes too early here too.
        QVERIFY(test::WaitFor([&] { return m_view.remoteDir == "/" && m_view.Has("present.bin"); }));
    }

    void badPasswordIsRefused() {
        // LogIn returns true for a refused login as well; the checks below tell the two apart.
        QVERIFY(LogIn("wrong-one"));
        QVERIFY(!m_view.messageLine.empty());
        QCOMPARE(m_view.lists, 0);
        QVERIFY(m_view.messageLine.find("wrong-one") == std::string::npos);
    }

    void putsAndGetsFilesByteForByte_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        // 3145745 bytes, an odd number, so the last piece can't fill a buffer of any even size.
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
        // The uploaded name reaches the view with the listing that follows the batch.
        QVERIFY(test::WaitFor([&] { return m_view.Has(name); }));
        QVERIFY(test::ReadBytes(m_root.file(name)) == bytes);

        // The copy goes to a folder of its own, so it can't overwrite the file it is compared
        // with. If the folder exists from an earlier row, the call does nothing.
        std::filesystem::create_directory(m_local.path() / "in");
        std::string back = (m_local.path() / "in" / name).string();
        QVERIFY(m_link->engine().StartReceive({{name, back, static_cast<uint64_t>(size)}}));
        QVERIFY(Idle());
        // LogIn began with a new view, so the send before this counted nothing and the receive
        // counted once.
        QCOMPARE(m_view.localChanges, 1);
        QVERIFY(std::filesystem::exists(back));
        QVERIFY(test::ReadBytes(back) == bytes);
        QCOMPARE(m_link->engine().transferState(), 1);
        // No rate line is written for 0 bytes. The result 0 of find means that the text stands at
        // the very start of the line.
        if (size > 0) QVERIFY(m_view.messageLine.find(std::to_string(size) + " bytes received in ") == 0);
    }

    void deletesAndSurvivesAMissingFile() {
        test::WriteBytes(m_root.file("doomed.txt"), {'x'});
        QVERIFY(LogIn("right-one"));
        QVERIFY(m_view.Has("doomed.txt"));
        // Noted before the deletion, so the wait below ends with the listing made after it and not
        // with the one from the login.
        int lists = m_view.lists;
        QVERIFY(m_link->engine().DeleteRemote({"doomed.txt"}));
        QVERIFY(test::WaitFor([&] { return m_view.lists > lists; }));
        QVERIFY(!m_view.Has("doomed.txt"));
        QVERIFY(!std::filesystem::exists(m_root.file("doomed.txt")));

        // A receive the server refuses leaves the local file as it was.
        test::WriteBytes(m_local.file("kept"), {'k'});
        QVERIFY(m_link->engine().StartReceive({{"missing", m_local.file("kept"), 5}}));
        // Waits for the end of the batch alone, which a refusal brings as well as a success.
        QVERIFY(test::WaitFor([&] { return !m_view.transferring; }));
        QVERIFY(test::ReadBytes(m_local.file("kept")) == std::vector<unsigned char>{'k'});
    }

    void closesWithQuit() {
        QVERIFY(LogIn("right-one"));
        m_link->engine().Disconnect();
        QCOMPARE(m_view.server, std::string("Server: none"));
        // The window shows the link as closed at once, while the connection itself is given time
        // to end.
        QVERIFY(test::WaitFor([&] { return !m_link->engine().controlOpen(); }));
    }

    void refusesUnreachableServer() {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. After the close nothing listens there, so the
        // connection is refused without a fixed number that might be in use.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        std::string address = "127.0.0.1:" + std::to_string(probe.serverPort());
        probe.close();
        m_link.reset();
        m_view = View();
        m_messages.clear();
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        // The result is not checked, because the refusal arrives later, as a message box.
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
            // A line of 200000 bytes without a code, then a multi-line greeting with an over-long
            // first line. Login may start only at the last line, 220 hi.
            control->write(QByteArray(200000, 'g') + "\r\n" + "220-" + QByteArray(5000, 'w') + "\r\n220 hi\r\n");
            connect(control, &QTcpSocket::readyRead, this, [&] {
                // Several commands may arrive with one signal, so it reads until no whole line is
                // left.
                while (control->canReadLine()) {
                    QByteArray line = control->readLine().trimmed();
                    heard += line + "\n";
                    if (line.startsWith("USER"))
                        control->write("230 in\r\n");
                    else if (line.startsWith("PWD"))
                        control->write("257 \"/\"\r\n");
                    else if (line.startsWith("PORT")) {
                        // After the five characters of "PORT " come six numbers; the last two are
                        // the port, high byte first, so 18,52 would mean 4660.
                        QList<QByteArray> n = line.mid(5).split(',');
                        quint16 port = static_cast<quint16>(n[4].toUInt() * 256 + n[5].toUInt());
                        // An intruder from another loopback address is turned away.
                        auto* intruder = new QTcpSocket(control);
                        intruder->bind(QHostAddress("127.0.0.2"));
                        intruder->connectToHost(QHostAddress::LocalHost, port);
                        intruder->waitForConnected(2000);
                        intruder->write("-rw-r--r-- 1 o g 1 Jan 01 10:00 intruded\r\n");
                        intruder->waitForBytesWritten(2000);
                        // Runs the event loop, so the link, which lives in the same thread, meets
                        // the intruder before the real connection is made.
                        QTest::qWait(100);
                        auto* data = new QTcpSocket(control);
                        data->connectToHost(QHostAddress::LocalHost, port);
                        data->waitForConnected(2000);
                        data->write(
                            "total 2\r\n"
                            "-rw-r--r-- 1 o g 1 Jan 01 10:00 ../x\r\n"
                            "-rw-r--r-- 1 o g 1 Jan 01 10:00 ../../etc/passwd\r\n"
                            "drwxr-xr-x 1 o g 1 Jan 01 10:00 ..\r\n"
                            "-rw-r--r-- 1 o g 1 Jan 01 10:00 /\r\n");
                        data->waitForBytesWritten(2000);
                        // The whole listing is sent and the connection closed before PORT is even
                        // answered. The link has to keep the data until LIST has been sent and
                        // answered.
                        data->disconnectFromHost();
                        control->write("200 ok\r\n");
                    } else if (line.startsWith("TYPE"))
                        control->write("200 ok\r\n");
                    else if (line.startsWith("LIST"))
                        control->write("150 here\r\n226 done\r\n");
                    else
                        control->write("500 what\r\n");
                }
            });
        });
        m_link.reset();
        m_view = View();
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        m_link->engine().SetListingPath(m_local.file("RmtDir.FTP"));
        QVERIFY(m_link->engine().Connect("127.0.0.1:" + std::to_string(fake.serverPort()), "u", "p"));
        // The count rises only with a finished listing, so the names below come from the real
        // connection.
        QVERIFY(test::WaitFor([&] { return m_view.lists > 0; }));
        std::vector<std::string> names;
        for (const auto& e : m_view.remote) names.push_back(e.name);
        // "../x" and "../../etc/passwd" keep their last part; the second ".." is already there,
        // and "/" has no last part and is dropped.
        QCOMPARE(names, (std::vector<std::string>{".", "..", "x", "passwd"}));
        // There is no PASS, as 230 came straight after USER, and the 500 for FEAT did not stop the
        // login.
        QVERIFY(heard.startsWith("USER u\nFEAT\nPWD\nPORT 127,0,0,1,"));
        QVERIFY(!m_view.Has("intruded"));
    }

    // Thai names in TIS-620 and in UTF-8, and names with leading blanks, go
    // up and come back under their very bytes, actively and passively.
    void namesTravelAsTheirBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("passive");
        // The Thai bytes of this row and the next are not valid UTF-8, so the file system must
        // accept such names.
        QTest::newRow("TIS-620, active") << QByteArray("\xC3\xD2\xC2\xA7\xD2\xB9.txt") << false;
        QTest::newRow("TIS-620, passive") << QByteArray("\xB7\xB4\xCA\xCD\xBA") << true;
        QTest::newRow("UTF-8, active")
            << QByteArray("\xE0\xB8\xA3\xE0\xB8\xB2\xE0\xB8\xA2\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99.txt") << false;
        QTest::newRow("leading blanks") << QByteArray("  two blanks.txt") << false;
    }
    void namesTravelAsTheirBytes() {
        QFETCH(QByteArray, name);
        QFETCH(bool, passive);
        const std::string n = name.toStdString();
        // 70000 bytes, more than a 16-bit count can hold. The seed is the length of the name, so
        // rows with names of different lengths carry different data.
        std::vector<unsigned char> bytes = RandomBytes(70000, static_cast<unsigned>(name.size()));
        test::TempDir out, in;
        test::WriteBytes(out.file(n), bytes);
        QVERIFY(LogInTo(m_server->address(), "tester", "right-one", passive));
        QVERIFY(m_link->engine().StartSend({{n, out.file(n), bytes.size()}}));
        QVERIFY(Idle());
        // Has would ignore case; the point here is that the bytes of the name came back unchanged.
        QVERIFY(test::WaitFor([&] { return HasExactly(n); }));
        QVERIFY(test::ReadBytes(m_root.file(n)) == bytes);

        QVERIFY(m_link->engine().StartReceive({{n, in.file(n), bytes.size()}}));
        QVERIFY(Idle());
        QCOMPARE(FolderNames(in.path()), std::vector<std::string>{n});  // nothing half-written beside it
        QVERIFY(test::ReadBytes(in.file(n)) == bytes);
        // The folder is shared with the tests after this one, so the file is taken away again.
        std::filesystem::remove(m_root.file(n));
    }

    void emptyFolderStillLeadsBackUp() {
        std::filesystem::create_directory(m_root.path() / "void");
        QVERIFY(LogIn("right-one"));
        QVERIFY(m_link->engine().QueueCommand(FtpCommand::Cwd, "void"));
        // The path changes before the listing is in. The inner wait for idle is what makes the
        // entries below those of the empty folder.
        QVERIFY(test::WaitFor([&] { return m_view.remoteDir == "/void" && Idle(); }));
        std::vector<std::string> names;
        for (const auto& e : m_view.remote) names.push_back(e.name);
        QCOMPARE(names, (std::vector<std::string>{".", ".."}));
        QVERIFY(m_link->engine().QueueCommand(FtpCommand::Cwd, ".."));
        // Waiting for the folder itself in the list proves that ".." led to its parent.
        QVERIFY(test::WaitFor([&] { return m_view.remoteDir == "/" && m_view.Has("void"); }));
    }

    // A server that refuses PORT: everything moves over passive connections.
    void refusedActiveModeFallsBackToPassive() {
        test::TempDir root;
        // A server of its own with its own folder, so that refusing PORT does not touch the tests
        // on the shared one.
        test::FtpServerProcess careful(QString::fromStdString(root.path().string()), "c", "pw", "127.0.0.1",
                                       {"refuse-active"});
        QVERIFY(careful.port() != 0);
        std::vector<unsigned char> bytes = RandomBytes(1 << 20, 7);
        test::WriteBytes(root.file("big.bin"), bytes);
        QVERIFY(LogInTo(careful.address(), "c", "pw"));
        QVERIFY(m_view.Has("big.bin"));
        // LogInTo asked for active mode. The first listing was refused its PORT, and the change
        // made then holds for the transfers below.
        QVERIFY(m_link->engine().passive());
        test::TempDir in;
        QVERIFY(m_link->engine().StartReceive({{"big.bin", in.file("big.bin"), bytes.size()}}));
        QVERIFY(Idle());
        QVERIFY(test::ReadBytes(in.file("big.bin")) == bytes);
        // Sends the received copy back under a new name, so an error in either direction would
        // show in the last comparison.
        QVERIFY(m_link->engine().StartSend({{"back.bin", in.file("big.bin"), bytes.size()}}));
        QVERIFY(Idle());
        QVERIFY(test::ReadBytes(root.file("back.bin")) == bytes);
    }

    void ipv6UsesTheExtendedCommands_data() {
        QTest::addColumn<bool>("passive");
        QTest::newRow("EPRT") << false;
        QTest::newRow("EPSV") << true;
    }
    void ipv6UsesTheExtendedCommands() {
        // Without ::1 the server could not listen, so the row is skipped and not counted as a
        // failure.
        if (!test::HaveIpv6Loopback()) QSKIP("this machine has no IPv6 loopback (::1)");
        QFETCH(bool, passive);
        test::TempDir root;
        std::vector<unsigned char> bytes = RandomBytes(100000, 6);
        test::WriteBytes(root.file("six.bin"), bytes);
        test::FtpServerProcess six(QString::fromStdString(root.path().string()), "v6", "pw", "::1");
        QVERIFY(six.port() != 0);
        QVERIFY(LogInTo(six.address(), "v6", "pw", passive));
        // The last line from the server is printed if the listing failed, which tells a refused
        // command from a lost connection.
        QVERIFY2(m_view.Has("six.bin"), m_view.messageLine.c_str());
        QVERIFY(m_messages.boxes.empty());
        test::TempDir in;
        QVERIFY(m_link->engine().StartReceive({{"six.bin", in.file("six.bin"), bytes.size()}}));
        QVERIFY(Idle());
        QVERIFY(test::ReadBytes(in.file("six.bin")) == bytes);
        QVERIFY(m_link->engine().StartSend({{"up.bin", in.file("six.bin"), bytes.size()}}));
        QVERIFY(Idle());
        QVERIFY(test::ReadBytes(root.file("up.bin")) == bytes);
    }

    // A link already in the folder under the received name is replaced; what
    // it points to is not written.
    void receivedFileReplacesALinkNotItsTarget() {
        test::TempDir in, elsewhere;
        test::WriteBytes(elsewhere.file("precious"), {'k', 'e', 'e', 'p'});
        // The link has the name under which the file will be received. Opening that name for
        // writing would follow it and overwrite the other file.
        std::filesystem::create_symlink(elsewhere.file("precious"), in.file("victim.txt"));
        test::WriteBytes(m_root.file("victim.txt"), {'n', 'e', 'w'});
        QVERIFY(LogIn("right-one"));
        QVERIFY(m_link->engine().StartReceive({{"victim.txt", in.file("victim.txt"), 3}}));
        QVERIFY(Idle());
        QVERIFY(test::ReadBytes(elsewhere.file("precious")) == (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
        // Needed beside the next check: reading follows a link, so the right bytes alone would not
        // show that the link is gone.
        QVERIFY(!std::filesystem::is_symlink(in.file("victim.txt")));
        QVERIFY(test::ReadBytes(in.file("victim.txt")) == (std::vector<unsigned char>{'n', 'e', 'w'}));
    }

    // ABOR answered with 426 and, a little later, 226: the next STOR is
    // paired with its own replies and arrives whole.
    void abortRepliesDoNotAnswerTheNextCommand() {
        test::ScriptedFtpServer server;
        test::TempDir stored;
        QTimer pour;
        QByteArray received;
        server.onCommand = [&](const QByteArray& verb, const QByteArray& argument) {
            // Answers the login and listing commands and returns true for them, so the branches
            // below handle just the transfer and the abort.
            if (server.LoginAndList(verb)) return;
            if (verb == "RETR") {
                server.Reply("150 here it comes");
                server.WhenData([&] {
                    // server.data is the context object, so the connection ends with that socket
                    // and the timer can't write to one that is gone.
                    QObject::connect(&pour, &QTimer::timeout, server.data,
                                     [&] { server.data->write(QByteArray(4096, 'r')); });
                    pour.start(5);
                });
            } else if (verb == "ABOR") {
                // The timer stops before the socket is cut, and the socket is tested first,
                // because an abort may come when there is none.
                pour.stop();
                if (server.data) server.data->abort();
                server.Reply("426 Transfer aborted");
                // The 300 ms leave a gap between the two replies. A STOR sent after the 426 would
                // take this 226 for its own and count as stored before its data had gone.
                QTimer::singleShot(300, &server, [&] { server.Reply("226 ABOR successful"); });
            } else if (verb == "STOR") {
                server.Reply("150 send it");
                // The name is copied into the lambda, because argument is a reference that may no
                // longer be valid when the data connection comes.
                server.WhenData([&, name = argument] {
                    QTcpSocket* data = server.data;
                    QObject::connect(data, &QTcpSocket::readyRead, data, [&, data] { received += data->readAll(); });
                    // In this mode of transfer the end of the connection is the end of the file.
                    // What is left is read first, and the 226 goes out after the file is written.
                    QObject::connect(data, &QTcpSocket::disconnected, data, [&, data, name] {
                        received += data->readAll();
                        test::WriteBytes(stored.file(name.toStdString()),
                                         std::vector<unsigned char>(received.begin(), received.end()));
                        server.Reply("226 stored");
                    });
                });
            } else {
                server.Reply("502 not here");
            }
        };
        QVERIFY(LogInTo(server.address(), "u", "p", true));
        // The announced size of 1 GiB is never reached, so the transfer can't end by itself before
        // the abort.
        QVERIFY(m_link->engine().StartReceive({{"endless", m_local.file("endless"), 1 << 30}}));
        // More than two of the 4096-byte blocks have arrived, so the abort hits a transfer that is
        // really running.
        QVERIFY2(test::WaitFor([&] { return m_link->engine().byteCount() > 10000; }), server.heard.constData());
        m_link->engine().Abort();
        std::vector<unsigned char> bytes = RandomBytes(300000, 3);
        test::WriteBytes(m_local.file("after.bin"), bytes);
        QVERIFY(m_link->engine().StartSend({{"after.bin", m_local.file("after.bin"), bytes.size()}}));
        QVERIFY(test::WaitFor([&] { return !m_view.transferring; }));
        QVERIFY(test::ReadBytes(stored.file("after.bin")) == bytes);
        QVERIFY(!std::filesystem::exists(m_local.file("endless")));
        // The new batch starts after the abort with a PASV of its own, and no command stands
        // between the two.
        QVERIFY(server.heard.contains("ABOR\nPASV\nTYPE I\nSTOR after.bin\n"));
    }

    // A server that stops talking mid-transfer ends the connection with a
    // message after the reply time-out; no half file is left.
    void silentServerEndsWithAMessage() {
        test::ScriptedFtpServer server;
        server.onCommand = [&](const QByteArray& verb, const QByteArray&) {
            if (server.LoginAndList(verb)) return;
            if (verb == "RETR") {
                server.Reply("150 here");
                // 1000 of 5000 bytes, and then neither more data, nor a close, nor a 226.
                server.WhenData([&] { server.data->write(QByteArray(1000, 's')); });
            }
        };
        FtpTimeouts quick;
        // The limit applies to the login as well, so the scripted replies there must come within
        // 700 ms too.
        quick.replyMs = 700;
        test::TempDir in;
        QVERIFY(LogInTo(server.address(), "u", "p", true, quick));
        QVERIFY(m_link->engine().StartReceive({{"slow.bin", in.file("slow.bin"), 5000}}));
        QVERIFY2(test::WaitFor([&] { return !m_link->engine().controlOpen(); }), server.heard.constData());
        // 700 ms are shown as 1 second, so a limit below one second does not read as 0.
        QCOMPARE(m_messages.boxes.back().text, std::string("The FTP server did not answer in 1 seconds"));
        QCOMPARE(m_view.status, std::string("Status: not connected"));
        // The folder must be quite empty: neither the file nor a partly written one under another
        // name may stay.
        QVERIFY(FolderNames(in.path()).empty());
    }

    // The data connection for PORT never comes: the transfer goes passive.
    void activeConnectionThatNeverComesGoesPassive() {
        test::ScriptedFtpServer server;
        bool passiveNow = false;
        server.onCommand = [&](const QByteArray& verb, const QByteArray&) {
            // Only sets the flag; PASV itself is answered further down by LoginAndList, as is a
            // LIST that comes after it.
            if (verb == "PASV") passiveNow = true;
            if (verb == "PORT")
                server.Reply("200 PORT ok");  // and never connects
            else if (verb == "LIST" && !passiveNow)
                server.Reply("150 Opening data connection");
            else if (server.LoginAndList(verb))
                return;
            else if (verb == "ABOR") {
                server.Reply("426 No data connection");
                server.Reply("226 ABOR ok");
            } else if (verb == "RETR") {
                server.Reply("150 here");
                server.WhenData([&] {
                    server.data->write("fallback bytes");
                    server.data->disconnectFromHost();
                    // Sent at once after the close, so the 226 may overtake the data on its own
                    // connection. The file is complete only when both have ended.
                    server.Reply("226 done");
                });
            }
        };
        FtpTimeouts quick;
        quick.activeMs = 300;
        // Asks for active mode, so the first LIST waits 300 ms in vain, is aborted and is repeated
        // passively before this returns.
        QVERIFY2(LogInTo(server.address(), "u", "p", false, quick), server.heard.constData());
        QVERIFY(m_link->engine().passive());
        test::TempDir in;
        QVERIFY(m_link->engine().StartReceive({{"f", in.file("f"), 14}}));
        QVERIFY(Idle());
        QCOMPARE(test::ReadBytes(in.file("f")),
                 (std::vector<unsigned char>{'f', 'a', 'l', 'l', 'b', 'a', 'c', 'k', ' ', 'b', 'y', 't', 'e', 's'}));
        QVERIFY(server.heard.contains("PORT"));
        // The order shows the whole way: the abort ends the first LIST, and TYPE is sent again
        // before the second.
        QVERIFY(server.heard.contains("LIST\nABOR\nPASV\nTYPE A\nLIST\n"));
    }

    // Close frees the link at once, even from a server that never answers,
    // and QUIT still reaches a server when the link goes away right after.
    void closeIsImmediateAndQuitIsSent() {
        test::ScriptedFtpServer mute;
        // Accepts connections but sends no greeting, so the link stays connected without ever
        // getting to USER.
        mute.greet = false;
        m_link = std::make_unique<FtpLink>(m_view, m_messages);
        QVERIFY(m_link->engine().Connect(mute.address(), "u", "p"));
        // Waits for both ends, since each learns of the connection at its own time.
        QVERIFY(test::WaitFor([&] { return m_link->engine().connected() && mute.connections == 1; }));
        m_link->engine().Disconnect();
        // Checked without any wait in between, unlike in closesWithQuit: the link must be free for
        // the next Connect at once.
        QVERIFY(!m_link->engine().controlOpen());
        QVERIFY(m_link->engine().Connect(mute.address(), "u", "p"));
        QVERIFY(test::WaitFor([&] { return mute.connections == 2 && m_link->engine().connected(); }));
        m_link->engine().Disconnect();
        // The link is destroyed before the event loop runs again, so the QUIT must get out without
        // the help of its owner.
        m_link.reset();
        QVERIFY(test::WaitFor([&] { return mute.heard.count("QUIT\n") == 2; }));
    }

    void cleanupTestCase() {
        // The link goes before the server, so that no test object sees its connection break during
        // the clean-up.
        m_link.reset();
        m_server.reset();
    }
};

}  // namespace lv

// Supplies main with a QCoreApplication, which gives the sockets and timers their event loop
// without a display. The include below it is needed because a class with Q_OBJECT stands in this
// source file and not in a header.
QTEST_GUILESS_MAIN(lv::FtpLinkTest)
#include "FtpLinkTest.moc"
