// A session against a real telnet server: inetutils telnetd behind socat,
// running a host program the test writes.
#include "SessionTestSupport.h"
#include "script/SessionScript.h"

#include <QTcpServer>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace lv;
using namespace lv::test;

// A session going on line to the test's server; terminalId -1 keeps the default.
struct TelnetClient {
    RecordingUi ui;
    StringTerminal terminal;
    Session session;

    explicit TelnetClient(quint16 port, int terminalId = -1) {
        session.SetUi(&ui);
        session.SetTerminal(&terminal);
        session.config().medium = kTelnet;
        if (terminalId >= 0) session.config().terminalId = static_cast<uint8_t>(terminalId);
        SetFieldText(session.config().tcpHost, "127.0.0.1:" + std::to_string(port));
        session.config().online = 1;
        session.ApplyCommSettings();
    }
};

class TelnetdSessionTest : public QObject {
    Q_OBJECT

    TempDir dir;
    TelnetdHost telnetd;
    quint16 port = 0;

private slots:
    void initTestCase() {
        if (!TelnetdHost::Available()) QSKIP("inetutils-telnetd is not installed");
        QVERIFY(telnetd.Start(dir,
                              "echo \"TERM=$TERM\"\n"
                              "printf 'login: '\n"
                              "read line\n"
                              "echo \"got $line\"\n"
                              "echo \"size $(stty size)\"\n"
                              "read line\n"
                              "echo \"size $(stty size)\"\n"
                              "sleep 5\n"));
        port = telnetd.port();
    }

    void logsInThroughARealServer() {
        TelnetClient client(port, 1);  // VT220
        auto& [ui, terminal, session] = client;
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("login: ") != std::string::npos, 5000);
        // The server saw the terminal type the session reported.
        QVERIFY2(terminal.bytes.find("TERM=vt220") != std::string::npos, terminal.bytes.c_str());
        QVERIFY(terminal.bytes.find('\xFF') == std::string::npos);  // no command leaked through
        session.SendText("hello\r");
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("got hello") != std::string::npos, 5000);
        QVERIFY(ui.boxes.empty());
    }

    // The host learns the terminal's size, and its new width after DECCOLM.
    void theHostKnowsTheSizeAndItsChanges() {
        TelnetClient client(port);
        auto& [ui, terminal, session] = client;
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("login: ") != std::string::npos, 5000);
        session.SendText("x\r");
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("size 24 80") != std::string::npos, 5000);
        const char* wide = "\x1b[?3h";
        session.terminal().InterpretBytes({reinterpret_cast<const uint8_t*>(wide), 5});
        QCOMPARE(session.terminal().screen().columns, 132);
        session.SendText("y\r");
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("size 24 132") != std::string::npos, 5000);
    }

    // A BSD-style server strips the eighth bit of input unless binary was agreed:
    // typed TIS-620 must reach the host program whole.
    void typedThaiReachesTheHostWithItsEighthBit() {
        TelnetClient client(port);
        auto& [ui, terminal, session] = client;
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("login: ") != std::string::npos, 5000);
        session.SendText("\xCA\xC7\xD1\xCA\xB4\xD5\r");
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes.find("got \xCA\xC7\xD1\xCA\xB4\xD5") != std::string::npos, 5000);
    }

    void waitsForThePromptSynchronously() {
        TelnetClient client(port);
        auto& [ui, terminal, session] = client;
        QTRY_VERIFY_WITH_TIMEOUT(session.channel().telnetStarted, 5000);
        session.data().SetAsyncReception(kTelnet, false);
        session.data().echoWhileWaiting = true;
        QVERIFY(session.WaitForText(5000, "ogin: "));
        session.SendText("robot\r");
        QVERIFY(session.WaitForText(5000, "got robot"));
        session.data().SetAsyncReception(kTelnet, true);
        QVERIFY(terminal.bytes.find("TERM=vt100") != std::string::npos);
    }

    // A script saved as UTF-8 talks Thai to a TIS-620 host: its prompt is
    // found, and what it types arrives in TIS-620.
    void aUtf8ScriptTalksThaiToATis620Host() {
        TempDir hostDir;
        TelnetdHost thai;
        // "\u0E0A\u0E37\u0E48\u0E2D:" and "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 " in TIS-620, as octal for printf.
        QVERIFY(thai.Start(hostDir,
                           "printf '\\252\\327\\350\\315: '\n"
                           "read name\n"
                           "printf '\\312\\307\\321\\312\\264\\325 %s\\n' \"$name\"\n"
                           "sleep 5\n"));
        TelnetClient client(thai.port());
        auto& [ui, terminal, session] = client;
        QTRY_VERIFY_WITH_TIMEOUT(session.channel().telnetStarted, 5000);
        const std::string path = hostDir.file("thai.scp");
        std::ofstream(path, std::ios::binary)
            << "WAITTEXT 5,\u0E0A\u0E37\u0E48\u0E2D:\n"
               "SENDKEY \u0E2A\u0E21\u0E0A\u0E32\u0E22^M\n"
               "WAITTEXT 5,\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E2A\u0E21\u0E0A\u0E32\u0E22\n";
        SessionScript script(session);
        QCOMPARE(script.RunScript(path), ScriptState::Idle);
        QVERIFY2(ui.boxes.empty(), ui.boxes.empty() ? "" : ui.boxes[0].text.c_str());
        QCOMPARE(ui.ended, 0);
    }
};

QTEST_GUILESS_MAIN(TelnetdSessionTest)
#include "TelnetdSessionTest.moc"
