// Typing in the real main window: key events of the view go through the key
// map, macros and selection to a host on the far end of a pty pair; the map
// and macro files are read from the current directory at start-up.
#include "config/ConfigRecord.h"
#include "display/ui/SelectionController.h"
#include "display/ui/TerminalView.h"
#include "display/ui/IndicatorBar.h"
#include "display/ui/ToolBar.h"
#include "keyboard/KeyMap.h"
#include "keyboard/Macros.h"
#include "session/SessionTestSupport.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/KeyboardWiring.h"
#include "shell/ui/MainWindow.h"
#include "shell/MenuCommands.h"
#include "support/RecordingMessageSink.h"
#include "terminal/Terminal.h"
#include "terminal/ThaiText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <deque>

using namespace lv;
using namespace lv::test;

namespace {

// As a std::string it can be joined with a literal, as in ESC + "[A"; two bare literals cannot be
// added. The split also keeps a following hex digit from being read as part of the \x escape.
const std::string ESC = "\x1b";

// One question that askHook answered in place of a message box.
struct Box {
    QString title, text;
};

// Acts on the modal dialogs that open next, one action per dialog, in order.
class ModalDriver {
public:
    using Action = std::function<void(QWidget*)>;
    // A modal dialog blocks the call that opens it in a nested event loop, so the test cannot act
    // on it in line. This timer keeps firing in that loop and finds the dialog there. The driver
    // must therefore exist before the command that opens the dialog.
    explicit ModalDriver(std::deque<Action> actions) : m_actions(std::move(actions)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // The same dialog is still active on the next tick and must not use up the next
            // action. Once a nested dialog closes, the one below it counts as new again and would
            // take another action if one were left. Without actions left, a dialog is neither
            // touched nor listed in seen.
            if (!w || w == m_last || m_actions.empty()) return;
            m_last = w;
            seen << w->objectName();
            // Taken off the queue before it runs, so that a dialog opened by this action finds its
            // own action at the front. The dialog is the context object of the single shot below:
            // if it is destroyed first, the action is dropped.
            Action a = std::move(m_actions.front());
            m_actions.pop_front();
            // Outside the timer's slot: a dialog opened by the action runs its own
            // loop, in which this timer must fire again.
            QTimer::singleShot(0, w, [a = std::move(a), w] { a(w); });
        });
        m_timer.start(20);
    }
    // Object names in the order the dialogs were met, added before their actions run.
    QStringList seen;

private:
    std::deque<Action> m_actions;
    QTimer m_timer;
    // A QPointer becomes null when the dialog is deleted, so a later dialog at the same address is
    // still taken as new.
    QPointer<QWidget> m_last;
};

// A window on a serial line whose far end the test plays; the current
// directory is a temporary folder for the key map and macro files.
struct KeyWindow {
    // Declared before the window, and the destructor resets the window first, so folder and line
    // outlast the program that uses them.
    TempDir dir;
    PtyPair pair;
    QString savedCwd;
    std::vector<Box> boxes;
    // Built late in the constructor, because files, configuration and environment must be in place
    // before the window reads them.
    std::unique_ptr<MainWindow> window;
    // Counts each call of the beep hook, whether for a refused character or for the key click.
    int beeps = 0;
    int printed = 0;

    // The files callback fills the folder and adjust changes the defaults, both before the window
    // exists. What a test sets in adjust thus reaches the program through site.ini, as a user's
    // settings would. The hooks below capture this, so the object has to stay where it is; its
    // destructor and the unique_ptr member already rule out moves and copies.
    explicit KeyWindow(const std::function<void(ConfigRecord&)>& adjust = {},
                       const std::function<void(const TempDir&)>& files = {}) {
        // The current directory belongs to the whole process, so it has to be put back for the
        // next test.
        savedCwd = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
        if (files) files(dir);
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->medium = kSerial;
        record->serialPort = 0;
        record->online = 1;
        record->localMode = 0;
        SetFieldText(record->captureFile, dir.file("Capture.LOG"));
        // Runs after the defaults and the serial settings, so a test can override any of them, and
        // before the record is written out.
        if (adjust) adjust(*record);
        NullMessageSink quiet;
        WriteConfigFile(*record, dir.file("site.ini"), quiet);
        // Points the program's COM1 at the near end of the pty pair. It has to be set before the
        // window is built, and the destructor removes it again.
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair.line()));
        CommandLineOptions options;
        options.configPath = dir.file("site.ini");
        window = std::make_unique<MainWindow>(options);
        // Questions that come through the hook are recorded and answered with OK at once, so no
        // modal loop stops the test. The hook can only be set on a finished window, so it does not
        // cover the constructor.
        window->askHook = [this](const QString& title, const QString& text, QMessageBox::Icon,
                                 QMessageBox::StandardButtons) {
            boxes.push_back({title, text});
            return QMessageBox::Ok;
        };
        keys().beep = [this] { ++beeps; };
        // Replaces real printing with a counter. A test that wants the session's own printing sets
        // this hook back to nullptr.
        keys().printScreen = [this] { ++printed; };
        pair.OpenHost();
        window->resize(1000, 760);
        window->show();
        // Qt gives a widget the keyboard focus only in an active window, and several tests check
        // hasFocus().
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
        // A start-up dialog left open could keep the activation from the main window.
        if (window->aboutDialog()) window->aboutDialog()->close();
        view().setFocus();
        // Read away here, or these bytes would stand before the expected ones in a test's first
        // Sent().
        pair.Receive(200);  // the XON of going on line
    }
    ~KeyWindow() {
        // Goes first, while the current directory, the variable and the line are still those it
        // was started with, and before the posted quit events are removed, since its shut-down is
        // what posts them.
        window.reset();
        // The shut-down posts the quit of the program; the next test's loops must not see it.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        // Leaves the temporary folder before the dir member is destroyed.
        QDir::setCurrent(savedCwd);
        qunsetenv("KOVAX_COM1");
    }
    TerminalView& view() { return window->view(); }
    KeyboardWiring& keys() { return *window->keyboard(); }
    SelectionController& selection() { return *window->selection(); }
    ConfigRecord& config() { return window->session().config(); }
    // Used in three ways: Sent(n) waits for n expected bytes, Sent(1, 150) compared with an empty
    // string checks that nothing goes out, and Sent(SIZE_MAX, 150) drains whatever comes in that
    // time.
    std::string Sent(size_t want, int ms = 2000) { return pair.Receive(ms, want); }
    // The bytes of a screen row up to its last non-blank.
    std::string Row(int row) {
        const ScreenBuffer& s = std::as_const(window->terminal()).screen();
        // LineIndex() turns the row on the screen into the index that Chars() takes. The bytes are
        // then read by the length RowBytes(), not as a C string, because a row may hold zero
        // bytes.
        const uint8_t* chars = s.Chars(s.LineIndex(row));
        std::string text(reinterpret_cast<const char*>(chars), static_cast<size_t>(s.RowBytes()));
        // Zero bytes are dropped wherever they stand, so columns after one move left in the
        // result. A blank row gives an empty string, and blanks sent at the end of a row cannot be
        // seen through this method.
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    void HostSends(const std::string& bytes) { pair.Send(bytes); }
};

// Writes a macro table with one used slot, plus the file with its recorded bytes. The slot counts
// from 0 but the file name from 1: slot 2 is the third table entry and its bytes go to Macro.3.
// The key is a virtual key code, such as 112 for F1, not a Qt key.
void WriteMacroFiles(const TempDir& dir, int slot, uint32_t key, uint32_t modifier, const std::string& recorded) {
    // All slots start as zeros, so only the one written below has a key.
    std::vector<unsigned char> table(kMacroFileSize, 0);
    std::memcpy(table.data(), kMacroFileHeader, kMacroHeaderSize);
    MacroEntry e{};
    e.virtualKey = key;
    e.modifier = modifier;
    std::strcpy(e.description, "listing");
    // Entries follow the header without gaps: slot 2 starts at kMacroHeaderSize + 2 *
    // kMacroEntrySize. The slot must lie inside the table, as memcpy does not check the end of the
    // vector.
    std::memcpy(table.data() + kMacroHeaderSize + static_cast<std::size_t>(slot) * kMacroEntrySize, &e, sizeof e);
    WriteBytes(dir.file(kMacroFileName), table);
    // The recorded text is stored as plain bytes, with no length and no terminator.
    WriteBytes(dir.file("Macro." + std::to_string(slot + 1)), {recorded.begin(), recorded.end()});
}

}  // namespace

// Qt Test runs the private slots in the order declared, and keysReachTheHost once for each row of
// its _data slot. Each test builds its own KeyWindow, so only process-wide things such as the
// clipboard pass from one to the next.
class InputWiringTest : public QObject {
    Q_OBJECT
private slots:
    void keysReachTheHost_data();
    void keysReachTheHost();
    void tabKeysStayInTheTerminal();
    void ansiKeypadFollowsNumLock();
    void acceleratorsOfTheKeyboard();
    void thaiFromAnInputMethod();
    void hostModesReachTheKeys();
    void storedModesStartTerminalAndKeyboardAlike();
    void keyMapFileIsReadAtStartUp();
    void shortKeyMapFileIsReportedAtStartUp();
    void keywordEntries();
    void printScreenGoesToTheSessionsPrinter();
    void pauseHoldsTheScreen();
    void localEchoAndLocalMode();
    void keyboardDialogCommand();
    void macroKeyPlaysBeforeTheMap();
    void runMacroFromTheDirectory();
    void kuCodeGoesOutInKu();
    void recordingAMacroThroughTheDialogs();
    void selectionFromTheMenuTakesTheKeys();
    void mouseSelectionCopyAndHighlight();
    void pasteIsTypedByteByByte();
    void receivedDataWaitsDuringSelection();
    void editMenuIsTheContextMenu();
    void escapeEndsAWaitAndOtherKeysAreDropped();
};

void InputWiringTest::keysReachTheHost_data() {
    // Names and types must match the QFETCH calls, and the order must match the values streamed
    // into each row. Key and modifiers travel as int and are cast back for keyClick.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("bytes");
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << QByteArray("a");
    // Ctrl keeps the low five bits of the letter: 0x43 & 0x1F is 0x03.
    QTest::newRow("ctrl letter") << int(Qt::Key_C) << ctrl << QByteArray("\x03");
    QTest::newRow("return") << int(Qt::Key_Return) << none << QByteArray("\r");
    QTest::newRow("backspace as BS") << int(Qt::Key_Backspace) << none << QByteArray("\b");
    QTest::newRow("F1") << int(Qt::Key_F1) << none << QByteArray("\x1bOP");
    QTest::newRow("F6") << int(Qt::Key_F6) << none << QByteArray("\x1b[17~");
    // Shifted function keys send the codes of the next ones up: Shift+F1 gives 23, the DEC number
    // of F11, and Shift+F10 gives 34, that of F20.
    QTest::newRow("shift F1") << int(Qt::Key_F1) << shift << QByteArray("\x1b[23~");
    QTest::newRow("F10 through its accelerator") << int(Qt::Key_F10) << none << QByteArray("\x1b[21~");
    QTest::newRow("shift F10") << int(Qt::Key_F10) << shift << QByteArray("\x1b[34~");
    QTest::newRow("up") << int(Qt::Key_Up) << none << QByteArray("\x1b[A");
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << QByteArray("\x1b[3~");
    QTest::newRow("keypad 7") << int(Qt::Key_7) << keypad << QByteArray("7");
    // In the default map this key stands for PF3 and sends ESC O R, while the digit keys send
    // themselves. The ANSI map sends a plain "*", as ansiKeypadFollowsNumLock shows.
    QTest::newRow("keypad asterisk") << int(Qt::Key_Asterisk) << keypad << QByteArray("\x1bOR");
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << keypad << QByteArray("\r");
}

void InputWiringTest::keysReachTheHost() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, bytes);
    KeyWindow w;
    QTest::keyClick(&w.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QByteArray::fromStdString(w.Sent(static_cast<size_t>(bytes.size()))), bytes);
    QCOMPARE(w.Sent(1, 100), std::string());  // and nothing more
}

void InputWiringTest::tabKeysStayInTheTerminal() {
    KeyWindow w;
    // Qt normally uses Tab and Backtab to move the focus to another widget. Here both must go to
    // the host instead, one byte for Tab and three for ESC [ Z, which makes the four awaited.
    QTest::keyClick(&w.view(), Qt::Key_Tab);
    QTest::keyClick(&w.view(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(w.Sent(4), "\t" + ESC + "[Z");
    QVERIFY(w.view().hasFocus());
    // Ctrl+F1 is empty in the built-in maps: consumed, nothing sent.
    QTest::keyClick(&w.view(), Qt::Key_F1, Qt::ControlModifier);
    QCOMPARE(w.Sent(1, 150), std::string());
}

void InputWiringTest::ansiKeypadFollowsNumLock() {
    KeyWindow w([](ConfigRecord& c) { c.keymapSet = kTableANSI; });
    // Without Num Lock the keypad reports its editing keys.
    QTest::keyClick(&w.view(), Qt::Key_Home, Qt::KeypadModifier);
    QCOMPARE(w.Sent(3), ESC + "[H");
    // That this key sends nothing is shown by the next check: bytes arrive in order, so anything
    // from it would come before the 0x7F of Delete.
    QTest::keyClick(&w.view(), Qt::Key_Clear, Qt::KeypadModifier);  // keypad 5: nothing
    QTest::keyClick(&w.view(), Qt::Key_Delete, Qt::KeypadModifier);
    QCOMPARE(w.Sent(1), std::string("\x7f"));
    // With Num Lock on, Qt reports the same physical key as a digit, still with the keypad
    // modifier.
    QTest::keyClick(&w.view(), Qt::Key_7, Qt::KeypadModifier);
    QCOMPARE(w.Sent(1), std::string("7"));
    QTest::keyClick(&w.view(), Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(w.Sent(1), std::string("*"));
    // Without the keypad modifier the key takes another way through the map but ends in the same
    // sequence.
    QTest::keyClick(&w.view(), Qt::Key_Home);  // the grey Home key
    QCOMPARE(w.Sent(3), ESC + "[H");
}

void InputWiringTest::acceleratorsOfTheKeyboard() {
    KeyWindow w;
    // Entries for Alt+F1 to Alt+F12 are consecutive, so Alt+F2 is at +1 and Alt+F12 at +11. A
    // change to the live map counts from the next key on.
    w.keys().keyMap().SetEntry(kTableVT100, kEntryAltF1 + 1, "alt-f2");
    w.keys().keyMap().SetEntry(kTableVT100, kEntryAltF1 + 11, "alt-f12");
    // Pressed in the view, and from the window's accelerator commands.
    QTest::keyClick(&w.view(), Qt::Key_F2, Qt::AltModifier);
    QCOMPARE(w.Sent(6), std::string("alt-f2"));
    // Sends the menu command itself, with no key event, to cover the path an accelerator takes
    // when it fires before the view sees the key.
    w.window->Command(cmd::AltF12);
    QCOMPARE(w.Sent(7), std::string("alt-f12"));
    w.window->Command(cmd::PassF10);
    QCOMPARE(w.Sent(5), ESC + "[21~");
    // Alt+PgUp is still the window's: the view scrolls back, nothing is sent.
    for (int i = 0; i < 30; ++i) w.HostSends("line\r\n");
    // Polls because the lines pass through the pty and are drawn only when the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(std::as_const(w.window->terminal()).screen().historyFull ||
                                 std::as_const(w.window->terminal()).screen().cursorRow == 23,
                             3000);
    // Read just before the key so that only Alt+PgUp can account for the difference.
    const int viewTop = std::as_const(w.window->terminal()).screen().viewTop;
    QTest::keyClick(&w.view(), Qt::Key_PageUp, Qt::AltModifier);
    QVERIFY(std::as_const(w.window->terminal()).screen().viewTop != viewTop);
    QCOMPARE(w.Sent(1, 150), std::string());
}

void InputWiringTest::thaiFromAnInputMethod() {
    KeyWindow w([](ConfigRecord& c) { c.thaiInputCheck = 1; });
    // sendEvent delivers the commit at once, so the view has handled the text when the lambda
    // returns.
    auto commit = [&](const QString& text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QCoreApplication::sendEvent(&w.view(), &e);
    };
    commit(QString::fromUtf8("\u0E01"));  // ko kai
    // Thai letters keep their offset between the two codes: U+0E01 is 0x01 above U+0E00 and
    // becomes 0xA0 + 0x01 = 0xA1. In the same way U+0E48 becomes 0xE8.
    QCOMPARE(w.Sent(1), std::string("\xA1"));
    // The check reads the screen: show the consonant as the host would echo it.
    w.HostSends("\xA1");
    QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("\xA1"), 2000);
    commit(QString::fromUtf8("\u0E48"));  // mai ek after a consonant: accepted
    QCOMPARE(w.Sent(1), std::string("\xE8"));
    w.HostSends("\xE8");
    QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("\xA1\xE8"), 2000);
    commit(QString::fromUtf8("\u0E48"));  // a second tone mark: refused with a beep
    QCOMPARE(w.Sent(1, 150), std::string());
    QCOMPARE(w.beeps, 1);
    commit(QString::fromUtf8("\u20AC"));  // no TIS-620 form
    QCOMPARE(w.Sent(1, 150), std::string());
    // The counter is cumulative: one beep for the tone mark and one for the euro sign.
    QCOMPARE(w.beeps, 2);
    // A Thai keyboard layout without an input method: a key event with Thai text.
    QTest::sendKeyEvent(QTest::Click, &w.view(), Qt::Key(0x0E02), QString::fromUtf8("\u0E02"), Qt::NoModifier);
    QCOMPARE(w.Sent(1), std::string("\xA2"));
}

void InputWiringTest::hostModesReachTheKeys() {
    KeyWindow w;
    // ESC [ ? 1 h turns on application cursor keys and ESC = the application keypad. Both change
    // what the keys send, so the map must ask the terminal and not just its tables.
    w.HostSends(ESC + "[?1h" + ESC + "=");
    // The host's bytes arrive through the event loop, so a key pressed before both modes are set
    // would still send the normal form.
    QTRY_VERIFY_WITH_TIMEOUT(w.window->terminal().applicationCursorKeys() && w.window->terminal().applicationKeypad(),
                             2000);
    QTest::keyClick(&w.view(), Qt::Key_Up);
    QCOMPARE(w.Sent(3), ESC + "OA");
    QTest::keyClick(&w.view(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(w.Sent(3), ESC + "OM");
    QTest::keyClick(&w.view(), Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(w.Sent(3), ESC + "Ol");  // entry 63 of the VT100 table is "+"
    w.HostSends(ESC + "[?1l" + ESC + ">");
    QTRY_VERIFY_WITH_TIMEOUT(!w.window->terminal().applicationCursorKeys(), 2000);
    QTest::keyClick(&w.view(), Qt::Key_Up);
    QCOMPARE(w.Sent(3), ESC + "[A");
    QTest::keyClick(&w.view(), Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(w.Sent(1), std::string("+"));
}

void InputWiringTest::storedModesStartTerminalAndKeyboardAlike() {
    KeyWindow w([](ConfigRecord& c) {
        c.keypadMode = 1;
        c.cursorKeyMode = 1;
    });
    // No wait is needed: the modes come from the configuration while the window is built, not from
    // the host.
    QVERIFY(w.window->terminal().applicationKeypad());
    QVERIFY(w.window->terminal().applicationCursorKeys());
    QTest::keyClick(&w.view(), Qt::Key_Left);
    QCOMPARE(w.Sent(3), ESC + "OD");
    QTest::keyClick(&w.view(), Qt::Key_5, Qt::KeypadModifier);
    // Application keypad digits run from ESC O p for 0, so 5 gives "p" + 5 = "u".
    QCOMPARE(w.Sent(3), ESC + "Ou");
}

void InputWiringTest::keyMapFileIsReadAtStartUp() {
    KeyWindow w({}, [](const TempDir& dir) {
        KeyMap map;
        // Starts from the full built-in map, so the saved file is complete and differs only in the
        // two F1 entries.
        DefaultKeyMapAll(map);
        map.SetEntry(kTableVT100, kEntryF1, "from-file");
        map.SetEntry(kTableANSI, kEntryF1, "ansi-f1");
        NullMessageSink quiet;
        QVERIFY(SaveKeyMap(map, dir.file(kKeyMapFileName), quiet));
    });
    QTest::keyClick(&w.view(), Qt::Key_F1);
    QCOMPARE(w.Sent(9), std::string("from-file"));
    w.config().keymapSet = kTableANSI;  // the table in use follows keymapSet at once
    QTest::keyClick(&w.view(), Qt::Key_F1);
    QCOMPARE(w.Sent(7), std::string("ansi-f1"));
}

void InputWiringTest::shortKeyMapFileIsReportedAtStartUp() {
    // The message box of start-up comes before the test can answer boxes: the
    // driver closes it and keeps its text.
    QString shown;
    // Must stand before the KeyWindow, whose constructor does not return until the box is closed.
    ModalDriver driver({[&](QWidget* box) {
        // The text is copied first because the box may be gone after close().
        if (auto* b = qobject_cast<QMessageBox*>(box)) shown = b->text();
        box->close();
    }});
    KeyWindow w({}, [](const TempDir& dir) {
        std::vector<unsigned char> bytes(100, 'x');
        bytes[29] = 0;  // entry 0 (F1) is 29 x's
        WriteBytes(dir.file(kKeyMapFileName), bytes);
    });
    QCOMPARE(shown, QString("Error, Can't Read  this keymap file..."));
    QTest::keyClick(&w.view(), Qt::Key_F1);
    // The entry that the short file did hold is used in spite of the error message; only what lies
    // past its end falls back to the built-in map.
    QCOMPARE(w.Sent(29), std::string(29, 'x'));
    QTest::keyClick(&w.view(), Qt::Key_F6);  // past the 100 bytes: the built-in entry
    QCOMPARE(w.Sent(5), ESC + "[17~");
}

void InputWiringTest::keywordEntries() {
    // Print Screen is reported on release only.
    KeyWindow w;
    QTest::keyPress(&w.view(), Qt::Key_Print);
    QCOMPARE(w.printed, 0);
    QTest::keyRelease(&w.view(), Qt::Key_Print);
    QCOMPARE(w.printed, 1);
    QCOMPARE(w.Sent(1, 150), std::string());
    // "Break" in an entry is the break signal, not text.
    w.keys().keyMap().SetEntry(kTableVT100, kEntryF1 + 11, "Break");
    // F12 is entry kEntryF1 + 11, set above.
    QTest::keyClick(&w.view(), Qt::Key_F12);
    // How a break shows up at the far end is left open; the check is only that the word itself is
    // not typed.
    QCOMPARE(w.Sent(5, 150).find("Break"), std::string::npos);
    QTest::keyClick(&w.view(), Qt::Key_A);  // the line still works afterwards
    QCOMPARE(w.Sent(1), std::string("a"));
}

void InputWiringTest::printScreenGoesToTheSessionsPrinter() {
    KeyWindow w([](ConfigRecord& c) {
        c.printerPort = 4;  // a file
        // A relative name, so the file lands in the current directory, which is the window's
        // temporary folder.
        SetFieldText(c.printFile, "screen.prn");
    });
    // Removes the counter set by KeyWindow, so that the key reaches the session's printing.
    w.keys().printScreen = nullptr;
    w.HostSends("first row\r\nsecond");
    QTRY_COMPARE_WITH_TIMEOUT(w.Row(1), std::string("second"), 2000);
    QTest::keyClick(&w.view(), Qt::Key_Print);
    // Reads the file afresh on each poll, as printing goes on while the event loop runs.
    auto printed = [&] {
        std::vector<unsigned char> b = ReadBytes(w.dir.file("screen.prn"));
        return std::string(b.begin(), b.end());
    };
    // Waits for the later row, so the earlier one must be there already. If "first row" were
    // missing, find() would give npos, the largest value, and the comparison below would fail as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(printed().find("second") != std::string::npos, 3000);
    // The rows from the top, through the printer's Thai conversion.
    QVERIFY(printed().find("first row") < printed().find("second"));
    QCOMPARE(w.config().printMode, 0);  // Auto only for the duration
    QCOMPARE(w.Sent(1, 100), std::string());
}

void InputWiringTest::pauseHoldsTheScreen() {
    KeyWindow w;
    QTest::keyClick(&w.view(), Qt::Key_Pause);
    QVERIFY(w.window->session().holdScreen());
    w.HostSends("held");
    // Gives the bytes time to arrive; an empty row right after sending would prove nothing.
    QTest::qWait(200);
    QCOMPARE(w.Row(0), std::string());
    QTest::keyClick(&w.view(), Qt::Key_Pause);
    QVERIFY(!w.window->session().holdScreen());
    // The held bytes were kept, not dropped: they appear without being sent again.
    QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("held"), 2000);
}

void InputWiringTest::localEchoAndLocalMode() {
    KeyWindow w([](ConfigRecord& c) { c.localEcho = 1; });
    QTest::keyClicks(&w.view(), "ab");
    QCOMPARE(w.Sent(2), std::string("ab"));
    // The test's host never echoes, so these letters can only come from local echo.
    QCOMPARE(w.Row(0), std::string("ab"));
    w.window->Command(cmd::Local);
    QVERIFY(w.config().localMode);
    // Drained so that the next check for silence sees only what the "c" key would send.
    w.Sent(SIZE_MAX, 150);  // whatever the line change sends
    QTest::keyClick(&w.view(), Qt::Key_C);
    QCOMPARE(w.Sent(1, 150), std::string());
    QCOMPARE(w.Row(0), std::string("abcc"));  // echoed, and shown instead of sent
}

void InputWiringTest::keyboardDialogCommand() {
    KeyWindow w;
    ModalDriver driver({[](QWidget* dialog) {
        auto* box = dialog->findChild<QWidget*>("keyClick");
        if (auto* check = qobject_cast<QAbstractButton*>(box)) check->setChecked(true);
        // Accepts the dialog and so ends its loop; without this the Command() below would not
        // return.
        if (auto* ok = dialog->findChild<QPushButton*>("1")) ok->click();
    }});
    w.window->Command(cmd::Keyboard);
    QCOMPARE(driver.seen, QStringList{"KBDDIALOG"});
    QCOMPARE(w.config().keyClick, 1);
    // A changed setting marks the configuration as not saved.
    QVERIFY(!w.window->session().configSaved());
    QTest::keyClick(&w.view(), Qt::Key_Z);
    QCOMPARE(w.Sent(1), std::string("z"));
    QCOMPARE(w.beeps, 1);  // the key click
}

void InputWiringTest::macroKeyPlaysBeforeTheMap() {
    std::string recorded(20, 'm');
    KeyWindow w({}, [&](const TempDir& dir) { WriteMacroFiles(dir, 2, 112 /* F1 */, kMacroCtrl, recorded); });
    // Read at start-up: the key works before the directory dialog was opened.
    QTest::keyClick(&w.view(), Qt::Key_F1, Qt::ControlModifier);
    // The map's own entry for Ctrl+F1 is empty, so these 20 bytes can only be the macro.
    QCOMPARE(w.Sent(20), recorded);
    QTest::keyClick(&w.view(), Qt::Key_F1);  // the plain key still goes through the map
    QCOMPARE(w.Sent(3), ESC + "OP");
}

void InputWiringTest::runMacroFromTheDirectory() {
    KeyWindow w([](ConfigRecord& c) { c.localEcho = 1; },
                [](const TempDir& dir) { WriteMacroFiles(dir, 4, 0x41, kMacroNone, "echo hi\r"); });
    ModalDriver driver({[](QWidget* dir) {
        // List rows match slots: row 4 is slot 4, whose bytes are in Macro.5.
        dir->findChild<QListWidget*>("macroList")->setCurrentRow(4);
        dir->findChild<QPushButton*>("runButton")->click();
    }});
    w.window->Command(cmd::RunMacro);
    QCOMPARE(driver.seen, QStringList{"MACRODIRDIALOG"});
    QCOMPARE(w.Sent(8), std::string("echo hi\r"));
    // Playback is not echoed, even with local echo on.
    QCOMPARE(w.Row(0), std::string());
}

void InputWiringTest::kuCodeGoesOutInKu() {
    KeyWindow w([](ConfigRecord& c) { c.thaiCode = 1; });
    QInputMethodEvent e;
    e.setCommitString(QString::fromUtf8("\u0E03"));  // kho khuat: TIS-620 0xA3
    QCoreApplication::sendEvent(&w.view(), &e);
    // The table starts at code 0x80, so 0xA3 is looked up at index 0x23. Checking the table apart
    // from the line shows which of the two is wrong if the test fails.
    QCOMPARE(uint8_t(kTisToKu[0xA3 - 0x80]), uint8_t(0x9A));
    QCOMPARE(w.Sent(1), std::string("\x9A"));
}

void InputWiringTest::recordingAMacroThroughTheDialogs() {
    KeyWindow w;
    IndicatorBar* lamps = w.window->indicatorBar();
    QVERIFY(lamps);
    // The second dialog opens from inside the click of the first action, so both are on the stack
    // at once. EditMacro returns when both are closed.
    ModalDriver driver({
        [](QWidget* dir) {  // Macro Directory in edit mode: record slot 1
            dir->findChild<QListWidget*>("macroList")->setCurrentRow(0);
            dir->findChild<QPushButton*>("recordButton")->click();
        },
        [](QWidget* info) {  // Macro Information: press F5 in the key field, OK
            QTest::keyClick(info->findChild<QLineEdit*>("virtualKey"), Qt::Key_F5);
            info->findChild<QPushButton*>("1")->click();
        },
    });
    w.window->Command(cmd::EditMacro);
    QCOMPARE(driver.seen, (QStringList{"MACRODIRDIALOG", "MACROINFODIALOG"}));
    QCOMPARE(lamps->Indicator(IndicatorBar::kRecording), 1);
    QApplication::setActiveWindow(w.window.get());  // back from the dialogs
    w.view().setFocus();
    QTest::keyClicks(&w.view(), "ls");
    QTest::keyClick(&w.view(), Qt::Key_Return);
    QCOMPARE(w.Sent(3), std::string("ls\r"));
    // Alt+M ends the recording and is itself neither recorded nor sent, as the file and the next
    // byte show.
    QTest::keyClick(&w.view(), Qt::Key_M, Qt::AltModifier);
    QCOMPARE(lamps->Indicator(IndicatorBar::kRecording), 0);
    // The notice is looked up by name and does not block: the code goes on while it is open.
    auto* notice = w.window->findChild<QMessageBox*>("DELAYMESSDIALOG");
    QVERIFY(notice);
    QCOMPARE(notice->text(), QString("End Recording Macro..."));
    QVERIFY(w.view().hasFocus());  // typing goes on while the notice is shown
    QTest::keyClick(&w.view(), Qt::Key_Y);
    QCOMPARE(w.Sent(1), std::string("y"));
    // It closes by itself; the lookup gives null once the box is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!w.window->findChild<QMessageBox*>("DELAYMESSDIALOG"), 3000);
    // The file holds just the keys typed while recording; the "y" typed after the end is not in
    // it.
    QCOMPARE(ReadBytes(w.dir.file("Macro.1")), (std::vector<unsigned char>{'l', 's', '\r'}));
    // The new key plays it back.
    QTest::keyClick(&w.view(), Qt::Key_F5);
    QCOMPARE(w.Sent(3), std::string("ls\r"));
}

void InputWiringTest::selectionFromTheMenuTakesTheKeys() {
    KeyWindow w;
    IndicatorBar* lamps = w.window->indicatorBar();
    w.window->Command(cmd::Select);
    QVERIFY(w.selection().SelectionModeOn());
    QCOMPARE(lamps->Indicator(IndicatorBar::kSelecting), 1);
    QVERIFY(w.window->ActionOf(cmd::Copy)->isEnabled());
    QVERIFY(!w.window->ActionOf(cmd::Terminal)->isEnabled());
    QVERIFY(!w.window->ActionOf(cmd::Display)->isEnabled());
    QVERIFY(w.window->ActionOf(cmd::Select)->isChecked());
    QTest::keyClick(&w.view(), Qt::Key_X);  // consumed by the selection
    QTest::keyClick(&w.view(), Qt::Key_Right, Qt::ShiftModifier);
    // The selection starts at the cursor in column 0, so one Shift+Right puts its end at column 1.
    QCOMPARE(w.selection().engine().selEnd().column, 1);
    QCOMPARE(w.view().caretShape(), CaretShape::Hidden);  // hidden while extending
    QCOMPARE(w.Sent(1, 150), std::string());
    // The tool bar's Block Select changes the kind.
    ToolBar* tools = w.window->findChild<ToolBar*>();
    QVERIFY(tools);
    // Emits the tool bar's signal directly, which tests its connection to the window without
    // looking for the button.
    emit tools->commandTriggered(cmd::BlockSelect);
    QVERIFY(w.window->ActionOf(cmd::BlockSelect)->isChecked());
    QVERIFY(!w.window->ActionOf(cmd::Select)->isChecked());
    QTest::keyClick(&w.view(), Qt::Key_Escape);
    QVERIFY(!w.selection().SelectionModeOn());
    QCOMPARE(lamps->Indicator(IndicatorBar::kSelecting), 0);
    QVERIFY(!w.window->ActionOf(cmd::Copy)->isEnabled());
    QVERIFY(w.window->ActionOf(cmd::Terminal)->isEnabled());
    // Leaving the selection must bring back the caret that extending had hidden.
    QCOMPARE(w.view().caretShape(), CaretShape::Underline);
    QTest::keyClick(&w.view(), Qt::Key_X);
    QCOMPARE(w.Sent(1), std::string("x"));
}

void InputWiringTest::mouseSelectionCopyAndHighlight() {
    KeyWindow w;
    w.HostSends("hello world");
    QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("hello world"), 2000);
    const PaintArea& a = w.view().area();
    // Gives the middle of a cell in view coordinates, so that rounding at an edge cannot pick a
    // neighbour. Rows start below textTop: row 0 is at textTop + cellHeight / 2.
    auto cell = [&](int col, int row) {
        return QPoint(col * a.cellWidth + a.cellWidth / 2, a.textTop + row * a.cellHeight + a.cellHeight / 2);
    };
    const QImage before = w.view().RenderTextArea();
    QTest::mousePress(&w.view(), Qt::LeftButton, Qt::NoModifier, cell(0, 0));
    QTest::mouseMove(&w.view(), cell(5, 0));
    // QTest::mouseMove takes no button, so this event is built by hand to say that the left button
    // is held, which makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(cell(5, 0)), QPointF(w.view().mapToGlobal(cell(5, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.view(), &move);
    QTest::mouseRelease(&w.view(), Qt::LeftButton, Qt::NoModifier, cell(5, 0));
    QVERIFY(w.selection().SelectionModeOn());
    // Selected cells are painted reversed; the rest as before.
    const QImage after = w.view().RenderTextArea();
    // One pixel inside the top left corner of a cell. Column 0 lies in the selection, column 7
    // beyond its end at column 5.
    const QPoint corner0(1, a.textTop + 1), corner7(7 * a.cellWidth + 1, a.textTop + 1);
    QVERIFY(after.pixel(corner0) != before.pixel(corner0));
    QCOMPARE(after.pixel(corner7), before.pixel(corner7));
    QCOMPARE(w.window->indicatorBar()->Indicator(IndicatorBar::kSelecting), 1);
    w.window->Command(cmd::Copy);
    // The end cell is not included: dragging from column 0 to 5 copies columns 0 to 4.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("hello"));
    QVERIFY(!w.selection().SelectionModeOn());
    QCOMPARE(w.view().RenderTextArea().pixel(corner0), before.pixel(corner0));
}

void InputWiringTest::pasteIsTypedByteByByte() {
    KeyWindow w;
    QGuiApplication::clipboard()->setText(QString::fromUtf8("ab\r\nc\u0E01"));
    // Brings the menu up to date with the new clipboard by hand, since no menu is opened here.
    w.window->RefreshMenuStates();
    QVERIFY(w.window->ActionOf(cmd::Paste)->isEnabled());
    w.window->Command(cmd::Paste);
    // CR and LF are both sent as they are, and the Thai letter becomes one byte: a, b, CR, LF, c
    // and 0xA1 make six.
    QCOMPARE(w.Sent(6), std::string("ab\r\nc\xA1"));
    // Paste during a selection ends it first; the held screen shows again.
    w.window->Command(cmd::Select);
    // Confirms that the display is held, so that the paste has a selection to end.
    QVERIFY(w.window->session().displayHeld());
    w.window->Command(cmd::Paste);
    QVERIFY(!w.selection().SelectionModeOn());
    QCOMPARE(w.Sent(6), std::string("ab\r\nc\xA1"));
    QGuiApplication::clipboard()->clear();
    w.window->RefreshMenuStates();
    QVERIFY(!w.window->ActionOf(cmd::Paste)->isEnabled());
}

void InputWiringTest::receivedDataWaitsDuringSelection() {
    KeyWindow w;
    w.window->Command(cmd::Select);
    w.HostSends("later");
    // Long enough for the bytes to arrive, so the empty row shows that they are waiting.
    QTest::qWait(200);
    QCOMPARE(w.Row(0), std::string());
    QTest::keyClick(&w.view(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(w.Row(0), std::string("later"), 2000);
    // A held "Pause" is not released by the end of a selection.
    QTest::keyClick(&w.view(), Qt::Key_Pause);
    w.window->Command(cmd::Select);
    QTest::keyClick(&w.view(), Qt::Key_Escape);
    // The hold by Pause and the hold by a selection are separate; ending one must leave the other
    // in force.
    QVERIFY(w.window->session().holdScreen());
}

void InputWiringTest::editMenuIsTheContextMenu() {
    KeyWindow w;
    // The event carries the position twice, for the view and for the screen, where the menu opens.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(50, 80), w.view().mapToGlobal(QPoint(50, 80)));
    QCoreApplication::sendEvent(&w.view(), &e);
    QTRY_VERIFY_WITH_TIMEOUT(w.window->EditMenu()->isVisible(), 1000);
    // An open popup takes mouse and keyboard input, so it is closed before the window goes.
    w.window->EditMenu()->close();
}

void InputWiringTest::escapeEndsAWaitAndOtherKeysAreDropped() {
    KeyWindow w;
    // Set up beforehand, because WaitForText blocks in its own event loop and the keys have to be
    // pressed from inside it.
    QTimer::singleShot(100, &w.view(), [&w] {
        QTest::keyClick(&w.view(), Qt::Key_X);
        QTest::keyClick(&w.view(), Qt::Key_F2, Qt::AltModifier);
        QTest::keyClick(&w.view(), Qt::Key_Escape);
    });
    QElapsedTimer t;
    t.start();
    QVERIFY(!w.window->session().WaitForText(10000, "never"));
    // WaitForText gives false on a time-out too. Ending well before the 10 seconds shows that
    // Escape stopped it.
    QVERIFY(t.elapsed() < 5000);
    // Covers all three keys: the letter and Alt+F2 were dropped, and Escape ended the wait without
    // going to the host.
    QCOMPARE(w.Sent(1, 150), std::string());
    QTest::keyClick(&w.view(), Qt::Key_X);  // after the wait, keys go out again
    QCOMPARE(w.Sent(1), std::string("x"));
}

// Makes a QApplication, which widgets need, and runs the slots. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(InputWiringTest)
#include "InputWiringTest.moc"
