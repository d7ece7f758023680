// The command numbers of the menu bar, the accelerators and the tool bar, the
// menu bar as data, and the rules that grey and check its items.
#pragma once

#include <span>
#include <string>

namespace lv {

namespace cmd {
inline constexpr int Load = 0, Save = 1, SaveAs = 2, Default = 3, Send = 4, Receive = 5,
                     RunScript = 6, Capture = 7, ChangeLogFile = 8, DisplayLogFile = 9, Exit = 10;
inline constexpr int Copy = 30, Paste = 31, Select = 32, BlockSelect = 33;
inline constexpr int Communication = 40, Terminal = 41, FileTransfer = 42, Display = 43,
                     Printer = 44, Keyboard = 45;
inline constexpr int AutoconnectSetup = 460, ModemSetup = 461, TelephonePool = 462,
                     ServerSession = 463, AutoDisconnectSetup = 464;
inline constexpr int NewSession = 50, Connection = 51, Disconnection = 52, AutoConnect = 53,
                     AutoDisconnect = 54, Local = 55, Phone = 56, ClearDisplay = 57,
                     ClearCommunication = 58, ResetTerminal = 59;
inline constexpr int RunMacro = 60, EditMacro = 61;
inline constexpr int CloseAll = 70;
inline constexpr int Content = 80, Hotkey = 81, About = 82;
inline constexpr int PageUp = 90, PageDown = 91, LineUp = 92, LineDown = 93, ColumnLeft = 94,
                     ColumnRight = 95;
inline constexpr int EndAsciiReceive = 100, PassF10 = 101, EndMacroRecording = 102;
inline constexpr int SwitchSession1 = 111, SwitchSession8 = 118;
inline constexpr int AltF1 = 120, AltF12 = 131;
inline constexpr int HostHistoryFirst = 200, HostHistoryLast = 207;
inline constexpr int SessionListFirst = 700, SessionListLast = 1498;
}  // namespace cmd

// What a command number asks for, by the group of rows it belongs to.
enum class CommandGroup {
    Unknown,          // ignored
    File, Edit, Configure, Session, Macro, Window, Help,
    ScrollView,       // 90-95
    EndAsciiReceive, PassF10, EndMacroRecording,
    SwitchSession,    // 111-118
    AltFunctionKey,   // 120-131
    HostHistory,      // 200-207
    SessionList,      // 700-1498
};
CommandGroup GroupOfCommand(int command);

enum class MenuEntryKind { Item, Separator, SubMenuBegin, SubMenuEnd };

struct MenuEntry {
    MenuEntryKind kind;
    int command;       // -1 for separators and sub-menu brackets
    const char* text;  // "\t" separates the key hint
};

struct MenuDefinition {
    const char* title;
    std::span<const MenuEntry> entries;
    bool atRightEnd;  // placed at the right end of the bar
};

// The menu bar in order: File, Edit, Configure, Session, Macro, Window, Help.
std::span<const MenuDefinition> MenuBar();

// Item count of the File menu before the host history (separators included).
inline constexpr int kFixedFileMenuItems = 16;

// Key sequences in portable text ("Alt+F1", "Alt+PgUp"), all virtual keys.
struct Accelerator {
    const char* keys;
    int command;
};
std::span<const Accelerator> Accelerators();

// The seven tool bar buttons, left to right.
std::span<const int> ToolBarCommands();

// The message a command shows instead of working in limited setup mode, or
// null when the command is allowed there.
const char* LimitedSetupRefusal(int command);

// Whether a successful run of the command changes the configuration.
bool CommandChangesConfig(int command);

// The state the greying and check rules read.
struct MenuStateInputs {
    bool transferRunning = false;   // transferState 0
    bool selectionMode = false;
    bool blockSelection = false;    // the active kind while selectionMode
    bool hasSelection = false;      // "&Copy" follows the selection
    bool clipboardHasText = false;
    bool online = false;
    bool autoConnect = false;
    bool autoDisconnect = false;
    bool localMode = false;
    bool captureOn = false;
};

struct MenuItemState {
    bool enabled = true;
    bool checked = false;
};
MenuItemState StateOfMenuItem(int command, const MenuStateInputs& in);

// Item 8's text: "Change Log File - %s" with the name in lower case.
std::string ChangeLogFileText(const std::string& captureFile);

}  // namespace lv
