// Terminal-server sessions on a real session over a socat pty: a terminal
// server on the far end answers the key switch with its prompt and a resume
// command with its response, then speaks for that host session. Waits run
// at a twentieth of their time.
#include "autoconnect/FakeTerminalServer.h"
#include "autoconnect/SessionServerSession.h"
#include "session/SessionTestSupport.h"
#include "terminal/ScreenText.h"

#include <QTest>

using namespace lv;
using namespace lv::test;

namespace {
constexpr double kFast = 0.05;

}  // namespace

class ServerSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<FakeTerminalServer> server;
    std::unique_ptr<Session> session;
    RecordingUi ui;

    std::string Screen() { return RenderScreenText(session->terminal(), RenderOptions{}); }
    bool ScreenShows(const std::string& text) {
        return QTest::qWaitFor([&] { return Screen().find(text) != std::string::npos; }, 5000);
    }
    bool Switch(int n) {
        SessionServerLine line(*session, kFast);
        return SwitchServerSession(session->config(), line, n);
    }

private slots:
    void init() {
        pair = std::make_unique<PtyPair>();
        QVERIFY(pair->ok());
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair->line()));
        server = std::make_unique<FakeTerminalServer>(pair->hostPath());
        QVERIFY(server->ok());
        ui = RecordingUi();
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        ConfigRecord& c = session->config();
        SetConfigDefaults(c);
        QVERIFY(session->StartTerminal());
        c.medium = kSerial;
        c.serialPort = 0;
        c.online = 1;
        c.localSwitch = 1;
        SetFieldText(c.keySwitch, "~s");
        SetFieldText(c.termServerPrompt, "Local>");
        for (int i = 0; i < 8; ++i) SetFieldText(c.resumeCommands[i], "RESUME " + std::to_string(i + 1));
        SetFieldText(c.resumeResponse, "resumed]");
        session->ApplyCommSettings();
        QVERIFY(session->channel().channelUp);
    }
    void cleanup() {
        session.reset();
        server.reset();
        pair.reset();
        qunsetenv("KOVAX_COM1");
    }

    void screensOfTheServerSessionsAreKeptApart() {
        // Opening the line shows server session 1.
        QCOMPARE(ui.serverSessionsShown, std::vector<int>{1});
        QCOMPARE(session->terminal().currentScreenSlot(), 1);
        server->Write("first host here\r\n");
        QVERIFY(ScreenShows("first host here"));

        QVERIFY(Switch(2));
        QCOMPARE(session->terminal().currentScreenSlot(), 2);
        QVERIFY(server->received.find("~sRESUME 2\r") != std::string::npos);
        server->Write("second host here\r\n");
        QVERIFY(ScreenShows("second host here"));
        QVERIFY(Screen().find("first host here") == std::string::npos);

        QVERIFY(Switch(1));
        QVERIFY(ScreenShows("first host here"));
        QVERIFY(Screen().find("second host here") == std::string::npos);
        // The dialogue itself is not shown: it was read by the waits.
        QVERIFY(Screen().find("Local>") == std::string::npos);
        QVERIFY(session->channel().asyncReception());

        session->CloseChannel(kSerial);
        QCOMPARE(ui.serverSessionsEnded, 1);
    }

    void noPromptOrNoResponseLeavesTheScreen() {
        server->Write("stay here\r\n");
        QVERIFY(ScreenShows("stay here"));
        const std::string before = Screen();

        server->answersKey = false;
        QVERIFY(!Switch(3));
        QCOMPARE(session->terminal().currentScreenSlot(), 1);
        QVERIFY(server->received.find("RESUME") == std::string::npos);

        server->answersKey = true;
        server->answersResume = false;
        server->received.clear();
        QVERIFY(!Switch(3));
        QCOMPARE(session->terminal().currentScreenSlot(), 1);
        // A return leaves the server's prompt.
        QVERIFY(QTest::qWaitFor([&] { return server->received.find("RESUME 3\r\r") != std::string::npos; }, 2000));
        QVERIFY(session->channel().asyncReception());
        // What arrives after a failed switch still reaches the same screen.
        server->Write("\r\nstill the first\r\n");
        QVERIFY(ScreenShows("still the first"));
        QVERIFY(Screen().find("stay here") != std::string::npos);
        QVERIFY(before.find("stay here") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(ServerSessionTest)
#include "ServerSessionTest.moc"
