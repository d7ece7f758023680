// Key translation: key-downs through the keyboard map, typed characters with
// the Thai code and input check, macros before the map, the host's keypad and
// cursor-key modes, and the function-key accelerators.
//
// Wiring, for the session that owns a Keyboard:
//   - at start-up: DefaultKeyMapAll, LoadKeyMap(kKeyMapFileName) (a missing
//     file is fine), Macros::ReadMacroTableAtStartup, then the Keyboard;
//   - for a key press, first FindAccelerator(); a command other than 0 goes to
//     RunAccelerator() (it returns false for commands the window runs itself);
//   - otherwise KeyDown(key, data, false, modifiers) for every key-down, and
//     KeyDown() for the release of Print Screen (no press is reported for it);
//   - then, while KeyConsumed() is false, TypeUnicode() (or TypeChar() for a
//     byte, e.g. a pasted one) for the character the key produced;
//   - the terminal's mode handlers call SetCursorKeys() and SetKeypad().
// KeyboardInput (keyboard/KeyEventMap.h) does the key part for a Qt view.
// Everything the keyboard makes happen goes through KeyboardHost.
#pragma once

#include "config/Commands.h"
#include "keyboard/KeyMap.h"
#include "keyboard/Macros.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lv {

struct ConfigRecord;
class MessageSink;

// Implemented by the session: the channel, the display path and the bells.
class KeyboardHost {
public:
    virtual ~KeyboardHost() = default;
    // SendFormatted(medium, "%s", bytes): straight to the channel.
    virtual void SendToHost(std::string_view bytes) = 0;
    // The received-data display path, as if the host had sent the bytes; the
    // view first returns to the cursor's line.
    virtual void ShowAsReceived(std::string_view bytes) = 0;
    // The desktop's default beep (refused character, key click).
    virtual void Beep() = 0;
    // "Printscr": with the print mode set to Auto and the printer set up for
    // it, PrintScreenRows over the screen rows from topLine; then the previous
    // print mode and its printer setup come back.
    virtual void PrintScreen() = 0;
    // "Pause" flipped holdScreen; on false the input that waited runs at once.
    virtual void HoldScreenChanged(bool hold) = 0;
    // "Break": SendBreak(medium).
    virtual void SendBreak() = 0;
    // The byte before the cursor in its row (the status line's while it is
    // active), or -1 when the cursor is at byte 0.
    virtual int ByteBeforeCursor() const = 0;
    // The KU byte of a TIS-620 byte 0x80-0xFF.
    virtual uint8_t TisToKu(uint8_t tis) const = 0;
    // Selection mode of the view; steps 3-10 as the selection knows them.
    virtual bool SelectionModeOn() const { return false; }
    virtual void SelectionStep(int step) {}
    virtual void EndSelection() {}
    // An accelerator command the keyboard does not run itself.
    virtual void RunCommand(int command) {}
    // Alt+M ended a recording: "End Recording Macro..." for a second, MAC off.
    virtual void MacroRecordingEnded() {}
};

// Modifier and lock state at the time of the key.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool numLock = true;
};

// The accelerator command of a key (0 for none): Alt+F1-F12 (not F4), F10
// plain, with Shift or with Ctrl, Alt+M, Alt+X, Alt+1-8 and the Alt scroll keys.
int FindAccelerator(uint32_t key, bool alt, KeyModifiers modifiers);

inline constexpr int kNoEntry = -1;

class Keyboard {
public:
    using EntryTable = std::array<int16_t, 256>;  // virtual key -> entry or kNoEntry

    // The stored keypadMode and cursorKeyMode set the starting key state.
    Keyboard(ConfigRecord& config, KeyMap& map, Macros& macros, KeyboardHost& host, MessageSink& messages);

    void KeyDown(uint32_t key, uint32_t data, bool alt, KeyModifiers modifiers);
    int TranslateKey(uint32_t key, uint32_t data, bool alt, KeyModifiers modifiers) const;
    void TypeChar(uint8_t c, uint32_t data);
    // A typed character: ASCII and Thai (U+0E01-U+0E5B) become their one-byte
    // form and go to TypeChar; anything else is refused with a beep.
    void TypeUnicode(char32_t ch, uint32_t data);

    // Returns true when it ran the command (F10, Alt+Fn, Alt+M); other
    // commands go to KeyboardHost::RunCommand and give false.
    bool RunAccelerator(int command, KeyModifiers modifiers);

    void SetCursorKeys(bool application);
    void SetKeypad(bool application);

    // A played macro piece, in the host's code.
    void SendPlayed(std::string_view piece);

    bool StartMacroRecording(int slot);
    void StopMacroRecording();
    bool MacroRecording() const { return m_macros.Recording(); }

    bool KeyConsumed() const { return m_keyConsumed; }
    bool HoldScreen() const { return m_holdScreen; }
    void SetHoldScreen(bool hold) { m_holdScreen = hold; }
    const EntryTable& KeyEntryTable() const { return m_entryTable; }
    int KeymapSet() const;

private:
    void KeyDownOnce(uint32_t key, uint32_t data, bool alt, KeyModifiers modifiers);
    // The string of an entry after the PC keypad rule and the Backspace
    // choice; false when the key means nothing (keypad 5 without Num Lock).
    bool EntryString(int entry, uint32_t data, KeyModifiers modifiers, std::string& out) const;
    void OrdinaryString(std::string_view bytes);

    ConfigRecord& m_config;
    KeyMap& m_map;
    Macros& m_macros;
    KeyboardHost& m_host;
    MessageSink& m_messages;
    EntryTable m_entryTable{};
    bool m_keyConsumed = false;
    uint32_t m_lastKey = 0;
    int m_lastChar = -1;
    bool m_holdScreen = false;
};

}  // namespace lv
