// The command numbers of the menu bar, the accelerators and the tool bar:
// one list for the menus, the keyboard and the window's controllers.
#pragma once

namespace lv::cmd {

// File
inline constexpr int Load = 0, Save = 1, SaveAs = 2, Default = 3, Send = 4, Receive = 5, RunScript = 6, Capture = 7,
                     ChangeLogFile = 8, DisplayLogFile = 9, Exit = 10;
// Edit
inline constexpr int Copy = 30, Paste = 31, Select = 32, BlockSelect = 33;
// Configure, and its Advance Setup sub-menu
inline constexpr int Communication = 40, Terminal = 41, FileTransfer = 42, Display = 43, Printer = 44, Keyboard = 45;
inline constexpr int AutoconnectSetup = 460, ModemSetup = 461, TelephonePool = 462, ServerSession = 463,
                     AutoDisconnectSetup = 464;
// Session
inline constexpr int NewSession = 50, Connection = 51, Disconnection = 52, AutoConnect = 53, AutoDisconnect = 54,
                     Local = 55, Phone = 56, ClearDisplay = 57, ClearCommunication = 58, ResetTerminal = 59;
// Macro, Window, Help
inline constexpr int RunMacro = 60, EditMacro = 61;
inline constexpr int CloseAll = 70;
inline constexpr int Content = 80, Hotkey = 81, About = 82;
// Accelerators only
inline constexpr int PageUp = 90, PageDown = 91, LineUp = 92, LineDown = 93, ColumnLeft = 94, ColumnRight = 95;
inline constexpr int EndAsciiReceive = 100, PassF10 = 101, EndMacroRecording = 102;
inline constexpr int SwitchSession1 = 111, SwitchSession8 = 118;
inline constexpr int AltF1 = 120, AltF12 = 131;
// Items built at run time: the File menu's host history, the Window menu's sessions
inline constexpr int HostHistoryFirst = 200, HostHistoryLast = 207;
inline constexpr int SessionListFirst = 700, SessionListLast = 1498;

// Alt+F1-F12 handed to the key map, by function key number 1-12.
constexpr int AltFunctionKey(int n) { return AltF1 + n - 1; }
// Alt+1-8: the session at place n of the Window menu.
constexpr int SwitchSession(int n) { return SwitchSession1 + n - 1; }
// The host-history item at index (0 oldest).
constexpr int HostHistory(int index) { return HostHistoryFirst + index; }
// The Window menu's session at position (0 first).
constexpr int SessionList(int position) { return SessionListFirst + position; }

}  // namespace lv::cmd
