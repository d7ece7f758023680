// Default key tables, entry access and the keyboard map file.
#include "keyboard/KeyMap.h"

#include "config/Messages.h"
#include "config/FileReplace.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lv {
namespace {

// One row per entry: the VT string and the ANSI string. ESC is "\x1b".
struct DefaultEntry {
    // The column for every type but ANSI: DefaultKeyEntry also takes it for the user table, so
    // table 4 starts out equal to the three VT tables.
    const char* vt;
    const char* ansi;
};

// clang-format off
constexpr DefaultEntry kDefaults[kKeyEntryCount] = {
    // 0-11: F1-F12
    {"\x1bOP", "\x1b[M"}, {"\x1bOQ", "\x1b[N"}, {"\x1bOR", "\x1b[O"}, {"\x1bOS", "\x1b[P"},
    {"\x1bOT", "\x1b[Q"}, {"\x1b[17~", "\x1b[R"}, {"\x1b[18~", "\x1b[S"}, {"\x1b[19~", "\x1b[T"},
    {"\x1b[20~", "\x1b[U"}, {"\x1b[21~", "\x1b[V"}, {"\x1b[23~", "\x1b[W"}, {"\x1b[24~", "\x1b[X"},
    // 12-23: Shift+F1-F12
    {"\x1b[23~", "\x1b[Y"}, {"\x1b[24~", "\x1b[Z"}, {"\x1b[25~", "\x1b[a"}, {"\x1b[26~", "\x1b[b"},
    {"\x1b[28~", "\x1b[c"}, {"\x1b[29~", "\x1b[d"}, {"\x1b[31~", "\x1b[e"}, {"\x1b[32~", "\x1b[f"},
    {"\x1b[33~", "\x1b[g"}, {"\x1b[34~", "\x1b[h"}, {"", "\x1b[i"}, {"", "\x1b[j"},
    // 24-35: Ctrl+F1-F12
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},
    // 36-47: Alt+F1-F12
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},
    // 48-57: keypad 0-9
    {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"},
    {"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}, {"9", "9"},
    {"\r", "\r"},             // 58 KEYENTER
    {".", "."},               // 59 KEYPAD .
    {"\x1bOQ", "/"},          // 60 KEYPAD /
    {"\x1bOR", "*"},          // 61 KEYPAD *
    {"\x1bOS", "-"},          // 62 KEYPAD -
    {"+", "+"},               // 63 KEYPAD +
    {"\x1bOP", ""},           // 64 NumLock
    {"\b", "\b"},             // 65 Backspace
    {"\t", "\t"},             // 66 Tab
    {"\x1b[Z", "\x1b[Z"},     // 67 Back Tab
    {"\x1b[2~", "\x1b[L"},    // 68 Insert
    {"\x1b[3~", "\x7f"},      // 69 Delete
    {"\x1b[1~", "\x1b[H"},    // 70 Home
    {"\x1b[4~", "\x1b[F"},    // 71 End
    {"\x1b[5~", "\x1b[I"},    // 72 PageUp
    {"\x1b[6~", "\x1b[G"},    // 73 PageDn
    {"\x1b[A", "\x1b[A"},     // 74 UpArrow
    {"\x1b[B", "\x1b[B"},     // 75 DnArrow
    {"\x1b[D", "\x1b[D"},     // 76 LfArrow
    {"\x1b[C", "\x1b[C"},     // 77 RgArrow
    {"Pause", "Pause"},       // 78
    {"Printscr", "Printscr"}, // 79 Print Scr
    {"\x1b[25~", "\x1b[25~"}, // 80 Scr Lock
    // 81-84: application cursor Up, Down, Right, Left
    {"\x1bOA", "\x1bOA"}, {"\x1bOB", "\x1bOB"}, {"\x1bOC", "\x1bOC"}, {"\x1bOD", "\x1bOD"},
    // 85-94: application keypad 0-9
    {"\x1bOp", "\x1bOp"}, {"\x1bOq", "\x1bOq"}, {"\x1bOr", "\x1bOr"}, {"\x1bOs", "\x1bOs"},
    {"\x1bOt", "\x1bOt"}, {"\x1bOu", "\x1bOu"}, {"\x1bOv", "\x1bOv"}, {"\x1bOw", "\x1bOw"},
    {"\x1bOx", "\x1bOx"}, {"\x1bOy", "\x1bOy"},
    {"\x1bOM", "\x1bOM"},     // 95 application Enter
    {"\x1bOn", "\x1bOn"},     // 96 application .
    {"\x1bOm", "\x1bOm"},     // 97 application minus
    {"\x1bOl", "\x1bOl"},     // 98 application comma
};
// clang-format on

constexpr const char* kLabels[] = {
    "KEYPAD 0", "KEYPAD 1", "KEYPAD 2", "KEYPAD 3", "KEYPAD 4",  "KEYPAD 5", "KEYPAD 6", "KEYPAD 7", "KEYPAD 8",
    "KEYPAD 9", "KEYENTER", "KEYPAD .", "KEYPAD /", "KEYPAD *",  "KEYPAD -", "KEYPAD +", "NumLock",  "Backspace",
    "Tab",      "Back Tab", "Insert",   "Delete",   "Home",      "End",      "PageUp",   "PageDn",   "UpArrow",
    "DnArrow",  "LfArrow",  "RgArrow",  "Pause",    "Print Scr", "Scr Lock",
};
// 33 labels cover entries 48 to 80. KeyEntryLabel indexes this array with the entry less 48, so a
// missing label would shift the later ones and let the last entry read past the end.
static_assert(std::size(kLabels) == 33);

// Guards the raw indexing in Entry and SetEntry: tables 0 to 4, entries 0 to 98.
bool ValidPlace(int table, int entry) {
    return table >= 0 && table < kKeyTableCount && entry >= 0 && entry < kKeyEntryCount;
}

}  // namespace

// A place out of range gives the same empty string as a key with no assignment, so a caller cannot
// tell the two apart.
std::string KeyMap::Entry(int table, int entry) const {
    if (!ValidPlace(table, entry)) return {};
    const uint8_t* e = bytes[table][entry];
    // The scan stops at 29 even without a zero byte. An entry read from a file may be full, and
    // the scan would otherwise run on into the next entry.
    std::size_t n = 0;
    while (n < kKeyEntrySize - 1 && e[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(e), n);
}

// A place out of range is ignored without notice.
void KeyMap::SetEntry(int table, int entry, std::string_view text) {
    if (!ValidPlace(table, entry)) return;
    // At most 29 bytes are kept, so the 30th stays zero as the terminator.
    std::size_t n = std::min(text.size(), kKeyEntrySize - 1);
    // Without a zero byte find gives npos, which is never below n, and the length stands. For the
    // five bytes "ab", zero, "cd" it gives 2, so "ab" is stored.
    if (std::size_t zero = text.find('\0'); zero < n) n = zero;
    uint8_t* e = bytes[table][entry];
    // The whole entry is cleared first, so a shorter string leaves no tail of the old one in the
    // image that SaveKeyMap writes. It also means that text must not view this same entry.
    std::memset(e, 0, kKeyEntrySize);
    std::memcpy(e, text.data(), n);
}

// The type is not range-checked: anything but 3 selects the VT string. Entry 70 (Home) is ESC [ H
// for type 3 and ESC [ 1 ~ for type 0.
std::string DefaultKeyEntry(int type, int entry) {
    if (entry < 0 || entry >= kKeyEntryCount) return {};
    return type == kTableANSI ? kDefaults[entry].ansi : kDefaults[entry].vt;
}

void DefaultKeyMap(KeyMap& map, int type) {
    if (type < 0 || type >= kKeyTableCount) return;
    // The type is both the table to fill and the choice of column.
    for (int e = 0; e < kKeyEntryCount; ++e) map.SetEntry(type, e, DefaultKeyEntry(type, e));
}

// SetEntry writes all 30 bytes of each entry, so this defines the whole image even when the map
// was never initialised.
void DefaultKeyMapAll(KeyMap& map) {
    for (int t = 0; t < kKeyTableCount; ++t) DefaultKeyMap(map, t);
}

bool LoadKeyMap(KeyMap& map, const std::string& path, MessageSink& messages) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // no file: the defaults stay
    // Read into a copy so that a failing read still replaces just what it got.
    KeyMap image = map;
    bool failed = false;
    std::size_t got = ReadUpTo(fd, image.Data(), kKeyMapSize, failed);
    // Only the bytes that arrived replace the map. With 3000 bytes read, table 0 (2970 bytes) and
    // the first entry of table 1 are new, and the rest keeps its former content.
    std::memcpy(map.Data(), image.Data(), got);
    bool ok = true;
    // A short file counts as a failure even without a read error. Bytes beyond kKeyMapSize are not
    // read, so a longer file passes.
    if (failed || got < kKeyMapSize) {
        messages.ShowStringMessage(MessageId::KeymapReadFailed);
        ok = false;
    }
    // The close comes after a failed read too, which is why the code above sets ok and does not
    // return. Both messages can appear in one call.
    if (::close(fd) != 0) {
        messages.ShowStringMessage(MessageId::KeymapCloseFailed);
        ok = false;
    }
    return ok;
}

bool SaveKeyMap(const KeyMap& map, const std::string& path, MessageSink& messages) {
    // The length is given explicitly because the image is full of zero bytes, and a view built
    // from the pointer alone would end at the first one.
    const std::string_view image(reinterpret_cast<const char*>(map.Data()), kKeyMapSize);
    switch (ReplaceFile(path, {image})) {
    case WriteResult::Ok: return true;
    case WriteResult::CreateFailed: messages.ShowStringMessage(MessageId::KeymapOpenFailed); return false;
    case WriteResult::WriteFailed: messages.ShowStringMessage(MessageId::KeymapWriteFailed); return false;
    case WriteResult::CloseFailed: messages.ShowStringMessage(MessageId::KeymapCloseFailed); return false;
    }
    // Reached only for a value outside the enumeration; it counts as a failed save.
    return false;
}

// Function keys and application-mode entries have no label, so callers must be ready for null.
// Entry 68 gives index 20, "Insert".
const char* KeyEntryLabel(int entry) {
    if (entry < kEntryKeypad0 || entry > kEntryScrollLock) return nullptr;
    return kLabels[entry - kEntryKeypad0];
}

// The offsets count from Alt+F1, so these are entries 36, 39, 43 and 45.
bool KeyEntryApplicationOwned(int entry) {
    return entry == kEntryAltF1 + 0 || entry == kEntryAltF1 + 3 || entry == kEntryAltF1 + 7 || entry == kEntryAltF1 + 9;
}

}  // namespace lv
