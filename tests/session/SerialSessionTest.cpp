// A session on a serial line: a socat pty pair stands for the line and the
// test plays the host on its other end.
#include "SessionTestSupport.h"

#include <QTest>
#include <QTimer>

using namespace lv;
using namespace lv::test;

class SerialSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<Session> session;
    RecordingUi ui;
    StringTerminal terminal;

    void Online() {
        session->config().medium = kSerial;
        session->config().serialPort = 0;
        session->config().online = 1;
        session->ApplyCommSettings();
    }

private slots:
    void init() {
        pair = std::make_unique<PtyPair>();
        QVERIFY(pair->ok());
        QVERIFY(pair->OpenHost());
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair->line()));
        ui = RecordingUi();
        terminal = StringTerminal();
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        session->SetTerminal(&terminal);
    }
    void cleanup() {
        session.reset();
        pair.reset();
        qunsetenv("KOVAX_COM1");
        qunsetenv("KOVAX_COM2");
    }

    void goingOnAndOffLineSendsXonAndXoff() {
        Online();
        QVERIFY(session->channel().channelUp);
        QCOMPARE(pair->Receive(1000, 1), std::string("\x11"));
        QVERIFY(session->CommandDisconnect());
        QCOMPARE(ui.questions.back(), std::string("Confirmation: Do you really want to Disconnect?"));
        QCOMPARE(terminal.erased, 1);
        QCOMPARE(session->config().online, 0);
        // XOFF goes out only while `online` is still set by the caller.
        session->config().online = 1;
        session->SetOnline(kSerial, false);
        QCOMPARE(pair->Receive(1000, 1), std::string("\x13"));
    }

    void hostBytesReachTheScreenInOrderInBatches() {
        Online();
        std::string stream;
        for (int i = 0; i < 9000; ++i) stream += static_cast<char>('a' + i % 26);
        pair->Send(stream);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes.size(), stream.size(), 5000);
        QCOMPARE(terminal.bytes, stream);
    }

    void heldScreenReceivesNothingUntilReleased() {
        Online();
        session->SetHoldScreen(true);
        pair->Send("waited");
        QTest::qWait(200);
        QCOMPARE(terminal.bytes, std::string());
        QCOMPARE(session->SendText("x"), 0);  // nor is anything sent
        session->SetHoldScreen(false);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("waited"), 2000);
    }

    void typedTextGoesToTheHost() {
        Online();
        pair->Receive(300, 1);  // the XON
        session->SendTyped("hello\r");
        QCOMPARE(pair->Receive(1000, 6), std::string("hello\r"));
        session->config().localEcho = 1;
        session->SendTyped("e");
        QCOMPARE(pair->Receive(1000, 1), std::string("e"));
        QCOMPARE(terminal.bytes, std::string("e"));
        session->config().localEcho = 0;
        session->CommandToggleLocal();
        session->SendTyped("L");
        QCOMPARE(terminal.bytes, std::string("eL"));
        // Only the XON of UpdateOnlineState reaches the host, not the L.
        QCOMPARE(pair->Receive(200), std::string("\x11"));
    }

    void bytesWrittenWhileTheHostEndIsClosedAreKept() {
        Online();
        pair->Receive(300, 1);
        pair->CloseHost();
        session->SendText("kept for later");
        QTest::qWait(100);
        QVERIFY(pair->OpenHost());
        QCOMPARE(pair->Receive(1000, 14), std::string("kept for later"));
    }

    void aPortThatDoesNotExistTakesTheSessionOffLine() {
        qputenv("KOVAX_COM2", "/nonexistent/tty");
        session->config().medium = kSerial;
        session->config().serialPort = 1;
        session->config().online = 1;
        session->ApplyCommSettings();
        QCOMPARE(session->config().online, 0);
        QVERIFY(!session->channel().port().IsOpen());
        QCOMPARE(ui.boxes.size(), size_t(1));
        QCOMPARE(ui.boxes[0].title, std::string("Error Message"));
        QCOMPARE(ui.boxes[0].text, std::string("Can't detect error communication"));
    }

    void twoSessionsCannotShareOnePort() {
        Online();
        RecordingUi secondUi;
        Session second;
        second.SetUi(&secondUi);
        second.config().medium = kSerial;
        second.config().online = 1;
        second.ApplyCommSettings();
        QVERIFY(!second.channel().port().IsOpen());
        QCOMPARE(second.config().online, 0);
        QVERIFY(session->channel().port().IsOpen());
    }

    void breakLastsWithoutStoppingTheEventLoop() {
        Online();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer t;
        t.start();
        session->SendBreak(kSerial);
        QVERIFY(session->channel().port().BreakActive());
        QTRY_VERIFY_WITH_TIMEOUT(!session->channel().port().BreakActive(), 2000);
        QVERIFY(t.elapsed() >= 270);
        QVERIFY(ticks >= 5);  // the loop ran during the break
    }

    void waitForTextOnTheLine() {
        Online();
        session->data().SetAsyncReception(kSerial, false);
        QTimer::singleShot(100, [&] { pair->Send("lo"); });
        QTimer::singleShot(250, [&] { pair->Send("oogin: more"); });
        QVERIFY(session->WaitForText(3000, "ogin:"));
        QCOMPARE(session->data().pendingCount, 5);
        QTimer::singleShot(100, [&] { session->EscapePressed(); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!session->WaitForText(5000, "never"));
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(session->userAbort);
        session->data().SetAsyncReception(kSerial, true);
        QCOMPARE(terminal.bytes, std::string());
    }

    void captureFileGetsTheShownBytes() {
        TempDir dir;
        SetFieldText(session->config().captureFile, dir.file("cap.log"));
        session->config().captureOn = 1;
        session->config().medium = kSerial;
        session->config().online = 1;
        session->ApplyConfiguration();
        QVERIFY(session->capture().IsOpen());
        const std::string thai = "\xCA\xC7\xD1\xCA\xB4\xD5 host\r\n";
        pair->Send(thai);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, thai, 2000);
        const auto bytes = ReadBytes(dir.file("cap.log"));
        QCOMPARE(std::string(bytes.begin(), bytes.end()), thai);
        // Showing the log while capturing leaves later data after its end.
        terminal.bytes.clear();
        QVERIFY(session->ShowCaptureFile());
        QCOMPARE(terminal.bytes, thai);
        pair->Send("next");
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, thai + "next", 2000);
        const auto after = ReadBytes(dir.file("cap.log"));
        QCOMPARE(std::string(after.begin(), after.end()), thai + "next");
    }

    void closingTheChannelReleasesThePort() {
        Online();
        session->CloseChannel(kSerial);
        QVERIFY(!session->channel().port().IsOpen());
        Session other;
        other.config().medium = kSerial;
        other.config().online = 1;
        other.ApplyCommSettings();
        QVERIFY(other.channel().port().IsOpen());
    }
};

QTEST_GUILESS_MAIN(SerialSessionTest)
#include "SerialSessionTest.moc"
