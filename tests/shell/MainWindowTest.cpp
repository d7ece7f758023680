// The main window: menus from the command table, host history items,
// limited setup, the file commands with their questions, capture toggling,
// replay at start-up, status texts and the close question.
#include "config/ConfigRecord.h"
#include "display/ui/TerminalView.h"
#include "display/ui/StatusBar.h"
#include "display/ui/ToolBar.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/MenuCommands.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBrowser>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstring>

#include <filesystem>

using namespace lv;

namespace {

// One box the window wanted to show, with its icon, so a test can tell a warning from a question.
struct Box {
    QString title, text;
    QMessageBox::Icon icon;
};

// A window on a configuration file in a temporary folder; boxes and file
// dialogs are answered by the test.
struct WindowFixture {
    lv::test::TempDir dir;
    std::vector<Box> boxes;
    // The button a test wants pressed. It is used when the box offers it; any other box gets Ok.
    QMessageBox::StandardButton answer = QMessageBox::No;
    QString chosenFile;  // what the next file dialog returns
    // One title for each file dialog asked for, in order, so a test can also prove that none was
    // opened.
    QStringList dialogTitles;
    std::unique_ptr<MainWindow> window;

    // adjust is a plain function pointer, so it takes a lambda without captures. It runs after the
    // fixture's own values and before the record is written to the file the window loads.
    explicit WindowFixture(CommandLineOptions options = {}, void (*adjust)(ConfigRecord&) = nullptr) {
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        // Local mode and offline let the tests run without a line or a peer.
        record->localMode = 1;
        record->online = 0;
        record->medium = kSerial;
        SetFieldText(record->captureFile, dir.file("Capture.LOG"));
        if (adjust) adjust(*record);
        NullMessageSink quiet;
        WriteConfigFile(*record, dir.file("site.ini"), quiet);
        // A path given by the test is kept. In limited setup it stays empty, so the window starts
        // without a configuration file.
        if (options.configPath.empty() && !options.limitedSetup) options.configPath = dir.file("site.ini");
        // Points COM1 at a file that does not exist, so a test cannot reach a real port. The
        // complaint about it is cleared at the end of the constructor.
        qputenv("KOVAX_COM1", dir.file("no-such-port").c_str());
        window = std::make_unique<MainWindow>(options);
        // Records each box and returns at once, so no modal box can block the test.
        window->askHook = [this](const QString& title, const QString& text, QMessageBox::Icon icon,
                                 QMessageBox::StandardButtons buttons) {
            boxes.push_back({title, text, icon});
            return buttons.testFlag(answer) ? answer : QMessageBox::Ok;
        };
        // An empty chosenFile acts as Cancel in the dialog.
        window->fileDialogHook = [this](FileKind, FileDialogMode, const QString& title, const QString&) {
            dialogTitles << title;
            return chosenFile;
        };
        window->resize(1000, 760);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // The splash may still be open; closing it here also lets the about box test start without
        // one.
        if (window->aboutDialog()) window->aboutDialog()->close();
        boxes.clear();  // the port of the test record does not exist
    }
    // The session's live record, not a copy: a test that writes to it changes what the window
    // uses.
    ConfigRecord& config() { return window->session().config(); }
    bool HasBox(const QString& title, const QString& text) const {
        for (const Box& b : boxes)
            if (b.title == title && b.text == text) return true;
        return false;
    }
    QStringList FileMenuTexts() const {
        QStringList texts;
        for (QAction* a : window->FileMenu()->actions()) texts << a->text();
        return texts;
    }
};

}  // namespace

// Each test starts from its own WindowFixture with a newly written site.ini, so no setting carries
// over from one test to the next.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void menuBarFollowsTheTable();
    void hostHistoryItemsEndTheFileMenu();
    void limitedSetupRefusesWithItsMessage();
    void defaultAsksToSaveOnClose();
    void closeCancelKeepsTheWindowAndYesSaves();
    void loadCancelledAtTheQuestionKeepsEverything();
    void loadReadsTheChosenFile();
    void loadYesSavesTheChangesUnderTheOldName();
    void captureTogglesTheFileAndTheMenu();
    void changeLogFileCancelledStillCountsAsChanged();
    void replayAtStartUpShowsTheCapture();
    void statusTexts();
    void scrollCommandsMoveTheView();
    void clearDisplayAndReset();
    void aboutBoxAndSplash();
    void helpOpensTheGuideAtItsContents();
    void toolBarAndStatusBarAreWired();
    void typingInLocalModeShowsTheText();
    void selectionModeFromTheEditMenu();
};

void MainWindowTest::menuBarFollowsTheTable() {
    WindowFixture f;
    QStringList titles;
    for (QAction* a : f.window->menuBar()->actions()) titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Configure", "&Session", "M&acro", "&Window"}));
    // actions() lists separators too, so the constant has to count them along with the commands.
    QCOMPARE(f.FileMenuTexts().size(), kFixedFileMenuItems);
    // The text after the tab is shown by Qt as the shortcut column of the menu item.
    QCOMPARE(f.window->ActionOf(cmd::Exit)->text(), QString("&Exit\tALT+F4"));
    QVERIFY(f.window->ActionOf(cmd::AutoconnectSetup));
    QVERIFY(!f.window->ActionOf(cmd::Copy)->isEnabled());  // greyed at start
    // Follows from the fixture's record: local mode is on, and with the session offline
    // Disconnection is disabled while Connection is enabled.
    QVERIFY(f.window->ActionOf(cmd::Local)->isChecked());
    QVERIFY(!f.window->ActionOf(cmd::Disconnection)->isEnabled());
    QVERIFY(f.window->ActionOf(cmd::Connection)->isEnabled());
}

void MainWindowTest::hostHistoryItemsEndTheFileMenu() {
    WindowFixture f;
    // Nine names for eight places: host0, the oldest, drops out, so the menu runs from host1 to
    // host8.
    for (int i = 0; i < 9; ++i) f.window->session().AddHostToHistory("host" + std::to_string(i));
    // The items are brought up to date here; the test does not rely on AddHostToHistory to do it.
    f.window->RefreshMenuStates();
    QStringList texts = f.FileMenuTexts();
    QCOMPARE(texts.size(), kFixedFileMenuItems + 8);
    QCOMPARE(texts[kFixedFileMenuItems], QString("host1"));
    QCOMPARE(texts.last(), QString("host8"));
    QCOMPARE(f.window->ActionOf(cmd::HostHistoryLast)->text(), QString("host8"));
}

void MainWindowTest::limitedSetupRefusesWithItsMessage() {
    CommandLineOptions options;
    options.limitedSetup = true;
    WindowFixture f(options);
    // Each command must give one box of its own, so boxes[0] belongs to Load and boxes[3] to
    // Display.
    for (int command : {cmd::Load, cmd::Save, cmd::Default, cmd::Display}) f.window->Command(command);
    QCOMPARE(int(f.boxes.size()), 4);
    QCOMPARE(f.boxes[0].title, QString("Error Message"));
    QCOMPARE(f.boxes[0].text, QString("Can't load any configure, you have run in limit setup mode..."));
    QCOMPARE(f.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(f.boxes[3].text, QString("Can't set display configure, you have run in limit setup mode..."));
    // Load and Save were refused before a file dialog came up.
    QVERIFY(f.dialogTitles.isEmpty());
    // Changes live in memory only: closing asks nothing.
    f.window->Command(cmd::Local);
    // Drops the four refusals and whatever Local reported, so the check after close() sees only
    // what closing asks.
    f.boxes.clear();
    QVERIFY(f.window->close());
    QVERIFY(f.boxes.empty());
}

void MainWindowTest::defaultAsksToSaveOnClose() {
    WindowFixture f;
    std::string path = f.window->session().configPath();
    // Default resets the record but keeps its path. The defaults therefore count as an unsaved
    // change to the same file, and closing has to ask about it.
    f.window->Command(cmd::Default);
    QVERIFY(f.HasBox("Message", "Set Default configuration Complete..."));
    QVERIFY(!f.window->session().configSaved());
    QCOMPARE(f.window->session().configPath(), path);
    f.boxes.clear();
    // No lets the window close without saving, unlike Cancel in the next test.
    f.answer = QMessageBox::No;
    QVERIFY(f.window->close());
    QVERIFY(f.HasBox("Confirmation", QString::fromStdString(path) + " is not saved, Save it ?..."));
}

void MainWindowTest::closeCancelKeepsTheWindowAndYesSaves() {
    WindowFixture f;
    f.window->Command(cmd::AutoConnect);  // a change
    f.answer = QMessageBox::Cancel;
    // close() returns false when the window refuses the close event, which is how Cancel shows
    // from outside.
    QVERIFY(!f.window->close());
    QVERIFY(f.window->isVisible());
    auto before = std::filesystem::last_write_time(f.dir.file("site.ini"));
    f.answer = QMessageBox::Yes;
    QTest::qWait(1100);  // a later second, so the file differs
    QVERIFY(f.window->close());
    QVERIFY(std::filesystem::last_write_time(f.dir.file("site.ini")) != before);
    auto saved = NewConfigRecord();
    NullMessageSink quiet;
    // The new file time alone proves just that something was written. Reading the file back shows
    // that the toggled value reached it.
    QVERIFY(ReadConfigFile(*saved, f.dir.file("site.ini"), quiet));
    QCOMPARE(int(saved->autoConnect), 1);
}

void MainWindowTest::loadCancelledAtTheQuestionKeepsEverything() {
    WindowFixture f;
    std::string path = f.window->session().configPath();
    // Turns localMode from 1 to 0, an unsaved change that makes Load ask its question.
    f.window->Command(cmd::Local);
    f.chosenFile = QString::fromStdString(f.dir.file("other.ini"));
    f.answer = QMessageBox::Cancel;
    f.window->Command(cmd::Load);
    // The dialog did open and returned other.ini, a file this test does not create. After Cancel
    // the old path and the changed value must both stand.
    QCOMPARE(f.dialogTitles, QStringList{"Load"});
    QVERIFY(f.HasBox("Confirmation", QString::fromStdString(path) + " is not saved, Save it ?..."));
    QCOMPARE(f.window->session().configPath(), path);
    QCOMPARE(int(f.config().localMode), 0);  // the change is still there
    QVERIFY(!f.window->session().configSaved());
}

void MainWindowTest::loadReadsTheChosenFile() {
    WindowFixture f;
    auto other = NewConfigRecord();
    SetConfigDefaults(*other);
    other->localMode = 1;
    // A host name that exists in this file alone. Finding it at the end of the File menu proves
    // that the menu follows the loaded record.
    SetFieldText(other->hostHistory[0], "from-other");
    other->hostHistoryCount = 1;
    NullMessageSink quiet;
    WriteConfigFile(*other, f.dir.file("other.ini"), quiet);
    f.chosenFile = QString::fromStdString(f.dir.file("other.ini"));
    f.window->Command(cmd::Load);
    QCOMPARE(f.window->session().configPath(), f.dir.file("other.ini"));
    // A record just loaded equals its file, so it counts as saved.
    QVERIFY(f.window->session().configSaved());
    QCOMPARE(f.FileMenuTexts().last(), QString("from-other"));
}

// Load and close share the question: Yes writes the record to the file it
// came from, before the other one is read.
void MainWindowTest::loadYesSavesTheChangesUnderTheOldName() {
    WindowFixture f;
    auto other = NewConfigRecord();
    SetConfigDefaults(*other);
    other->localMode = 1;
    other->online = 0;
    NullMessageSink quiet;
    WriteConfigFile(*other, f.dir.file("other.ini"), quiet);
    // The two files now differ from memory in a telling way: memory holds 0, while site.ini and
    // other.ini both hold 1.
    f.window->Command(cmd::Local);  // localMode 1 -> 0, not saved
    f.chosenFile = QString::fromStdString(f.dir.file("other.ini"));
    f.answer = QMessageBox::Yes;
    f.window->Command(cmd::Load);
    // Once, about the old name (the missing port of the test records speaks up too).
    const QString question = QString::fromStdString(f.dir.file("site.ini")) + " is not saved, Save it ?...";
    // Counted by title, because a total of the boxes would include the message about the missing
    // port.
    QCOMPARE(std::count_if(f.boxes.begin(), f.boxes.end(), [](const Box& b) { return b.title == "Confirmation"; }), 1);
    QVERIFY(f.HasBox("Confirmation", question));
    auto saved = NewConfigRecord();
    QVERIFY(ReadConfigFile(*saved, f.dir.file("site.ini"), quiet));
    // The 0 from memory went to site.ini. Had the save used the new name, other.ini would hold 0
    // and fail the check below.
    QCOMPARE(int(saved->localMode), 0);
    QVERIFY(ReadConfigFile(*saved, f.dir.file("other.ini"), quiet));
    QCOMPARE(int(saved->localMode), 1);  // untouched
    QCOMPARE(f.window->session().configPath(), f.dir.file("other.ini"));
    // Back to 1, read from other.ini; the 0 that was just saved did not stay in memory.
    QCOMPARE(int(f.config().localMode), 1);
    QVERIFY(f.window->session().configSaved());
    // Nothing is left to ask about.
    f.boxes.clear();
    QVERIFY(f.window->close());
    QVERIFY(std::none_of(f.boxes.begin(), f.boxes.end(), [](const Box& b) { return b.title == "Confirmation"; }));
}

void MainWindowTest::captureTogglesTheFileAndTheMenu() {
    WindowFixture f;
    QAction* capture = f.window->ActionOf(cmd::Capture);
    QVERIFY(!capture->isChecked());
    // The menu shows the path in lower case, so Capture.LOG appears as capture.log. The file on
    // disk keeps its spelling, as the exists() check below shows.
    QCOMPARE(f.window->ActionOf(cmd::ChangeLogFile)->text(),
             QString::fromStdString("Change Log File - " +
                                    QString::fromStdString(f.dir.file("Capture.LOG")).toLower().toStdString()));
    f.window->Command(cmd::Capture);
    QVERIFY(capture->isChecked());
    QCOMPARE(int(f.config().captureOn), 1);
    QVERIFY(std::filesystem::exists(f.dir.file("Capture.LOG")));
    // The blank after ON pads the text to the seven characters of LOG:OFF.
    QCOMPARE(f.window->StatusText(4), QString("LOG:ON "));
    // Switching the capture changes captureOn in the record, so it counts as an unsaved change.
    QVERIFY(!f.window->session().configSaved());
    f.window->Command(cmd::Capture);
    QVERIFY(!capture->isChecked());
    QCOMPARE(f.window->StatusText(4), QString("LOG:OFF"));
}

void MainWindowTest::changeLogFileCancelledStillCountsAsChanged() {
    WindowFixture f;
    QVERIFY(f.window->session().configSaved());
    // An empty name is what the file dialog returns when it is cancelled.
    f.chosenFile.clear();
    f.window->Command(cmd::ChangeLogFile);
    QCOMPARE(f.dialogTitles, QStringList{"Capture File"});
    QVERIFY(!f.window->session().configSaved());
}

void MainWindowTest::replayAtStartUpShowsTheCapture() {
    CommandLineOptions options;
    options.replayPath = std::string(LANVISTA_SOURCE_DIR) + "/resources/demo/thai-forms.cap";
    // The capture is replayed while the window starts up, so its text is already on the screen
    // when the constructor returns.
    WindowFixture f(options, [](ConfigRecord& c) { c.statusLine = 2; });
    const ScreenBuffer& s = f.window->terminal().screen();
    QVERIFY(!f.window->session().replayPending());
    // The title's first Thai letter (RO RUEA, 0xC3) after two blanks.
    QCOMPARE(int(s.Chars(s.LineIndex(0))[2]), 0xC3);
    // lineAttrs is indexed by storage line, not by screen row, so LineIndex has to convert row 0
    // first.
    QCOMPARE(int(s.lineAttrs[static_cast<std::size_t>(s.LineIndex(0))]), int(kDoubleHeightUpper));
    // Brings pending changes into the view before the picture is taken. The picture goes to the
    // build folder to be looked at; no check depends on it.
    f.window->view().FlushRepaint();
    f.window->grab().save(QString(LANVISTA_BINARY_DIR) + "/demo-window.png");
}

void MainWindowTest::statusTexts() {
    WindowFixture f;
    Terminal& t = f.window->terminal();
    // Moves the cursor to row 5, column 12, and then switches insert mode on.
    const char* bytes = "\x1b[5;12H\x1b[4h";
    t.InterpretBytes({reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes)});
    QCOMPARE(f.window->StatusText(0), QString("Ins"));
    // Column first, then row, both counted from 1 and padded to three digits: ESC [5;12H gives
    // 012:005.
    QCOMPARE(f.window->StatusText(1), QString("012:005"));
    QCOMPARE(f.window->StatusText(2), QString("COM1:9600 NONE 8 1"));
    QCOMPARE(f.window->StatusText(3), QString("Normal Printer  "));
    // Date and time change from run to run, so only their form is checked.
    QRegularExpression date("^\\d\\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d\\d$");
    QVERIFY(date.match(f.window->StatusText(5)).hasMatch());
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(f.window->StatusText(6)).hasMatch());
    QStringList seen;
    // Filtered to item 2, because other items, the clock for one, may change while the test
    // listens.
    connect(f.window.get(), &MainWindow::statusTextChanged, [&](int item, const QString& text) {
        if (item == 2) seen << text;
    });
    f.config().medium = kTelnet;
    SetFieldText(f.config().tcpHost, "bkk.example");
    // Writing to the record does not update the status text by itself; this call does, and it must
    // signal the change exactly once.
    f.window->RefreshStatusItem(2);
    QCOMPARE(seen, QStringList{"TCP/IP:bkk.example"});
}

void MainWindowTest::scrollCommandsMoveTheView() {
    WindowFixture f;
    Terminal& t = f.window->terminal();
    std::string lines;
    // More rows than the screen holds, so that there are lines above it to scroll back to.
    for (int i = 0; i < 60; ++i) lines += "row\r\n";
    t.InterpretBytes({reinterpret_cast<const uint8_t*>(lines.data()), lines.size()});
    // Brings the view up to date with the new output before viewTop is taken as the starting
    // point.
    f.window->view().ShowChanges();
    const ScreenBuffer& s = t.screen();
    int live = s.viewTop;
    f.window->Command(cmd::LineUp);
    // A smaller viewTop means older lines. With a live top of 36, for example, LineUp gives 35,
    // and a page moves by winRows lines.
    QCOMPARE(s.viewTop, live - 1);
    f.window->Command(cmd::LineDown);
    QCOMPARE(s.viewTop, live);
    f.window->Command(cmd::PageUp);
    QCOMPARE(s.viewTop, live - s.winRows);
    f.window->Command(cmd::PageDown);
    QCOMPARE(s.viewTop, live);
}

void MainWindowTest::clearDisplayAndReset() {
    WindowFixture f;
    Terminal& t = f.window->terminal();
    // The sequence counts from 1 and the buffer from 0, so the h of hello lands in row 9, column
    // 9, the cell checked after clearing.
    const char* bytes = "\x1b[10;10Hhello\x1b[4h";
    t.InterpretBytes({reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes)});
    f.window->Command(cmd::ClearDisplay);
    // A reference to the live buffer, so the checks after ResetTerminal see the new state through
    // it.
    const ScreenBuffer& s = t.screen();
    QCOMPARE(s.cursorRow, 0);
    QCOMPARE(s.cursorCol, 0);
    QCOMPARE(int(s.Chars(s.LineIndex(9))[9]), int(' '));
    // Clearing empties the screen and homes the cursor but leaves the modes alone. Insert mode
    // ends with the reset below.
    QVERIFY(s.insertMode);
    f.window->Command(cmd::ResetTerminal);
    QVERIFY(!s.insertMode);
}

void MainWindowTest::aboutBoxAndSplash() {
    WindowFixture f;
    f.window->Command(cmd::About);
    AboutDialog* about = f.window->aboutDialog();
    QVERIFY(about);
    QVERIFY(!about->splash());
    QCOMPARE(about->windowTitle(), QString("About Lanvista"));
    // The child widgets are found by object names made of digits, which must stay as they are for
    // this lookup.
    QCOMPARE(about->findChild<QLabel*>("3802")->text(), QString("1.0"));
    QVERIFY(about->findChild<QWidget*>("3801"));
    QTest::keyClick(about, Qt::Key_Escape);
    // Retried, because the dialog may disappear in a later pass of the event loop and not within
    // the key event.
    QTRY_VERIFY(!f.window->aboutDialog());
    // The splash closes itself on the second tick of its one-second timer.
    f.window->ShowAbout(true);
    QVERIFY(f.window->aboutDialog()->splash());
    // 1.3 seconds lies between the first tick at one second and the second at two, so the splash
    // must still be there. The wait below then reaches well past the second tick.
    QTest::qWait(1300);
    QVERIFY(f.window->aboutDialog());
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->aboutDialog(), 1500);
}

void MainWindowTest::helpOpensTheGuideAtItsContents() {
    WindowFixture f;
    f.window->Command(cmd::Content);
    QTextBrowser* guide = f.window->findChild<QTextBrowser*>("UserGuide");
    QVERIFY(guide);
    // Just the end of the path is compared, so the test does not depend on where the guide is
    // installed.
    QVERIFY(guide->source().toLocalFile().endsWith("docs/index.md"));
    QVERIFY(guide->toPlainText().contains("Lanvista user guide"));
}

void MainWindowTest::toolBarAndStatusBarAreWired() {
    // The first argument is a lambda called on the spot and gives default options; it is there so
    // that the second one can switch the status line on.
    WindowFixture f(
        [] {
            CommandLineOptions o;
            return o;
        }(),
        [](ConfigRecord& c) { c.statusLine = 1; });
    StatusBar* status = f.window->findChild<StatusBar*>();
    QVERIFY(status);
    QVERIFY(status->isVisible());
    f.window->Command(cmd::Capture);
    // Read from the bar itself and not from the window, which proves that the change signal
    // reaches the widget.
    QCOMPARE(status->StatusText(4), QString("LOG:ON "));
    ToolBar* tools = f.window->findChild<ToolBar*>();
    QVERIFY(tools && tools->isVisible());
    // The text area ends above the status bar.
    QVERIFY(f.window->view().area().textBottom <= status->y());
}

void MainWindowTest::typingInLocalModeShowsTheText() {
    WindowFixture f;  // local mode
    // The keys go straight to the view, which in local mode shows them without a host.
    f.window->view().setFocus();
    QTest::keyClicks(&f.window->view(), "ok");
    for (const char* thai : {"\u0E01", "\u0E34"}) {  // KO KAI, SARA I from a Thai layout
        // The event carries its character as text with an unknown key code, the way a letter with
        // no Qt key of its own can arrive. The view has to go by the text.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(thai));
        QApplication::sendEvent(&f.window->view(), &press);
    }
    const ScreenBuffer& s = f.window->terminal().screen();
    const uint8_t* row = s.Chars(s.LineIndex(0));
    // The buffer holds one byte for each character in the Thai 8-bit code: U+0E01 becomes 0xA1 and
    // U+0E34 becomes 0xD4.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(row), 4), QByteArray("ok\xA1\xD4"));
    // Four bytes take three columns: o, k and the consonant, with the vowel drawn above it.
    QCOMPARE(s.caretCol, 3);  // the vowel stacks on its consonant
}

void MainWindowTest::selectionModeFromTheEditMenu() {
    WindowFixture f;
    f.window->Command(cmd::Select);
    // Select and BlockSelect are separate modes, so checking one must leave the other unchecked.
    QVERIFY(f.window->ActionOf(cmd::Select)->isChecked());
    QVERIFY(!f.window->ActionOf(cmd::BlockSelect)->isChecked());
    QVERIFY(!f.window->ActionOf(cmd::Terminal)->isEnabled());
    QVERIFY(!f.window->ActionOf(cmd::Display)->isEnabled());
    QVERIFY(f.window->session().displayHeld());  // received data waits
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    // sendEvent delivers the key before it returns, so the checks below need no wait. Escape
    // leaves selection mode, enables the commands again and lets held data through.
    QApplication::sendEvent(&f.window->view(), &esc);
    QVERIFY(!f.window->ActionOf(cmd::Select)->isChecked());
    QVERIFY(f.window->ActionOf(cmd::Display)->isEnabled());
    QVERIFY(!f.window->session().displayHeld());
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
