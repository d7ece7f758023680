// The main window's printing, file transfer and scripts against real peers:
// a socat pty pair stands for COM1, gkermit or a scripted host answers on
// its other end.
#include "config/ConfigRecord.h"
#include "print/PrintEngine.h"
#include "print/PrintTables.h"
#include "script/ScriptedHost.h"
#include "script/SessionScript.h"
#include "session/SessionPrinting.h"
#include "display/ui/TerminalView.h"
#include "ftp/ui/FtpClientWindow.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/MenuCommands.h"
#include "shell/ui/TransferWiring.h"
#include "support/TempDir.h"
#include "terminal/ScreenText.h"
#include "transfer/PeerLine.h"
#include "transfer/SessionTransfer.h"
#include "transfer/ui/TransferWindow.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QEventLoop>
#include <QTest>
#include <QWindow>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <random>

using namespace lv;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact, so a transferred file can be compared with what was sent. A
// file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch,
// not as an error of its own.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the file is complete on disk when
// the function returns. An existing file of that name is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The low eight
// bits cover the full byte range, control codes and nulls included, which a transfer has to carry
// unchanged.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Runs the event loop as the program does (it sleeps when idle, so the
// transfer's before-sleep check runs) until done() holds or ms have passed.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    // A condition that already holds returns here without starting the event loop.
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    // Both timers end the same loop, so the loop's end alone does not tell success from time-out.
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // done() is polled every 20 ms from a timer, on the same thread as the window, so it may read
    // window and session state without locking.
    check.start(20);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    // Asked once more to tell the two endings apart. A condition that came true between the last
    // poll and the limit still counts as met.
    return done();
}

// One question or message the window wanted to show, kept by askHook in place of a real box.
struct Box {
    QString title, text;
};

// A window whose COM1 is one end of a pty pair; boxes and file dialogs are
// answered by the test.
struct IoWindow {
    // The order matters: pty is initialised from dir, and the window's hooks write to boxes and
    // read chosenFile, so these have to exist before the window and outlive it.
    lv::test::TempDir dir;
    lv::test::PtyPair pty{dir.path().string()};
    std::vector<Box> boxes;
    QString chosenFile;
    std::unique_ptr<MainWindow> window;

    // The callbacks run at three different moments: adjust changes the record before it is written
    // to the file, commandLine changes the options before the window is built, and beforeShow gets
    // the fixture when the window exists but is not yet visible.
    explicit IoWindow(const std::function<void(ConfigRecord&)>& adjust = nullptr,
                      const std::function<void(IoWindow&)>& beforeShow = nullptr,
                      const std::function<void(CommandLineOptions&)>& commandLine = nullptr) {
        fs::create_directories(dir.file("recv"));
        fs::create_directories(dir.file("peer"));
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        // Serial medium and port 0 select COM1, which the environment variable set below redirects
        // to one end of the pty pair.
        record->medium = kSerial;
        record->serialPort = 0;
        record->online = 1;
        record->localMode = 0;
        // Received files land in recv, apart from peer, where gkermit runs. A file that turns up
        // in one folder has therefore really crossed the line from the other.
        SetFieldText(record->downloadDir, dir.file("recv"));
        SetFieldText(record->captureFile, dir.file("capture.log"));
        // Applied after the defaults and the fixture's own values, so a test can override any of
        // them, for example online and localMode.
        if (adjust) adjust(*record);
        NullMessageSink quiet;
        // The window gets its settings from this file through configPath, not from the record, so
        // the file must be written before the window is built.
        WriteConfigFile(*record, dir.file("site.ini"), quiet);
        // Set before the window is built, so that it is in place by the time the session opens its
        // port.
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pty.a));
        CommandLineOptions options;
        options.configPath = dir.file("site.ini");
        if (commandLine) commandLine(options);
        window = std::make_unique<MainWindow>(options);
        // A box that offers Yes is answered with Yes, any other with Ok. No modal box therefore
        // blocks the test, and the recorded texts can be checked afterwards.
        window->askHook = [this](const QString& title, const QString& text, QMessageBox::Icon,
                                 QMessageBox::StandardButtons buttons) {
            boxes.push_back({title, text});
            return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        window->fileDialogHook = [this](FileKind, FileDialogMode, const QString&, const QString&) {
            return chosenFile;
        };
        // Runs with both hooks installed but before show(), so whatever it plugs into the session
        // is ready when the window's start-up steps run from the event loop.
        if (beforeShow) beforeShow(*this);
        window->resize(1000, 760);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // The about box may be open from start-up. Closing it keeps it from taking the focus or
        // the keys meant for the main window.
        if (window->aboutDialog()) window->aboutDialog()->close();
    }
    // The window goes first, while the pty, the box list and the folder it uses still exist.
    // Clearing the variable keeps the next window from looking for a pty that is gone.
    ~IoWindow() {
        window.reset();
        qunsetenv("KOVAX_COM1");
    }
    Session& session() { return window->session(); }
    // As the tests read it, 0 is a running transfer, 1 a completed one, and 2 one that was
    // stopped, or nothing to end.
    int transferState() { return session().data().transferState; }
    bool Enabled(int command) { return window->ActionOf(command)->isEnabled(); }
    std::string Screen() { return RenderScreenText(session().terminal(), RenderOptions{}); }
    // Joins the recorded boxes into one text for failure messages, so a failed wait also shows
    // what the window had reported.
    QString Boxes() const {
        QString all;
        for (const Box& b : boxes) all += b.title + ": " + b.text + "\n";
        return all;
    }
    // StartGkermit hands this path to the child process for its log. It is empty text if no peer
    // has been started.
    QString PeerLog() { return QString::fromStdString(ReadText(dir.file("peer.log"))); }
    // Compares the whole text exactly and ignores the title.
    bool HasBox(const QString& text) const {
        for (const Box& b : boxes)
            if (b.text == text) return true;
        return false;
    }
    // Runs gkermit in the peer folder on the far end of the pty. timeout ends it after 60 seconds,
    // so a stuck peer cannot hang the test, and --foreground lets it read from the terminal. The
    // caller's arguments go last: -r receives, -s with a name sends. A failed start is recorded,
    // but QVERIFY returns from this helper, not from the calling test.
    void StartGkermit(lv::test::ChildProcess& peer, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"timeout", "--foreground", "60", "gkermit", "-w", "-K", "-i", "-P"};
        argv.insert(argv.end(), args.begin(), args.end());
        QVERIFY(peer.Start(argv, dir.file("peer"), pty.b, dir.file("peer.log")));
    }
};

// These are disabled together while a transfer runs and enabled together when it ends, so the
// tests loop over them.
const int kTransferCommands[] = {cmd::Send, cmd::Receive, cmd::Communication, cmd::FileTransfer};

}  // namespace

// Each test builds its own IoWindow, with a new folder, pty pair and configuration file. The slots
// ending in _data supply the rows for the test of the same name, which then runs once per row.
class IoWiringTest : public QObject {
    Q_OBJECT

private slots:
    // One session carries both directions in turn, so the second half also proves that the line
    // and the commands are usable again after a finished transfer.
    void kermitSendAndReceiveFromTheWindowsWithGkermit() {
        IoWindow w;
        QVERIFY(w.pty.ok());
        // The channel must be up before a transfer is tried; this shows that the redirected COM1
        // was really opened.
        QVERIFY(w.session().channel().channelUp);
        const std::string data = RandomBytes(60000, 7);
        const std::string sent = w.dir.file("data.bin");
        WriteText(sent, data);

        // Send: "SENDDIALOG" as sendWindow, its Send starts the transfer.
        QVERIFY(!w.window->transfers().sendWindow());
        w.window->Command(cmd::Send);
        SendWindow* send = w.window->transfers().sendWindow();
        QVERIFY(send);
        QCOMPARE(send->objectName(), QString("SENDDIALOG"));
        QVERIFY(w.session().sendWindowOpen());
        lv::test::ChildProcess receiver;
        // The receiver is started before Send is pressed, so that a peer is there for the first
        // packets.
        w.StartGkermit(receiver, {"-r"});
        send->SetSendText(QString::fromStdString(sent));
        send->PressSend();
        // PressSend returns with the transfer still under way. The rest of it runs in the event
        // loop, which the test enters through WaitUntil below.
        QCOMPARE(w.transferState(), 0);
        QCOMPARE(send->windowTitle(), QString("During Send File"));
        for (int c : kTransferCommands) QVERIFY2(!w.Enabled(c), qPrintable(QString::number(c)));
        // A running transfer keeps its window.
        send->close();
        QVERIFY(w.window->transfers().sendWindow());
        // Waits for the state to leave 0, not for success. A failed transfer thus ends the wait at
        // once, and the next line tells the outcomes apart.
        QVERIFY(WaitUntil([&] { return w.transferState() != 0; }, 30000));
        QCOMPARE(w.transferState(), 1);
        QVERIFY2(w.HasBox("Completed Transfer..."), qPrintable(w.Boxes()));
        // Waiting for gkermit to exit with 0 comes before reading its file, so that the file is
        // complete by then.
        QCOMPARE(receiver.Wait(10000), 0);
        QVERIFY(ReadText(w.dir.file("peer/data.bin")) == data);
        for (int c : kTransferCommands) QVERIFY(w.Enabled(c));
        send->close();
        QVERIFY(!w.window->transfers().sendWindow());
        QVERIFY(!w.session().sendWindowOpen());

        // Receive: "RECEDIALOG" as receiveWindow; gkermit sends a file back.
        const std::string back = RandomBytes(30000, 11);
        WriteText(w.dir.file("peer/back.bin"), back);
        w.window->Command(cmd::Receive);
        ReceiveWindow* receive = w.window->transfers().receiveWindow();
        QVERIFY(receive);
        QCOMPARE(receive->objectName(), QString("RECEDIALOG"));
        receive->PressReceive();
        // This time the window starts first and waits for a peer, the reverse of the send case
        // above.
        QCOMPARE(w.transferState(), 0);
        QVERIFY(!w.Enabled(cmd::Receive));
        // Only in terminal mode: a second window does not open meanwhile.
        receive->hide();
        // receiveWindow() gives null while the window is hidden, so a null after this command
        // proves that it opened nothing new. The pointer in receive is still good and is used to
        // show the window again.
        w.window->Command(cmd::Receive);
        QVERIFY(!w.window->transfers().receiveWindow());
        receive->show();
        lv::test::ChildProcess sender;
        w.StartGkermit(sender, {"-s", "back.bin"});
        QVERIFY2(WaitUntil([&] { return w.transferState() != 0; }, 30000), qPrintable(w.Boxes() + w.PeerLog()));
        QCOMPARE(w.transferState(), 1);
        QCOMPARE(sender.Wait(10000), 0);
        // The file arrives in the configured download folder under the name gkermit sent with it.
        QVERIFY(ReadText(w.dir.file("recv/back.bin")) == back);
        QVERIFY(w.Enabled(cmd::Receive) && w.Enabled(cmd::Communication));
    }

    // Works without a line or a peer: the session is offline and in local mode, and ShowLocally
    // feeds the terminal the sequences a host would send.
    void hostCommandsOpenTheTransferWindows() {
        IoWindow w([](ConfigRecord& c) {
            c.online = 0;
            c.localMode = 1;
        });
        // Private mode 98 with parameter 3 opens the receive window.
        w.session().ShowLocally("\x1b[?98;3h");
        QVERIFY(w.window->transfers().receiveWindow());
        QVERIFY(w.session().receiveWindowOpen());
        // Parameter 4 opens the send window. The text between the final h and the string
        // terminator, ESC and backslash, becomes the send text, here report.txt. No such file is
        // created, so opening the window does not depend on it.
        w.session().ShowLocally("\x1b[?98;4hreport.txt\x1b\\");
        SendWindow* send = w.window->transfers().sendWindow();
        QVERIFY(send);
        QCOMPARE(send->sendText(), QString("report.txt"));
    }

    void stopEndsAKermitTransferWithoutWaitingForThePeer_data() {
        QTest::addColumn<bool>("sending");
        QTest::newRow("send") << true;
        QTest::newRow("receive") << false;
    }
    // No gkermit is started here, so the far end stays silent for the whole transfer.
    void stopEndsAKermitTransferWithoutWaitingForThePeer() {
        QFETCH(bool, sending);
        IoWindow w;
        const std::string sent = w.dir.file("data.bin");
        WriteText(sent, "nobody listens");
        // Held by the common base class, so that the Stop part below serves both rows.
        TransferWindow* window = nullptr;
        if (sending) {
            w.window->Command(cmd::Send);
            SendWindow* send = w.window->transfers().sendWindow();
            send->SetSendText(QString::fromStdString(sent));
            send->PressSend();
            window = send;
        } else {
            w.window->Command(cmd::Receive);
            ReceiveWindow* receive = w.window->transfers().receiveWindow();
            receive->PressReceive();
            window = receive;
        }
        QCOMPARE(w.transferState(), 0);
        // Gives the transfer some turns of the event loop, so that Stop meets it while it is
        // waiting for the silent peer and not before it has begun.
        QTest::qWait(100);
        auto* stop = window->findChild<QPushButton*>("stop");
        QVERIFY(stop && stop->isEnabled());
        stop->click();
        // Well inside the time-out the peer would be given.
        QVERIFY(WaitUntil([&] { return w.transferState() != 0; }, 2000));
        // 2 tells a stopped transfer from a completed one, and the title goes back to the one the
        // window has when idle.
        QCOMPARE(w.transferState(), 2);
        QCOMPARE(window->windowTitle(), sending ? QString("Send File Dialog") : QString("Receive File Dialog"));
        for (int c : kTransferCommands) QVERIFY(w.Enabled(c));
    }

    void ftpOpensTheFtpClientWindow() {
        // With protocol 2 the Send and Receive commands lead to the FTP client window in place of
        // the two transfer windows.
        IoWindow w([](ConfigRecord& c) { c.protocol = 2; });
        w.window->Command(cmd::Send);
        FtpClientWindow* ftp = FtpClientWindow::Current();
        QVERIFY(ftp);
        w.window->Command(cmd::Receive);
        QCOMPARE(FtpClientWindow::Current(), ftp);  // one window serves both commands
        QVERIFY(!w.window->transfers().sendWindow());
        QVERIFY(!w.window->transfers().receiveWindow());
        // The session's flag is set although sendWindow() is null: the FTP window counts as an
        // open send window until it is closed.
        QVERIFY(w.session().sendWindowOpen());
        QVERIFY(!TransferWiring::FtpTransferRunning());
        // Called through QDialog because access is checked against the type of the pointer.
        // reject() is virtual, so an override in the FTP window would still run.
        static_cast<QDialog*>(ftp)->reject();  // Esc or the close box: as "Exit"
        QVERIFY(!w.session().sendWindowOpen());
    }

    void asciiReceiveEndsWithAltX() {
        // Protocol 1 is the plain ASCII transfer. It has no packets and so no end of file on the
        // line, which is why the user has to end it with a command.
        IoWindow w([](ConfigRecord& c) { c.protocol = 1; });
        QVERIFY(w.pty.ok());
        // Nothing to end yet.
        w.window->Command(cmd::EndAsciiReceive);
        QCOMPARE(w.transferState(), 2);
        w.window->Command(cmd::Receive);
        ReceiveWindow* receive = w.window->transfers().receiveWindow();
        QVERIFY(receive);
        // A bare name is enough; the file is created in the download folder, as the check of
        // recv/typed.txt shows.
        receive->SetFileName("typed.txt");
        receive->PressReceive();
        QCOMPARE(w.transferState(), 0);
        QVERIFY(!w.Enabled(cmd::Send));
        // The far end is opened once the receive is running, so what it sends belongs to the file
        // from the first byte.
        lv::test::PtyLine host(w.pty.b);
        QVERIFY(host.ok());
        const std::string text = "first line\r\nsecond line\r\n";
        host.SendRaw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // The bytes are shown as they go into the file.
        QTRY_VERIFY_WITH_TIMEOUT(w.Screen().find("second line") != std::string::npos, 3000);
        // Alt+X in the main window.
        w.window->activateWindow();
        // Alt+X is a shortcut of the main window, and Qt matches shortcuts for the active window,
        // so the window has to be active before the key is sent.
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        QTest::keyClick(&w.window->view(), Qt::Key_X, Qt::AltModifier);
        // Checked with no wait in between: the key ends the transfer and completes the file before
        // keyClick returns.
        QCOMPARE(w.transferState(), 1);
        QCOMPARE(ReadText(w.dir.file("recv/typed.txt")), text);
        // The message is a child of the receive window and closes by itself, so the test looks for
        // it by name at once and then waits for it to vanish.
        auto* message = receive->findChild<QMessageBox*>("DELAYMESSDIALOG");
        QVERIFY(message);
        QCOMPARE(message->text(), QString("End Ascii Receiving..."));
        QTRY_VERIFY_WITH_TIMEOUT(!receive->findChild<QMessageBox*>("DELAYMESSDIALOG"), 3000);
        QVERIFY(w.Enabled(cmd::Send));
        // Bytes after the end are terminal output again, not file data.
        const std::string later = "after the end\r\n";
        host.SendRaw(reinterpret_cast<const uint8_t*>(later.data()), later.size());
        QTRY_VERIFY_WITH_TIMEOUT(w.Screen().find("after the end") != std::string::npos, 3000);
        // The file still holds just the two lines, 25 bytes, although more text has come in since.
        QCOMPARE(ReadText(w.dir.file("recv/typed.txt")), text);
    }

    void printerDialogOkAppliesThePrinterAndShutDownFlushes() {
        // Declared outside the block because the hook set below captures it by reference, and the
        // window keeps that hook until the block ends.
        std::string printFile;
        {
            IoWindow w([](ConfigRecord& c) {
                c.online = 0;
                c.localMode = 1;
            });
            printFile = w.dir.file("window.prn");
            QCOMPARE(w.window->StatusText(3), QString("Normal Printer  "));
            // Stands in for the configuration dialogs. False means the hook does not handle the
            // command; true means OK was pressed after the record was edited.
            w.window->configDialogHook = [&](int command) {
                if (command != cmd::Printer) return false;
                ConfigRecord& c = w.session().config();
                // Port 4 is printing to a file, and printLevel is indexed by the port, hence entry
                // 4 below.
                c.printerPort = 4;
                c.printMode = kPrintController;
                c.printLevel[4] = kEnglish;
                SetFieldText(c.printFile, printFile);
                return true;
            };
            w.window->Command(cmd::Printer);
            QCOMPARE(w.window->StatusText(3), QString("Control Printer  "));
            QCOMPARE(w.session().printer().engine().openPrinter(), int(kPrinterFile));
            // The terminal is in the printer controller: shown bytes go to paper.
            w.session().ShowLocally("PAPER ONLY\r\n\x1b[4ishown");
            // ESC [4i, in the middle of the text just shown, leaves the printer controller. What
            // came before it went to the file, and "shown" after it went to the screen.
            QCOMPARE(w.window->StatusText(3), QString("Normal Printer  "));
            QVERIFY(w.Screen().find("shown") != std::string::npos);
            QVERIFY(w.Screen().find("PAPER") == std::string::npos);
            // Opening the print file and switching the controller on and off raised no message.
            QVERIFY(w.boxes.empty());
            // Reset Terminal goes to the printer as well; the buffer stays.
            w.window->Command(cmd::ResetTerminal);
            w.window->close();
            // Shut-down flushed the buffer before the window went.
            QCOMPARE(ReadText(printFile), std::string("PAPER ONLY\r\n"));
        }
    }

    // Three parties share one line: the script in the window, a scripted host that plays the
    // login, and gkermit, which takes over the host's end for the transfer.
    void runScriptLogsInAndResumesAfterItsTransfer() {
        IoWindow w;
        QVERIFY(w.pty.ok());
        const std::string sent = w.dir.file("report.bin");
        const std::string data = RandomBytes(20000, 3);
        WriteText(sent, data);
        const std::string script = w.dir.file("login.scp");
        // ^M in a SENDKEY line is sent as a carriage return, which the host's turns below expect.
        // WAITTEXT takes its text with or without quotes; the quotes are needed to keep the
        // trailing blank of the prompt.
        WriteText(script,
                  "Log in, start the far end's Kermit, send the report.\n"
                  "WAITTEXT 5, \"login:\"\n"
                  "SENDKEY user^M\n"
                  "WAITTEXT 5,Password:\n"
                  "SENDKEY secret^M\n"
                  "WAITTEXT 5, \"$ \"\n"
                  "SENDKEY kermit -r^M\n"
                  "WAIT 1\n"
                  "SEND " +
                      sent +
                      "\n"
                      "ECHO after-transfer\n");
        // Each turn pairs the text the host waits for with its answer. After "user\r" it asks for
        // the password, after "secret\r" it shows the prompt, and after "kermit -r\r" turnsDone()
        // reaches 3.
        auto host = std::make_unique<lv::test::ScriptedHost>(
            w.pty.b, std::vector<lv::test::ScriptedHost::Turn>{
                         {"user\r", "\r\nPassword: "}, {"secret\r", "\r\n$ "}, {"kermit -r\r", "\r\n"}});
        QVERIFY(host->ok());
        // Sent before the script starts, so the first WAITTEXT finds the login prompt already on
        // its way.
        host->Send("\r\nWelcome\r\nlogin: ");
        w.chosenFile = QString::fromStdString(script);
        lv::test::ChildProcess receiver;
        // The last turn hands the line to gkermit while the script waits a second.
        QTimer swap;
        connect(&swap, &QTimer::timeout, this, [&] {
            // host is null after the exchange, so later ticks do nothing and gkermit is started
            // once.
            if (host && host->turnsDone() == 3) {
                // The host lets go of the line before gkermit opens it. With both on the same end,
                // either could take bytes meant for the other.
                host.reset();
                w.StartGkermit(receiver, {"-r"});
            }
        });
        swap.start(20);
        // The login runs inside this call, so the test cannot step in between the script's lines.
        // The swap timer does it, firing from the events handled meanwhile.
        w.window->Command(cmd::RunScript);
        QCOMPARE(w.session().scriptPath(), script);
        // The login ran inside the command; the script now waits for its transfer.
        QCOMPARE(w.window->script().state(), ScriptState::Suspended);
        QCOMPARE(w.transferState(), 0);
        QVERIFY(!w.Enabled(cmd::Send));
        // Its window in script mode: the send text is the script's argument.
        SendWindow* send = w.window->transfers().sendWindow();
        QVERIFY(send);
        QVERIFY(send->scriptStarted());
        QCOMPARE(send->sendText(), QString::fromStdString(sent));
        // Waits on the script, not on the transfer state, so that the lines after SEND have had
        // their turn as well.
        QVERIFY2(WaitUntil([&] { return w.window->script().state() != ScriptState::Suspended; }, 30000),
                 qPrintable(w.Boxes() + w.PeerLog()));
        // It closed itself; the end was told for two seconds, without a button.
        QVERIFY(!w.window->transfers().sendWindow());
        // sendWindow() is already null, but the window object still exists, because the message is
        // its child. That is why the earlier pointer can be used here.
        auto* told = send->findChild<QMessageBox*>("DELAYMESSDIALOG");
        QVERIFY(told);
        QCOMPARE(told->text(), QString("Completed Transfer..."));
        QVERIFY(w.Enabled(cmd::Send));
        QCOMPARE(w.window->script().state(), ScriptState::Idle);
        QCOMPARE(receiver.Wait(10000), 0);
        QVERIFY(ReadText(w.dir.file("peer/report.bin")) == data);
        // Resumed after the transfer: the next line ran.
        QVERIFY(w.Screen().find("after-transfer") != std::string::npos);
        QVERIFY2(!w.HasBox("Can't found text : $ "), qPrintable(w.Boxes()));
    }

    void dashSRunsTheScriptAfterAutomaticConnection_data() {
        QTest::addColumn<bool>("connects");
        QTest::newRow("connection made") << true;
        QTest::newRow("connection failed") << false;
    }
    void dashSRunsTheScriptAfterAutomaticConnection() {
        QFETCH(bool, connects);
        // A folder of its own, because the script is written before the fixture and its folder
        // exist.
        lv::test::TempDir scripts;
        const std::string script = scripts.file("start.scp");
        WriteText(script, "WAITTEXT 5, \"login:\"\nSENDKEY guest^M\nECHO logged-in\n");
        // Created in beforeShow, since the pty it opens belongs to the fixture. Declared ahead of
        // the fixture because the callbacks refer to it.
        std::unique_ptr<lv::test::ScriptedHost> host;
        // In place of the window's own automatic connection.
        struct Connector final : SessionAutoConnector {
            // Filled in by beforeShow, because the body needs the window and the host, which do
            // not exist yet at this point.
            std::function<bool()> run;
            bool AutoConnect() override { return run(); }
        } connector;
        int attempts = 0;
        bool shownAtRun = false;
        IoWindow w([](ConfigRecord& c) { c.autoConnect = 1; },
                   [&](IoWindow& self) {
                       host = std::make_unique<lv::test::ScriptedHost>(
                           self.pty.b, std::vector<lv::test::ScriptedHost::Turn>{{"guest\r", "\r\n$ "}});
                       connector.run = [&] {
                           ++attempts;
                           // The main window is on the screen, not only the progress box.
                           shownAtRun = self.window->isVisible() && self.window->windowHandle() &&
                                        self.window->windowHandle()->isVisible();
                           // The prompt is sent when the connection is made, and it is what the
                           // script's first WAITTEXT is waiting for. In the failing row the host
                           // stays silent.
                           if (connects) host->Send("\r\nlogin: ");
                           return connects;
                       };
                       self.window->session().SetAutoConnector(&connector);
                   },
                   // As "-s start.scp" on the command line.
                   [&](CommandLineOptions& options) { options.scriptPath = script; });
        // It runs from the event loop once the window is shown, once per
        // process, whatever its outcome.
        QTRY_COMPARE_WITH_TIMEOUT(attempts, 1, 5000);
        QVERIFY(shownAtRun);
        QVERIFY(w.session().autoConnectDone());
        // The question appears exactly when the connection failed. The fixture's hook answers Yes
        // where the box offers it.
        QCOMPARE(w.HasBox("Can't auto connect, Do you want to go on ?"), !connects);
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(host->transcript.find("guest\r") != std::string::npos, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(w.Screen().find("logged-in") != std::string::npos, 5000);
            QCOMPARE(w.window->script().state(), ScriptState::Idle);
            QVERIFY(!w.window->script().interpreter().scriptActive());
        } else {
            // Nothing should happen, so there is no event to wait for. The pause gives a wrongly
            // started script time to type something before the check.
            QTest::qWait(200);
            QVERIFY2(host->transcript.find("guest") == std::string::npos, host->transcript.c_str());
            QCOMPARE(w.window->script().state(), ScriptState::Idle);
        }
        // The window goes first: its session was given a pointer to connector, whose function uses
        // host.
        w.window.reset();
        host.reset();
    }
};

// Supplies main() with an application object. The include below it is needed because a Q_OBJECT
// class defined in a .cpp file has its generated code compiled with that file.
QTEST_MAIN(IoWiringTest)
#include "IoWiringTest.moc"
