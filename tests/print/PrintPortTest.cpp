// Real printers: the print file in a temporary folder, a serial printer
// played by a socat pty behind KOVAX_COM2, a parallel port mapped to a file,
// and NONE.
#include "print/PrintPort.h"

#include "print/PrintTestSupport.h"
#include "print/SessionPrinter.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <unistd.h>

namespace lv {
namespace {

// Prints through SessionPrinter to real targets: a file, a serial line played by socat, a parallel
// port mapped to a file, and no printer. A test first points the port's environment variable at
// its device, then builds a Printing and calls ApplySettings to open the port chosen in the
// config. Print buffers the bytes and runs one timer check to send them. Serial output moves on in
// the Qt event loop, so the tests that wait for it must keep that loop running.
constexpr int kLpt1 = 0, kCom2 = 3, kFile = 4, kNone = 5;

// Qt keeps references to argc and argv for as long as the application lives, so these are static
// like the object itself. It is made on the first call and shared by later ones.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "print_port_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop for about this many milliseconds in slices of at most 5, so that queued port
// output and process events can proceed.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string Text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Printing {
    explicit Printing(int port, int level = kEnglish) : config(test::PrintConfig(level)) {
        App();
        config->printerPort = static_cast<uint8_t>(port);
        config->printMode = kPrintNormal;
        // The print file lies in the fixture's own folder, so a test neither meets nor leaves
        // behind another test's output.
        SetFieldText(config->printFile, dir.file("Lanvista.prn"));
        printer.Start();
    }
    bool Print(const std::string& bytes) {
        const bool added = printer.AddBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // The timer check runs even if some bytes were refused. Idle is accepted as well, because
        // there may be nothing left to flush, as with no printer.
        return printer.TimerCheck() != TimerCheckResult::FlushFailed && added;
    }

    test::TempDir dir;
    std::unique_ptr<ConfigRecord> config;
    test::RecordingMessageSink messages;
    test::MemoryFiles files;
    SystemPrinterDevices devices;
    // Declared last, so the config, devices and files it is given are built before it and
    // destroyed after it.
    SessionPrinter printer{*config, messages, devices, &files};
};

// A pty pair: the printer port on one end, the test reads what it printed on the other.
class SerialPrinter {
public:
    // Starts socat with two linked ptys and waits up to five seconds for both links to appear. If
    // they do not, the open below fails and ok() returns false.
    SerialPrinter() {
        m_socat.setProgram("socat");
        m_socat.setArguments({"-d", QString::fromStdString("PTY,link=" + port() + ",rawer"),
                              QString::fromStdString("PTY,link=" + device() + ",rawer")});
        m_socat.start();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !(std::filesystem::exists(port()) && std::filesystem::exists(device()))) Pump(10);
        // O_NONBLOCK lets Receive give up after its time limit, and O_NOCTTY keeps the pty from
        // becoming the test's controlling terminal.
        m_fd = ::open(device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            // Raw mode stops the terminal layer from echoing, translating line ends or acting on
            // control bytes, which would alter the job that is compared later.
            termios tio{};
            ::tcgetattr(m_fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~SerialPrinter() {
        if (m_fd >= 0) ::close(m_fd);
        Stop();
    }
    bool ok() const { return m_fd >= 0; }
    std::string port() const { return m_dir.file("com2"); }
    std::string device() const { return m_dir.file("printer"); }
    void Stop() {
        // Makes a second call harmless.
        if (m_socat.state() == QProcess::NotRunning) return;
        m_socat.terminate();
        m_socat.waitForFinished(2000);
    }
    // What arrived, for up to ms or until want bytes.
    std::string Receive(int ms, std::size_t want) {
        std::string got;
        QElapsedTimer t;
        t.start();
        char buf[8192];
        // One read can take up to 8192 bytes, so the result may be longer than asked for. When
        // nothing is there the loop pumps events, which also lets the port in this same process
        // send more of its queue.
        while (t.elapsed() < ms && got.size() < want) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
            else
                Pump(5);
        }
        return got;
    }

private:
    test::TempDir m_dir;
    QProcess m_socat;
    int m_fd = -1;
};

class EnvVar {
public:
    // Keeps only the pointer to the name, so the name must outlive the object; the callers pass
    // literals. Declare it before the Printing that opens the port.
    EnvVar(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    // Removes the variable and does not bring back an earlier value.
    ~EnvVar() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

// ---- the print file --------------------------------------------------------------

TEST(PrintFile, HoldsWhatWasPrintedFromItsStart) {
    Printing p(kFile);
    test::WriteBytes(p.dir.file("Lanvista.prn"), std::vector<unsigned char>(500, 'o'));  // an older, longer print
    ASSERT_TRUE(p.printer.ApplySettings());
    EXPECT_TRUE(p.Print("Hello\r\n"));
    // The old file had 500 bytes and now holds just these seven, so opening it must have cut it to
    // nothing first.
    EXPECT_EQ(Text(test::ReadBytes(p.dir.file("Lanvista.prn"))), "Hello\r\n");
    EXPECT_TRUE(p.messages.ids.empty());
}

TEST(PrintFile, ThaiThreeLevelLinesInTheFile) {
    Printing p(kFile, kThai3Level);
    ASSERT_TRUE(p.printer.ApplySettings());
    EXPECT_TRUE(p.Print(test::Bytes({0xA1, 0xD4, 0xE8, '\n'})));
    // The marks 0xD4 and 0xE8 share one cell and come out as the single byte 0x84 on the line
    // above the consonant 0xA1; the line below is a blank. ESC '3' sets the line spacing for each
    // step, here 20, 20 and 19, and ESC '2' returns to the default.
    const std::string expected = test::Bytes(
        {0x84, 0x1B, '3', 20, '\r', '\n', 0xA1, 0x1B, '3', 20, '\r', '\n', ' ', 0x1B, '3', 19, '\r', '\n', 0x1B, '2'});
    EXPECT_EQ(Text(test::ReadBytes(p.dir.file("Lanvista.prn"))), expected);
}

TEST(PrintFile, ChangingTheNameStartsTheNewFile) {
    Printing p(kFile);
    ASSERT_TRUE(p.printer.ApplySettings());
    p.Print("one");
    SetFieldText(p.config->printFile, p.dir.file("second.prn"));
    ASSERT_TRUE(p.printer.ApplySettings());
    p.Print("two");
    // The first file keeps its text: the change of name closes it and does not carry it over.
    EXPECT_EQ(Text(test::ReadBytes(p.dir.file("Lanvista.prn"))), "one");
    EXPECT_EQ(Text(test::ReadBytes(p.dir.file("second.prn"))), "two");
}

TEST(PrintFile, UnopenableFileIsMessage10018AndNormalMode) {
    Printing p(kFile);
    // The parent folders do not exist and are not created, so the open fails.
    SetFieldText(p.config->printFile, p.dir.file("no/such/folder/x.prn"));
    p.config->printMode = kPrintAuto;
    EXPECT_FALSE(p.printer.ApplySettings());
    EXPECT_EQ(p.messages.ids, std::vector<int>{10018});
    EXPECT_EQ(p.config->printMode, kPrintNormal);
    EXPECT_EQ(p.printer.engine().openPrinter(), kPrinterNone);
}

TEST(PrintFile, WriteFailureIsMessage10020Once) {
    Printing p(kFile);
    // This device opens normally but refuses each write for lack of space, so the error comes from
    // printing and not from opening.
    SetFieldText(p.config->printFile, "/dev/full");
    ASSERT_TRUE(p.printer.ApplySettings());
    EXPECT_FALSE(p.Print("abc"));
    EXPECT_FALSE(p.Print("def"));
    EXPECT_EQ(p.messages.ids, std::vector<int>{10020});
}

// ---- ports ---------------------------------------------------------------------

TEST(PrintPort, SerialPrinterOnAPty) {
    SerialPrinter serial;
    ASSERT_TRUE(serial.ok());
    EnvVar com2("KOVAX_COM2", serial.port());
    Printing p(kCom2);
    p.config->printSpeed[kCom2] = 8;
    ASSERT_TRUE(p.printer.ApplySettings()) << (p.messages.boxes.empty() ? "" : p.messages.boxes[0].text);
    std::string job;
    // Runs through all values from 0 to 127, flow control characters included, so any that the
    // line swallowed or translated would show.
    for (int i = 0; i < 3000; ++i) job.push_back(static_cast<char>(i % 128));  // no box characters
    EXPECT_TRUE(p.Print(job));
    const std::string got = serial.Receive(5000, job.size());
    EXPECT_EQ(got.size(), job.size());
    // A plain true/false check keeps a failure from dumping two strings of 3000 bytes.
    EXPECT_TRUE(got == job);
}

TEST(PrintPort, ClosingThePortPrintsWhatIsQueued) {
    SerialPrinter serial;
    ASSERT_TRUE(serial.ok());
    EnvVar com2("KOVAX_COM2", serial.port());
    Printing p(kCom2);
    ASSERT_TRUE(p.printer.ApplySettings());
    EXPECT_TRUE(p.Print("last words\r\n"));
    // No event loop in between: the port closes with the bytes still queued.
    p.config->printerPort = kNone;
    // Choosing no printer closes COM2. The close has to wait for the queued bytes, as no event
    // loop runs in between to send them.
    ASSERT_TRUE(p.printer.ApplySettings());
    EXPECT_EQ(serial.Receive(3000, 12), "last words\r\n");
}

TEST(PrintPort, StalledPrinterNeverBlocksTheSession) {
    SerialPrinter serial;
    ASSERT_TRUE(serial.ok());
    EnvVar com2("KOVAX_COM2", serial.port());
    Printing p(kCom2);
    ASSERT_TRUE(p.printer.ApplySettings());
    // Nobody reads: far more than the pty and socat hold.
    std::string job;
    for (int i = 0; i < 300000; ++i) job.push_back(static_cast<char>('a' + i % 26));
    // Returns although nobody reads yet: what the line cannot take is queued at the port, and the
    // engine's own buffer is empty again.
    EXPECT_TRUE(p.Print(job));
    EXPECT_TRUE(p.printer.BufferEmpty());
    // The printer comes back: everything arrives, in order.
    const std::string got = serial.Receive(15000, job.size());
    EXPECT_EQ(got.size(), job.size());
    EXPECT_TRUE(got == job);
}

TEST(PrintPort, LostSerialPrinterEndsPrinting) {
    auto serial = std::make_unique<SerialPrinter>();
    ASSERT_TRUE(serial->ok());
    EnvVar com2("KOVAX_COM2", serial->port());
    Printing p(kCom2);
    p.config->printMode = kPrintAuto;
    ASSERT_TRUE(p.printer.ApplySettings());
    serial.reset();  // socat and both ptys go away
    // The timer check finds the port lost and tries to open it again. Its path went away with
    // socat, so that fails too and gives the message checked below.
    EXPECT_EQ(p.printer.TimerCheck(), TimerCheckResult::PrinterGone);
    EXPECT_EQ(p.config->printMode, kPrintNormal);
    ASSERT_FALSE(p.messages.boxes.empty());
    EXPECT_EQ(p.messages.boxes.back().text, "Can't Open Print Port COM2 ...");
}

TEST(PrintPort, MissingDeviceNamesThePort) {
    test::TempDir dir;
    // A path that was never created, so the open fails at once and controller mode is not entered.
    EnvVar com2("KOVAX_COM2", dir.file("nothing"));
    Printing p(kCom2);
    p.config->printMode = kPrintController;
    EXPECT_FALSE(p.printer.ApplySettings());
    ASSERT_EQ(p.messages.boxes.size(), 1u);
    EXPECT_EQ(p.messages.boxes[0].title, "Error");
    EXPECT_EQ(p.messages.boxes[0].text, "Can't Open Print Port COM2 ...");
    EXPECT_EQ(p.config->printMode, kPrintNormal);
}

TEST(PrintPort, ParallelPortFromThePortMap) {
    test::TempDir dir;
    // The file must exist before the port is opened, as it plays the device.
    test::WriteBytes(dir.file("lp0"), {});
    EnvVar lpt1("KOVAX_LPT1", dir.file("lp0"));
    Printing p(kLpt1, kThai1Level);
    ASSERT_TRUE(p.printer.ApplySettings());
    EXPECT_TRUE(p.Print(test::Bytes({0xA1, 0x80, '\n'})));
    Pump(50);
    // 0xA1 passes unchanged and 0x80 becomes 0x99. The line feed is followed by ESC '3' with a
    // spacing of 59.
    EXPECT_EQ(Text(test::ReadBytes(dir.file("lp0"))), test::Bytes({0xA1, 0x99, '\n', 0x1B, '3', 59}));
    // Held by this session: a second opener is refused.
    DirectPortOpener other;
    test::RecordingMessageSink messages;
    // The first opener holds the port exclusively, so this attempt gets no descriptor and shows
    // the same message as a missing device.
    EXPECT_EQ(other.OpenSharedPort(kPrinterLpt1, 0, messages), -1);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "Can't Open Print Port LPT1 ...");
}

TEST(PrintPort, NoneOpensNothing) {
    Printing p(kNone);
    EXPECT_TRUE(p.printer.ApplySettings());
    // More than four buffers' worth is accepted and dropped, and the check below shows that not
    // even an empty print file was made.
    EXPECT_TRUE(p.Print(std::string(5000, 'n')));
    EXPECT_TRUE(p.messages.ids.empty());
    EXPECT_TRUE(p.messages.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(p.dir.file("Lanvista.prn")));
}

}  // namespace
}  // namespace lv
