// A session on a serial line: a socat pty pair stands for the line and the
// test plays the host on its other end.
#include "SessionTestSupport.h"

#include <QTest>
#include <QTimer>

using namespace lv;
using namespace lv::test;

// Runs a session, and in two tests a bare SerialPort, against one end of a pty pair while the test
// reads and writes the other. Before each test, init builds a new pair and session and points
// KOVAX_COM1 at the line; most tests then call Online and compare what reached the host, the
// recorded screen bytes or the recorded messages. Bytes arrive through the event loop, so checks
// on them wait with a timeout. The XON sent on going on line is the first byte at the host, and
// tests that read replies have to take it off first.
class SerialSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<Session> session;
    RecordingUi ui;
    StringTerminal terminal;

    // The fields are filled in first because ApplyCommSettings acts on what the configuration
    // holds at the call. Port 0 is the one KOVAX_COM1 names.
    void Online() {
        session->config().medium = kSerial;
        session->config().serialPort = 0;
        session->config().online = 1;
        session->ApplyCommSettings();
    }

private slots:
    // The recorders are emptied by assignment, so they keep their addresses, and they are passed
    // to the new session before it goes on line. What a former test recorded cannot leak into the
    // next one.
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
    // Qt Test runs this after a failed test too. The session goes before the pair, so that it lets
    // go of the line while the pty still exists. KOVAX_COM2 is set by a single test, but is
    // removed here in case that test stops halfway.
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
        // The letters repeat after 26, so a lost or swapped block shifts the pattern; a loss of
        // exactly 26 bytes, which the pattern would hide, shows in the size.
        for (int i = 0; i < 9000; ++i) stream += static_cast<char>('a' + i % 26);
        pair->Send(stream);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes.size(), stream.size(), 5000);
        QCOMPARE(terminal.bytes, stream);
    }

    void heldScreenReceivesNothingUntilReleased() {
        Online();
        session->SetHoldScreen(true);
        pair->Send("waited");
        // The wait lets the event loop run. Without it the screen would be empty even if holding
        // did nothing.
        QTest::qWait(200);
        QCOMPARE(terminal.bytes, std::string());
        QCOMPARE(session->SendText("x"), 0);  // nor is anything sent
        session->SetHoldScreen(false);
        // The text sent during the hold appears now, so holding delays bytes and does not drop
        // them.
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
        // Echo goes off before the switch to local, so that the L on the screen can come from
        // local mode alone.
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
        // Only the host's end closes. The session's end stays open, and the 14 bytes written
        // meanwhile must be there when the host opens its end again.
        pair->CloseHost();
        session->SendText("kept for later");
        QTest::qWait(100);
        QVERIFY(pair->OpenHost());
        QCOMPARE(pair->Receive(1000, 14), std::string("kept for later"));
    }

    void aPortThatDoesNotExistTakesTheSessionOffLine() {
        // Port 1 takes its device from KOVAX_COM2, as port 0 does from KOVAX_COM1.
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
        // Declared after its recorder, so it is destroyed first and never outlives the object it
        // was given.
        Session second;
        second.SetUi(&secondUi);
        second.config().medium = kSerial;
        second.config().online = 1;
        second.ApplyCommSettings();
        QVERIFY(!second.channel().port().IsOpen());
        QCOMPARE(second.config().online, 0);
        // The refused second open must leave the first session's port as it was.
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
        // SendBreak has already returned with the break still on. At one tick per 20 ms, 270 ms
        // have room for about 13 ticks; asking for 5 leaves slack for a busy machine.
        QVERIFY(t.elapsed() >= 270);
        QVERIFY(ticks >= 5);  // the loop ran during the break
    }

    void waitForTextOnTheLine() {
        Online();
        // With asynchronous reception off, incoming bytes wait for WaitForText and do not go to
        // the screen, which the last check of this test confirms.
        session->data().SetAsyncReception(kSerial, false);
        QTimer::singleShot(100, [&] { pair->Send("lo"); });
        // Together the pieces read "looogin: more". The match begins with the o of the first
        // piece, fails on the next o and has to start again from that one, across two reads.
        QTimer::singleShot(250, [&] { pair->Send("oogin: more"); });
        QVERIFY(session->WaitForText(3000, "ogin:"));
        // The wait takes bytes up to the colon and leaves the rest, " more", which is 5 bytes.
        QCOMPARE(session->data().pendingCount, 5);
        QTimer::singleShot(100, [&] { session->EscapePressed(); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!session->WaitForText(5000, "never"));
        // Far below the 5000 ms allowed, so it was the Escape that ended the wait and not the
        // timeout.
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(session->userAbort());
        session->data().SetAsyncReception(kSerial, true);
        QCOMPARE(terminal.bytes, std::string());
    }

    void captureFileGetsTheShownBytes() {
        TempDir dir;
        SetFieldText(session->config().captureFile, dir.file("cap.log"));
        session->config().captureOn = 1;
        session->config().medium = kSerial;
        session->config().online = 1;
        // Opens the capture file and goes on line in one call, so both groups of fields must be
        // set before it.
        session->ApplyConfiguration();
        QVERIFY(session->capture().IsOpen());
        const std::string thai = "\xCA\xC7\xD1\xCA\xB4\xD5 host\r\n";
        pair->Send(thai);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, thai, 2000);
        // The file is read while capture is still open, so shown bytes must already have been
        // written out. The Thai bytes are stored as received, with no conversion.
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

    void readPortLeavesOneByteOfRoomAndNeverBlocks() {
        SerialPort port;
        QVERIFY(port.OpenPort(0, 2048, 1024, true) >= 0);
        QVERIFY(port.ConfigurePort(4, 0, 1, 0));  // a pty takes the settings and ignores them
        QVERIFY(port.SetXonXoff(0x11, 0x13, 2048));
        // The limits are one and two thirds of the 2048-byte queue, rounded down: 2048 / 3 = 682
        // and 4096 / 3 = 1365.
        QCOMPARE(port.xonLimit(), 682);
        QCOMPARE(port.xoffLimit(), 1365);
        uint8_t buffer[2048];
        QCOMPARE(port.ReadPort(buffer, 2048), 0);  // nothing queued: at once
        const struct {
            int queued;
            int read;
        } cases[] = {{3000, 2047}, {2048, 2047}, {2047, 2047}, {5, 5}};
        // One byte of the buffer stays free, so 2048 queued bytes give a read of 2047 and leave
        // one behind, while 2047 are taken whole.
        for (const auto& c : cases) {
            pair->Send(std::string(static_cast<size_t>(c.queued), 'q'));
            // Waits for the full count, since a read that came too early would return fewer bytes
            // than the case expects.
            QTRY_COMPARE_WITH_TIMEOUT(port.QueuedInput(), c.queued, 2000);
            QCOMPARE(port.ReadPort(buffer, 2048), c.read);
            // Empties the queue for the next case: after 3000 bytes and a read of 2047, 953 are
            // left and would be added to the next count.
            while (port.ReadPort(buffer, 2048) > 0) {
            }
        }
        std::string text;
        QCOMPARE(port.GetPortErrorText(text), PortErrorResult::None);  // a pty keeps no error counters
        // Nor modem lines: setting them is harmless, reading them says present.
        QVERIFY(port.SetDtr(false));
        QVERIFY(port.SetDtr(true));
        QVERIFY(port.SetRts(true));
        SerialPort::ModemStatus status;
        QVERIFY(port.GetModemStatus(status));
        QVERIFY(status.carrier);
    }

    void portIdsThatNameNoDeviceFail() {
        SerialPort port;
        for (int id : {4, 9, 14, 20, 30}) QCOMPARE(port.OpenPort(id, 2048, 1024, true), -1);
        QCOMPARE(port.OpenPort(0, 4096, 1024, true), -1);  // queue sizes above the limits
        QCOMPARE(port.OpenPort(0, 2048, 2048, false), -1);
        std::string text;
        QCOMPARE(port.WritePrintChar('x', text), 0);  // no port: a hard error at once
    }

    void aCaptureFileThatCannotBeWrittenIsReported() {
        session->config().captureOn = 1;
        // On Linux this device opens normally and fails each write for lack of space, so the error
        // comes after the open has succeeded. The text must still reach the screen.
        SetFieldText(session->config().captureFile, "/dev/full");
        session->config().medium = kSerial;
        session->config().online = 1;
        session->ApplyConfiguration();
        QVERIFY(session->capture().IsOpen());
        pair->Send("shown anyway");
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("shown anyway"), 2000);
        QVERIFY(!ui.ids.empty());
        QCOMPARE(ui.ids.front(), 10012);
    }

    void aCaptureFileThatCannotBeOpenedTurnsCaptureOff() {
        session->config().captureOn = 1;
        SetFieldText(session->config().captureFile, "/nonexistent/dir/cap.log");
        session->ApplyConfiguration();
        QCOMPARE(session->config().captureOn, 0u);
        // A failed open has its own message number, apart from the 10012 of a failed write, and is
        // reported exactly once.
        QCOMPARE(ui.ids, std::vector<int>{10010});
    }

    void clearCommunicationDropsWhatWaits() {
        Online();
        session->SetHoldScreen(true);
        pair->Send("stale bytes");
        // Holding keeps the 11 bytes in the port's queue, and waiting for all of them ensures that
        // none arrives after the clear and mixes with "fresh".
        QTRY_COMPARE_WITH_TIMEOUT(session->channel().port().QueuedInput(), 11, 2000);
        session->CommandClearCommunication();
        session->SetHoldScreen(false);
        pair->Send("fresh");
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes, std::string("fresh"), 2000);
        session->CommandClearDisplay();
        // The count covers both commands, so clearing the communication did not erase the screen.
        QCOMPARE(terminal.erased, 1);
    }

    void theSessionsOwnTerminalShowsTheLine() {
        // Without a terminal from outside, the session falls back on its own, whose screen is read
        // below.
        session->SetTerminal(nullptr);
        Online();
        pair->Send("\x1b[2;5HThai \xCA\xC7\xD1\xCA\xB4\xD5");
        QTRY_COMPARE_WITH_TIMEOUT(session->terminal().screen().cursorRow, 1, 2000);
        // The sequence names row 2, column 5, counted from 1, which is 1 and 4 here. Five bytes of
        // "Thai " and six Thai bytes follow: 4 + 11 = 15, so the vowel marks each take a column as
        // well.
        QTRY_COMPARE_WITH_TIMEOUT(session->terminal().screen().cursorCol, 15, 2000);
        // The terminal's answers to host commands go back over the line.
        pair->Receive(300);
        pair->Send("\x1b[?98;9h");  // the version query
        QCOMPARE(pair->Receive(2000, 4), std::string("2.0\r"));
    }

    void closingTheChannelReleasesThePort() {
        Online();
        session->CloseChannel(kSerial);
        QVERIFY(!session->channel().port().IsOpen());
        Session other;
        other.config().medium = kSerial;
        other.config().online = 1;
        other.ApplyCommSettings();
        // The first session still exists, so it was CloseChannel that freed the port and not the
        // destructor.
        QVERIFY(other.channel().port().IsOpen());
    }
};

QTEST_GUILESS_MAIN(SerialSessionTest)
#include "SerialSessionTest.moc"
