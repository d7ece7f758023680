// Key translation through the keyboard map, typed characters, and the host's
// keypad and cursor-key modes.
#include "keyboard/Keyboard.h"

#include "config/ConfigRecord.h"
#include "comm/Utf8Host.h"
#include "keyboard/ThaiInput.h"
#include "keyboard/VirtualKeys.h"

#include <algorithm>

namespace lv {
namespace {

// A pair of numbers whose meaning depends on the table: virtual key to map entry in
// kInitialEntries, virtual key to virtual key in kKeypadWithoutNumLock, and map entry to map entry
// in kKeypadNumLockOff.
struct KeyEntryPair {
    uint32_t key;
    int16_t entry;
};

// The initial key-to-entry table: numeric keypad, normal cursor keys.
constexpr KeyEntryPair kInitialEntries[] = {
    {vk::kBack, kEntryBackspace},
    {vk::kTab, kEntryTab},
    {vk::kReturn, kEntryKeyEnter},
    {vk::kPause, kEntryPause},
    {vk::kPrior, kEntryPageUp},
    {vk::kNext, kEntryPageDown},
    {vk::kEnd, kEntryEnd},
    {vk::kHome, kEntryHome},
    {vk::kLeft, kEntryLeft},
    {vk::kUp, kEntryUp},
    {vk::kRight, kEntryRight},
    {vk::kDown, kEntryDown},
    {vk::kMultiply, kEntryKeypadMultiply},
    {vk::kAdd, kEntryKeypadAdd},
    {vk::kSubtract, kEntryKeypadSubtract},
    {vk::kDecimal, kEntryKeypadDecimal},
    {vk::kDivide, kEntryKeypadDivide},
    {vk::kNumLock, kEntryNumLock},
    {vk::kScroll, kEntryScrollLock},
    {vk::kSnapshot, kEntryPrintScreen},
    {vk::kInsert, kEntryInsert},
    {vk::kDelete, kEntryDelete},
};

// Keys sent without Num Lock stand for these keypad keys (when not extended).
constexpr KeyEntryPair kKeypadWithoutNumLock[] = {
    {vk::kPrior, vk::kNumpad0 + 9}, {vk::kNext, vk::kNumpad0 + 3}, {vk::kEnd, vk::kNumpad0 + 1},
    {vk::kHome, vk::kNumpad0 + 7},  {vk::kLeft, vk::kNumpad0 + 4}, {vk::kUp, vk::kNumpad0 + 8},
    {vk::kRight, vk::kNumpad0 + 6}, {vk::kDown, vk::kNumpad0 + 2}, {vk::kInsert, vk::kNumpad0 + 0},
    {vk::kDelete, vk::kDecimal},
};

// PC keypad rule, Num Lock off: keypad entries become the editing keys.
constexpr KeyEntryPair kKeypadNumLockOff[] = {
    {48, kEntryInsert}, {49, kEntryEnd},  {50, kEntryDown}, {51, kEntryPageDown}, {52, kEntryLeft},
    {54, kEntryRight},  {55, kEntryHome}, {56, kEntryUp},   {57, kEntryPageUp},   {59, kEntryDelete},
};

// PC keypad rule, Num Lock on: scan code and extended bit give one character.
struct ScanChar {
    uint8_t scan;
    // Needed because keys share scan codes: 0x1C is the main Enter without this bit and the keypad
    // Enter with it.
    bool extended;
    char c;
};
// The separate arrow and editing keys have the same scan codes as the keypad digits but with the
// extended bit set, so they find no row here.
constexpr ScanChar kKeypadNumLockOn[] = {
    {0x52, false, '0'}, {0x4F, false, '1'}, {0x50, false, '2'}, {0x51, false, '3'},
    {0x4B, false, '4'}, {0x4C, false, '5'}, {0x4D, false, '6'}, {0x47, false, '7'},
    {0x48, false, '8'}, {0x49, false, '9'}, {0x53, false, '.'}, {0x4E, false, '+'},
    {0x4A, false, '-'}, {0x37, false, '*'}, {0x1C, true, '\r'}, {0x35, true, '/'},
};

// The accelerator table "LANVISTA" (exact modifier match).
struct Accelerator {
    uint32_t key;
    bool alt;
    bool shift;
    bool ctrl;
    // Must not be 0, which FindAccelerator returns for no match.
    int command;
};
// The flags stand in the order Alt, Shift, Ctrl. Alt+F4 has no row.
constexpr Accelerator kAccelerators[] = {
    {vk::kF1, true, false, false, cmd::Content},
    {vk::kF1 + 1, true, false, false, cmd::AltFunctionKey(2)},
    {vk::kF1 + 2, true, false, false, cmd::AltFunctionKey(3)},
    {vk::kF1 + 4, true, false, false, cmd::AltFunctionKey(5)},
    {vk::kF1 + 5, true, false, false, cmd::AltFunctionKey(6)},
    {vk::kF1 + 6, true, false, false, cmd::AltFunctionKey(7)},
    {vk::kF1 + 7, true, false, false, cmd::NewSession},
    {vk::kF1 + 8, true, false, false, cmd::AltFunctionKey(9)},
    {vk::kF10, true, false, false, cmd::CloseAll},
    {vk::kF1 + 10, true, false, false, cmd::AltFunctionKey(11)},
    {vk::kF12, true, false, false, cmd::AltFunctionKey(12)},
    {vk::kF10, false, false, false, cmd::PassF10},
    {vk::kF10, false, true, false, cmd::PassF10},
    {vk::kF10, false, false, true, cmd::PassF10},
    {vk::kPrior, true, false, false, cmd::PageUp},
    {vk::kNext, true, false, false, cmd::PageDown},
    {vk::kUp, true, false, false, cmd::LineUp},
    {vk::kDown, true, false, false, cmd::LineDown},
    {vk::kLeft, true, false, false, cmd::ColumnLeft},
    {vk::kRight, true, false, false, cmd::ColumnRight},
    {vk::kA + ('X' - 'A'), true, false, false, cmd::EndAsciiReceive},
    {vk::kA + ('M' - 'A'), true, false, false, cmd::EndMacroRecording},
    {vk::k0 + 1, true, false, false, cmd::SwitchSession(1)},
    {vk::k0 + 2, true, false, false, cmd::SwitchSession(2)},
    {vk::k0 + 3, true, false, false, cmd::SwitchSession(3)},
    {vk::k0 + 4, true, false, false, cmd::SwitchSession(4)},
    {vk::k0 + 5, true, false, false, cmd::SwitchSession(5)},
    {vk::k0 + 6, true, false, false, cmd::SwitchSession(6)},
    {vk::k0 + 7, true, false, false, cmd::SwitchSession(7)},
    {vk::k0 + 8, true, false, false, cmd::SwitchSession(8)},
};

// An entry whose whole string equals one of these three words triggers an action in KeyDown and is
// not sent. The default tables hold "Printscr" and "Pause"; "Break" works only once it is entered
// in the map.
constexpr std::string_view kPrintScreenKeyword = "Printscr";
constexpr std::string_view kPauseKeyword = "Pause";
constexpr std::string_view kBreakKeyword = "Break";

// A typed character repeated more often than this is cut (one line's worth).
constexpr uint32_t kMaxTypedRepeat = 79;

// Relies on F1 to F12 having consecutive key codes, as does the subtraction in TranslateKey.
bool IsFunctionKey(uint32_t key) { return key >= vk::kF1 && key <= vk::kF12; }

}  // namespace

// All three modifiers must agree as well as the key, so Alt+Shift+F5 does not find the Alt+F5 row.
// The result is 0 when nothing matches.
int FindAccelerator(uint32_t key, bool alt, KeyModifiers modifiers) {
    for (const Accelerator& a : kAccelerators)
        if (a.key == key && a.alt == alt && a.shift == modifiers.shift && a.ctrl == modifiers.ctrl) return a.command;
    return 0;
}

// The references are kept, so these objects must outlive the keyboard. The map should already be
// filled: SetKeypad reads it here when the record asks for application mode.
Keyboard::Keyboard(ConfigRecord& config, KeyMap& map, Macros& macros, KeyboardHost& host, MessageSink& messages)
    : m_config(config), m_map(map), m_macros(macros), m_host(host), m_messages(messages) {
    // Keys that no later step assigns, such as the letters, keep kNoEntry, and KeyDown reports
    // them as not consumed.
    m_entryTable.fill(kNoEntry);
    for (const KeyEntryPair& p : kInitialEntries) m_entryTable[p.key] = p.entry;
    for (int i = 0; i < 10; ++i)
        m_entryTable[vk::kNumpad0 + static_cast<uint32_t>(i)] = static_cast<int16_t>(kEntryKeypad0 + i);
    for (int i = 0; i < 12; ++i) m_entryTable[vk::kF1 + static_cast<uint32_t>(i)] = static_cast<int16_t>(kEntryF1 + i);
    // The two modes come last because they overwrite slots that were filled above.
    SetKeypad(config.keypadMode == 1);
    SetCursorKeys(config.cursorKeyMode == 1);
}

// A set number of 5 or more falls back to the VT100 table.
int Keyboard::KeymapSet() const {
    return m_config.keymapSet < kKeyTableCount ? static_cast<int>(m_config.keymapSet) : kTableVT100;
}

// This affects the extended arrow keys. TranslateKey turns the non-extended ones into keypad
// digits first, and those follow SetKeypad.
void Keyboard::SetCursorKeys(bool application) {
    m_entryTable[vk::kUp] = application ? kEntryAppUp : kEntryUp;
    m_entryTable[vk::kDown] = application ? kEntryAppDown : kEntryDown;
    m_entryTable[vk::kLeft] = application ? kEntryAppLeft : kEntryLeft;
    m_entryTable[vk::kRight] = application ? kEntryAppRight : kEntryRight;
}

void Keyboard::SetKeypad(bool application) {
    // The digits are consecutive in both ranges, so keypad 5 is entry 53 or 90.
    const int16_t base = application ? kEntryAppKeypad0 : kEntryKeypad0;
    for (int i = 0; i < 10; ++i) m_entryTable[vk::kNumpad0 + static_cast<uint32_t>(i)] = static_cast<int16_t>(base + i);
    // This slot serves the keypad Enter alone, since TranslateKey gives the main Enter no entry.
    m_entryTable[vk::kReturn] = application ? kEntryAppEnter : kEntryKeyEnter;
    m_entryTable[vk::kDecimal] = application ? kEntryAppDecimal : kEntryKeypadDecimal;
    if (application) {
        // The Add key follows the terminal's own table, not the chosen map.
        const int table = m_config.terminalId <= kTableANSI ? int{m_config.terminalId} : int{kTableVT100};
        // The default string "+" selects the comma, entry 98; a string that begins with "-"
        // selects the minus, entry 97. The choice is made when the mode is set, so a later change
        // of the map shows only after the next call.
        const bool minus = m_map.Entry(table, kEntryKeypadAdd).starts_with('-');
        m_entryTable[vk::kAdd] = minus ? kEntryAppMinus : kEntryAppComma;
    } else {
        m_entryTable[vk::kAdd] = kEntryKeypadAdd;
    }
}

// Finds the map entry for a key, or kNoEntry. The order matters: special keys are settled by
// modifier or scan code before the general table lookup at the end.
int Keyboard::TranslateKey(uint32_t key, uint32_t data, bool alt, KeyModifiers modifiers) const {
    const bool extended = KeyExtended(data);
    const uint32_t scan = KeyScanCode(data);
    if (IsFunctionKey(key)) {
        const int i = static_cast<int>(key - vk::kF1);
        // Shift wins over Ctrl, and Ctrl over Alt: Ctrl+Shift+F3 is entry 14.
        if (modifiers.shift) return kEntryShiftF1 + i;
        if (modifiers.ctrl) return kEntryCtrlF1 + i;
        if (alt) return kEntryAltF1 + i;
        return m_entryTable[key];
    }
    // The main Enter has no map entry; only the extended one, on the keypad, goes through the
    // table.
    if (key == vk::kReturn) return extended ? m_entryTable[vk::kReturn] : kNoEntry;
    if (key == vk::kTab && modifiers.shift) return kEntryBackTab;
    // The keypad divide key shares scan code 0x35 with a key of the main block, and the extended
    // bit tells them apart.
    if (extended && scan == 0x35) return kEntryKeypadDivide;
    // Print Screen has the same scan code with the extended bit set, so it passes on to the table.
    if (scan == 0x37 && !extended) return kEntryKeypadMultiply;
    // Keypad 5 arrives as Clear when Num Lock is off.
    if (key == vk::kClear) key = vk::kNumpad0 + 5;
    // A non-extended Home is the keypad 7: it becomes entry 55, or 92 in application mode. The
    // separate Home key is extended and keeps entry 70.
    if (!extended) {
        for (const KeyEntryPair& p : kKeypadWithoutNumLock)
            if (p.key == key) {
                key = static_cast<uint32_t>(p.entry);
                break;
            }
    }
    // The key code comes from outside, so codes beyond the table are turned away here.
    return key < m_entryTable.size() ? m_entryTable[key] : kNoEntry;
}

// False means that the key does nothing at all. True with an empty string is an entry with no
// text, which OrdinaryString drops.
bool Keyboard::EntryString(int entry, uint32_t data, KeyModifiers modifiers, std::string& out) const {
    const int table = KeymapSet();
    bool chosen = false;
    // An empty NumLock entry switches on the PC keypad rule. By default that holds for the ANSI
    // table only, since the VT column has ESC O P there.
    if (m_map.Entry(table, kEntryNumLock).empty()) {
        if (!modifiers.numLock) {
            // Keypad 5 has no editing key to stand for, hence its absence from kKeypadNumLockOff.
            if (entry == kEntryKeypad5) return false;
            for (const KeyEntryPair& p : kKeypadNumLockOff)
                if (p.key == static_cast<uint32_t>(entry)) {
                    entry = p.entry;
                    break;
                }
        } else {
            // The match is by scan code and not by entry, so the keypad gives plain digits here
            // even in application mode.
            for (const ScanChar& s : kKeypadNumLockOn)
                if (s.scan == KeyScanCode(data) && s.extended == KeyExtended(data)) {
                    out.assign(1, s.c);
                    chosen = true;
                    break;
                }
        }
    }
    if (!chosen) {
        // Settings 0 and 1 override the map in every table; with another value the map's own
        // Backspace string is used.
        if (entry == kEntryBackspace && m_config.backspaceKey == 0)
            out = "\x7f";
        else if (entry == kEntryBackspace && m_config.backspaceKey == 1)
            out = "\b";
        else
            out = m_map.Entry(table, entry);
    }
    return true;
}

void Keyboard::OrdinaryString(std::string_view bytes) {
    // Entries without a string, such as Ctrl+F1 by default, neither reach the host nor enter a
    // macro.
    if (bytes.empty()) return;
    // A UTF-8 host gets (and local echo shows) UTF-8; the macro keeps the
    // typed form and is encoded again when played.
    const std::string encoded = m_config.thaiCode == kThaiCodeUtf8 ? TisToUtf8(bytes) : std::string();
    // This view may point into encoded, which therefore has to live until the end of the method.
    const std::string_view out = m_config.thaiCode == kThaiCodeUtf8 ? std::string_view(encoded) : bytes;
    if (m_config.localEcho) m_host.ShowAsReceived(out);
    if (m_config.localMode)
        m_host.ShowAsReceived(out);
    else
        m_host.SendToHost(out);
    if (m_macros.Recording()) m_macros.RecordString(bytes, m_messages);
}

// Macro pieces are in the typed form, so the UTF-8 step happens here. Going round OrdinaryString
// keeps played text out of local echo and out of a running recording.
void Keyboard::SendPlayed(std::string_view piece) {
    if (m_config.thaiCode == kThaiCodeUtf8)
        m_host.SendToHost(TisToUtf8(piece));
    else
        m_host.SendToHost(piece);
}

// Selection mode comes first, then macros, then the key map. Each early return also drops the
// remaining repeats, so a repeat count of 5 moves a selection by one step. m_keyConsumed records
// whether the key was used here.
void Keyboard::KeyDown(uint32_t key, uint32_t data, bool alt, KeyModifiers modifiers) {
    for (uint32_t n = KeyRepeatCount(data); n > 0; --n) {
        if (m_host.SelectionModeOn()) {
            m_keyConsumed = true;
            // Left, Up, Right, Down: steps 7, 9, 8, 10, or 3, 5, 4, 6 with Shift.
            const int shiftBase = modifiers.shift ? 3 : 7;
            if (key == vk::kEscape)
                m_host.EndSelection();
            else if (key == vk::kLeft)
                m_host.SelectionStep(shiftBase);
            else if (key == vk::kUp)
                m_host.SelectionStep(shiftBase + 2);
            else if (key == vk::kRight)
                m_host.SelectionStep(shiftBase + 1);
            else if (key == vk::kDown)
                m_host.SelectionStep(shiftBase + 3);
            return;
        }
        // Shift hides Ctrl when both are down, and Alt plays no part in finding a macro.
        const uint32_t modifier = modifiers.shift ? kMacroShift : modifiers.ctrl ? kMacroCtrl : kMacroNone;
        // A macro on a key hides the string that the map has for it.
        if (auto slot = m_macros.FindMacro(key, modifier)) {
            m_macros.PlayMacro(*slot, [this](std::string_view piece) { SendPlayed(piece); });
            m_keyConsumed = true;
            m_lastKey = key;
            return;
        }
        const int entry = TranslateKey(key, data, alt, modifiers);
        if (entry == kNoEntry) {
            m_keyConsumed = false;
            m_lastKey = key;
            return;
        }
        m_keyConsumed = true;
        // With auto-repeat off, a held key still counts as consumed but sends nothing.
        if (!m_config.autoRepeat && key == m_lastKey && KeyPrevious(data)) {
            m_lastKey = key;
            return;
        }
        std::string text;
        if (!EntryString(entry, data, modifiers, text)) return;  // keypad 5 without Num Lock
        // The whole string must equal the keyword; "Pause" with more text after it is sent as
        // ordinary bytes.
        if (text == kPrintScreenKeyword) {
            m_host.PrintScreen();
        } else if (text == kPauseKeyword) {
            // Each press toggles, so the same key holds and releases the screen.
            m_holdScreen = !m_holdScreen;
            m_host.HoldScreenChanged(m_holdScreen);
        } else if (text == kBreakKeyword) {
            m_host.SendBreak();
        } else {
            OrdinaryString(text);
        }
        m_lastKey = key;
    }
}

void Keyboard::TypeChar(uint8_t c, uint32_t data) {
    // Kept because c may be converted below, while the repeat check has to compare characters as
    // they were typed.
    const int typed = c;
    if (!m_config.autoRepeat && typed == m_lastChar && KeyPrevious(data)) return;
    // The check works on TIS-620, like the screen it compares with.
    if (m_config.thaiInputCheck && m_config.charSet == 0) {
        // A negative value means that there is no byte to compare with, and the character is
        // accepted.
        const int before = m_host.ByteBeforeCursor();
        if (before >= 0 && ThaiInputRefused(static_cast<uint8_t>(before), c)) {
            m_host.Beep();
            return;
        }
    }
    // Only bytes from 0x80 up are converted, and only after the input check, which needs the
    // TIS-620 form.
    if (c >= 0x80 && m_config.thaiCode == 1) c = m_host.TisToKu(c);
    // A count of 0 still types one character, and 200 is cut to 79.
    const uint32_t count = std::clamp<uint32_t>(KeyRepeatCount(data), 1, kMaxTypedRepeat);
    OrdinaryString(std::string(count, static_cast<char>(c)));
    // One click for the whole run of repeats.
    if (m_config.keyClick) m_host.Beep();
    m_lastChar = typed;
}

// A character with no TIS-620 byte only beeps; nothing is sent.
void Keyboard::TypeUnicode(char32_t ch, uint32_t data) {
    if (auto tis = TypedCharToTis(ch)) {
        TypeChar(*tis, data);
    } else {
        m_host.Beep();
    }
}

// True means that the command was dealt with here, false that it went to the host.
bool Keyboard::RunAccelerator(int command, KeyModifiers modifiers) {
    if (command == cmd::PassF10) {
        // Key data of 1 stands for a single press. Shift and Ctrl are passed on, so Shift+F10
        // becomes entry 21.
        KeyDown(vk::kF10, 1, false, modifiers);
        return true;
    }
    if (command >= cmd::AltF1 && command <= cmd::AltF12) {
        // Alt is given explicitly because KeyModifiers does not carry it in these calls. An offset
        // of 4 is F5 and leads to entry 40, unless a macro is found for the key first.
        KeyDown(vk::kF1 + static_cast<uint32_t>(command - cmd::AltF1), 1, true, modifiers);
        return true;
    }
    if (command == cmd::EndMacroRecording) {
        // The command is used up even when no recording runs.
        if (m_macros.Recording()) StopMacroRecording();
        return true;
    }
    m_host.RunCommand(command);
    return false;
}

bool Keyboard::StartMacroRecording(int slot) { return m_macros.StartRecording(slot, m_messages); }

// Both the accelerator and a direct call end here, so the host is told either way, after the
// recording has been stopped.
void Keyboard::StopMacroRecording() {
    m_macros.StopRecording(m_messages);
    m_host.MacroRecordingEnded();
}

}  // namespace lv
