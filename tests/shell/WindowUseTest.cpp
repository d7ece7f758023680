// The window as a user meets it: feedback while connecting, the screen after
// a disconnection, the line lamp after a recent host, the first telnet set-up
// and the first start, the splash, the key list in the guide.
#include "comm/ui/CommDialogs.h"
#include "config/ConfigRecord.h"
#include "display/ui/TerminalView.h"
#include "display/ui/IndicatorBar.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/ConnectingWindow.h"
#include "shell/ui/MainWindow.h"
#include "shell/MenuCommands.h"
#include "support/TempDir.h"
#include "terminal/Terminal.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>

#include <cstring>
#include <filesystem>

using namespace lv;

namespace {

// Drives the real main window in-process, with menu commands, key strokes and raw terminal bytes,
// and checks what the user would see. A fixture writes a configuration into a temporary folder,
// builds and shows the window on it, and replaces message boxes with a hook that records them and
// answers. Connection tests pair the window with a loopback server in the same thread, so both
// sides advance only while the event loop runs, as it does inside the QTRY_ macros. The server and
// the variables used by hooks are declared before the fixture, so they outlive the window.
struct Box {
    QString title, text;
};

// A host that accepts connections and counts them.
struct ListeningHost {
    QTcpServer server;
    // Qt makes accepted sockets children of the server, so these pointers are not owned here and
    // go with it.
    std::vector<QTcpSocket*> peers;
    ListeningHost() {
        // Port 0 lets the system pick a free port; address() reports the one it chose.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) peers.push_back(s);
        });
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(server.serverPort()); }
};

// A port on 127.0.0.1 that nothing listens on.
std::string ClosedAddress() {
    // The port is read while the probe still listens, since serverPort() is 0 otherwise; leaving
    // the function destroys the probe and closes the port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return "127.0.0.1:" + std::to_string(probe.serverPort());
}

// Starts from a quiet state: local mode, offline, serial medium. The constructor returns with the
// window shown and the recorded boxes emptied, so a test sees only what it causes itself.
struct Window {
    // Declared first so that it is destroyed last: the window goes before the folder holding its
    // configuration and before the box list its hook writes to.
    lv::test::TempDir dir;
    std::vector<Box> boxes;
    // Given only when the box offers that button; a box without it gets Ok. A test may change it
    // between commands.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::unique_ptr<MainWindow> window;

    // `write` false starts without a configuration file.
    explicit Window(void (*adjust)(ConfigRecord&) = nullptr, bool write = true,
                    const std::function<void(MainWindow&)>& beforeShow = {}) {
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->localMode = 1;
        record->online = 0;
        record->medium = kSerial;
        // A plain function pointer, so the lambda passed in cannot capture; tests hand it their
        // host through static locals.
        if (adjust) adjust(*record);
        NullMessageSink quiet;
        if (write) WriteConfigFile(*record, dir.file("site.ini"), quiet);
        CommandLineOptions options;
        // Set even when no file was written: the path then names a missing file, which is how a
        // first start is staged.
        options.configPath = dir.file("site.ini");
        // The environment belongs to the whole process, so each new Window overwrites the value
        // left by the one before.
        qputenv("KOVAX_COM1", dir.file("no-such-port").c_str());
        window = std::make_unique<MainWindow>(options);
        window->askHook = [this](const QString& title, const QString& text, QMessageBox::Icon,
                                 QMessageBox::StandardButtons buttons) {
            boxes.push_back({title, text});
            return buttons.testFlag(answer) ? answer : QMessageBox::Ok;
        };
        // Hooks for anything that comes up on showing must go in here, because the event loop
        // already runs before this constructor returns.
        if (beforeShow) beforeShow(*window);
        // One fixed size for each Window, so cell heights taken from two of them can be compared.
        window->resize(1000, 760);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        // An About dialog left open from the start could keep the focus from the view that the
        // tests send keys to.
        if (window->aboutDialog()) window->aboutDialog()->close();
        boxes.clear();  // the serial port of the record does not exist
    }
    ConfigRecord& config() { return window->session().config(); }
    int lamp() const { return window->indicatorBar()->Indicator(IndicatorBar::kConnected); }
    // Matches the whole text exactly and ignores the title.
    bool Told(const QString& text) const {
        for (const Box& b : boxes)
            if (b.text == text) return true;
        return false;
    }
    // Hands the bytes straight to the terminal, with no channel between, then has the view take
    // the changes. The length comes from strlen, so a NUL ends the input.
    void Type(const char* bytes) {
        window->terminal().InterpretBytes({reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes)});
        window->view().ShowChanges();
    }
};

void UseTelnet(ConfigRecord& c) {
    c.medium = kTelnet;
    c.localMode = 0;
}

}  // namespace

// Qt Test runs initTestCase first and then the slots in declaration order. The settings folder is
// shared by them all, so a zoom left by one test would carry into the next; the zoom test
// therefore ends at 0.
class WindowUseTest : public QObject {
    Q_OBJECT
    lv::test::TempDir settingsHome;

private slots:
    // The user's settings (the zoom) go to a folder of the test's own.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", settingsHome.path().c_str()); }
    void zoomKeysChangeTheTextSizeAndAreRemembered();
    void connectingWindowNamesTheHostUntilTheWatchdogGivesUp();
    void connectingWindowClosesOnceConnected();
    void disconnectionRepaintsTheErasedScreen();
    void recentHostLightsTheLampAndAsksBeforeDropping();
    void emptyHostIsRefusedInTheDialogs();
    void enterInTheCommunicationDialogIsOk();
    void okWithARealHostAfterAFailedTryConnects();
    void firstStartAsksWhereToConnect();
    void splashStaysAboveTheMainWindow();
    void logoSetsTheMarksOverTheirConsonant();
    void hotkeyOpensTheKeyListAndEscClosesTheGuide();
};

void WindowUseTest::zoomKeysChangeTheTextSizeAndAreRemembered() {
    // Cell height at zoom 0, the reference for the return to normal size at the end.
    int fitted = 0;
    {
        Window w;
        TerminalView& view = w.window->view();
        QCOMPARE(view.zoom(), 0);
        fitted = view.area().cellHeight;
        // The grid fills the window.
        QCOMPARE(w.window->terminal().screen().winCols, 80);
        // Width and height both limit the text size, so only the tighter one has to be nearly
        // filled. With textRight at 1000, cells 12 wide give 960, above the 900 required.
        QVERIFY(80 * view.area().cellWidth > view.area().textRight * 0.9 ||
                25 * view.area().cellHeight > view.height() * 0.8);
        QTest::keyClick(&view, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view.zoom(), 2);
        QVERIFY(view.area().cellHeight > fitted);
        // Stops at 1 rather than 0, so the next window can tell a remembered zoom from the
        // default.
        QTest::keyClick(&view, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view.zoom(), 1);
    }
    {
        Window again;  // the next start takes the user's size, not the record's
        // The first window is gone and this one has a fresh folder and record, so the 1 can come
        // only from the user settings.
        QCOMPARE(again.window->view().zoom(), 1);
        QTest::keyClick(&again.window->view(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(again.window->view().zoom(), 0);
        QCOMPARE(again.window->view().area().cellHeight, fitted);
    }
    // A third start shows that the reset was stored too, and not just applied to the open window.
    Window last;
    QCOMPARE(last.window->view().zoom(), 0);
    QVERIFY(std::filesystem::exists(settingsHome.path() / "Lanvista" / "kovax.ini"));
}

void WindowUseTest::connectingWindowNamesTheHostUntilTheWatchdogGivesUp() {
    // Static so that the captureless lambda can name it; assigned separately because a static
    // initialiser runs only once.
    static std::string host;
    host = ClosedAddress();
    Window w([](ConfigRecord& c) {
        UseTelnet(c);
        SetFieldText(c.tcpHost, host);
    });
    w.window->Command(cmd::Connection);
    ConnectingWindow* connecting = w.window->connectingWindow();
    QVERIFY(connecting);
    QCOMPARE(connecting->objectName(), QString("TCPDIALOG"));
    QCOMPARE(connecting->findChild<QLabel*>("2100")->text(),
             QString::fromStdString("Trying to connect host " + host + " "));
    // Nobody answers: the watchdog gives up after its five ticks.
    QTRY_VERIFY_WITH_TIMEOUT(w.Told("Can't connect telnet..."), 9000);
    // Giving up must also close the connecting window and leave both the record and the lamp
    // offline.
    QVERIFY(!w.window->connectingWindow());
    QCOMPARE(int(w.config().online), 0);
    QCOMPARE(w.lamp(), 0);
}

void WindowUseTest::connectingWindowClosesOnceConnected() {
    static ListeningHost* server;
    ListeningHost host;
    server = &host;
    Window w([](ConfigRecord& c) {
        UseTelnet(c);
        SetFieldText(c.tcpHost, server->address());
    });
    w.window->Command(cmd::Connection);
    // Checked before the event loop runs again, while the connection cannot yet have been
    // reported.
    QVERIFY(w.window->connectingWindow());
    QTRY_COMPARE(host.peers.size(), size_t(1));
    QTRY_VERIFY(!w.window->connectingWindow());
    QCOMPARE(w.lamp(), 1);
    // A successful connection raises no message box.
    QVERIFY(w.boxes.empty());
}

void WindowUseTest::disconnectionRepaintsTheErasedScreen() {
    Window w;
    w.Type("\x1b[5;3Hsome text");
    // Settles the repaint owed for the typed text, so what follows belongs to the disconnection.
    w.window->view().FlushRepaint();
    w.window->Command(cmd::Disconnection);
    QVERIFY(w.Told("Do you really want to Disconnect?"));
    // The view took the erase at once, not at the next resize.
    ScreenDamage left = w.window->terminal().TakeDamage();
    // TakeDamage hands over what the view has not yet collected; nothing may be left.
    QVERIFY(!left.all);
    QCOMPARE(left.rows, 0u);
    // Read before events are processed again: the wait below passes only if a further repaint
    // really happens.
    const int before = w.window->view().repaintCount();
    QTRY_VERIFY(w.window->view().repaintCount() > before);
}

void WindowUseTest::recentHostLightsTheLampAndAsksBeforeDropping() {
    static ListeningHost* server;
    ListeningHost host;
    server = &host;
    Window w([](ConfigRecord& c) {
        // Only the history names the host; the record stays serial and local, so the command
        // itself has to switch to telnet.
        SetFieldText(c.hostHistory[0], server->address());
        c.hostHistoryCount = 1;
    });
    QCOMPARE(w.lamp(), 0);
    w.window->Command(cmd::HostHistoryFirst);
    QTRY_COMPARE(host.peers.size(), size_t(1));
    QCOMPARE(int(w.config().medium), int(kTelnet));
    QCOMPARE(w.lamp(), 1);
    QVERIFY(w.window->ActionOf(cmd::Disconnection)->isEnabled());
    QVERIFY(w.boxes.empty());  // nothing ran yet: no question

    // Now a session runs: choosing the host again asks, and No keeps it.
    w.answer = QMessageBox::No;
    w.window->Command(cmd::HostHistoryFirst);
    QVERIFY(w.Told("Do you really want to Disconnect?"));
    // Nothing signals that no connection was made, so the test waits a fixed time in which a
    // second one would reach the host.
    QTest::qWait(200);
    QCOMPARE(host.peers.size(), size_t(1));
    QCOMPARE(host.peers[0]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(w.lamp(), 1);
}

void WindowUseTest::emptyHostIsRefusedInTheDialogs() {
    auto record = NewConfigRecord();
    SetConfigDefaults(*record);
    record->medium = kTelnet;
    SetFieldText(record->tcpHost, "");
    {
        TelnetDialog dialog(nullptr, *record);
        dialog.show();
        // Spaces only: a blank name has to be refused like an empty one.
        dialog.findChild<QComboBox*>("tcpHost")->setEditText("   ");
        dialog.findChild<QPushButton*>("1")->click();
        QVERIFY(dialog.isVisible());
        QLabel* problem = dialog.findChild<QLabel*>("problem");
        QVERIFY(problem && problem->isVisible() && problem->text().contains("host"));
        // Rejected is also the initial result, so this shows that the click did not end the
        // dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        dialog.findChild<QComboBox*>("tcpHost")->setEditText("127.0.0.1");
        dialog.findChild<QPushButton*>("1")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(FieldText(record->tcpHost), std::string("127.0.0.1"));
    }
    SetFieldText(record->tcpHost, "");
    {
        CommDialog dialog(nullptr, *record);
        dialog.show();
        // The frame can show the whole title "Communication".
        QVERIFY(dialog.width() > dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 100);
        dialog.findChild<QPushButton*>("1")->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.findChild<QLabel*>("problem")->isVisible());
    }
    // A blank host never becomes a File menu item.
    Window w;
    const qsizetype items = w.window->FileMenu()->actions().size();
    // Neither the count nor the menu may change; the menu is compared with its own earlier size,
    // not a fixed number.
    w.window->session().AddHostToHistory("");
    QCOMPARE(int(w.config().hostHistoryCount), 0);
    QCOMPARE(w.window->FileMenu()->actions().size(), items);
}

void WindowUseTest::enterInTheCommunicationDialogIsOk() {
    auto record = NewConfigRecord();
    SetConfigDefaults(*record);
    record->medium = kTelnet;
    SetFieldText(record->tcpHost, "127.0.0.1");
    CommDialog dialog(nullptr, *record);
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    // A Set Up dialog that opened would block: close any that does.
    bool setUpOpened = false;
    QTimer guard;
    // A modal dialog would run its own event loop inside keyClick; the timer still fires there,
    // notes the dialog and closes it, so the key call can return.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &dialog) {
            setUpOpened = true;
            modal->close();
        }
    });
    guard.start(50);
    auto* setUp = dialog.findChild<QPushButton*>("setUp");
    // The hard case: a focused push button in a dialog normally takes Enter as its own click, yet
    // here it must mean OK.
    setUp->setFocus();
    QTest::keyClick(setUp, Qt::Key_Return);
    QVERIFY(!setUpOpened);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void WindowUseTest::okWithARealHostAfterAFailedTryConnects() {
    static ListeningHost* server;
    ListeningHost host;
    server = &host;
    static std::string closed;
    // The listening host already holds its port, so the probe is given a different one and the two
    // addresses differ.
    closed = ClosedAddress();
    Window w;
    // The first OK names a host that does not answer; it fails at once or by the watchdog.
    w.window->configDialogHook = [&w](int command) {
        // Returning true stands for OK in the dialog; other commands are not taken by the hook.
        if (command != cmd::Communication) return false;
        UseTelnet(w.config());
        SetFieldText(w.config().tcpHost, closed);
        return true;
    };
    w.window->Command(cmd::Communication);
    QTRY_VERIFY_WITH_TIMEOUT(w.config().online == 0, 9000);
    QCOMPARE(w.lamp(), 0);
    w.window->configDialogHook = [&w](int command) {
        if (command != cmd::Communication) return false;
        // Only the host changes; medium and local mode stay as the failed try left them.
        SetFieldText(w.config().tcpHost, server->address());
        return true;
    };
    w.window->Command(cmd::Communication);
    QTRY_COMPARE(host.peers.size(), size_t(1));
    QCOMPARE(w.lamp(), 1);
    // Both addresses are in the history, the one that failed as well as the one that answered.
    QCOMPARE(int(w.config().hostHistoryCount), 2);
}

void WindowUseTest::firstStartAsksWhereToConnect() {
    static ListeningHost* server;
    ListeningHost host;
    server = &host;
    int asked = 0;
    Window w(nullptr, false, [&asked](MainWindow& window) {
        window.configDialogHook = [&asked, &window](int command) {
            if (command != cmd::Communication) return false;
            // Counted before the check below, so a call that comes too early still shows in the
            // count; its false then leaves the host without a connection and the test fails.
            ++asked;
            // Nothing was opened or lit before the user chose.
            if (window.session().config().online || window.session().channel().currentMedium != -1) return false;
            window.session().config().medium = kTelnet;
            SetFieldText(window.session().config().tcpHost, server->address());
            return true;
        };
    });
    QTRY_COMPARE(asked, 1);
    QTRY_COMPARE(host.peers.size(), size_t(1));
    QCOMPARE(w.lamp(), 1);
    QCOMPARE(FieldText(w.config().hostHistory[0]), server->address());

    // With a configuration file the dialog does not come.
    int again = 0;
    // This hook counts a call for whatever command, and ++again > 0 would accept it, so an
    // unwanted dialog cannot block the test.
    Window known(nullptr, true,
                 [&again](MainWindow& window) { window.configDialogHook = [&again](int) { return ++again > 0; }; });
    QTest::qWait(100);
    QCOMPARE(again, 0);
}

void WindowUseTest::splashStaysAboveTheMainWindow() {
    Window w;
    w.window->ShowAbout(true);
    AboutDialog* splash = w.window->aboutDialog();
    QVERIFY(splash && splash->splash());
    QVERIFY(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.window->raise();
    QTest::qWait(50);
    QVERIFY(splash->isVisible());
    // The About box of the Help menu is an ordinary dialog.
    splash->close();
    // Waits until the splash is no longer the window's dialog, so the flag checked below is that
    // of a new one.
    QTRY_VERIFY(!w.window->aboutDialog());
    w.window->Command(cmd::About);
    QVERIFY(!w.window->aboutDialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The logo's Thai syllable: the vowel and the tone mark stand over the
// consonant, not beside it.
void WindowUseTest::logoSetsTheMarksOverTheirConsonant() {
    Window w;
    w.window->Command(cmd::About);
    QWidget* logo = w.window->aboutDialog()->findChild<QWidget*>("3801");
    QVERIFY(logo);
    // grab() draws the widget into a pixmap; the copy to an image allows reading single pixels.
    QImage shot = logo->grab().toImage();
    // Kept for looking at by eye; no check depends on it.
    shot.save(QString(LANVISTA_BINARY_DIR) + "/about-logo.png");
    // Yellow ink of the syllable: its rows, then the left and right ends of
    // the top quarter (the marks) and of the bottom half (the consonant).
    auto yellow = [&](int x, int y) {
        // Pure yellow (255, 255, 0) passes and white fails on its blue; the margins also let in
        // slightly blended edge pixels.
        QColor c = shot.pixelColor(x, y);
        return c.red() > 160 && c.green() > 160 && c.blue() < 90;
    };
    int top = -1, bottom = -1;
    // Rows run downwards, so the first hit fixes the top and the last one leaves the bottom. Only
    // the left half of the logo is searched.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width() / 2; ++x)
            if (yellow(x, y)) {
                if (top < 0) top = y;
                bottom = y;
            }
    QVERIFY(top >= 0);
    auto span = [&](int y0, int y1) {
        // Without any yellow the pair stays (width, -1), which the check on the right ends below
        // catches.
        int left = shot.width(), right = -1;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < shot.width() / 2; ++x)
                if (yellow(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::make_pair(left, right);
    };
    // Inclusive of both rows. With top 10 and bottom 49 the height is 40: marks are sought in rows
    // 10 to 20, the consonant in rows 29 to 49.
    const int height = bottom - top + 1;
    auto [markLeft, markRight] = span(top, top + height / 4);
    auto [baseLeft, baseRight] = span(bottom - height / 2, bottom);
    QVERIFY(markRight >= 0 && baseRight >= 0);
    // The centre is tested, not the edges, so marks may overhang a little. Over a consonant at
    // 10-50, marks at 20-44 centre on 32 and pass; marks at 52-70 centre on 61 and fail.
    const int markCentre = (markLeft + markRight) / 2;
    QVERIFY2(markCentre >= baseLeft && markCentre <= baseRight,
             qPrintable(QString("marks %1-%2 over a consonant at %3-%4")
                            .arg(markLeft)
                            .arg(markRight)
                            .arg(baseLeft)
                            .arg(baseRight)));
}

void WindowUseTest::hotkeyOpensTheKeyListAndEscClosesTheGuide() {
    Window w;
    w.window->Command(cmd::Hotkey);
    QTextBrowser* guide = w.window->findChild<QTextBrowser*>("UserGuide");
    QVERIFY(guide);
    QVERIFY(guide->source().toLocalFile().endsWith("docs/keys.md"));
    QVERIFY(guide->toPlainText().contains("Accelerator keys"));
    guide->activateWindow();
    (void)QTest::qWaitForWindowActive(guide);
    // QPointer turns null when the guide is deleted, so the wait demands that Esc destroys it and
    // not merely hides it.
    QPointer<QTextBrowser> alive(guide);
    QTest::keyClick(guide, Qt::Key_Escape);
    QTRY_VERIFY(!alive);
}

// Supplies main() with a QApplication and runs the slots; the moc output is included below because
// the Q_OBJECT class lives in this source file.
QTEST_MAIN(WindowUseTest)
#include "WindowUseTest.moc"
