// Keyboard macros: nine slots bound to keys, the directory file "Lanvista.mac"
// and one key file "Macro.N" per slot holding the recorded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

class MessageSink;

inline constexpr int kMacroSlotCount = 9;
inline constexpr std::size_t kMacroDescriptionSize = 40;  // 39 characters and a zero
inline constexpr std::size_t kMacroHeaderSize = 17;
inline constexpr std::size_t kMacroEntrySize = 48;
inline constexpr std::size_t kMacroTableSize = kMacroSlotCount * kMacroEntrySize;  // 432
inline constexpr std::size_t kMacroFileSize = kMacroHeaderSize + kMacroTableSize;  // 449
inline constexpr std::size_t kMacroPieceSize = 9;  // playback sends at most this much at once
inline constexpr const char* kMacroFileName = "Lanvista.mac";
inline constexpr char kMacroFileHeader[kMacroHeaderSize] = "KOVAX MACRO V1.0";

enum MacroModifier : uint32_t { kMacroNone = 0, kMacroShift = 1, kMacroCtrl = 2 };

#pragma pack(push, 1)
struct MacroEntry {
    uint32_t virtualKey;  // 0: slot not assigned
    uint32_t modifier;    // MacroModifier
    char description[kMacroDescriptionSize];
};
#pragma pack(pop)
static_assert(sizeof(MacroEntry) == kMacroEntrySize);

struct MacroTable {
    MacroEntry entries[kMacroSlotCount];
};
static_assert(sizeof(MacroTable) == kMacroTableSize);

// "None", "Shift", "Ctrl"; "None" for anything else.
const char* MacroModifierName(uint32_t modifier);

// A line of the Macro Directory list for a slot.
std::string MacroListLine(int slot, const MacroEntry& entry);

// The macro table with its files in one folder (the current one by default).
// All errors go to the message sink as the numbered messages 10031-10038.
class Macros {
public:
    using Sender = std::function<void(std::string_view piece)>;

    explicit Macros(std::string folder = ".");
    ~Macros();
    Macros(const Macros&) = delete;
    Macros& operator=(const Macros&) = delete;

    std::string DirectoryPath() const;        // folder/"Lanvista.mac"
    std::string KeyFilePath(int slot) const;  // folder/"Macro.<slot + 1>"

    // A missing file is created cleared (10031 when that fails); a short one
    // gives 10035; a failed close 10034.
    bool LoadMacroTable(MessageSink& messages);
    bool LoadMacroTable(const std::string& path, MessageSink& messages);
    // At start-up, so that macro keys work before the directory dialog has
    // been opened: like LoadMacroTable, but a missing file is not created.
    bool ReadMacroTableAtStartup(MessageSink& messages);
    // Through a temporary file renamed over the old one.
    bool SaveMacroTable(MessageSink& messages);
    bool SaveMacroTable(const std::string& path, MessageSink& messages);

    std::optional<int> FindMacro(uint32_t virtualKey, uint32_t modifier) const;
    const MacroEntry& MacroEntryAt(int slot) const;
    void SetMacroEntry(int slot, const MacroEntry& entry);
    const MacroTable& Table() const { return m_table; }

    // Sends the slot's key file in pieces of at most 9 bytes. An unassigned or
    // out-of-range slot does nothing (true); an unreadable file gives false.
    bool PlayMacro(int slot, const Sender& send) const;

    bool StartRecording(int slot, MessageSink& messages);
    bool RecordString(std::string_view bytes, MessageSink& messages);
    void StopRecording(MessageSink& messages);
    bool Recording() const { return m_recordFd >= 0; }

    // Key, modifier and description zero, the key file emptied.
    void ClearMacro(int slot);

private:
    std::string m_folder;
    MacroTable m_table{};
    int m_recordFd = -1;
};

}  // namespace lv
