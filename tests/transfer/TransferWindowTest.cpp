// The send, receive and send-info windows, driven by a real Kermit transfer
// between two engines in memory.
#include "transfer/ui/TransferWindow.h"

#include "TransferFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "transfer/TransferFrame.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace lv {

// Drives the transfer windows as a user would, by their buttons, and reads back their titles,
// counters and signals. For a send, Line joins a TransferFrame to a KermitEngine through two
// queues, and Run steps the two in turn on one thread, while the frame reports to the window. The
// receive, send-info, browse and message box tests need no line and call their windows directly.
// Files come from MakeFiles and arrive in the "in" folder of the same temporary directory.
class TransferWindowTest : public QObject {
    Q_OBJECT

    struct Line {
        // Each queue is named after the side that reads it. The contexts below keep the addresses
        // of these members, so a Line must stay where it was built.
        test::ByteQueue toSender, toReceiver;
        test::CaptureOutput senderOut, receiverOut;
        test::FakeClock clock;
        DiskFileAccess disk;
        test::RecordingMessageSink sink;
        test::RecordingObserver receiverWindow;
        TransferContext sendCtx, recvCtx;
        std::unique_ptr<TransferFrame> sender;
        std::unique_ptr<KermitEngine> receiver;
        explicit Line(const std::string& downloadDir) {
            // The outputs are crossed: what one side sends lands in the queue the other side
            // reads.
            senderOut.peer = &toReceiver;
            receiverOut.peer = &toSender;
            // The sender's context has no window, because SendStep is handed one on every call.
            // The receiving engine has no such argument and takes its recorder from the context.
            sendCtx = {&toSender, &senderOut, &clock, &disk, nullptr, &sink, {}, false};
            recvCtx = {&toReceiver, &receiverOut, &clock, &disk, &receiverWindow, &sink, {}, false};
            // Set before the engine is built, so that the engine starts with the folder already in
            // its context.
            recvCtx.settings.downloadDir = downloadDir;
            sender = std::make_unique<TransferFrame>(sendCtx);
            receiver = std::make_unique<KermitEngine>(recvCtx);
        }
    };

    test::TempDir m_dir;

    std::string MakeFiles() {
        std::filesystem::create_directories(m_dir.file("out"));
        std::filesystem::create_directories(m_dir.file("in"));
        // 3000 + 777 = 3777 bytes is the total that the windows must show. The 0x8d bytes have the
        // high bit set, so the second file also tests 8-bit data.
        test::WriteBytes(m_dir.file("out/a.bin"), std::vector<uint8_t>(3000, 0x41));
        test::WriteBytes(m_dir.file("out/b.bin"), std::vector<uint8_t>(777, 0x8d));
        return m_dir.file("out") + " a.bin b.bin";
    }

    // Wires Send to the frame and steps both sides until the send ends.
    static void Run(Line& line, SendWindow& window, bool stopEarly = false) {
        // The lambda holds line and window by reference, and the connection lasts as long as the
        // window. The tests therefore declare the Line first, so that the window is destroyed
        // before it. Calling Run twice on one window would start a send twice per click.
        QObject::connect(&window, &SendWindow::sendClicked, &window, [&](const QString& text) {
            line.sender->SendStep(window, text.toStdString(), TransferProtocol::Kermit);
        });
        int rr = line.receiver->KermitReceiveStep(KermitStartMode::Wait, "");  // waiting before S goes out
        window.PressSend();
        // The receiver is stepped while it returns 0 and left alone once it has a result. The fake
        // clock never moves here, so the transfer must get through without any timeout, and the
        // 10000 rounds bound one that stalls.
        for (int i = 0; i < 10000 && line.sender->running(); ++i) {
            if (rr == 0) rr = line.receiver->KermitReceiveStep(KermitStartMode::Wait, "");
            // After three rounds the send is under way, so the buttons and title can be checked in
            // their running state. A failed QVERIFY returns from Run only; the calling test goes
            // on.
            if (stopEarly && i == 3) {
                QVERIFY(window.findChild<QPushButton*>("stop")->isEnabled());
                QVERIFY(!window.findChild<QPushButton*>("send")->isEnabled());
                QCOMPARE(window.windowTitle(), QString("During Send File"));
                window.findChild<QPushButton*>("stop")->click();
            }
            // The text is empty because the transfer was started by the click; this only moves it
            // on. After a Stop it is also the step that ends it.
            line.sender->SendStep(window, "", TransferProtocol::Kermit);
        }
    }

private slots:
    void sendWindowShowsTheTransfer() {
        const std::string text = MakeFiles();
        Line line(m_dir.file("in"));
        SendWindow window;
        window.SetFrame(line.sender.get());
        QCOMPARE(window.objectName(), QString("SENDDIALOG"));
        QVERIFY(!window.isModal());
        QCOMPARE(window.windowTitle(), QString("Send File Dialog"));
        window.SetSendText(QString::fromStdString(text));
        window.show();
        QSignalSpy finished(&window, &TransferWindow::transferFinished);
        Run(line, window);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(window.windowTitle(), QString("Send File Dialog"));
        QCOMPARE(window.counterText("totalFiles"), QString("2"));
        QCOMPARE(window.counterText("totalBytes"), QString("3777"));
        QCOMPARE(window.counterText("allDone"), QString("3777"));
        // The number of the last file over the number of files in the list.
        QCOMPARE(window.counterText("fileNumber"), QString("2/2"));
        QCOMPARE(window.fileText(), QString("b.bin"));
        // The message line ends with the outcome, not the last packet or retry.
        QCOMPARE(window.messageText(), QString("Completed Transfer..."));
        QVERIFY(window.findChild<QPushButton*>("send")->isEnabled());
        QVERIFY(!window.findChild<QPushButton*>("stop")->isEnabled());
        QVERIFY(window.isVisible());
        // Compares the file the receiver wrote, since the counters alone show only what the sender
        // believes it sent.
        QCOMPARE(test::ReadBytes(m_dir.file("in/b.bin")), std::vector<uint8_t>(777, 0x8d));
        // Leaves a picture of the finished window in the build directory; the test does not depend
        // on it.
        window.grab().save(QString(LANVISTA_BINARY_DIR) + "/senddialog.png");

        // Closed and opened again: the last transfer's figures are gone.
        window.close();
        window.show();
        for (const char* counter : {"totalFiles", "totalBytes", "allDone", "fileNumber", "fileSize", "fileDone"})
            QCOMPARE(window.counterText(counter), QString("0"));
        QCOMPARE(window.fileText(), QString());
        QCOMPARE(window.messageText(), QString());
        QCOMPARE(window.sendText(), QString::fromStdString(text));  // what to send stays
    }

    // "&Browse..." fills the send text: one file by its path, several of a
    // folder as the folder and their names; cancelled, the text stays.
    void browseFillsTheSendText() {
        SendWindow window;
        window.SetSendText("kept");
        // The order matters: the cancelled choice comes first, while the text is still "kept", and
        // each later case overwrites it.
        const struct {
            QStringList chosen;
            QString text;
        } cases[] = {
            {{}, "kept"},
            {{"/data/out/a.bin"}, "/data/out/a.bin"},
            {{"/data/out/a.bin", "/data/out/b.bin"}, "/data/out a.bin b.bin"},
        };
        for (const auto& c : cases) {
            // Replaces the file dialog, which would otherwise wait for a user.
            window.chooseFiles = [&] { return c.chosen; };
            window.findChild<QPushButton*>("browse")->click();
            QCOMPARE(window.sendText(), c.text);
        }
    }

    // A message box is wide enough for its whole title.
    void messageBoxesShowTheirWholeTitle() {
        QMessageBox box(QMessageBox::Information, "Transfer Infomation", "Done", QMessageBox::Ok);
        // An identical box left at its natural width, as the measure for the widened one.
        QMessageBox plain(QMessageBox::Information, "Transfer Infomation", "Done", QMessageBox::Ok);
        plain.show();
        WidenForTitle(box);
        box.show();
        QVERIFY(box.width() > plain.width());
        // Being wider than the plain box is not enough: the title, measured in the box's own font,
        // must fit with more than 100 pixels to spare.
        QVERIFY(box.width() > box.fontMetrics().horizontalAdvance(box.windowTitle()) + 100);
    }

    void stopEndsTheTransfer() {
        const std::string text = MakeFiles();
        Line line(m_dir.file("in"));
        SendWindow window;
        window.SetFrame(line.sender.get());
        window.SetSendText(QString::fromStdString(text));
        window.show();
        QSignalSpy stopped(&window, &TransferWindow::stopClicked);
        QSignalSpy finished(&window, &TransferWindow::transferFinished);
        Run(line, window, true);
        // One click gives one stop signal and one finish, with result 2 instead of the 1 of a
        // completed send.
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(line.sender->transferState(), 2);
        QVERIFY(!line.sink.boxes.empty());
        QCOMPARE(QString::fromStdString(line.sink.boxes.back().text), QString("User break transfer..."));
    }

    void scriptWindowClosesItselfAtTheEnd() {
        const std::string text = MakeFiles();
        Line line(m_dir.file("in"));
        SendWindow window;
        // Window and frame each have a script flag and both are needed: the window's makes it
        // close at the end, the frame's turns its closing message into a timed one.
        window.SetScriptStarted(true);
        line.sender->scriptStarted = true;
        window.SetSendText(QString::fromStdString(text));
        window.show();
        Run(line, window);
        QCOMPARE(line.sender->transferState(), 1);
        QVERIFY(!window.isVisible());
        QVERIFY(line.sink.boxes.empty());  // script messages are timed, not boxes
    }

    void receiveWindowTitles() {
        ReceiveWindow window;
        QCOMPARE(window.objectName(), QString("RECEDIALOG"));
        QCOMPARE(window.windowTitle(), QString("Receive File Dialog"));
        QSignalSpy receive(&window, &ReceiveWindow::receiveClicked);
        window.SetFileName("capture.log");
        // The button only announces the name. The title and the fields change when TransferStarted
        // is called, here by the test in place of a frame.
        window.PressReceive();
        QCOMPARE(receive.count(), 1);
        QCOMPARE(receive.at(0).at(0).toString(), QString("capture.log"));
        window.TransferStarted();
        QCOMPARE(window.windowTitle(), QString("During Receiving File"));
        QVERIFY(!window.findChild<QLineEdit*>("receiveName")->isEnabled());
        // The size is given as 0, and the bytes done are still counted up.
        window.ShowFile("capture.log", 0, 1);
        window.ShowProgress(4096, 4096);
        QCOMPARE(window.counterText("fileDone"), QString("4096"));
        window.TransferEnded(1);
        QCOMPARE(window.windowTitle(), QString("Receive File Dialog"));
        QVERIFY(window.findChild<QLineEdit*>("receiveName")->isEnabled());
    }

    void sendInfoShowsTheListTotals() {
        const std::string text = MakeFiles();
        DiskFileAccess disk;
        test::RecordingMessageSink sink;
        // The list is built in the constructor, so the totals can be read without showing the
        // window.
        SendInfoWindow info(text, disk, sink);
        QCOMPARE(info.objectName(), QString("SENDINFODIALOG"));
        QCOMPARE(info.fileCount(), 2);
        QCOMPARE(info.totalBytes(), uint64_t(3777));
        QCOMPARE(info.entries().size(), 2);
        QVERIFY(sink.ids.empty());
        // A pattern without a match gives an empty window and one message. The sink is shared and
        // was empty until now, so the id must come from this window.
        SendInfoWindow none(m_dir.file("out/zz*"), disk, sink);
        QCOMPARE(none.fileCount(), 0);
        QCOMPARE(sink.ids, std::vector<int>{10025});
    }
};

}  // namespace lv

// Runs every private slot as a test under one application object, which the widgets need.
QTEST_MAIN(lv::TransferWindowTest)
#include "TransferWindowTest.moc"
