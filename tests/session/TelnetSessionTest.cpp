// A session over telnet against a scripted server in the test: the
// negotiation byte for byte, transfers, host close and reconnection,
// refused and silent servers and the watchdog.
#include "SessionTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace lv;
using namespace lv::test;

namespace {

using Bytes = std::string;
// Bytes from numbers, so no character literal needs escaping.
Bytes B(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b += static_cast<char>(v);
    return b;
}
// Telnet's "interpret as command" byte, which starts a command in the data stream.
const int kIac = 255;

// An option command is three bytes: IAC, the verb and the option. The verbs used here are 251
// WILL, 252 WONT and 253 DO, so Cmd(251, 24) offers the terminal type.
Bytes Cmd(int command, int option) { return B({kIac, command, option}); }
// What the session sends unasked on a new connection, 21 bytes in this order: WILL terminal type,
// DO suppress go-ahead, WONT echo, DO echo, WILL binary, DO binary, WILL window size.
const Bytes kOpening =
    Cmd(251, 24) + Cmd(253, 3) + Cmd(252, 1) + Cmd(253, 1) + Cmd(251, 0) + Cmd(253, 0) + Cmd(251, 31);

// A server that records what each connection sent.
class ScriptedServer {
public:
    // Listens on a free loopback port. Connections are numbered in the order they are accepted,
    // and the same index serves connections and received.
    ScriptedServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                const std::size_t index = connections.size();
                connections.push_back(s);
                // Adds an empty entry before any data arrives, so received.size() counts
                // connections, not those that have sent something.
                received.emplace_back();
                // The lambda keeps the index, not a reference to the string, because a later
                // connection can make the vector move its elements.
                QObject::connect(s, &QTcpSocket::readyRead,
                                 [this, s, index] { received[index] += s->readAll().toStdString(); });
            }
        });
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server.serverPort()); }
    void Send(std::size_t index, const Bytes& bytes) {
        connections[index]->write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Hands the bytes to the socket now instead of at the next turn of the event loop.
        connections[index]->flush();
    }
    QTcpServer server;
    // Plain pointers: the sockets are children of server and are deleted with it.
    std::vector<QTcpSocket*> connections;
    std::vector<std::string> received;
};

// The automatic connection and the script runner of a build that has them.
struct FakeConnector final : SessionAutoConnector {
    // The result AutoConnect reports, set by the test; runs counts how often it was asked.
    bool connects = true;
    int runs = 0;
    bool AutoConnect() override {
        ++runs;
        return connects;
    }
};
struct FakeScripts final : SessionScriptRunner {
    std::vector<std::string> started;
    void StartScript(const std::string& path) override { started.push_back(path); }
};

}  // namespace

// Each test gets a new Session on a cleared window and terminal. Session and server share one
// thread, so bytes move only while the event loop runs, as it does inside the QTRY macros and
// qWait. Most tests therefore wait for the opening commands before they send anything, which also
// gives a known prefix to compare later output with.
class TelnetSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    RecordingUi ui;
    StringTerminal terminal;

    // Fills in the configuration first, because ApplyCommSettings goes on line from it. With a
    // reachable server the connection is completed later by the event loop, so callers wait for
    // its effects.
    void Connect(const std::string& host, int terminalId = 0) {
        session->config().medium = kTelnet;
        session->config().terminalId = static_cast<uint8_t>(terminalId);
        SetFieldText(session->config().tcpHost, host);
        session->config().online = 1;
        session->ApplyCommSettings();
    }

private slots:
    void init() {
        // Reset in place while no session exists: the session is given the addresses of these two
        // members, which stay the same from test to test.
        ui = RecordingUi();
        terminal = StringTerminal();
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        session->SetTerminal(&terminal);
    }
    void cleanup() { session.reset(); }

    void negotiationStartsWithTheFourCommands() {
        ScriptedServer server;
        Connect(server.host());
        QCOMPARE(ui.connecting, std::vector<std::string>{"Trying to connect host " + server.host() + " "});
        // received[0] may be read only once the connection is accepted; this wait makes the index
        // valid for the lines after it.
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0], kOpening, 3000);
        QVERIFY(session->channel().telnetStarted);
        // The window announced by the "Trying to connect" text has been closed again, exactly
        // once.
        QCOMPARE(ui.connectingClosed, 1);
    }

    void hostAsksForTheTerminalType() {
        ScriptedServer server;
        Connect(server.host(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        // The host agrees with DO terminal type, then asks for the name in a sub-negotiation: IAC
        // SB (250), option 24, 1 for SEND, IAC SE (240).
        server.Send(0, Cmd(253, 24) + B({kIac, 250, 24, 1, kIac, 240}));
        // The DO is answered with WILL although the opening already offered it. The name follows
        // with 0 for IS, and terminal id 1 is reported as VT220.
        const Bytes answer = Cmd(251, 24) + B({kIac, 250, 24, 0}) + "VT220" + B({kIac, 240});
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0], kOpening + answer, 3000);
    }

    void overLongSubNegotiationIsDroppedAndDataFollows() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        // Starts like a valid request for the terminal type, so a session that merely cut it short
        // could still answer it.
        Bytes sb = B({kIac, 250, 24, 1});
        sb += Bytes(60, 'x');  // past the 41 bytes kept
        sb += B({kIac, 240});
        sb += "after";
        server.Send(0, sb);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("after"), 3000);
        // Nothing should be sent, and that cannot be waited for; the pause gives a wrong reply
        // time to arrive before the comparison.
        QTest::qWait(100);
        QCOMPARE(server.received[0], kOpening);
    }

    // 8-bit transfer data holds 255, which the server doubles: undone during a transfer too.
    void dataDuringATransferIsUnescaped() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        // With this state set, received bytes go to protocolRing instead of the terminal, which
        // the test expects to stay empty.
        session->data().transferState = 0;
        // Five bytes on the wire, four after unescaping: 1, 255, 255, 24, 'E' becomes 1, 255, 24,
        // 'E'.
        const Bytes packet = B({1, kIac, kIac, 24, 'E'});
        server.Send(0, packet);
        const Bytes expected = B({1, kIac, 24, 'E'});
        QTRY_COMPARE_WITH_TIMEOUT(session->data().protocolRing.ringCount, expected.size(), 3000);
        Bytes ring;
        while (session->data().RingHasData()) ring += static_cast<char>(session->data().RingGetByte());
        QCOMPARE(ring, expected);
        QCOMPARE(terminal.bytes, std::string());
        QCOMPARE(server.received[0], kOpening);
    }

    void breakIsIacBrk() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        session->SendBreak(kTelnet);
        // BRK is command 243 and takes no option, so just two bytes follow the opening.
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0], kOpening + B({kIac, 243}), 3000);
    }

    // In the data stream 255 is IAC: a data byte 255 (a Kermit packet, a key) goes doubled.
    void dataByte255IsSentAsIacIac() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        const uint8_t data[] = {'a', 0xFF, 'b', 0xFF, 0xFF};
        // The result counts the caller's bytes, not those on the wire: three of the five are 255,
        // so eight are sent, yet 5 is returned.
        QCOMPARE(session->SendRaw(data, 5), 5);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0], kOpening + B({'a', kIac, kIac, 'b', kIac, kIac, kIac, kIac}),
                                  3000);
    }

    void goingOnLineTwiceMakesOneConnection() {
        ScriptedServer server;
        Connect(server.host());
        // Connect has already started going on line, so this second request comes while the first
        // connection is still being made.
        session->SetOnline(kTelnet, true);
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        // Leaves time for an unwanted second connection to show up before the count is checked.
        QTest::qWait(200);
        QCOMPARE(server.connections.size(), size_t(1));
        session->SetOnline(kTelnet, false);
        QVERIFY(!session->channel().channelUp);
        // Going off line again with the channel already down must be harmless too.
        session->SetOnline(kTelnet, false);
        QTRY_COMPARE_WITH_TIMEOUT(server.connections[0]->state(), QAbstractSocket::UnconnectedState, 3000);
    }

    void hostCloseShowsTheLastBytesAndReconnects() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        server.Send(0, "bye\r\n");
        // Closes after the pending bytes are written, so data and close reach the session almost
        // together. "bye" must still be shown and not be lost with the old connection.
        server.connections[0]->disconnectFromHost();
        // The test does not call Connect again: the second connection is the session's own, made
        // because online stays 1 when the host closes.
        QTRY_COMPARE_WITH_TIMEOUT(server.connections.size(), size_t(2), 3000);
        QCOMPARE(terminal.bytes, std::string("bye\r\n"));
        QCOMPARE(session->config().online, 1);
        // A reconnection negotiates from the start, so the new socket receives the full opening
        // again.
        QTRY_COMPARE_WITH_TIMEOUT(server.received[1], kOpening, 3000);
        server.Send(1, "login: ");
        // The old text is still in front, so reconnecting did not erase the screen.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("bye\r\nlogin: "), 3000);
    }

    void userDisconnectDoesNotReconnect() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QVERIFY(session->CommandDisconnect());
        // A reconnection like the one after a host close would appear within this pause.
        QTest::qWait(300);
        QCOMPARE(server.connections.size(), size_t(1));
        QVERIFY(!session->channel().channelUp);
    }

    void aHostWithAPortThatCannotBeGivenFailsAtOnce() {
        // A TCP port has 16 bits and ends at 65535, so 99999 fails before any connection attempt.
        // The checks below need no waiting for that reason.
        Connect("127.0.0.1:99999");
        QCOMPARE(session->config().online, 0);
        QVERIFY(ui.Told("Can't Connect host 127.0.0.1:99999"));
        // telnetStarted is true here without a connection, so on its own it does not prove that
        // the session is connected.
        QVERIFY(session->channel().telnetStarted);
    }

    void aRefusedConnectionTripsTheWatchdog() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();  // nothing listens there now
        Connect("127.0.0.1:" + std::to_string(port));
        // The attempt is still under way as far as the session knows; only the watchdog takes it
        // off line.
        QCOMPARE(session->config().online, 1);
        QTest::qWait(200);  // the refusal arrives and is ignored
        // The ticks are made by hand, so no real time passes. The first kWatchdogTicks of them
        // stay silent, and the one after the loop reports the failure.
        for (int i = 0; i < Channel::kWatchdogTicks; ++i) {
            session->TimerTick();
            QVERIFY(!ui.Told("Can't connect telnet..."));
        }
        session->TimerTick();
        QVERIFY(ui.Told("Can't connect telnet..."));
        QCOMPARE(session->config().online, 0);
        QVERIFY(!session->channel().channelUp);
        QVERIFY(ui.connectingClosed >= 1);
    }

    void aSilentServerTripsTheWatchdog() {
        // A listener that never accepts and whose queue is full: the
        // handshake never completes.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind picks a free one; getsockname then fetches the number
        // that Connect needs.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listener, 0), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        std::vector<int> fillers;
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect to a listener that never accepts could otherwise
            // hang the test.
            const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers.push_back(f);
        }
        QTest::qWait(50);
        Connect("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
        QTest::qWait(300);
        // Unlike a refused connection, nothing at all has come back, so the watchdog must act on
        // silence alone.
        QVERIFY(!session->channel().telnetStarted);
        // With <= this makes kWatchdogTicks + 1 ticks, the number that trips the watchdog.
        for (int i = 0; i <= Channel::kWatchdogTicks; ++i) session->TimerTick();
        QVERIFY(ui.Told("Can't connect telnet..."));
        QCOMPARE(session->config().online, 0);
        for (int f : fillers) ::close(f);
        ::close(listener);
    }

    void waitForTextOverTelnet() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0].size(), kOpening.size(), 3000);
        // Turned off so that WaitForText takes the bytes itself; otherwise they would go to the
        // terminal. It has to be turned on again afterwards.
        session->data().SetAsyncReception(kTelnet, false);
        // Sent from a timer because WaitForText does not return until it has the text or times
        // out. The doubled "o" tests the matching: the second "o" breaks the match begun by the
        // first, but must itself count as the start of "ogin:".
        QTimer::singleShot(100, [&] { server.Send(0, Cmd(253, 24) + "oogin:"); });
        QVERIFY(session->WaitForText(3000, "ogin:"));
        session->data().SetAsyncReception(kTelnet, true);
        // The DO in front of the text was answered during the wait and did not count as text.
        QTRY_COMPARE_WITH_TIMEOUT(server.received[0], kOpening + Cmd(251, 24), 3000);
        QCOMPARE(terminal.bytes, std::string());  // taken by the wait, not shown
    }

    void autoDisconnectAfterExactly600QuietTicks() {
        ScriptedServer server;
        session->config().autoDisconnect = 1;
        // A delay of 0 still means 600 ticks, as the counts below show.
        session->config().autoDisconnectDelay = 0;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(session->channel().telnetStarted, 3000);
        // Half the time passes before the byte arrives. Without the restart the session would go
        // off line after 300 more ticks, inside the next loop.
        for (int i = 0; i < 300; ++i) session->TimerTick();
        server.Send(0, "x");  // data over TCP starts the count again
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("x"), 3000);
        QCOMPARE(session->disconnectTicks(), 0);
        // Stops one tick short: after 599 the session is still on line, and the 600th takes it
        // off.
        for (int i = 0; i < 599; ++i) session->TimerTick();
        QCOMPARE(session->config().online, 1);
        session->TimerTick();
        QCOMPARE(session->config().online, 0);
        QCOMPARE(terminal.erased, 1);
        QVERIFY(!session->channel().channelUp);
    }

    void theReplayFileIsShownWhenTheConnectionIsMade() {
        TempDir dir;
        WriteBytes(dir.file("demo.log"), {'d', 'e', 'm', 'o'});
        SessionStartOptions start;
        start.replayPath = dir.file("demo.log");
        // Set before Connect, since the file is shown once the connection is made. The server
        // sends no data here, so "demo" can come only from the file.
        session->SetStartOptions(start);
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("demo"), 3000);
        QVERIFY(!session->replayPending());
    }

    void hostBytesWaitUntilAReplayWithWindowPumpsHasEnded() {
        ScriptedServer server;
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), size_t(1), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(session->channel().telnetStarted, 3000);
        TempDir dir;
        // Long enough for the session to call KeepAlive during the replay, which is where the
        // host's bytes are sent.
        const std::vector<unsigned char> replay(20000, 'r');
        WriteBytes(dir.file("replay.log"), replay);
        bool sent = false;
        // The first call sends HOST once; each call then runs the event loop five times with short
        // sleeps, so the bytes can cross the loopback and reach the session while the replay is
        // still going on.
        ui.keepAlive = [&] {
            if (!sent) {
                sent = true;
                server.Send(0, "HOST");
            }
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                QTest::qSleep(2);
            }
        };
        QVERIFY(session->ReplayFile(dir.file("replay.log")));
        // The hook refers to local variables of this test, so it is removed before they go out of
        // scope.
        ui.keepAlive = nullptr;
        // 20000 replayed bytes and the four of HOST. The next check wants HOST behind the last
        // 'r', not in the middle of the replay.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes.size(), replay.size() + 4, 3000);
        QCOMPARE(terminal.bytes, std::string(replay.begin(), replay.end()) + "HOST");
    }

    void hostHistoryKeepsTheEightNewest() {
        // Nine names for eight places: host0, the oldest, falls out, which leaves host1 at index 0
        // and host8 at index 7.
        for (int i = 0; i < 9; ++i) session->AddHostToHistory("host" + std::to_string(i));
        session->AddHostToHistory("host5");                          // already there: nothing changes
        QCOMPARE(uint32_t{session->config().hostHistoryCount}, 8u);  // packed: compared as a copy
        QCOMPARE(FieldText(session->config().hostHistory[0]), std::string("host1"));
        QCOMPARE(FieldText(session->config().hostHistory[7]), std::string("host8"));
    }

    // Start-up and the first telnet negotiation decide the same way: the -s
    // script after a connection, the question after a failure, and No ends
    // the program.
    void automaticConnectionThenTheScript_data() {
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("goOn");
        // No question is asked after a successful connection, so goOn has no effect in this row.
        QTest::newRow("logged in") << true << true;
        QTest::newRow("failed, go on") << false << true;
        QTest::newRow("failed, end") << false << false;
    }
    void automaticConnectionThenTheScript() {
        QFETCH(bool, connects);
        QFETCH(bool, goOn);
        FakeConnector connector;
        connector.connects = connects;
        FakeScripts scripts;
        SessionStartOptions start;
        start.scriptPath = "start.scp";
        session->SetStartOptions(start);
        session->SetAutoConnector(&connector);
        session->SetScriptRunner(&scripts);
        ui.answer = goOn;
        // False just when the connection fails and the user answers No. After a failure and Yes it
        // is true, though the script is not started.
        QCOMPARE(session->AutoConnectThenRunScript(), connects || goOn);
        QCOMPARE(connector.runs, 1);
        QVERIFY(session->autoConnectDone());
        QCOMPARE(scripts.started, connects ? std::vector<std::string>{"start.scp"} : std::vector<std::string>{});
        QCOMPARE(ui.questions,
                 connects ? std::vector<std::string>{}
                          : std::vector<std::string>{"Error Message: Can't auto connect, Do you want to go on ?"});
        QCOMPARE(ui.ended, !connects && !goOn ? 1 : 0);
        // connector and scripts are locals, while the session lives on until cleanup, so it must
        // not keep pointers to them.
        session->SetAutoConnector(nullptr);
        session->SetScriptRunner(nullptr);
    }

    // The first negotiation runs it, once per process: a reconnection does not.
    void telnetNegotiationConnectsAutomaticallyOnce() {
        FakeConnector connector;
        FakeScripts scripts;
        session->SetAutoConnector(&connector);
        session->SetScriptRunner(&scripts);
        // Set before Connect, because the first negotiation is what reads them and runs the
        // connector.
        session->config().autoConnect = 1;
        session->config().connectDevice = 0;
        SessionStartOptions start;
        start.scriptPath = "login.scp";
        session->SetStartOptions(start);
        ScriptedServer server;
        Connect(server.host());
        QTRY_VERIFY_WITH_TIMEOUT(session->channel().telnetStarted, 3000);
        QCOMPARE(connector.runs, 1);
        QCOMPARE(scripts.started, std::vector<std::string>{"login.scp"});
        // Clearing online by itself does not close anything; UpdateOnlineState acts on the changed
        // value, so that the next Connect makes a new connection.
        session->config().online = 0;
        session->UpdateOnlineState();
        Connect(server.host());
        QTRY_COMPARE_WITH_TIMEOUT(server.connections.size(), size_t(2), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(session->channel().telnetStarted, 3000);
        // The second negotiation has started and the count is still 1, so the reconnection did not
        // run the connector.
        QCOMPARE(connector.runs, 1);
        QVERIFY(ui.questions.empty());
        session->SetAutoConnector(nullptr);
        session->SetScriptRunner(nullptr);
    }

    void choosingAHostGoesOnLineOverTelnet() {
        ScriptedServer server;
        // Starts off line on the serial medium, so that the change to telnet and on line can come
        // only from choosing the host.
        session->config().medium = kSerial;
        session->config().online = 0;
        session->AddHostToHistory(server.host());
        // Marks the configuration as saved first; the later check then shows that choosing a host
        // makes it unsaved again.
        session->MarkConfigurationSaved();
        session->ChooseHistoryHost(0);
        QCOMPARE(session->config().medium, uint8_t(kTelnet));
        QCOMPARE(session->config().online, uint8_t(1));
        QVERIFY(!session->configSaved());
        QTRY_COMPARE_WITH_TIMEOUT(server.connections.size(), size_t(1), 3000);
    }
};

QTEST_GUILESS_MAIN(TelnetSessionTest)
#include "TelnetSessionTest.moc"
