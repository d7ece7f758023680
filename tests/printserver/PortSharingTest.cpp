// Sessions sharing one printer port: the first opener owns it, later ones
// borrow the descriptor from any live holder, and the entry is free once
// the last one let go. The printer is a FIFO the test reads.
#include "PrintServerFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lv;
using namespace lv::test;

namespace {

// Runs real kovax-cli sessions against a FIFO or a pseudo-terminal and watches the shared device
// entry from outside through f.Device. The device path reaches a session by an environment
// variable in extraEnv, which has to be filled before StartSession, since the environment is put
// together there. Text written to a session's host line passes through the session to the port,
// where the test reads it. Sessions end by their idle time, so those seconds decide which holder
// leaves first.
constexpr int kLpt1 = 10;

// The read end of the printer FIFO, collecting what arrives.
class FifoPrinter {
public:
    explicit FifoPrinter(const std::string& path) {
        ::mkfifo(path.c_str(), 0600);
        // Without O_NONBLOCK this open would wait for a writer. It has to come before a session
        // starts, because a non-blocking open for writing fails on a FIFO that has no reader.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoPrinter() { ::close(m_fd); }
    bool ok() const { return m_fd >= 0; }
    // Takes what has arrived so far and adds it to the earlier text. The loop ends on 0 (no
    // writer) and on -1 (nothing there now), so it can be called again and again while polling.
    const std::string& Read() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) m_text.append(buf, static_cast<std::size_t>(n));
        return m_text;
    }
    // Searches everything received since the start, so text that came in several pieces is still
    // found.
    bool Has(const std::string& text) { return Read().find(text) != std::string::npos; }

private:
    int m_fd = -1;
    std::string m_text;
};

}  // namespace

class PortSharingTest : public QObject {
    Q_OBJECT

    static std::vector<std::string> AutoPrintOnLpt1() { return {"printerPort=0", "printMode=1", "printLevel[0]=1"}; }

private slots:
    void sessionsShareAnLptPortAndAnyHolderLends() {
        PrintServerFixture f;
        const std::string lp = f.dir.file("lp1");
        FifoPrinter printer(lp);
        QVERIFY(printer.ok());
        f.extraEnv.push_back({"KOVAX_LPT1", lp});

        // Three idle seconds against nine for the next session: the opener leaves while the
        // borrower still holds the port.
        QProcess* a = f.StartSession(AutoPrintOnLpt1(), 3, false);
        // The second session starts only after this one is counted; otherwise either could become
        // the owner.
        QTRY_COMPARE_WITH_TIMEOUT(f.Device(kLpt1).useCount, 1, 10000);
        QCOMPARE(f.Device(kLpt1).owner, static_cast<int32_t>(a->processId()));
        QProcess* b = f.StartSession(AutoPrintOnLpt1(), 9, false);
        QTRY_COMPARE_WITH_TIMEOUT(f.Device(kLpt1).useCount, 2, 10000);
        QCOMPARE(f.Device(kLpt1).owner, static_cast<int32_t>(a->processId()));
        QTRY_COMPARE_WITH_TIMEOUT(f.lines.size(), std::size_t(2), 10000);
        f.lines[0]->write("from A\r\n");
        f.lines[1]->write("from B\r\n");
        // Two processes write to the FIFO, so the order of the two texts is left open.
        QTRY_VERIFY_WITH_TIMEOUT(printer.Has("from A\r\n") && printer.Has("from B\r\n"), 10000);

        // The opener ends; the borrower goes on printing on the port.
        QVERIFY(a->waitForFinished(15000));
        // The opener gave back its use on ending, which takes the count from 2 to 1 and keeps the
        // entry occupied.
        QCOMPARE(f.Device(kLpt1).useCount, 1);
        f.lines[1]->write("B after A\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(printer.Has("B after A\r\n"), 10000);

        // A newcomer borrows from the live holder, not the ended owner.
        QProcess* c = f.StartSession(AutoPrintOnLpt1(), 3, false);
        QTRY_COMPARE_WITH_TIMEOUT(f.Device(kLpt1).useCount, 2, 10000);
        // Borrowing from b makes b the owner on record, since a can no longer lend.
        QCOMPARE(f.Device(kLpt1).owner, static_cast<int32_t>(b->processId()));
        QTRY_COMPARE_WITH_TIMEOUT(f.lines.size(), std::size_t(3), 10000);
        f.lines[2]->write("from C\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(printer.Has("from C\r\n"), 10000);

        QVERIFY(c->waitForFinished(15000));
        QVERIFY(b->waitForFinished(20000));
        // One copy is taken so that the three values belong to the same moment.
        const DeviceEntry e = f.Device(kLpt1);
        QCOMPARE(e.useCount, 0);
        QCOMPARE(e.handle, -1);
        QCOMPARE(e.owner, -1);
        // Free again: another program can have the device to itself.
        const int fd = ::open(lp.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing works here because the printer object still has the read
        // end open.
        QVERIFY(fd >= 0);
        // The lock is refused at once if anyone still holds one on the device, so success shows
        // that no session kept it.
        QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
        ::close(fd);
    }

    void aComPortHeldByAnotherProgramGivesTheOpenMessage() {
        PrintServerFixture f;
        const std::string com2 = f.dir.file("com2");
        QProcess pty;
        // The two linked pseudo-terminals stand for a serial line; the session is given the com2
        // end.
        pty.start("socat", {"-d", QString::fromStdString("PTY,link=" + com2 + ",rawer"),
                            QString::fromStdString("PTY,link=" + f.dir.file("far") + ",rawer")});
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(com2), 5000);
        QProcess holder;
        holder.start("python3", {"-c",
                                 "import fcntl,os,sys,time\n"
                                 "fd=os.open(sys.argv[1],os.O_RDWR|os.O_NOCTTY)\n"
                                 "fcntl.flock(fd,fcntl.LOCK_EX)\n"
                                 "print('held',flush=True)\n"
                                 "time.sleep(60)\n",
                                 QString::fromStdString(com2)});
        // The helper prints only after it has the lock, so waiting for output makes sure the
        // session comes second.
        QVERIFY(holder.waitForReadyRead(5000));
        f.extraEnv.push_back({"KOVAX_COM2", com2});
        QProcess* s = f.StartSession({"printerPort=3", "printMode=1"}, 1, false);
        QVERIFY(s->waitForFinished(15000));
        QVERIFY(s->readAllStandardError().contains("Can't Open Print Port COM2 ..."));
        // The same port is printerPort=3 in the settings and port id 1 in the device table. A
        // refused open leaves no use behind.
        QCOMPARE(f.Device(1).useCount, 0);
        holder.kill();
        holder.waitForFinished();
        pty.kill();
        pty.waitForFinished();
    }
};

QTEST_MAIN(PortSharingTest)
#include "PortSharingTest.moc"
