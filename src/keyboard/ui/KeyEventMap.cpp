// The Qt key table and the key event path into the keyboard engine.
#include "keyboard/ui/KeyEventMap.h"

#include "keyboard/VirtualKeys.h"

#include <QKeyEvent>

namespace lv {
namespace {

// One row per Qt key: whether it must come from the keypad (1), must not (0)
// or either (-1); the virtual key, PC scan code and extended bit; and what a
// keypad row says about Num Lock (-1 nothing, 0 off, 1 on).
struct QtKeyRow {
    int qtKey;
    int keypad;
    uint32_t vk;
    uint8_t scan;
    // Separates keys that share a scan code: 0x52 without it is keypad 0 or Insert, with it the
    // grey Insert; 0x45 without it is Pause, with it Num Lock.
    bool extended;
    // Read by KeyDownFromQt only when the event carries the keypad flag. The Clear row matches
    // with or without that flag, so a Clear key outside the keypad leaves Num Lock alone.
    int numLock;
};

// FindRow takes the first match, and at most one row fits a given key and keypad flag. Keep it so:
// a -1 row placed before a 0 or 1 row of the same key would hide it. Main-block digits, letters
// and F13 to F24 have no row here; MapQtKey computes them.
constexpr QtKeyRow kQtKeys[] = {
    // Keypad with Num Lock on
    {Qt::Key_0, 1, vk::kNumpad0 + 0, 0x52, false, 1},
    {Qt::Key_1, 1, vk::kNumpad0 + 1, 0x4F, false, 1},
    {Qt::Key_2, 1, vk::kNumpad0 + 2, 0x50, false, 1},
    {Qt::Key_3, 1, vk::kNumpad0 + 3, 0x51, false, 1},
    {Qt::Key_4, 1, vk::kNumpad0 + 4, 0x4B, false, 1},
    {Qt::Key_5, 1, vk::kNumpad0 + 5, 0x4C, false, 1},
    {Qt::Key_6, 1, vk::kNumpad0 + 6, 0x4D, false, 1},
    {Qt::Key_7, 1, vk::kNumpad0 + 7, 0x47, false, 1},
    {Qt::Key_8, 1, vk::kNumpad0 + 8, 0x48, false, 1},
    {Qt::Key_9, 1, vk::kNumpad0 + 9, 0x49, false, 1},
    {Qt::Key_Period, 1, vk::kDecimal, 0x53, false, 1},
    {Qt::Key_Comma, 1, vk::kDecimal, 0x53, false, 1},
    // Keypad with Num Lock off: the editing keys, not extended
    {Qt::Key_Insert, 1, vk::kInsert, 0x52, false, 0},
    {Qt::Key_End, 1, vk::kEnd, 0x4F, false, 0},
    {Qt::Key_Down, 1, vk::kDown, 0x50, false, 0},
    {Qt::Key_PageDown, 1, vk::kNext, 0x51, false, 0},
    {Qt::Key_Left, 1, vk::kLeft, 0x4B, false, 0},
    {Qt::Key_Clear, -1, vk::kClear, 0x4C, false, 0},
    {Qt::Key_Right, 1, vk::kRight, 0x4D, false, 0},
    {Qt::Key_Home, 1, vk::kHome, 0x47, false, 0},
    {Qt::Key_Up, 1, vk::kUp, 0x48, false, 0},
    {Qt::Key_PageUp, 1, vk::kPrior, 0x49, false, 0},
    {Qt::Key_Delete, 1, vk::kDelete, 0x53, false, 0},
    // Keypad either way
    {Qt::Key_Asterisk, 1, vk::kMultiply, 0x37, false, -1},
    {Qt::Key_Plus, 1, vk::kAdd, 0x4E, false, -1},
    {Qt::Key_Minus, 1, vk::kSubtract, 0x4A, false, -1},
    {Qt::Key_Slash, 1, vk::kDivide, 0x35, true, -1},
    {Qt::Key_Enter, -1, vk::kReturn, 0x1C, true, -1},
    // The grey editing and cursor keys
    {Qt::Key_Insert, 0, vk::kInsert, 0x52, true, -1},
    {Qt::Key_Delete, 0, vk::kDelete, 0x53, true, -1},
    {Qt::Key_Home, 0, vk::kHome, 0x47, true, -1},
    {Qt::Key_End, 0, vk::kEnd, 0x4F, true, -1},
    {Qt::Key_PageUp, 0, vk::kPrior, 0x49, true, -1},
    {Qt::Key_PageDown, 0, vk::kNext, 0x51, true, -1},
    {Qt::Key_Up, 0, vk::kUp, 0x48, true, -1},
    {Qt::Key_Down, 0, vk::kDown, 0x50, true, -1},
    {Qt::Key_Left, 0, vk::kLeft, 0x4B, true, -1},
    {Qt::Key_Right, 0, vk::kRight, 0x4D, true, -1},
    // Main block
    {Qt::Key_Return, -1, vk::kReturn, 0x1C, false, -1},
    {Qt::Key_Backspace, -1, vk::kBack, 0x0E, false, -1},
    {Qt::Key_Tab, -1, vk::kTab, 0x0F, false, -1},
    {Qt::Key_Backtab, -1, vk::kTab, 0x0F, false, -1},
    {Qt::Key_Escape, -1, vk::kEscape, 0x01, false, -1},
    {Qt::Key_Space, -1, vk::kSpace, 0x39, false, -1},
    {Qt::Key_Shift, -1, vk::kShift, 0x2A, false, -1},
    {Qt::Key_Control, -1, vk::kControl, 0x1D, false, -1},
    {Qt::Key_Alt, -1, vk::kMenu, 0x38, false, -1},
    {Qt::Key_CapsLock, -1, vk::kCapital, 0x3A, false, -1},
    {Qt::Key_Print, -1, vk::kSnapshot, 0x37, true, -1},
    {Qt::Key_SysReq, -1, vk::kSnapshot, 0x37, true, -1},
    {Qt::Key_Pause, -1, vk::kPause, 0x45, false, -1},
    {Qt::Key_NumLock, -1, vk::kNumLock, 0x45, true, -1},
    {Qt::Key_ScrollLock, -1, vk::kScroll, 0x46, false, -1},
    {Qt::Key_F1, -1, vk::kF1 + 0, 0x3B, false, -1},
    {Qt::Key_F2, -1, vk::kF1 + 1, 0x3C, false, -1},
    {Qt::Key_F3, -1, vk::kF1 + 2, 0x3D, false, -1},
    {Qt::Key_F4, -1, vk::kF1 + 3, 0x3E, false, -1},
    {Qt::Key_F5, -1, vk::kF1 + 4, 0x3F, false, -1},
    {Qt::Key_F6, -1, vk::kF1 + 5, 0x40, false, -1},
    {Qt::Key_F7, -1, vk::kF1 + 6, 0x41, false, -1},
    {Qt::Key_F8, -1, vk::kF1 + 7, 0x42, false, -1},
    {Qt::Key_F9, -1, vk::kF1 + 8, 0x43, false, -1},
    {Qt::Key_F10, -1, vk::kF1 + 9, 0x44, false, -1},
    {Qt::Key_F11, -1, vk::kF1 + 10, 0x57, false, -1},
    {Qt::Key_F12, -1, vk::kF1 + 11, 0x58, false, -1},
    // Punctuation of the main block, unshifted and shifted (US layout)
    {Qt::Key_Semicolon, 0, vk::kOemSemicolon, 0x27, false, -1},
    {Qt::Key_Colon, 0, vk::kOemSemicolon, 0x27, false, -1},
    {Qt::Key_Equal, 0, vk::kOemPlus, 0x0D, false, -1},
    {Qt::Key_Plus, 0, vk::kOemPlus, 0x0D, false, -1},
    {Qt::Key_Comma, 0, vk::kOemComma, 0x33, false, -1},
    {Qt::Key_Less, 0, vk::kOemComma, 0x33, false, -1},
    {Qt::Key_Minus, 0, vk::kOemMinus, 0x0C, false, -1},
    {Qt::Key_Underscore, 0, vk::kOemMinus, 0x0C, false, -1},
    {Qt::Key_Period, 0, vk::kOemPeriod, 0x34, false, -1},
    {Qt::Key_Greater, 0, vk::kOemPeriod, 0x34, false, -1},
    {Qt::Key_Slash, 0, vk::kOemSlash, 0x35, false, -1},
    {Qt::Key_Question, 0, vk::kOemSlash, 0x35, false, -1},
    {Qt::Key_QuoteLeft, 0, vk::kOemBackquote, 0x29, false, -1},
    {Qt::Key_AsciiTilde, 0, vk::kOemBackquote, 0x29, false, -1},
    {Qt::Key_BracketLeft, 0, vk::kOemOpenBracket, 0x1A, false, -1},
    {Qt::Key_BraceLeft, 0, vk::kOemOpenBracket, 0x1A, false, -1},
    {Qt::Key_Backslash, 0, vk::kOemBackslash, 0x2B, false, -1},
    {Qt::Key_Bar, 0, vk::kOemBackslash, 0x2B, false, -1},
    {Qt::Key_BracketRight, 0, vk::kOemCloseBracket, 0x1B, false, -1},
    {Qt::Key_BraceRight, 0, vk::kOemCloseBracket, 0x1B, false, -1},
    {Qt::Key_Apostrophe, 0, vk::kOemQuote, 0x28, false, -1},
    {Qt::Key_QuoteDbl, 0, vk::kOemQuote, 0x28, false, -1},
    {Qt::Key_Asterisk, 0, vk::k0 + 8, 0x09, false, -1},
    {Qt::Key_Exclam, 0, vk::k0 + 1, 0x02, false, -1},
    {Qt::Key_At, 0, vk::k0 + 2, 0x03, false, -1},
    {Qt::Key_NumberSign, 0, vk::k0 + 3, 0x04, false, -1},
    {Qt::Key_Dollar, 0, vk::k0 + 4, 0x05, false, -1},
    {Qt::Key_Percent, 0, vk::k0 + 5, 0x06, false, -1},
    {Qt::Key_AsciiCircum, 0, vk::k0 + 6, 0x07, false, -1},
    {Qt::Key_Ampersand, 0, vk::k0 + 7, 0x08, false, -1},
    {Qt::Key_ParenLeft, 0, vk::k0 + 9, 0x0A, false, -1},
    {Qt::Key_ParenRight, 0, vk::k0 + 0, 0x0B, false, -1},
};

// Scans from the top, the keypad flag choosing between rows of one key. Key_Slash gives the
// extended kDivide row with the flag and the kOemSlash row without it. nullptr is a normal answer,
// after which MapQtKey tries its ranges.
const QtKeyRow* FindRow(int qtKey, bool keypad) {
    for (const QtKeyRow& row : kQtKeys)
        if (row.qtKey == qtKey && (row.keypad < 0 || row.keypad == (keypad ? 1 : 0))) return &row;
    return nullptr;
}

// Main-block scan codes of the digits and letters (US positions).
constexpr uint8_t kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
// Indexed by the letter's distance from A, so in alphabetical and not keyboard order: Q is index
// 16, which holds 0x10.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The initialiser is positional, so its order must match the members of KeyModifiers. Alt is not
// among them and travels in KeyDownInput::alt.
KeyModifiers ModifiersOf(Qt::KeyboardModifiers m, bool numLock) {
    return KeyModifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), numLock};
}

// The control character of Ctrl with a letter or one of @[\]^_, if any.
char32_t ControlCharacter(int qtKey) {
    // Qt has one key code per letter whatever the Shift state, so Ctrl+C and Ctrl+Shift+C both
    // give 3. Z gives 26 (0x1A), and the cases below carry on from 0x1B.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<char32_t>(qtKey - Qt::Key_A + 1);
    switch (qtKey) {
    case Qt::Key_BracketLeft: return 0x1B;
    case Qt::Key_Backslash: return 0x1C;
    case Qt::Key_BracketRight: return 0x1D;
    case Qt::Key_AsciiCircum: return 0x1E;
    case Qt::Key_Underscore: return 0x1F;
    default: return 0;
    }
}

}  // namespace

// The table must be asked before the ranges: keypad 5 and main-block 5 share Key_5, and only the
// keypad one has a row. The other falls through to the digit range and gives k0 + 5 with scan code
// 0x06, the same key as the Key_Percent row.
std::optional<MappedKey> MapQtKey(int qtKey, bool keypad) {
    if (const QtKeyRow* row = FindRow(qtKey, keypad)) return MappedKey{row->vk, row->scan, row->extended};
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return MappedKey{vk::k0 + static_cast<uint32_t>(qtKey - Qt::Key_0), kDigitScan[qtKey - Qt::Key_0], false};
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return MappedKey{vk::kA + static_cast<uint32_t>(qtKey - Qt::Key_A), kLetterScan[qtKey - Qt::Key_A], false};
    // F13 gives kF1 + 12 and F24 gives kF1 + 23. The scan code is 0 for the whole range, so only
    // the virtual key tells these keys apart.
    if (qtKey >= Qt::Key_F13 && qtKey <= Qt::Key_F24)
        return MappedKey{vk::kF1 + 12 + static_cast<uint32_t>(qtKey - Qt::Key_F13), 0, false};
    return std::nullopt;
}

// An unmapped key still yields a result, with virtual key and scan code 0, so that KeyPress can go
// on to type the event's text.
KeyDownInput KeyDownFromQt(int qtKey, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool numLock) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Must run before ModifiersOf, which stores the corrected value that KeyPress reads back.
    // Keypad 7 as a digit forces Num Lock on, keypad Home forces it off, and keypad plus (-1)
    // keeps the caller's value.
    if (const QtKeyRow* row = FindRow(qtKey, keypad); row && keypad && row->numLock >= 0) numLock = row->numLock == 1;
    KeyDownInput in;
    in.alt = modifiers.testFlag(Qt::AltModifier);
    in.modifiers = ModifiersOf(modifiers, numLock);
    const auto mapped = MapQtKey(qtKey, keypad);
    in.virtualKey = mapped ? mapped->virtualKey : 0;
    in.keyData = MakeKeyData(1, mapped ? mapped->scanCode : 0, mapped && mapped->extended, autoRepeat);
    return in;
}

uint32_t VirtualKeyOf(const QKeyEvent& event) {
    const auto mapped = MapQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    return mapped ? mapped->virtualKey : 0;
}

// Tries the event in a fixed order: accelerator, Alt refusal, KeyDown, control character, then the
// event's own text. The first step that settles it ends the call.
bool KeyboardInput::KeyPress(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Print || key == Qt::Key_SysReq) return true;  // acted on at release
    KeyDownInput in = KeyDownFromQt(key, event.modifiers(), event.isAutoRepeat(), m_numLock);
    // Stored ahead of the returns below, so a keypad key that ends as an accelerator still
    // corrects the state for the next press.
    m_numLock = in.modifiers.numLock;
    // Comes before the Alt test, otherwise accelerators that include Alt could not be reached.
    // Command 0 means no match.
    if (int command = FindAccelerator(in.virtualKey, in.alt, in.modifiers)) {
        m_keyboard.RunAccelerator(command, in.modifiers);
        return true;
    }
    // Other Alt combinations belong to the window (menus), as system keys do.
    if (in.alt) return false;
    m_keyboard.KeyDown(in.virtualKey, in.keyData, false, in.modifiers);
    // Refers to the KeyDown just made; typing the text of a consumed key would handle the same
    // press twice.
    if (m_keyboard.KeyConsumed()) return true;
    const uint32_t charData = MakeKeyData(1, KeyScanCode(in.keyData), false, event.isAutoRepeat());
    if (in.modifiers.ctrl) {
        if (char32_t c = ControlCharacter(key)) {
            m_keyboard.TypeUnicode(c, charData);
            return true;
        }
    }
    // A press without text is reported as not taken, although KeyDown has already run for it.
    if (event.text().isEmpty()) return false;
    TypeText(event.text(), charData);
    return true;
}

bool KeyboardInput::KeyRelease(const QKeyEvent& event) {
    // Qt can report a held key as a series of releases marked auto-repeat. Skipping those makes a
    // held Print key act once, when it is really let go.
    if (event.isAutoRepeat()) return false;
    if (event.key() != Qt::Key_Print && event.key() != Qt::Key_SysReq) return false;
    KeyDownInput in = KeyDownFromQt(event.key(), event.modifiers(), false, m_numLock);
    m_keyboard.KeyDown(in.virtualKey, in.keyData, false, in.modifiers);
    return true;
}

// A commit has no key event behind it, so it bypasses accelerators and KeyDown and has no scan
// code to pass on.
void KeyboardInput::InputMethodCommit(const QString& text) { TypeText(text, 1); }

void KeyboardInput::TypeText(const QString& text, uint32_t data) {
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF makes one call, not two. Empty
    // text makes none.
    for (char32_t c : text.toUcs4()) m_keyboard.TypeUnicode(c, data);
}

}  // namespace lv
