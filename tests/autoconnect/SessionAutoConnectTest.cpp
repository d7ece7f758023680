// Automatic connection on a real session over a socat pty: a fake Hayes
// modem, a terminal server and a login host answer on the far end. Waits
// and pauses run at a tenth of their time (ten failed dials at a twentieth).
#include "FakeHayesModem.h"
#include "autoconnect/SessionAutoConnect.h"
#include "session/SessionTestSupport.h"

#include <QTest>

#include <algorithm>

using namespace lv;
using namespace lv::test;

namespace {
// Drives SessionAutoConnect from end to end: the session talks on one end of a pty pair,
// FakeLineEnd answers on the other, and each test then reads what the far end and the progress
// list recorded. init builds the pair, the session and its sinks; Start, or the test itself, opens
// the far end and fills in the config; Run or Dial then carries out the dialogue. Results are
// checked on both sides: the return value here, the numbers or lines received there.
constexpr double kFast = 0.1;
constexpr double kFaster = 0.05;

// Keeps the status texts in order. Has compares whole strings, so a test must give the exact
// wording, dots included.
class StatusList final : public ConnectProgress {
public:
    std::vector<std::string> statuses;
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    bool Has(const std::string& s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
};
}  // namespace

class SessionAutoConnectTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<FakeLineEnd> far;
    std::unique_ptr<Session> session;
    RecordingUi ui;
    StringTerminal terminal;
    StatusList progress;

    // The far end is opened before ApplyCommSettings brings the channel up, so a peer is there for
    // the first byte. With modem false the host answers from the start, without a dial.
    void Start(bool modem, int device) {
        far = std::make_unique<FakeLineEnd>(pair->hostPath(), modem);
        QVERIFY(far->ok());
        ConfigRecord& c = session->config();
        c.medium = kSerial;
        c.serialPort = 0;
        c.online = 1;
        c.connectDevice = static_cast<uint8_t>(device);
        SetFieldText(c.loginPrompt, "login:");
        SetFieldText(c.passwordPrompt, "Password:");
        SetFieldText(c.loginResponse, "alice");
        SetFieldText(c.passwordResponse, "s3cret");
        session->ApplyCommSettings();
        QVERIFY(session->channel().channelUp);
    }
    // Fills the slots from 0. An empty string leaves a gap in the pool, and slots past the list
    // keep what SetConfigDefaults gave them.
    void Pool(std::initializer_list<const char*> numbers) {
        int i = 0;
        for (const char* n : numbers) SetFieldText(session->config().poolNumbers[i++], n);
    }
    bool Run(double scale = kFast) {
        SessionAutoConnect runner(*session, progress, scale);
        return runner.Run();
    }

private slots:
    // The port variable has to name the pty before a session opens COM1. The session is given the
    // addresses of ui and terminal, so both are reset by assignment, which keeps those addresses
    // the same from test to test.
    void init() {
        pair = std::make_unique<PtyPair>();
        QVERIFY(pair->ok());
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair->line()));
        ui = RecordingUi();
        terminal = StringTerminal();
        progress = StatusList();
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        session->SetTerminal(&terminal);
        SetConfigDefaults(session->config());
    }
    void cleanup() {
        // The session goes first, so that it has let go of the line before the far end and the
        // pair are torn down.
        session.reset();
        far.reset();
        pair.reset();
        // The scan tests set all four variables; one left behind would point the next test at a
        // path that is gone.
        for (const char* v : {"KOVAX_COM1", "KOVAX_COM2", "KOVAX_COM3", "KOVAX_COM4"}) qunsetenv(v);
    }

    void modemDialsThePoolInOrderPastBusyAndLogsIn() {
        Start(true, kModemDevice);
        // The empty middle slot must be passed over: after BUSY on the first number, the next dial
        // is the third.
        Pool({"5550001", "", "5550003"});
        far->dialResult = [](const std::string& n) { return n == "5550001" ? "BUSY" : "CONNECT 9600"; };
        far->host = LoginHost("alice", "s3cret");
        QVERIFY(Run());
        QCOMPARE(far->dialled, (std::vector<std::string>{"T5550001", "T5550003"}));
        QVERIFY(far->escapes >= 1);  // hung up with "+++" after BUSY
        QVERIFY(std::count(far->commands.begin(), far->commands.end(), "ATH") >= 1);
        // LoginHost asks for a password only after the right user name, so the password as last
        // line shows that both steps were made.
        QCOMPARE(far->hostLines.back(), std::string("s3cret"));
        QVERIFY(progress.Has("Modem Busy..."));
        // Responses go to the line only, never to the screen.
        QVERIFY(terminal.bytes.find("s3cret") == std::string::npos);
        QVERIFY(session->channel().asyncReception());
    }

    void noDialToneAndSilenceAreReportedThenTheNextNumberConnects() {
        Start(true, kModemDevice);
        // Method 1 gives the P in the numbers below, and the prefix goes between it and the
        // number: "P" + "9," + "1" is "P9,1".
        session->config().dialMethod = 1;
        SetFieldText(session->config().dialPrefix, "9,");
        Pool({"1", "2", "3"});
        // The fake cuts off "ATD" and the method letter, so the first number arrives here as
        // "9,1". The empty result for "9,2" means the modem says nothing, and the dialler has to
        // run out its wait.
        far->dialResult = [](const std::string& n) {
            return n == "9,1" ? std::string("NO DIALTONE") : n == "9,2" ? std::string() : std::string("CONNECT");
        };
        SetFieldText(session->config().loginResponse, "");  // nothing to log in to: connected is enough
        QVERIFY(Run());
        QCOMPARE(far->dialled, (std::vector<std::string>{"P9,1", "P9,2", "P9,3"}));
        QVERIFY(progress.Has("No Dial Tone..."));
        QVERIFY(progress.Has("No respone of Dial..."));
    }

    void tenRandomAttemptsThatAreAllBusyFail() {
        Start(true, kModemDevice);
        // With method 1 the order is random, so the test checks the number of dials and that each
        // is from the pool. Ten dials over three numbers must repeat some.
        session->config().poolMethod = 1;
        Pool({"11", "22", "33"});
        far->dialResult = [](const std::string&) { return std::string("BUSY"); };
        QVERIFY(!Run(kFaster));
        QCOMPARE(far->dialled.size(), std::size_t(10));
        for (const std::string& d : far->dialled) QVERIFY2(d == "T11" || d == "T22" || d == "T33", d.c_str());
        // substr(1) takes off the method letter: a last dial of "T22" has to show as "Telno. 22".
        QVERIFY(progress.Has("Dial at time 10 with Telno. " + far->dialled.back().substr(1) + "..."));
    }

    void terminalServerThenLoginHost() {
        Start(false, kTerminalServer);
        SetFieldText(session->config().termServerPrompt, "Local>");
        SetFieldText(session->config().termServerResponse, "c host1");
        auto login = LoginHost("alice", "s3cret");
        // One host plays two in turn: it repeats the server prompt until "c host1" comes, then
        // passes each later line to the login host. The lambda is mutable because onHost and the
        // state inside login have to last from one line to the next.
        far->host = [login, onHost = false](const std::string& line) mutable -> std::string {
            if (onHost) return login(line);
            if (line == "c host1") {
                onHost = true;
                return "\r\nConnected to host1\r\n";
            }
            return "\r\nLocal> ";
        };
        QVERIFY(Run());
        QVERIFY(std::find(far->hostLines.begin(), far->hostLines.end(), "disconn all") != far->hostLines.end());
        QCOMPARE(far->hostLines.back(), std::string("s3cret"));
    }

    void wrongPasswordStillEndsTheDialogue() {
        // The dialogue does not read the host's verdict; it ends after the password.
        Start(false, kDirectConnect);
        // This host answers "s3cret" with "Login incorrect" and a new login prompt. The password
        // being the last line shows that the dialogue did not start over.
        far->host = LoginHost("alice", "other");
        QVERIFY(Run());
        QCOMPARE(far->hostLines.back(), std::string("s3cret"));
    }

    void autoScanFindsTheLoginHostOnCom2() {
        TempDir dir;
        // COM1 is moved off the pty that init gave it, and COM2 takes the pty over. This has to
        // happen before Run opens the ports.
        qputenv("KOVAX_COM1", QByteArray::fromStdString(dir.file("no-tty1")));
        qputenv("KOVAX_COM2", QByteArray::fromStdString(pair->line()));
        qputenv("KOVAX_COM3", QByteArray::fromStdString(dir.file("no-tty3")));
        qputenv("KOVAX_COM4", QByteArray::fromStdString(dir.file("no-tty4")));
        far = std::make_unique<FakeLineEnd>(pair->hostPath(), false);
        far->host = LoginHost("alice", "s3cret");
        ConfigRecord& c = session->config();
        c.online = 1;
        c.connectDevice = kAutoScan;
        SetFieldText(c.loginPrompt, "login:");
        SetFieldText(c.passwordPrompt, "Password:");
        SetFieldText(c.loginResponse, "alice");
        SetFieldText(c.passwordResponse, "s3cret");
        // The runner is made here and not through the helper, because its connector is read after
        // the run.
        SessionAutoConnect runner(*session, progress, kFast);
        QVERIFY(runner.Run());
        // portDevice counts COM1 as 1, while serialPort counts it as 0, so COM2 is index 2 here
        // and 1 in the config.
        QCOMPARE(runner.connector().portDevice[2], int(kLoginPrompt));
        QCOMPARE(int(session->config().serialPort), 1);
        QVERIFY(progress.Has("Scan at port com1 at time 1..."));
        QCOMPARE(far->hostLines.back(), std::string("s3cret"));
    }

    void manualDialFindsTheModemOnCom3AndDialsOnce() {
        TempDir dir;
        for (const char* v : {"KOVAX_COM1", "KOVAX_COM2", "KOVAX_COM4"})
            qputenv(v, QByteArray::fromStdString(dir.file(v)));
        qputenv("KOVAX_COM3", QByteArray::fromStdString(pair->line()));
        far = std::make_unique<FakeLineEnd>(pair->hostPath(), true);
        far->dialResult = [](const std::string&) { return std::string("CONNECT 14400"); };
        session->config().online = 1;
        SessionAutoConnect runner(*session, progress, kFast);
        QVERIFY(runner.Dial("5551234"));
        // A single entry shows that the scan found the modem without dialling.
        QCOMPARE(far->dialled, std::vector<std::string>{"T5551234"});
        QCOMPARE(int(session->config().serialPort), 2);
        QVERIFY(progress.Has("Success to dial with Telno 5551234 ..."));
        // A number that would carry a second command is refused before any scan.
        progress.statuses.clear();
        // The CR would end the dial line, and "ATZ" would reach the modem as a command of its own.
        // The list was emptied just before, so a scan status would show up in it.
        QVERIFY(!runner.Dial("1\rATZ"));
        QVERIFY(progress.statuses.empty());
    }
};

// The notifiers and timers need an event loop but no window system, so a main without a GUI is
// enough.
QTEST_GUILESS_MAIN(SessionAutoConnectTest)
#include "SessionAutoConnectTest.moc"
