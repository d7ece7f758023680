// From Qt key events to the keyboard engine: one table turns a Qt key (and
// whether it came from the keypad) into the virtual key, scan code and
// extended bit that KeyDown expects; KeyboardInput drives a Keyboard with
// the key presses, releases and input-method text of a terminal view.
#pragma once

#include "keyboard/Keyboard.h"

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace lv {

struct MappedKey {
    uint32_t virtualKey;
    uint8_t scanCode;
    bool extended;
};

// The virtual key of a Qt key; none for keys with no virtual key (letters of
// other scripts, dead keys). Shifted US symbols give their unshifted key.
std::optional<MappedKey> MapQtKey(int qtKey, bool keypad);

// What KeyDown gets for one key event.
struct KeyDownInput {
    uint32_t virtualKey = 0;
    uint32_t keyData = 0;
    bool alt = false;
    KeyModifiers modifiers;
};

// autoRepeat sets the previous-state bit; numLock is the caller's best
// knowledge of the Num Lock state (keypad keys correct it, see KeyboardInput).
KeyDownInput KeyDownFromQt(int qtKey, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool numLock);

// The virtual-key code a key event stands for, 0 if none (macro key capture).
uint32_t VirtualKeyOf(const QKeyEvent& event);

// Feeds a Keyboard from a view's key events. Num Lock is not reported by Qt
// directly: a keypad digit says it is on, a keypad editing key that it is off.
class KeyboardInput {
public:
    explicit KeyboardInput(Keyboard& keyboard) : m_keyboard(keyboard) {}

    // True when the event was taken (accelerator, key, or typed character).
    bool KeyPress(const QKeyEvent& event);
    // Print Screen is acted on at its release.
    bool KeyRelease(const QKeyEvent& event);
    // Text committed by an input method (Thai keyboards).
    void InputMethodCommit(const QString& text);

    bool NumLock() const { return m_numLock; }
    void SetNumLock(bool on) { m_numLock = on; }

private:
    void TypeText(const QString& text, uint32_t data);

    Keyboard& m_keyboard;
    bool m_numLock = true;
};

}  // namespace lv
