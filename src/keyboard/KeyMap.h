// The keyboard map: five tables of 99 key strings (VT100, VT220, VT320, ANSI,
// User Define), their defaults and the fixed-size file "Lanvista.kbd".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

class MessageSink;

inline constexpr int kKeyTableCount = 5;
inline constexpr int kKeyEntryCount = 99;
inline constexpr std::size_t kKeyEntrySize = 30;                              // 29 bytes and a zero
inline constexpr std::size_t kKeyTableSize = kKeyEntryCount * kKeyEntrySize;  // 2970
inline constexpr std::size_t kKeyMapSize = kKeyTableCount * kKeyTableSize;    // 14850
inline constexpr const char* kKeyMapFileName = "Lanvista.kbd";

enum KeyTableType : int { kTableVT100 = 0, kTableVT220 = 1, kTableVT320 = 2, kTableANSI = 3, kTableUser = 4 };

// Entry numbers that the translation treats specially.
enum KeyEntryNumber : int {
    kEntryF1 = 0,
    kEntryShiftF1 = 12,
    kEntryCtrlF1 = 24,
    kEntryAltF1 = 36,
    kEntryKeypad0 = 48,
    kEntryKeypad5 = 53,
    kEntryKeyEnter = 58,
    kEntryKeypadDecimal = 59,
    kEntryKeypadDivide = 60,
    kEntryKeypadMultiply = 61,
    kEntryKeypadSubtract = 62,
    kEntryKeypadAdd = 63,
    kEntryNumLock = 64,
    kEntryBackspace = 65,
    kEntryTab = 66,
    kEntryBackTab = 67,
    kEntryInsert = 68,
    kEntryDelete = 69,
    kEntryHome = 70,
    kEntryEnd = 71,
    kEntryPageUp = 72,
    kEntryPageDown = 73,
    kEntryUp = 74,
    kEntryDown = 75,
    kEntryLeft = 76,
    kEntryRight = 77,
    kEntryPause = 78,
    kEntryPrintScreen = 79,
    kEntryScrollLock = 80,
    kEntryAppUp = 81,
    kEntryAppDown = 82,
    kEntryAppRight = 83,
    kEntryAppLeft = 84,
    kEntryAppKeypad0 = 85,
    kEntryAppEnter = 95,
    kEntryAppDecimal = 96,
    kEntryAppMinus = 97,
    kEntryAppComma = 98,
};

// The in-memory image is the file image: bytes[table][entry][0..29].
struct KeyMap {
    uint8_t bytes[kKeyTableCount][kKeyEntryCount][kKeyEntrySize];

    // The entry's string, up to its first zero (at most 29 bytes).
    std::string Entry(int table, int entry) const;
    // Stores at most 29 bytes of text, cut at a zero byte; the rest zero.
    void SetEntry(int table, int entry, std::string_view text);

    uint8_t* Data() { return &bytes[0][0][0]; }
    const uint8_t* Data() const { return &bytes[0][0][0]; }
};
static_assert(sizeof(KeyMap) == kKeyMapSize);

// The built-in string of an entry in a table of the given type.
std::string DefaultKeyEntry(int type, int entry);

// Type 0-4 gets its default table (ANSI for 3, VT for the others).
void DefaultKeyMap(KeyMap& map, int type);
void DefaultKeyMapAll(KeyMap& map);

// A missing file keeps the map as it is and is no error (true). A short or
// failed read: message 10017, the bytes read replace the start of the map,
// false. A failed close: message 10015, false.
bool LoadKeyMap(KeyMap& map, const std::string& path, MessageSink& messages);

// Written beside the old file and renamed over it, so a failed save keeps the
// previous map file. 10014 when it cannot be created, 10016 for a failed or
// short write, 10015 for a failed close.
bool SaveKeyMap(const KeyMap& map, const std::string& path, MessageSink& messages);

// The dialog label of entries 48-80 ("KEYPAD 0" .. "Scr Lock"); null otherwise.
const char* KeyEntryLabel(int entry);

// Entries that the dialog shows without an edit field (Alt+F1, F4, F8, F10).
bool KeyEntryApplicationOwned(int entry);

}  // namespace lv
