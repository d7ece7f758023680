// The menu bar, accelerators and command rules as tables.
#include "shell/MenuCommands.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace lv {
namespace {

// Only entries made here carry a command; separators and submenu marks hold -1 instead. Being
// constexpr, the helpers let the menu tables be built at compile time.
constexpr MenuEntry Item(int command, const char* text) { return {MenuEntryKind::Item, command, text}; }
constexpr MenuEntry kSeparator{MenuEntryKind::Separator, -1, ""};
// A submenu is kept flat: the entries between this mark and the next kSubEnd belong to it, so the
// two must come in pairs.
constexpr MenuEntry Sub(const char* text) { return {MenuEntryKind::SubMenuBegin, -1, text}; }
constexpr MenuEntry kSubEnd{MenuEntryKind::SubMenuEnd, -1, ""};

// In these texts "&" marks the letter that picks the entry, and what follows the tab is the key
// shown at its right.
constexpr MenuEntry kFileMenu[] = {
    Item(cmd::Load, "&Load"),
    Item(cmd::Save, "&Save"),
    Item(cmd::SaveAs, "Save &As"),
    Item(cmd::Default, "&Default"),
    kSeparator,
    Item(cmd::Send, "Se&nd..."),
    Item(cmd::Receive, "&Receive..."),
    kSeparator,
    Item(cmd::RunScript, "R&un Script"),
    kSeparator,
    Item(cmd::Capture, "&Capture"),
    Item(cmd::ChangeLogFile, "Change Log &File"),
    Item(cmd::DisplayLogFile, "D&isplay Log File"),
    kSeparator,
    Item(cmd::Exit, "&Exit\tALT+F4"),
    kSeparator,
};
// Separators count as well: 11 commands and 5 separators make 16. Adding or removing an entry
// without changing the constant stops the build here.
static_assert(std::size(kFileMenu) == kFixedFileMenuItems);

constexpr MenuEntry kEditMenu[] = {
    Item(cmd::Copy, "&Copy"),
    Item(cmd::Paste, "&Paste"),
    Item(cmd::Select, "&Select"),
    Item(cmd::BlockSelect, "&Block Select"),
};

// The bar shows six commands and one submenu here; the five setup commands between the marks open
// from "Advance Setup".
constexpr MenuEntry kConfigureMenu[] = {
    Item(cmd::Communication, "&Communication..."),
    Item(cmd::Terminal, "&Terminal..."),
    Item(cmd::FileTransfer, "&File Transfer..."),
    Item(cmd::Display, "&Display..."),
    Item(cmd::Printer, "&Printer..."),
    Item(cmd::Keyboard, "&Keyboard..."),
    Sub("&Advance Setup"),
    Item(cmd::AutoconnectSetup, "&Autoconnect setup..."),
    Item(cmd::ModemSetup, "&Modem setup..."),
    Item(cmd::TelephonePool, "&Telephone pool..."),
    Item(cmd::ServerSession, "&Server Session..."),
    Item(cmd::AutoDisconnectSetup, "Auto&Disconnect setup..."),
    kSubEnd,
};

// The key named after a tab is only text. The binding is a row in kAccelerators, so a changed key
// has to be changed in both places.
constexpr MenuEntry kSessionMenu[] = {
    Item(cmd::NewSession, "&New Session\tAlt+F8"),
    kSeparator,
    Item(cmd::Connection, "&Connection..."),
    Item(cmd::Disconnection, "&Disconnection"),
    Item(cmd::AutoConnect, "&Auto Connect"),
    Item(cmd::AutoDisconnect, "Auto Disconnect"),
    kSeparator,
    Item(cmd::Local, "&Local"),
    kSeparator,
    Item(cmd::Phone, "&Phone..."),
    kSeparator,
    Item(cmd::ClearDisplay, "Clear D&isplay"),
    Item(cmd::ClearCommunication, "Clear C&ommunication"),
    Item(cmd::ResetTerminal, "&Reset Terminal"),
};

constexpr MenuEntry kMacroMenu[] = {
    Item(cmd::RunMacro, "&Run Macro ..."),
    Item(cmd::EditMacro, "&Edit Macro ..."),
};

constexpr MenuEntry kWindowMenu[] = {
    Item(cmd::CloseAll, "&Close All\tAlt+F10"),
    kSeparator,
};

constexpr MenuEntry kHelpMenu[] = {
    Item(cmd::Content, "&Content\tAlt+F1"),
    Item(cmd::Hotkey, "&Hotkey"),
    kSeparator,
    Item(cmd::About, "&About..."),
};

const MenuDefinition kMenuBar[] = {
    {"&File", kFileMenu, false},       {"&Edit", kEditMenu, false},   {"&Configure", kConfigureMenu, false},
    {"&Session", kSessionMenu, false}, {"M&acro", kMacroMenu, false}, {"&Window", kWindowMenu, false},
    {"&Help", kHelpMenu, true},
};

// Alt+F1, Alt+F8 and Alt+F10 run menu commands, while the other Alt function keys listed go
// through AltFunctionKey with their own number. F10 alone, with Shift or with Ctrl shares one
// command, so its handler can't tell them apart by the id. Alt+F4, shown beside Exit, has no row
// here.
constexpr Accelerator kAccelerators[] = {
    {"Alt+F1", cmd::Content},
    {"Alt+F2", cmd::AltFunctionKey(2)},
    {"Alt+F3", cmd::AltFunctionKey(3)},
    {"Alt+F5", cmd::AltFunctionKey(5)},
    {"Alt+F6", cmd::AltFunctionKey(6)},
    {"Alt+F7", cmd::AltFunctionKey(7)},
    {"Alt+F8", cmd::NewSession},
    {"Alt+F9", cmd::AltFunctionKey(9)},
    {"Alt+F10", cmd::CloseAll},
    {"Alt+F11", cmd::AltFunctionKey(11)},
    {"Alt+F12", cmd::AltFunctionKey(12)},
    {"Alt+PgUp", cmd::PageUp},
    {"Alt+PgDown", cmd::PageDown},
    {"Alt+Up", cmd::LineUp},
    {"Alt+Down", cmd::LineDown},
    {"Alt+Left", cmd::ColumnLeft},
    {"Alt+Right", cmd::ColumnRight},
    {"Alt+X", cmd::EndAsciiReceive},
    {"F10", cmd::PassF10},
    {"Shift+F10", cmd::PassF10},
    {"Ctrl+F10", cmd::PassF10},
    {"Alt+M", cmd::EndMacroRecording},
    {"Alt+1", cmd::SwitchSession(1)},
    {"Alt+2", cmd::SwitchSession(2)},
    {"Alt+3", cmd::SwitchSession(3)},
    {"Alt+4", cmd::SwitchSession(4)},
    {"Alt+5", cmd::SwitchSession(5)},
    {"Alt+6", cmd::SwitchSession(6)},
    {"Alt+7", cmd::SwitchSession(7)},
    {"Alt+8", cmd::SwitchSession(8)},
};

// The order is the order in which callers receive the buttons; each id also has a menu entry, so
// both routes lead to the same command.
constexpr int kToolBarCommands[] = {cmd::Save, cmd::Load,  cmd::Select, cmd::BlockSelect,
                                    cmd::Copy, cmd::Paste, cmd::Content};

struct Refusal {
    int command;
    const char* text;
};
// A command is refused just by having a row here. Terminal has one and gets its text; FileTransfer
// has none, so it stays available although it sits in the same menu.
constexpr Refusal kLimitedSetupRefusals[] = {
    {cmd::Load, "Can't load any configure, you have run in limit setup mode..."},
    {cmd::Save, "Can't save any configure, you have run in limit setup mode..."},
    {cmd::SaveAs, "Can't save any configure, you have run in limit setup mode..."},
    {cmd::Default, "Can't set default configure, you have run in limit setup mode..."},
    {cmd::Communication, "Can't set communication configure, you have run in limit setup mode..."},
    {cmd::Terminal, "Can't set terminal configure, you have run in limit setup mode..."},
    {cmd::Display, "Can't set display configure, you have run in limit setup mode..."},
    {cmd::Printer, "Can't set printer configure, you have run in limit setup mode..."},
    {cmd::Keyboard, "Can't set keyboard configure, you have run in limit setup mode..."},
    {cmd::AutoconnectSetup, "Can't set auto connect configure, you have run in limit setup mode..."},
    {cmd::ModemSetup, "Can't set modem configure, you have run in limit setup mode..."},
    {cmd::TelephonePool, "Can't set telephone pool configure, you have run in limit setup mode..."},
    {cmd::ServerSession, "Can't set terminal server configure, you have run in limit setup mode..."},
    {cmd::AutoDisconnectSetup, "Can't set auto disconnect configure, you have run in limit setup mode..."},
};

// Commands that clear configSaved when they have done their work.
constexpr int kChangingCommands[] = {
    cmd::Capture,
    cmd::ChangeLogFile,
    cmd::Communication,
    cmd::Terminal,
    cmd::FileTransfer,
    cmd::Display,
    cmd::Printer,
    cmd::Keyboard,
    cmd::AutoconnectSetup,
    cmd::ModemSetup,
    cmd::TelephonePool,
    cmd::ServerSession,
    cmd::AutoDisconnectSetup,
    cmd::Connection,
    cmd::Disconnection,
    cmd::AutoConnect,
    cmd::AutoDisconnect,
    cmd::Local,
    cmd::Phone,
};

// Both ends belong to the range, which lets the callers name the first and last command of a
// group.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Sorts by number, not by menu table: a new command joins a group only if its id lies between that
// group's end points. The tests run from top to bottom and the first match wins, so overlapping
// ranges would go to the earlier group.
CommandGroup GroupOfCommand(int c) {
    if (InRange(c, cmd::Load, cmd::Exit)) return CommandGroup::File;
    if (InRange(c, cmd::Copy, cmd::BlockSelect)) return CommandGroup::Edit;
    // The Configure menu needs two ranges, one for its direct entries and one for the submenu; an
    // id between them is not taken as Configure here.
    if (InRange(c, cmd::Communication, cmd::Keyboard) || InRange(c, cmd::AutoconnectSetup, cmd::AutoDisconnectSetup))
        return CommandGroup::Configure;
    if (InRange(c, cmd::NewSession, cmd::ResetTerminal)) return CommandGroup::Session;
    if (InRange(c, cmd::RunMacro, cmd::EditMacro)) return CommandGroup::Macro;
    if (c == cmd::CloseAll) return CommandGroup::Window;
    if (InRange(c, cmd::Content, cmd::About)) return CommandGroup::Help;
    if (InRange(c, cmd::PageUp, cmd::ColumnRight)) return CommandGroup::ScrollView;
    if (c == cmd::EndAsciiReceive) return CommandGroup::EndAsciiReceive;
    if (c == cmd::PassF10) return CommandGroup::PassF10;
    if (c == cmd::EndMacroRecording) return CommandGroup::EndMacroRecording;
    if (InRange(c, cmd::SwitchSession1, cmd::SwitchSession8)) return CommandGroup::SwitchSession;
    if (InRange(c, cmd::AltF1, cmd::AltF12)) return CommandGroup::AltFunctionKey;
    if (InRange(c, cmd::HostHistoryFirst, cmd::HostHistoryLast)) return CommandGroup::HostHistory;
    if (InRange(c, cmd::SessionListFirst, cmd::SessionListLast)) return CommandGroup::SessionList;
    return CommandGroup::Unknown;
}

// These three hand out views of the static tables, not copies, so the spans stay valid for the
// whole run.
std::span<const MenuDefinition> MenuBar() { return kMenuBar; }
std::span<const Accelerator> Accelerators() { return kAccelerators; }
std::span<const int> ToolBarCommands() { return kToolBarCommands; }

// The result points to a string literal and must not be freed. Null means not refused, and
// RefusedInLimitedSetup relies on that to let the command run.
const char* LimitedSetupRefusal(int command) {
    for (const Refusal& r : kLimitedSetupRefusals)
        if (r.command == command) return r.text;
    return nullptr;
}

bool CommandChangesConfig(int command) {
    // Host history entries are a whole range of ids, so they are tested here rather than listed
    // one by one in the table.
    if (InRange(command, cmd::HostHistoryFirst, cmd::HostHistoryLast)) return true;
    return std::find(std::begin(kChangingCommands), std::end(kChangingCommands), command) !=
           std::end(kChangingCommands);
}

// Starts from the default state, and each case sets one field of it, either enabled or checked. A
// command without a case keeps the defaults, so a new command needs a case only if its look
// depends on the inputs.
MenuItemState StateOfMenuItem(int command, const MenuStateInputs& in) {
    MenuItemState s;
    switch (command) {
    case cmd::Send:
    case cmd::Receive:
    case cmd::Communication:
    case cmd::FileTransfer: s.enabled = !in.transferRunning; break;
    case cmd::Copy: s.enabled = in.hasSelection; break;
    case cmd::Paste: s.enabled = in.clipboardHasText; break;
    // Select and Block Select are never checked together. With selectionMode and blockSelection
    // both true, Block Select has the mark, and Terminal and Display are disabled; with
    // selectionMode false neither is marked.
    case cmd::Select: s.checked = in.selectionMode && !in.blockSelection; break;
    case cmd::BlockSelect: s.checked = in.selectionMode && in.blockSelection; break;
    case cmd::Terminal:
    case cmd::Display: s.enabled = !in.selectionMode; break;
    // Connection and Disconnection look at the same flag in opposite ways, so one of the two is
    // enabled at any time.
    case cmd::Connection: s.enabled = !in.online; break;
    case cmd::Disconnection: s.enabled = in.online; break;
    case cmd::AutoConnect: s.checked = in.autoConnect; break;
    case cmd::AutoDisconnect: s.checked = in.autoDisconnect; break;
    case cmd::Local: s.checked = in.localMode; break;
    case cmd::Capture: s.checked = in.captureOn; break;
    default: break;
    }
    return s;
}

// Lowers a copy, so the caller's file name keeps its case: "/tmp/Session.LOG" gives "Change Log
// File - /tmp/session.log". An empty name leaves just the fixed text.
std::string ChangeLogFileText(const std::string& captureFile) {
    std::string lower = captureFile;
    // The cast to unsigned char is required: a byte above 127 may be a negative char, for which
    // tolower is undefined.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "Change Log File - " + lower;
}

}  // namespace lv
