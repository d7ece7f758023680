// The menu bar as data, the accelerators and the tool bar by command number
// (config/Commands.h), and the rules that grey and check the menu items.
#pragma once

#include "config/Commands.h"

#include <span>
#include <string>

namespace lv {

// What a command number asks for, by the group of rows it belongs to.
enum class CommandGroup {
    Unknown,  // ignored
    File,
    Edit,
    Configure,
    Session,
    Macro,
    Window,
    Help,
    ScrollView,  // 90-95
    EndAsciiReceive,
    PassF10,
    EndMacroRecording,
    SwitchSession,   // 111-118
    AltFunctionKey,  // 120-131
    HostHistory,     // 200-207
    SessionList,     // 700-1498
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
    bool transferRunning = false;  // transferState kTransferRunning
    bool selectionMode = false;
    bool blockSelection = false;  // the active kind while selectionMode
    bool hasSelection = false;    // "&Copy" follows the selection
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
