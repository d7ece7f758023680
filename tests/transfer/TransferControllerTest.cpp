// The transfer commands on a real session over a serial pty: the send window
// against gkermit, an ASCII receive ended by Alt+X, a script window.
#include "transfer/TransferController.h"

#include "PeerLine.h"
#include "session/Session.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <random>

namespace lv {

// Runs three transfers end to end, each between a session on one end of a pty pair and a peer on
// the other. init brings up the line and two folders, "out" for files to send and "in" for files
// received. A test then starts its peer, opens a window through a TransferController and waits in
// the Qt event loop, which is what lets the transfer advance. Results are checked in the
// controller's signals, the session's data and config, and the bytes on disk.
class TransferControllerTest : public QObject {
    Q_OBJECT

    struct Ui final : SessionUi {
        // Both kinds of message share one list in order of arrival. An id is stored as "#" and its
        // number, a titled message as "title: text", which is the form the Kermit send test
        // searches for.
        std::vector<std::string> texts;
        void ShowStringMessage(int id) override { texts.push_back("#" + std::to_string(id)); }
        void ShowMessage(const std::string& title, const std::string& text, MessageIcon) override {
            texts.push_back(title + ": " + text);
        }
    };

    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<test::PtyPair> m_pty;
    std::unique_ptr<Session> m_session;
    Ui m_ui;

    std::string File(const std::string& name) { return m_dir->file(name); }

private slots:
    void init() {
        m_dir = std::make_unique<test::TempDir>();
        m_pty = std::make_unique<test::PtyPair>(m_dir->path().string());
        QVERIFY(m_pty->ok());
        // The session gets end a of the pair through the environment, set before the session is
        // built and its settings applied. The peers open end b.
        qputenv("KOVAX_COM1", QByteArray::fromStdString(m_pty->a));
        // The fixture object lives through all the tests, so messages from the previous one would
        // still be listed without this reset.
        m_ui = Ui();
        m_session = std::make_unique<Session>();
        m_session->SetUi(&m_ui);
        m_session->config().medium = 0;
        m_session->config().serialPort = 0;
        m_session->config().online = 1;
        m_session->ApplyCommSettings();
        // The tests start transfers at once, so the line has to be up before init returns.
        QTRY_VERIFY_WITH_TIMEOUT(m_session->channel().channelUp, 5000);
        std::filesystem::create_directories(File("in"));
        std::filesystem::create_directories(File("out"));
    }
    void cleanup() {
        // Teardown reverses init: the session goes before the pty pair it talks over, and the pair
        // before the directory it was given.
        m_session.reset();
        m_pty.reset();
        m_dir.reset();
        qunsetenv("KOVAX_COM1");
    }

    void sendWindowRunsAKermitSend() {
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. Keeping
        // the low byte of each draw mixes control characters and bytes above 0x7f into the data.
        std::mt19937 rng(3);
        std::vector<uint8_t> data(200000);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        test::WriteBytes(File("out/data.bin"), data);
        test::ChildProcess peer;
        // The peer is already receiving when Send is pressed. timeout ends it after 60 seconds, so
        // a stuck transfer cannot leave it running.
        QVERIFY(peer.Start({"timeout", "--foreground", "60", "gkermit", "-w", "-K", "-i", "-P", "-r"}, File("in"),
                           m_pty->b, File("peer.log")));
        QWidget main;
        TransferController controller(*m_session, m_ui, &main);
        // The spies are attached before PressSend, because running() is expected to be true as
        // soon as that call returns and a later spy could miss the first signal.
        QSignalSpy running(&controller, &TransferController::runningChanged);
        QSignalSpy ended(&controller, &TransferController::transferEnded);
        SendWindow* window = controller.OpenSendWindow(QString::fromStdString(File("out/data.bin")));
        QVERIFY(window);
        QVERIFY(m_session->sendWindowOpen);
        window->PressSend();
        QVERIFY(controller.running());
        // The state reads 0 while a transfer runs and 1 once it has completed.
        QCOMPARE(m_session->data().transferState, 0);
        QCOMPARE(window->windowTitle(), QString("During Send File"));
        QVERIFY(!controller.OpenReceiveWindow());  // nothing else opens while it runs
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QCOMPARE(ended.at(0).at(0).toInt(), 1);
        // Exactly two changes, true and then false: a transfer that ended and restarted would give
        // more.
        QCOMPARE(running.count(), 2);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        QCOMPARE(m_session->data().transferState, 1);
        QVERIFY(window->isVisible());
        QCOMPARE(window->counterText("allDone"), QString("200000"));
        QVERIFY(std::find(m_ui.texts.begin(), m_ui.texts.end(), "Transfer Infomation: Completed Transfer...") !=
                m_ui.texts.end());
        // The peer's exit is awaited before its file is read, so that the file is complete by
        // then.
        QCOMPARE(peer.Wait(10000), 0);
        QCOMPARE(test::ReadBytes(File("in/data.bin")), data);
        // A window opened by hand stays up after its transfer, and the session's flag is cleared
        // only once it is closed.
        window->close();
        QTRY_VERIFY(!m_session->sendWindowOpen);
    }

    void asciiReceiveEndsWithAltX() {
        m_session->config().protocol = 1;
        m_session->config().asciiRecvLf = 1;  // strip LF
        SetFieldText(m_session->config().downloadDir, File("in"));
        QWidget main;
        TransferController controller(*m_session, m_ui, &main);
        QVERIFY(!controller.EndAsciiReceive());  // nothing to end yet
        ReceiveWindow* window = controller.OpenReceiveWindow("Log.TXT");
        QVERIFY(window);
        window->PressReceive();
        QVERIFY(controller.running());
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        int host = ::open(m_pty->b.c_str(), O_RDWR | O_NOCTTY);
        QVERIFY(host >= 0);
        const std::string text = "first\r\nsecond\r\n";
        QCOMPARE(::write(host, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The host writes 15 bytes and the two LFs are stripped, so 5+1+6+1 = 13 are counted.
        // Waiting for that count ensures everything has arrived before the receive is ended.
        QTRY_COMPARE_WITH_TIMEOUT(window->counterText("allDone"), QString("13"), 5000);
        QVERIFY(controller.EndAsciiReceive());
        ::close(host);
        QCOMPARE(controller.transferState(), 1);
        QCOMPARE(m_session->data().transferState, 1);
        // The window was given "Log.TXT", but the file on disk has the name in lower case.
        auto bytes = test::ReadBytes(File("in/log.txt"));
        QCOMPARE(std::string(bytes.begin(), bytes.end()), std::string("first\rsecond\r"));
        QCOMPARE(m_session->config().protocol, uint8_t(1));  // the setting is the user's again
    }

    void scriptWindowSendsWithKermitAndCloses() {
        m_session->config().protocol = 1;  // a script sends with Kermit whatever the setting
        test::WriteBytes(File("out/s.txt"), {'o', 'k'});
        test::ChildProcess peer;
        QVERIFY(peer.Start({"timeout", "--foreground", "60", "gkermit", "-w", "-K", "-i", "-P", "-r"}, File("in"),
                           m_pty->b, File("peer.log")));
        QWidget main;
        TransferController controller(*m_session, m_ui, &main);
        QSignalSpy ended(&controller, &TransferController::transferEnded);
        // The true argument marks a script's window, which sends without PressSend. It may be
        // deleted when it closes, and QPointer then turns null instead of dangling, so the check
        // below accepts either a null or a hidden window.
        QPointer<SendWindow> window = controller.OpenSendWindow(QString::fromStdString(File("out/s.txt")), true);
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QCOMPARE(ended.at(0).at(0).toInt(), 1);
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        QCOMPARE(peer.Wait(10000), 0);
        QCOMPARE(test::ReadBytes(File("in/s.txt")), std::vector<uint8_t>({'o', 'k'}));
        QCOMPARE(m_session->config().protocol, uint8_t(1));
    }
};

}  // namespace lv

// Supplies main, which runs each private slot between init and cleanup. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(lv::TransferControllerTest)
#include "TransferControllerTest.moc"
