// Key translation: keys to bytes for each map and mode, the PC keypad rule,
// Backspace choices, auto repeat, keywords, macros before the map, typing.
#include "FakeKeyboardHost.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "config/ConfigRecord.h"
#include "keyboard/Keyboard.h"
#include "keyboard/KeyText.h"
#include "keyboard/VirtualKeys.h"

#include <gtest/gtest.h>

#include <memory>

namespace lv {
namespace {

using test::FakeKeyboardHost;

// A physical key as the window reports it.
struct PhysicalKey {
    uint32_t vk;
    // The scan code stays with the physical key while vk changes with Num Lock: keypad 7 is 0x47
    // under both of its virtual keys.
    uint8_t scan;
    // Tells keys with the same scan code apart: Home on the grey block is 0x47 with the flag,
    // keypad 7 is 0x47 without it.
    bool extended;
};

constexpr PhysicalKey kF1{vk::kF1, 0x3B, false};
constexpr PhysicalKey kF10{vk::kF10, 0x44, false};
constexpr PhysicalKey kPad7On{vk::kNumpad0 + 7, 0x47, false};
// With Num Lock off, the keypad key reports the virtual key of its navigation function. Only the
// clear extended flag still marks it as a keypad key.
constexpr PhysicalKey kPad7Off{vk::kHome, 0x47, false};
constexpr PhysicalKey kPad5On{vk::kNumpad0 + 5, 0x4C, false};
constexpr PhysicalKey kPad5Off{vk::kClear, 0x4C, false};
constexpr PhysicalKey kPad0On{vk::kNumpad0, 0x52, false};
constexpr PhysicalKey kPadDotOn{vk::kDecimal, 0x53, false};
constexpr PhysicalKey kPadDotOff{vk::kDelete, 0x53, false};
constexpr PhysicalKey kPadPlus{vk::kAdd, 0x4E, false};
constexpr PhysicalKey kPadMinus{vk::kSubtract, 0x4A, false};
constexpr PhysicalKey kPadStar{vk::kMultiply, 0x37, false};
constexpr PhysicalKey kPadSlash{vk::kDivide, 0x35, true};
// The keypad Enter differs from the main Return by the extended flag alone. One is looked up in
// the map, the other is left to the typed character.
constexpr PhysicalKey kPadEnter{vk::kReturn, 0x1C, true};
constexpr PhysicalKey kReturn{vk::kReturn, 0x1C, false};
// Num Lock and Pause share scan code 0x45 and both lack the extended flag, so just the virtual key
// separates them.
constexpr PhysicalKey kNumLock{vk::kNumLock, 0x45, false};
constexpr PhysicalKey kUp{vk::kUp, 0x48, true};
constexpr PhysicalKey kLeft{vk::kLeft, 0x4B, true};
constexpr PhysicalKey kHome{vk::kHome, 0x47, true};
constexpr PhysicalKey kDelete{vk::kDelete, 0x53, true};
constexpr PhysicalKey kBackspace{vk::kBack, 0x0E, false};
constexpr PhysicalKey kTab{vk::kTab, 0x0F, false};
constexpr PhysicalKey kPrintScreen{vk::kSnapshot, 0x37, true};
constexpr PhysicalKey kPause{vk::kPause, 0x45, false};
constexpr PhysicalKey kLetterA{vk::kA, 0x1E, false};

// Packs the key into the data word that KeyDown receives. The previous flag means the key was
// already down, which marks an auto repeat; a fresh press has it clear.
uint32_t Data(PhysicalKey k, uint32_t repeat = 1, bool previous = false) {
    return MakeKeyData(repeat, k.scan, k.extended, previous);
}

class KeyboardFixture : public ::testing::Test {
protected:
    // Every test starts from the default settings and default tables, then changes what it is
    // about.
    KeyboardFixture() : macros(dir.path().string()) {
        SetConfigDefaults(*config);
        DefaultKeyMapAll(map);
    }

    Keyboard& keyboard() {
        // The keyboard is built on first use, so that a test can still change the settings read at
        // construction, such as the starting cursor and keypad modes. Later calls return the same
        // object and keep its state.
        if (!kbd) kbd = std::make_unique<Keyboard>(*config, map, macros, host, messages);
        return *kbd;
    }

    std::string Press(PhysicalKey k, KeyModifiers m = {}, bool alt = false) {
        // Clears the host first, so the result holds the bytes of this press alone. Counters and
        // lists such as holds and selectionSteps keep growing across presses.
        host.clear();
        keyboard().KeyDown(k.vk, Data(k), alt, m);
        return host.sent;
    }

    // Declared before macros, whose constructor needs the path of this folder; members are
    // initialized in the order of declaration.
    test::TempDir dir;
    std::unique_ptr<ConfigRecord> config = NewConfigRecord();
    KeyMap map;
    Macros macros;
    FakeKeyboardHost host;
    test::RecordingMessageSink messages;
    // Declared last and so destroyed first, while the settings, map, macros and host it was given
    // still exist.
    std::unique_ptr<Keyboard> kbd;
};

constexpr KeyModifiers kNone{};
// The flags are Shift, Ctrl and Num Lock, in that order. Shift and Ctrl keep Num Lock on here, so
// that a case changes one thing at a time.
constexpr KeyModifiers kShift{true, false, true};
constexpr KeyModifiers kCtrl{false, true, true};
constexpr KeyModifiers kNumLockOff{false, false, false};

// One key press: the map in use, the key as the window reports it, the modifiers and the exact
// bytes expected. An empty string means that nothing is sent.
struct KeyCase {
    const char* name;
    int keymapSet;
    PhysicalKey key;
    KeyModifiers modifiers;
    std::string bytes;
};

class KeyToBytes : public KeyboardFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyToBytes, SendsTableString) {
    const KeyCase& c = GetParam();
    config->keymapSet = static_cast<uint32_t>(c.keymapSet);
    EXPECT_EQ(Press(c.key, c.modifiers), c.bytes);
}

// The two halves contrast the keypad rules. Keypad 7 with Num Lock off sends "7" from map 0, but
// the Home string from map 3; with Num Lock on both send "7". The Num Lock key itself sends a
// string in map 0 and nothing in map 3. The last argument turns each case name into the test name,
// so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Maps, KeyToBytes,
    ::testing::Values(
        // VT maps: the keypad sends its characters whatever Num Lock says.
        KeyCase{"VT100Keypad7NumLockOn", 0, kPad7On, kNone, "7"},
        KeyCase{"VT100Keypad7NumLockOff", 0, kPad7Off, kNumLockOff, "7"},
        KeyCase{"VT100Keypad5NumLockOff", 0, kPad5Off, kNumLockOff, "5"},
        KeyCase{"VT100NumLock", 0, kNumLock, kNone, "\x1bOP"}, KeyCase{"VT100KeypadStar", 0, kPadStar, kNone, "\x1bOR"},
        KeyCase{"VT100KeypadSlash", 0, kPadSlash, kNone, "\x1bOQ"},
        KeyCase{"VT100KeypadMinus", 0, kPadMinus, kNone, "\x1bOS"},
        KeyCase{"VT100KeypadEnter", 0, kPadEnter, kNone, "\r"}, KeyCase{"VT100F1", 0, kF1, kNone, "\x1bOP"},
        KeyCase{"VT220ShiftF1", 1, kF1, kShift, "\x1b[23~"}, KeyCase{"VT320CtrlF1Empty", 2, kF1, kCtrl, ""},
        KeyCase{"VT100F10", 0, kF10, kNone, "\x1b[21~"}, KeyCase{"VT100ShiftTab", 0, kTab, kShift, "\x1b[Z"},
        KeyCase{"VT100Tab", 0, kTab, kNone, "\t"}, KeyCase{"VT100Up", 0, kUp, kNone, "\x1b[A"},
        KeyCase{"VT100GreyHome", 0, kHome, kNone, "\x1b[1~"}, KeyCase{"VT100GreyDelete", 0, kDelete, kNone, "\x1b[3~"},
        KeyCase{"UserDefineF6", 4, {vk::kF1 + 5, 0x40, false}, kNone, "\x1b[17~"},
        // ANSI map: the PC keypad rule.
        KeyCase{"ANSIKeypad7NumLockOn", 3, kPad7On, kNone, "7"},
        KeyCase{"ANSIKeypad5NumLockOn", 3, kPad5On, kNone, "5"},
        KeyCase{"ANSIKeypad0NumLockOn", 3, kPad0On, kNone, "0"},
        KeyCase{"ANSIKeypadDotNumLockOn", 3, kPadDotOn, kNone, "."},
        KeyCase{"ANSIKeypad7NumLockOff", 3, kPad7Off, kNumLockOff, "\x1b[H"},
        KeyCase{"ANSIKeypad5NumLockOff", 3, kPad5Off, kNumLockOff, ""},
        KeyCase{"ANSIKeypadDotNumLockOff", 3, kPadDotOff, kNumLockOff, "\x7f"},
        KeyCase{"ANSIKeypad0NumLockOff", 3, {vk::kInsert, 0x52, false}, kNumLockOff, "\x1b[L"},
        KeyCase{"ANSIKeypad1NumLockOff", 3, {vk::kEnd, 0x4F, false}, kNumLockOff, "\x1b[F"},
        KeyCase{"ANSIKeypad2NumLockOff", 3, {vk::kDown, 0x50, false}, kNumLockOff, "\x1b[B"},
        KeyCase{"ANSIKeypad3NumLockOff", 3, {vk::kNext, 0x51, false}, kNumLockOff, "\x1b[G"},
        KeyCase{"ANSIKeypad4NumLockOff", 3, {vk::kLeft, 0x4B, false}, kNumLockOff, "\x1b[D"},
        KeyCase{"ANSIKeypad6NumLockOff", 3, {vk::kRight, 0x4D, false}, kNumLockOff, "\x1b[C"},
        KeyCase{"ANSIKeypad8NumLockOff", 3, {vk::kUp, 0x48, false}, kNumLockOff, "\x1b[A"},
        KeyCase{"ANSIKeypad9NumLockOff", 3, {vk::kPrior, 0x49, false}, kNumLockOff, "\x1b[I"},
        KeyCase{"ANSIKeypadStar", 3, kPadStar, kNone, "*"}, KeyCase{"ANSIKeypadSlash", 3, kPadSlash, kNone, "/"},
        KeyCase{"ANSIKeypadEnterNumLockOn", 3, kPadEnter, kNone, "\r"},
        KeyCase{"ANSIKeypadPlusNumLockOff", 3, kPadPlus, kNumLockOff, "+"},
        KeyCase{"ANSINumLockSendsNothing", 3, kNumLock, kNone, ""},
        KeyCase{"ANSIGreyHomeNumLockOn", 3, kHome, kNone, "\x1b[H"}, KeyCase{"ANSIF1", 3, kF1, kNone, "\x1b[M"},
        KeyCase{"ANSIShiftF12", 3, {vk::kF12, 0x58, false}, kShift, "\x1b[j"},
        KeyCase{"ANSIGreyDelete", 3, kDelete, kNone, "\x7f"},
        // A damaged keymapSet falls back to the VT100 table.
        KeyCase{"OutOfRangeSet", 9, kF1, kNone, "\x1bOP"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Return and letters reach the host through TypeChar. KeyDown must neither send them nor report
// them as consumed, or they would go out twice or not at all.
TEST_F(KeyboardFixture, PlainReturnIsLeftToTheTypedCharacter) {
    EXPECT_EQ(Press(kReturn), "");
    EXPECT_FALSE(keyboard().KeyConsumed());
    EXPECT_EQ(Press(kLetterA), "");
    EXPECT_FALSE(keyboard().KeyConsumed());
    EXPECT_EQ(Press(kF1), "\x1bOP");
    EXPECT_TRUE(keyboard().KeyConsumed());
}

// An empty entry means that the key is to send nothing. It still counts as consumed, so no typed
// character follows in its place.
TEST_F(KeyboardFixture, EmptyEntryConsumesTheKey) {
    EXPECT_EQ(Press(kF1, kCtrl), "");
    EXPECT_TRUE(keyboard().KeyConsumed());
}

// Application mode replaces the '[' in the cursor strings with 'O'. Switching back has to bring
// the map's own strings into use again.
TEST_F(KeyboardFixture, CursorKeyModes) {
    keyboard().SetCursorKeys(true);
    EXPECT_EQ(Press(kUp), "\x1bOA");
    EXPECT_EQ(Press(kLeft), "\x1bOD");
    keyboard().SetCursorKeys(false);
    EXPECT_EQ(Press(kUp), "\x1b[A");
}

struct KeypadCase {
    const char* name;
    // The table whose entry for keypad plus steers application mode. It may differ from keymapSet,
    // the map used for ordinary keys.
    int terminalId;
    const char* entry63;  // of the terminal's table
    int keymapSet;
    PhysicalKey key;
    KeyModifiers modifiers;
    std::string bytes;
};

class ApplicationKeypad : public KeyboardFixture, public ::testing::WithParamInterface<KeypadCase> {};

// The terminal's entry for keypad plus is set before the mode is switched on. The same press is
// repeated after switching off, to show that the bytes came from the mode and not from the map.
TEST_P(ApplicationKeypad, Sends) {
    const KeypadCase& c = GetParam();
    config->terminalId = static_cast<uint8_t>(c.terminalId);
    config->keymapSet = static_cast<uint32_t>(c.keymapSet);
    map.SetEntry(c.terminalId, kEntryKeypadAdd, c.entry63);
    keyboard().SetKeypad(true);
    EXPECT_EQ(Press(c.key, c.modifiers), c.bytes);
    keyboard().SetKeypad(false);
    EXPECT_NE(Press(c.key, c.modifiers), c.bytes) << "numeric again after the reset";
}

// With "+" in the entry, keypad plus sends the comma code, ESC O l; with an entry starting with
// '-', it sends the minus code, ESC O m. In the last case table 2 holds "-x" while map 0 is in
// use, and the minus code still results.
INSTANTIATE_TEST_SUITE_P(Entry63, ApplicationKeypad,
                         ::testing::Values(KeypadCase{"PlusGivesComma", 0, "+", 0, kPadPlus, kNone, "\x1bOl"},
                                           KeypadCase{"DotGivesOn", 0, "+", 0, kPadDotOn, kNone, "\x1bOn"},
                                           KeypadCase{"MinusGivesMinus", 0, "-", 0, kPadPlus, kNone, "\x1bOm"},
                                           KeypadCase{"Keypad7", 1, "+", 1, kPad7On, kNone, "\x1bOw"},
                                           KeypadCase{"Enter", 0, "+", 0, kPadEnter, kNone, "\x1bOM"},
                                           // The terminal's table decides, not the chosen map.
                                           KeypadCase{"TerminalTableDecides", 2, "-x", 0, kPadPlus, kNone, "\x1bOm"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(KeyboardFixture, StoredModesSetTheStartingState) {
    // Set before the first Press, because that call builds the keyboard and the stored modes are
    // its starting state.
    config->cursorKeyMode = 1;
    config->keypadMode = 1;
    EXPECT_EQ(Press(kUp), "\x1bOA");
    EXPECT_EQ(Press(kPad7On), "\x1bOw");
}

struct BackspaceCase {
    int choice;
    const char* entry65;
    std::string bytes;
};

// In the first two cases the map entry holds the opposite byte, so the result can only come from
// the setting.
class BackspaceChoice : public KeyboardFixture, public ::testing::WithParamInterface<BackspaceCase> {};

TEST_P(BackspaceChoice, Sends) {
    config->backspaceKey = static_cast<uint8_t>(GetParam().choice);
    map.SetEntry(0, kEntryBackspace, GetParam().entry65);
    EXPECT_EQ(Press(kBackspace), GetParam().bytes);
}

// Choice 0 sends 0x7F, choice 1 sends 0x08 and choice 2 sends the map entry. "^H!" goes out as
// three plain characters because SetEntry stores bytes and does not decode the notation.
INSTANTIATE_TEST_SUITE_P(Choices, BackspaceChoice,
                         ::testing::Values(BackspaceCase{0, "\b", "\x7f"}, BackspaceCase{1, "\x7f", "\b"},
                                           BackspaceCase{2, "\b", "\b"}, BackspaceCase{2, "^H!", "^H!"}));

TEST_F(KeyboardFixture, AutoRepeatOffSendsAHeldKeyOnce) {
    config->autoRepeat = 0;
    keyboard().KeyDown(kF1.vk, Data(kF1), false, kNone);
    // These repeats carry the previous flag and are dropped, but the last one still counts as
    // consumed, so it cannot turn into a typed character.
    for (int i = 0; i < 5; ++i) keyboard().KeyDown(kF1.vk, Data(kF1, 1, true), false, kNone);
    EXPECT_EQ(host.sent, "\x1bOP");
    EXPECT_TRUE(keyboard().KeyConsumed());
    // A new press after the release goes out again.
    keyboard().KeyDown(kF1.vk, Data(kF1), false, kNone);
    EXPECT_EQ(host.sent, "\x1bOP\x1bOP");
}

TEST_F(KeyboardFixture, AutoRepeatOnRepeats) {
    keyboard().KeyDown(kF1.vk, Data(kF1), false, kNone);
    // One press plus a repeat with a count of 2 makes three copies in all.
    keyboard().KeyDown(kF1.vk, Data(kF1, 2, true), false, kNone);
    EXPECT_EQ(host.sent, "\x1bOP\x1bOP\x1bOP");
    keyboard().KeyDown(kF1.vk, Data(kF1, 0), false, kNone);
    EXPECT_EQ(host.sent, "\x1bOP\x1bOP\x1bOP") << "a repeat count of 0 does nothing";
}

// An entry whose whole text is a keyword makes the host act instead of sending bytes: the default
// tables use this for Print Screen and Pause.
TEST_F(KeyboardFixture, Keywords) {
    // Print Screen arrives on release with the extended bit.
    EXPECT_EQ(Press(kPrintScreen), "");
    EXPECT_EQ(host.printScreens, 1);
    EXPECT_EQ(Press(kPause), "");
    EXPECT_EQ(Press(kPause), "");
    // Pause works as a toggle: the first press holds, the second releases.
    EXPECT_EQ(host.holds, (std::vector<bool>{true, false}));
    map.SetEntry(0, kEntryScrollLock, "Break");
    EXPECT_EQ(Press({vk::kScroll, 0x46, false}), "");
    EXPECT_EQ(host.breaks, 1);
    // Only the exact word is a keyword.
    map.SetEntry(0, kEntryScrollLock, "Breaks");
    EXPECT_EQ(Press({vk::kScroll, 0x46, false}), "Breaks");
}

// Echo and local mode each pass the string to the screen, and local mode keeps it from the host.
// The settings change after the keyboard was built, so they have to be read at each press.
TEST_F(KeyboardFixture, LocalEchoAndLocalMode) {
    config->localEcho = 1;
    EXPECT_EQ(Press(kF1), "\x1bOP");
    EXPECT_EQ(host.shown, "\x1bOP");
    config->localMode = 1;
    EXPECT_EQ(Press(kF1), "");
    EXPECT_EQ(host.shown, "\x1bOP\x1bOP") << "echo and local mode each show it";
    config->localEcho = 0;
    EXPECT_EQ(Press(kF1), "");
    EXPECT_EQ(host.shown, "\x1bOP");
}

// While a selection is active, keys steer it and nothing goes to the host. Shift gives an arrow
// another step code: Left is 7 alone and 3 with Shift, Up is 9 and 5. F1 adds no step, and Escape
// ends the selection.
TEST_F(KeyboardFixture, SelectionModeTakesTheKeys) {
    host.selection = true;
    EXPECT_EQ(Press(kLeft), "");
    Press(kUp);
    Press({vk::kRight, 0x4D, true});
    Press({vk::kDown, 0x50, true});
    Press(kLeft, kShift);
    Press(kUp, kShift);
    Press(kF1);
    Press({vk::kEscape, 0x01, false});
    EXPECT_EQ(host.selectionSteps, (std::vector<int>{7, 9, 8, 10, 3, 5}));
    EXPECT_EQ(host.selectionEnds, 1);
    EXPECT_TRUE(keyboard().KeyConsumed());
}

TEST_F(KeyboardFixture, MacroPlaysBeforeTheMap) {
    MacroEntry e{};
    e.virtualKey = vk::kF1;
    e.modifier = kMacroCtrl;
    macros.SetMacroEntry(3, e);
    test::WriteBytes(macros.KeyFilePath(3), {'l', 's', '\r'});
    // Echo is on so that the empty screen below means something: playback skips the echo that
    // mapped strings get.
    config->localEcho = 1;
    EXPECT_EQ(Press(kF1, kCtrl), "ls\r");
    EXPECT_EQ(host.pieces, (std::vector<std::string>{"ls\r"}));
    EXPECT_EQ(host.shown, "") << "playback goes straight to the channel";
    EXPECT_TRUE(keyboard().KeyConsumed());
    // Macros match on key and modifier together, so F1 without Ctrl falls through to the map.
    EXPECT_EQ(Press(kF1), "\x1bOP") << "the plain key still uses the map";
}

// Strings from the map and typed characters both go into the recording, in the order they were
// sent. The Alt+M command ends it and is not recorded itself.
TEST_F(KeyboardFixture, RecordingTakesOrdinaryStringsOnly) {
    ASSERT_TRUE(keyboard().StartMacroRecording(0));
    Press(kF1);
    keyboard().TypeChar('x', 1);
    Press(kPause);  // a keyword action is not recorded
    // Virtual key codes for letters follow the alphabet, so adding 'M' - 'A' = 12 to A gives M.
    keyboard().RunAccelerator(FindAccelerator(vk::kA + ('M' - 'A'), true, kNone), kNone);
    EXPECT_FALSE(keyboard().MacroRecording());
    EXPECT_EQ(host.recordingEnded, 1);
    const auto bytes = test::ReadBytes(macros.KeyFilePath(0));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x1bOPx");
}

// FindAccelerator only looks up a command, with 0 for none. RunAccelerator carries it out: it
// returns true when the keyboard handled the command itself and false when it passed it to the
// host.
TEST_F(KeyboardFixture, Accelerators) {
    EXPECT_EQ(FindAccelerator(vk::kF1, true, kNone), 80);
    EXPECT_EQ(FindAccelerator(vk::kF1 + 3, true, kNone), 0) << "Alt+F4 is the system's";
    EXPECT_EQ(FindAccelerator(vk::kF1 + 7, true, kNone), 50);
    EXPECT_EQ(FindAccelerator(vk::kF10, true, kNone), 70);
    EXPECT_EQ(FindAccelerator(vk::kF10, false, kShift), cmd::PassF10);
    // An additional Shift makes it another combination, so Alt+F2 does not match.
    EXPECT_EQ(FindAccelerator(vk::kF1 + 1, true, kShift), 0);
    EXPECT_EQ(FindAccelerator(vk::k0 + 8, true, kNone), 118);

    map.SetEntry(0, kEntryAltF1 + 1, "alt2");
    host.clear();
    // Alt+F2 maps to a command that sends the matching entry, one place after that of Alt+F1.
    EXPECT_TRUE(keyboard().RunAccelerator(FindAccelerator(vk::kF1 + 1, true, kNone), kNone));
    EXPECT_EQ(host.sent, "alt2");
    host.clear();
    // The one F10 command serves several modifiers, and those passed here pick the entry. An empty
    // entry still returns true, since the keyboard has dealt with it.
    EXPECT_TRUE(keyboard().RunAccelerator(cmd::PassF10, kCtrl));
    EXPECT_EQ(host.sent, "") << "Ctrl+F10 is empty by default";
    // Index 9 after Ctrl+F1 is Ctrl+F10, as the function keys count from 0.
    map.SetEntry(0, kEntryCtrlF1 + 9, "c10");
    EXPECT_TRUE(keyboard().RunAccelerator(cmd::PassF10, kCtrl));
    EXPECT_EQ(host.sent, "c10");
    EXPECT_FALSE(keyboard().RunAccelerator(80, kNone));
    EXPECT_EQ(host.commands, (std::vector<int>{80}));
}

// Typed characters.
TEST_F(KeyboardFixture, TypedCharactersAreSentRepeatedAndClicked) {
    // The repeat count in the key data applies to typed characters too: 3 gives "aaa" from a
    // single call.
    keyboard().TypeChar('a', MakeKeyData(3, 0x1E, false, false));
    EXPECT_EQ(host.sent, "aaa");
    EXPECT_EQ(host.beeps, 0);
    config->keyClick = 1;
    keyboard().TypeChar('b', 1);
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(KeyboardFixture, TypedCharacterAutoRepeatOff) {
    config->autoRepeat = 0;
    keyboard().TypeChar('a', 1);
    keyboard().TypeChar('a', MakeKeyData(1, 0x1E, false, true));
    // The repeat flag alone does not drop a character: 'b' differs from the 'a' before it and goes
    // out. The final 'a' has the flag clear and counts as a new press, which gives "aba".
    keyboard().TypeChar('b', MakeKeyData(1, 0x30, false, true));
    keyboard().TypeChar('a', 1);
    EXPECT_EQ(host.sent, "aba");
}

TEST_F(KeyboardFixture, TypedThaiAutoRepeatOffWithKu) {
    config->autoRepeat = 0;
    config->thaiCode = 1;
    keyboard().TypeChar(0xA3, 1);
    // 0xA3 goes out as 0x9A in KU. The held key has to be compared in one form on both sides; the
    // typed 0xA3 against the sent 0x9A would never match, and the repeat would slip through.
    keyboard().TypeChar(0xA3, MakeKeyData(1, 0, false, true));
    EXPECT_EQ(host.sent, "\x9a") << "the held key is filtered in KU too";
}

TEST_F(KeyboardFixture, KuCodeConvertsThaiBytes) {
    config->thaiCode = 1;
    // The character takes two steps: U+0E03 becomes the one-byte code 0xA3, then the KU code 0x9A.
    // ASCII is the same in both codes and passes unchanged.
    keyboard().TypeUnicode(U'\u0E03', 1);  // TIS 0xA3
    keyboard().TypeChar('a', 1);
    EXPECT_EQ(host.sent,
              "\x9a"
              "a");
}

// A UTF-8 host: typed Thai, a key text with a Thai byte and a recorded macro
// all reach the host as UTF-8, the macro encoded once on playback; local echo
// shows what was sent, and 8-bit controls in a key text stay as they are.
TEST_F(KeyboardFixture, Utf8HostGetsUtf8FromEveryKeyPath) {
    config->thaiCode = 2;
    config->localEcho = 1;
    keyboard().TypeUnicode(U'\u0E01', 1);  // KO KAI, TIS 0xA1
    keyboard().TypeChar('a', 1);
    EXPECT_EQ(host.sent,
              "\xE0\xB8\x81"
              "a");
    EXPECT_EQ(host.shown, host.sent);

    // SetEntry stores raw bytes, so the notation is decoded first: \324 is 0xD4 and \233 is 0x9B.
    // On sending, 0xD4 grows to three bytes, while 0x9B stays one byte.
    map.SetEntry(0, 0, DecodeKeyText("\\324\\233x"));  // F1: SARA I, CSI, x
    EXPECT_EQ(Press(kF1),
              "\xE0\xB8\xB4"
              "\x9B"
              "x");

    ASSERT_TRUE(keyboard().StartMacroRecording(1));
    host.clear();
    keyboard().TypeChar(0xE8, 1);  // MAI EK
    keyboard().StopMacroRecording();
    const auto stored = test::ReadBytes(macros.KeyFilePath(1));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "\xE8") << "the macro keeps the typed form";
    host.clear();
    // The stored 0xE8 becomes U+0E48 in UTF-8 when it is played. Had the recording held the
    // encoded bytes, playback would encode them a second time.
    keyboard().SendPlayed("\xE8");
    EXPECT_EQ(host.sent, "\xE0\xB9\x88");
}

// The Thai characters tested map to one byte by a fixed distance: U+0E01 gives 0xA1 and U+0E5B
// gives 0xFB. U+0E00 and U+0E5C lie just outside that range and are refused like the other two,
// with one beep each and nothing sent.
TEST_F(KeyboardFixture, UnicodeWithoutOneByteFormIsRefused) {
    keyboard().TypeUnicode(U'\u0E01', 1);
    keyboard().TypeUnicode(U'\u0E5B', 1);
    keyboard().TypeUnicode(U'x', 1);
    EXPECT_EQ(host.sent, "\xa1\xfbx");
    EXPECT_EQ(host.beeps, 0);
    keyboard().TypeUnicode(U'\u00E9', 1);
    keyboard().TypeUnicode(U'\u0E00', 1);
    keyboard().TypeUnicode(U'\u0E5C', 1);
    keyboard().TypeUnicode(U'\u4E2D', 1);
    EXPECT_EQ(host.sent, "\xa1\xfbx");
    EXPECT_EQ(host.beeps, 4);
}

// The Thai input check as the user meets it, typing after what the screen holds.
struct TypingCase {
    const char* name;
    int before;  // byte before the cursor, -1 at byte 0
    uint8_t typed;
    // A refusal shows in two ways that are checked together: nothing is sent, and there is one
    // beep.
    bool refused;
};

class ThaiTyping : public KeyboardFixture, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ThaiTyping, AcceptsOrRefuses) {
    config->thaiInputCheck = 1;
    host.byteBeforeCursor = GetParam().before;
    keyboard().TypeChar(GetParam().typed, 1);
    EXPECT_EQ(host.sent.empty(), GetParam().refused);
    EXPECT_EQ(host.beeps, GetParam().refused ? 1 : 0);
}

// The byte before the cursor decides. A tone mark (0xE8) may follow a consonant or an above vowel,
// but not another tone or a Latin letter; consonants and Latin letters are accepted after a tone.
// With -1 there is no byte to compare with, so the tone mark is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThaiTyping,
    ::testing::Values(TypingCase{"ToneAfterConsonant", 0xA1, 0xE8, false}, TypingCase{"SecondTone", 0xE8, 0xE8, true},
                      TypingCase{"ToneAfterAboveVowel", 0xD4, 0xE8, false},
                      TypingCase{"BelowAfterAboveVowel", 0xD4, 0xD8, true},
                      TypingCase{"ToneAfterMaitaikhu", 0xE7, 0xE8, true}, TypingCase{"ToneAfterLatin", 'a', 0xE8, true},
                      TypingCase{"ConsonantAfterTone", 0xE8, 0xA1, false},
                      TypingCase{"LatinAfterTone", 0xE8, 'a', false}, TypingCase{"ToneAtRowStart", -1, 0xE8, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A second tone mark is refused when the check applies. Here it passes twice, first with the
// setting on but another character set, then with the right set but the setting off, so both
// conditions are needed.
TEST_F(KeyboardFixture, ThaiCheckOnlyWithTheProductCharacterSet) {
    config->thaiInputCheck = 1;
    config->charSet = 1;
    host.byteBeforeCursor = 0xE8;
    keyboard().TypeChar(0xE8, 1);
    EXPECT_EQ(host.sent, "\xe8");
    config->charSet = 0;
    config->thaiInputCheck = 0;
    keyboard().TypeChar(0xE8, 1);
    EXPECT_EQ(host.sent, "\xe8\xe8");
}

TEST_F(KeyboardFixture, ThaiCheckUsesTisCodesWithKu) {
    // With KU the check still compares TIS codes: the screen holds TIS.
    config->thaiInputCheck = 1;
    config->thaiCode = 1;
    // The neighbour is a TIS consonant, so the above vowel 0xD4 is accepted; it leaves as 0xD9,
    // its KU code.
    host.byteBeforeCursor = 0xA1;
    keyboard().TypeChar(0xD4, 1);
    EXPECT_EQ(host.sent, "\xd9");
    // The host shows the TIS code of that vowel. Checking the converted codes instead would
    // compare values from two different tables.
    host.byteBeforeCursor = 0xD4;
    keyboard().TypeChar(0xD8, 1);
    EXPECT_EQ(host.sent, "\xd9") << "below vowel after an above vowel refused";
}

}  // namespace
}  // namespace lv
