// Scripts in the real main window on a pty pair: closing while a script
// waits, commands during a wait, the caret during WAIT and ECHO, and scripts
// running while the user holds a selection.
#include "config/ConfigRecord.h"
#include "display/ui/SelectionController.h"
#include "display/ui/TerminalView.h"
#include "script/SessionScript.h"
#include "session/SessionTestSupport.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/MenuCommands.h"
#include "shell/ui/SessionRegistryLink.h"
#include "shell/TerminationSignal.h"
#include "support/RecordingMessageSink.h"
#include "terminal/Terminal.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <csignal>
#include <fstream>

using namespace lv;
using namespace lv::test;

namespace {

struct Box {
    QString title, text;
    bool scriptRunning = false;  // asked while a command of the script was under way
};

// A window on a serial line whose far end the test plays.
struct ScriptWindow {
    TempDir dir;
    PtyPair pair;
    QString savedCwd;
    std::vector<Box> boxes;
    std::unique_ptr<MainWindow> window;

    ScriptWindow() {
        savedCwd = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->medium = kSerial;
        record->serialPort = 0;
        record->online = 1;
        record->localMode = 0;
        NullMessageSink quiet;
        WriteConfigFile(*record, dir.file("site.ini"), quiet);
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        // A registry of its own: Close All must not reach other tests' sessions.
        std::filesystem::create_directories(dir.file("run"));
        qputenv("KOVAX_RUNTIME_DIR", QByteArray::fromStdString(dir.file("run")));
        CommandLineOptions options;
        options.configPath = dir.file("site.ini");
        window = std::make_unique<MainWindow>(options);
        window->askHook = [this](const QString& title, const QString& text, QMessageBox::Icon,
                                 QMessageBox::StandardButtons) {
            boxes.push_back({title, text, window->script().interpreter().running()});
            return title == "Confirmation" ? QMessageBox::No : QMessageBox::Ok;
        };
        pair.OpenHost();
        window->resize(1000, 760);
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
        if (window->aboutDialog()) window->aboutDialog()->close();
        window->view().setFocus();
        pair.Receive(200);  // the XON of going on line
    }
    ~ScriptWindow() {
        window.reset();
        // The shut-down posts the quit of the program; the next test's loops must not see it.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        QDir::setCurrent(savedCwd);
        qunsetenv("KOVAX_COM1");
        qunsetenv("KOVAX_RUNTIME_DIR");
    }
    std::string Script(const std::string& text) {
        const std::string path = dir.file("run.scp");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ScriptState Run(const std::string& text) { return window->script().RunScript(Script(text)); }
    std::string Row(int row) {
        const ScreenBuffer& s = std::as_const(window->terminal()).screen();
        const uint8_t* chars = s.Chars(s.LineIndex(row));
        std::string text(reinterpret_cast<const char*>(chars), static_cast<size_t>(s.RowBytes()));
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    int Count(const QString& title) const {
        return static_cast<int>(
            std::count_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.title == title; }));
    }
    QString Boxes() const {
        QString all;
        for (const Box& b : boxes) all += b.title + ": " + b.text + "\n";
        return all;
    }
};

enum class CloseBy { Window, WindowManager, ExitCommand, CloseAllCommand, Terminate };

void CloseThe(MainWindow& window, CloseBy how) {
    switch (how) {
    case CloseBy::Window: window.close(); break;
    // The title bar's close button: the request comes queued from the window system.
    case CloseBy::WindowManager:
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window.windowHandle());
        break;
    case CloseBy::ExitCommand: window.Command(cmd::Exit); break;
    case CloseBy::CloseAllCommand: window.Command(cmd::CloseAll); break;
    case CloseBy::Terminate: {
        // As the program wires it.
        auto* signal = new TerminationSignal([&window] { window.sessionLink()->CloseWhenNotWaiting(); }, &window);
        Q_UNUSED(signal);
        ::raise(SIGTERM);
        break;
    }
    }
}

}  // namespace

Q_DECLARE_METATYPE(CloseBy)

class ScriptWindowTest : public QObject {
    Q_OBJECT

    int quits = 0;

    // The program's quit would end every event loop of the tests that follow.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != qApp || event->type() != QEvent::Quit) return false;
        ++quits;
        return true;
    }

private slots:
    void initTestCase() { qApp->installEventFilter(this); }
    void init() { quits = 0; }

    void closingDuringAWaitEndsTheScriptThenClosesOnce_data() {
        QTest::addColumn<CloseBy>("how");
        QTest::addColumn<QString>("wait");
        QTest::newRow("close in WAITTEXT") << CloseBy::Window << "WAITTEXT 3600, never";
        QTest::newRow("Exit in WAITTEXT") << CloseBy::ExitCommand << "WAITTEXT 3600, never";
        QTest::newRow("Close All in WAITTEXT") << CloseBy::CloseAllCommand << "WAITTEXT 3600, never";
        QTest::newRow("SIGTERM in WAITTEXT") << CloseBy::Terminate << "WAITTEXT 3600, never";
        QTest::newRow("close in WAIT") << CloseBy::Window << "WAIT 3600";
        QTest::newRow("close button in WAITTEXT") << CloseBy::WindowManager << "WAITTEXT 3600, never";
        QTest::newRow("close button in WAIT") << CloseBy::WindowManager << "WAIT 20";
        QTest::newRow("SIGTERM in WAIT") << CloseBy::Terminate << "WAIT 3600";
        QTest::newRow("close in DISCONNECT") << CloseBy::Window << "DISCONNECT";
    }
    void closingDuringAWaitEndsTheScriptThenClosesOnce() {
        QFETCH(CloseBy, how);
        QFETCH(QString, wait);
        ScriptWindow w;
        w.window->session().MarkConfigurationChanged();  // so that the save question comes
        QTimer::singleShot(300, w.window.get(), [&] { CloseThe(*w.window, how); });
        // A close that waits for the wait to run out is the fault itself.
        bool runningAfterClose = false;
        QTimer::singleShot(3300, w.window.get(),
                           [&] { runningAfterClose = w.window->script().interpreter().running(); });
        // Should the close not end the wait, Esc does, and its message shows the fault.
        QTimer::singleShot(15000, w.window.get(), [&] { w.window->session().EscapePressed(); });
        const ScriptState state = w.Run(wait.toStdString() + "\nSENDKEY after^M\nWAITTEXT 3600, again\n");
        QCOMPARE(state, ScriptState::Idle);
        QVERIFY(!w.window->script().interpreter().scriptActive());
        QVERIFY2(!runningAfterClose, "the close did not end the wait");
        // The close goes on outside the script: the question once, then the shut-down.
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->isVisible(), 3000);
        QCOMPARE(w.Count("Confirmation"), 1);
        QVERIFY2(w.boxes.size() == 1, qPrintable(w.Boxes()));
        QVERIFY(!w.boxes[0].scriptRunning);
        QVERIFY(!w.window->session().channel().channelUp);
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 2000);
        const std::string sent = w.pair.Receive(200);
        QVERIFY2(sent.find("after") == std::string::npos, sent.c_str());
    }

    // Only Esc reaches a wait; menu commands wait for its end.
    void commandsDoNotRunInsideAWait() {
        ScriptWindow w;
        w.pair.Send("on screen");
        QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("on screen"), 2000);
        std::string during;
        QTimer::singleShot(200, w.window.get(), [&] {
            w.window->Command(cmd::ClearDisplay);
            during = w.Row(0);
            w.pair.Send("go");
        });
        QCOMPARE(w.Run("WAITTEXT 10,go\nSENDKEY done^M\n"), ScriptState::Idle);
        QVERIFY2(w.boxes.empty(), qPrintable(w.Boxes()));
        QCOMPARE(during, std::string("on screen"));
        QCOMPARE(w.pair.Receive(2000, 5), std::string("done\r"));
        w.window->Command(cmd::ClearDisplay);
        QCOMPARE(w.Row(0), std::string());
    }

    void waitAndEchoHideTheCaret() {
        ScriptWindow w;
        QCOMPARE(w.window->view().caretShape(), CaretShape::Underline);
        CaretShape during = CaretShape::Underline;
        QTimer::singleShot(300, w.window.get(), [&] { during = w.window->view().caretShape(); });
        QCOMPARE(w.Run("WAIT 1\nECHO shown\n"), ScriptState::Idle);
        QCOMPARE(during, CaretShape::Hidden);
        QCOMPARE(w.window->view().caretShape(), CaretShape::Underline);
        QCOMPARE(w.Row(0), std::string("shown"));
    }

    // While the user holds a selection the script goes on talking to the
    // host; what it shows waits for the selection's end, in order, at the
    // cursor the host writes at.
    void aScriptTalksToTheHostDuringASelection() {
        ScriptWindow w;
        w.window->session().data().echoWhileWaiting = true;  // "-b"
        w.pair.Send("abc");
        QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("abc"), 2000);
        w.window->Command(cmd::Select);
        for (int i = 0; i < 4; ++i) QTest::keyClick(&w.window->view(), Qt::Key_Down);
        QTest::keyClick(&w.window->view(), Qt::Key_Right);
        QTimer::singleShot(200, w.window.get(), [&] { w.pair.Send("login:"); });
        QCOMPARE(w.Run("ECHO [\nWAITTEXT 5,login:\nSENDKEY user^M\nECHO ]\n"), ScriptState::Idle);
        QVERIFY2(w.boxes.empty(), qPrintable(w.Boxes()));
        QCOMPARE(w.pair.Receive(2000, 5), std::string("user\r"));
        w.pair.Send(" rest");
        QTest::qWait(300);
        // Nothing was written under the selection.
        QCOMPARE(w.Row(0), std::string("abc"));
        QCOMPARE(w.Row(4), std::string());
        QVERIFY(w.window->selection()->SelectionModeOn());
        QTest::keyClick(&w.window->view(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("abc[login:] rest"), 2000);
        QCOMPARE(w.Row(4), std::string());
    }
};

QTEST_MAIN(ScriptWindowTest)
#include "ScriptWindowTest.moc"
