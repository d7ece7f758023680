// Qt key events through the mapping table into the keyboard engine: what the
// host receives for each key as a view would report it.
#include "FakeKeyboardHost.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "config/ConfigRecord.h"
#include "keyboard/ui/KeyEventMap.h"
#include "keyboard/VirtualKeys.h"

#include <QKeyEvent>
#include <QTest>

#include <memory>

using namespace lv;

namespace {

// Each host test builds a Rig, feeds it key events and compares what the fake host recorded. Press
// and Release make a real QKeyEvent and give it to KeyboardInput, which drives the Keyboard; the
// bytes arrive in host.sent. Their result tells whether the key was taken. The keyboard is built
// from the members declared above it, so it must stay below them to be destroyed first.
struct Rig {
    test::TempDir dir;
    std::unique_ptr<ConfigRecord> config = NewConfigRecord();
    KeyMap map;
    Macros macros{dir.path().string()};
    test::FakeKeyboardHost host;
    test::RecordingMessageSink messages;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<KeyboardInput> input;

    explicit Rig(int keymapSet = 0) {
        SetConfigDefaults(*config);
        // Set after the defaults, which would otherwise overwrite it. The tests treat set 0 as
        // VT100 and set 3 as ANSI.
        config->keymapSet = static_cast<uint32_t>(keymapSet);
        DefaultKeyMapAll(map);
        keyboard = std::make_unique<Keyboard>(*config, map, macros, host, messages);
        input = std::make_unique<KeyboardInput>(*keyboard);
    }
    // An empty text stands for a key that yields no character; repeat marks the event as made by
    // holding the key down.
    bool Press(int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}, bool repeat = false) {
        QKeyEvent e(QEvent::KeyPress, key, m, text, repeat);
        return input->KeyPress(e);
    }
    bool Release(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyRelease, key, m);
        return input->KeyRelease(e);
    }
};

}  // namespace

class KeyEventMapTest : public QObject {
    Q_OBJECT
private slots:
    void keysToBytes_data();
    void keysToBytes();
    void numLockFollowsTheKeypad();
    void applicationKeypadEnter();
    void altCombinations();
    void printScreenOnRelease();
    void autoRepeatOff();
    void thaiTextAndRefusals();
    void capturedVirtualKeys();
};

// A row holds the key map set, the event as Qt reports it and the bytes expected. Empty bytes mean
// that the key is taken but sends nothing, since keysToBytes also wants Press to return true.
void KeyEventMapTest::keysToBytes_data() {
    QTest::addColumn<int>("keymapSet");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const int kp = Qt::KeypadModifier;
    const int none = Qt::NoModifier;
    QTest::newRow("ANSI keypad 7 with Num Lock") << 3 << int(Qt::Key_7) << kp << "7" << QByteArray("7");
    // Num Lock shows only in the key code: the same keypad key arrives as Key_7 with it on and as
    // Key_Home with it off.
    QTest::newRow("ANSI keypad 7 without") << 3 << int(Qt::Key_Home) << kp << "" << QByteArray("\x1b[H");
    QTest::newRow("ANSI keypad 5 without") << 3 << int(Qt::Key_Clear) << kp << "" << QByteArray();
    QTest::newRow("ANSI keypad . without") << 3 << int(Qt::Key_Delete) << kp << "" << QByteArray("\x7f");
    QTest::newRow("ANSI grey Home") << 3 << int(Qt::Key_Home) << none << "" << QByteArray("\x1b[H");
    QTest::newRow("ANSI keypad *") << 3 << int(Qt::Key_Asterisk) << kp << "*" << QByteArray("*");
    QTest::newRow("VT100 keypad 7 without") << 0 << int(Qt::Key_Home) << kp << "" << QByteArray("7");
    // Keypad * and Shift+8 both arrive as Key_Asterisk, so the keypad flag alone decides between
    // ESC O R here and a typed * in the next row. The / rows make the same distinction.
    QTest::newRow("VT100 keypad *") << 0 << int(Qt::Key_Asterisk) << kp << "*" << QByteArray("\x1bOR");
    QTest::newRow("VT100 shifted 8 is typed")
        << 0 << int(Qt::Key_Asterisk) << int(Qt::ShiftModifier) << "*" << QByteArray("*");
    QTest::newRow("VT100 keypad /") << 0 << int(Qt::Key_Slash) << kp << "/" << QByteArray("\x1bOQ");
    QTest::newRow("VT100 main /") << 0 << int(Qt::Key_Slash) << none << "/" << QByteArray("/");
    QTest::newRow("VT100 keypad -") << 0 << int(Qt::Key_Minus) << kp << "-" << QByteArray("\x1bOS");
    QTest::newRow("VT100 keypad Enter") << 0 << int(Qt::Key_Enter) << kp << "\r" << QByteArray("\r");
    // In set 0 the top row of the keypad sends the four PF codes: Num Lock ESC O P, / ESC O Q, *
    // ESC O R and - ESC O S.
    QTest::newRow("VT100 NumLock key") << 0 << int(Qt::Key_NumLock) << none << "" << QByteArray("\x1bOP");
    QTest::newRow("Return is typed") << 0 << int(Qt::Key_Return) << none << "\r" << QByteArray("\r");
    QTest::newRow("Shift+Tab") << 0 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "" << QByteArray("\x1b[Z");
    QTest::newRow("F1") << 0 << int(Qt::Key_F1) << none << "" << QByteArray("\x1bOP");
    QTest::newRow("Shift+F1") << 1 << int(Qt::Key_F1) << int(Qt::ShiftModifier) << "" << QByteArray("\x1b[23~");
    QTest::newRow("Ctrl+F1") << 0 << int(Qt::Key_F1) << int(Qt::ControlModifier) << "" << QByteArray();
    QTest::newRow("F10 through its accelerator") << 0 << int(Qt::Key_F10) << none << "" << QByteArray("\x1b[21~");
    QTest::newRow("Shift+F10") << 0 << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "" << QByteArray("\x1b[34~");
    QTest::newRow("letter") << 0 << int(Qt::Key_A) << none << "a" << QByteArray("a");
    // A control byte is the low five bits of the character: A is 41, giving 01, and [ is 5B,
    // giving 1B. The event may come with or without text, and either way the byte must go out
    // exactly once.
    QTest::newRow("Ctrl+A") << 0 << int(Qt::Key_A) << int(Qt::ControlModifier) << "" << QByteArray("\x01");
    QTest::newRow("Ctrl+A with text") << 0 << int(Qt::Key_A) << int(Qt::ControlModifier) << "\x01"
                                      << QByteArray("\x01");
    QTest::newRow("Ctrl+[") << 0 << int(Qt::Key_BracketLeft) << int(Qt::ControlModifier) << "" << QByteArray("\x1b");
    QTest::newRow("Escape") << 0 << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b");
    QTest::newRow("Backspace") << 0 << int(Qt::Key_Backspace) << none << "\b" << QByteArray("\b");
    QTest::newRow("Up") << 0 << int(Qt::Key_Up) << none << "" << QByteArray("\x1b[A");
    QTest::newRow("grey Delete") << 0 << int(Qt::Key_Delete) << none << "" << QByteArray("\x1b[3~");
}

void KeyEventMapTest::keysToBytes() {
    QFETCH(int, keymapSet);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    Rig rig(keymapSet);
    QVERIFY(rig.Press(key, Qt::KeyboardModifiers(modifiers), text));
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), bytes);
}

// The Num Lock state is learned from the keypad keys themselves: Home with the keypad flag means
// off, a digit means on.
void KeyEventMapTest::numLockFollowsTheKeypad() {
    Rig rig(3);
    rig.Press(Qt::Key_Home, Qt::KeypadModifier);
    QVERIFY(!rig.input->NumLock());
    // The keypad Enter says nothing about Num Lock; "off" stays, and CR is
    // not among the Num Lock off pairs.
    rig.Press(Qt::Key_Enter, Qt::KeypadModifier, "\r");
    QVERIFY(!rig.input->NumLock());
    rig.Press(Qt::Key_8, Qt::KeypadModifier, "8");
    QVERIFY(rig.input->NumLock());
    // Home sent ESC [H, Enter sent CR, and the 8 was typed as itself.
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray("\x1b[H\r8"));
}

// In application mode the keypad Enter sends ESC O M, where keysToBytes expects a plain CR. Return
// must keep sending CR, so the two keys may not be treated as one.
void KeyEventMapTest::applicationKeypadEnter() {
    Rig rig(0);
    rig.keyboard->SetKeypad(true);
    rig.Press(Qt::Key_Enter, Qt::KeypadModifier, "\r");
    rig.Press(Qt::Key_Return, Qt::NoModifier, "\r");
    rig.Press(Qt::Key_Plus, Qt::KeypadModifier, "+");
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray("\x1bOM\r\x1bOl"));
}

void KeyEventMapTest::altCombinations() {
    Rig rig(0);
    // The entries for Alt with a function key follow each other, so + 1 is Alt+F2. The map is
    // changed after the keyboard was built and must still take effect.
    rig.map.SetEntry(0, kEntryAltF1 + 1, "alt-f2");
    QVERIFY(rig.Press(Qt::Key_F2, Qt::AltModifier));
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray("alt-f2"));
    QVERIFY(rig.Press(Qt::Key_F1, Qt::AltModifier));
    QVERIFY(rig.Press(Qt::Key_F8, Qt::AltModifier));
    QVERIFY(rig.Press(Qt::Key_PageUp, Qt::AltModifier));
    // Alt+F1, Alt+F8 and Alt+PageUp ran a command each, in that order. Alt+F2 is absent because
    // its entry had text, which was sent instead.
    QCOMPARE(rig.host.commands, (std::vector<int>{80, 50, 90}));
    // Empties sent for the last check; the commands stay recorded.
    rig.host.clear();
    // A false result tells the caller that the key was not used, so it can be passed on.
    QVERIFY2(!rig.Press(Qt::Key_A, Qt::AltModifier, "a"), "left to the window's menus");
    QVERIFY2(!rig.Press(Qt::Key_F4, Qt::AltModifier), "Alt+F4 is the system's");
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray());
}

// The press is taken but does nothing yet; the one print comes with the release. Releasing an
// ordinary key is not taken at all.
void KeyEventMapTest::printScreenOnRelease() {
    Rig rig(3);
    QVERIFY(rig.Press(Qt::Key_Print));
    QCOMPARE(rig.host.printScreens, 0);
    QVERIFY(rig.Release(Qt::Key_Print));
    QCOMPARE(rig.host.printScreens, 1);
    QVERIFY(!rig.Release(Qt::Key_A));
}

void KeyEventMapTest::autoRepeatOff() {
    Rig rig(0);
    // Switched off after the keyboard was built, so the setting has to be read at each key and not
    // just at the start.
    rig.config->autoRepeat = 0;
    rig.Press(Qt::Key_F5);
    rig.Press(Qt::Key_F5, Qt::NoModifier, {}, true);
    rig.Press(Qt::Key_F5, Qt::NoModifier, {}, true);
    rig.Press(Qt::Key_X, Qt::NoModifier, "x");
    rig.Press(Qt::Key_X, Qt::NoModifier, "x", true);
    // Of the five presses three are repeats, which leaves ESC O T for F5 and one x.
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray("\x1bOTx"));
}

void KeyEventMapTest::thaiTextAndRefusals() {
    Rig rig(0);
    // U+0E01 serves as its own key code. Thai characters become TIS-620 by subtracting 0D60, so
    // 0E01 gives A1 and 0E32 gives D2.
    rig.Press(0x0E01, Qt::NoModifier, QString::fromUtf8("ก"));
    // An input method delivers finished text without key events, possibly several characters at
    // once; it must be converted just as typed text is.
    rig.input->InputMethodCommit(QString::fromUtf8("กา"));
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray("\xa1\xa1\xd2"));
    QCOMPARE(rig.host.beeps, 0);
    rig.Press(Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    // There is no Thai byte for é, so it is refused with a beep and sent stays as it was.
    QCOMPARE(rig.host.beeps, 1);
    QCOMPARE(QByteArray::fromStdString(rig.host.sent), QByteArray("\xa1\xa1\xd2"));
}

// Needs no Rig, as the code is worked out from the event alone. A shifted character gives the key
// beneath it, so ! is 49, the code of 1. Function keys count up from 112, which makes F24 112 + 23
// = 0x87. A key without a code gives 0.
void KeyEventMapTest::capturedVirtualKeys() {
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        uint32_t vk;
    } rows[] = {
        {Qt::Key_F1, Qt::ControlModifier, 112},   {Qt::Key_A, Qt::NoModifier, 65},
        {Qt::Key_Exclam, Qt::ShiftModifier, 49},  {Qt::Key_7, Qt::KeypadModifier, 0x67},
        {Qt::Key_Home, Qt::KeypadModifier, 0x24}, {Qt::Key_Home, Qt::NoModifier, 0x24},
        {Qt::Key_Return, Qt::NoModifier, 13},     {Qt::Key_F24, Qt::NoModifier, 0x87},
        {Qt::Key_Eacute, Qt::NoModifier, 0},
    };
    for (const Row& r : rows) {
        QKeyEvent e(QEvent::KeyPress, r.key, r.modifiers);
        QCOMPARE(VirtualKeyOf(e), r.vk);
    }
}

QTEST_MAIN(KeyEventMapTest)
#include "KeyEventMapTest.moc"
