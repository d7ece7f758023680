// Menu command table, status texts and host history.
#include "config/HostHistory.h"
#include "keyboard/Keyboard.h"
#include "keyboard/VirtualKeys.h"
#include "shell/MenuCommands.h"
#include "shell/StatusTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace lv;

namespace {

// Each caller gets a fresh record of its own with the defaults filled in, so one test's changes
// cannot reach another.
std::unique_ptr<ConfigRecord> Defaults() {
    auto r = NewConfigRecord();
    SetConfigDefaults(*r);
    return r;
}

// Every item of the bar, by command number.
std::map<int, std::string> AllItems() {
    // Entries of other kinds, such as the marks around a submenu, are skipped. The map is keyed by
    // command number, so menu order is lost, and if two items shared a number the later text would
    // replace the earlier one.
    std::map<int, std::string> items;
    for (const MenuDefinition& m : MenuBar())
        for (const MenuEntry& e : m.entries)
            if (e.kind == MenuEntryKind::Item) items[e.command] = e.text;
    return items;
}

}  // namespace

// The order matters beyond looks: AdvanceSetupIsASubMenuOfConfigure takes Configure by its
// position, 2.
TEST(MenuBar, MenusInOrderWithHelpAtTheRight) {
    std::vector<std::string> titles;
    for (const MenuDefinition& m : MenuBar()) titles.push_back(m.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"&File", "&Edit", "&Configure", "&Session", "M&acro", "&Window", "&Help"}));
    EXPECT_TRUE(MenuBar().back().atRightEnd);
    // The constant must equal the number of all entries in the File menu, whatever their kind, so
    // adding an entry there means changing both.
    EXPECT_EQ(MenuBar()[0].entries.size(), static_cast<size_t>(kFixedFileMenuItems));
}

// Whole maps are compared, so an added, missing, renamed or renumbered item fails. In the texts
// "&" marks the access key, and the part after the tab is the shortcut shown beside the item. That
// part is text only; the working keys come from Accelerators().
TEST(MenuBar, ItemTextsAndNumbers) {
    const std::map<int, std::string> expected = {
        {0, "&Load"},
        {1, "&Save"},
        {2, "Save &As"},
        {3, "&Default"},
        {4, "Se&nd..."},
        {5, "&Receive..."},
        {6, "R&un Script"},
        {7, "&Capture"},
        {8, "Change Log &File"},
        {9, "D&isplay Log File"},
        {10, "&Exit\tALT+F4"},
        {30, "&Copy"},
        {31, "&Paste"},
        {32, "&Select"},
        {33, "&Block Select"},
        {40, "&Communication..."},
        {41, "&Terminal..."},
        {42, "&File Transfer..."},
        {43, "&Display..."},
        {44, "&Printer..."},
        {45, "&Keyboard..."},
        {460, "&Autoconnect setup..."},
        {461, "&Modem setup..."},
        {462, "&Telephone pool..."},
        {463, "&Server Session..."},
        {464, "Auto&Disconnect setup..."},
        {50, "&New Session\tAlt+F8"},
        {51, "&Connection..."},
        {52, "&Disconnection"},
        {53, "&Auto Connect"},
        {54, "Auto Disconnect"},
        {55, "&Local"},
        {56, "&Phone..."},
        {57, "Clear D&isplay"},
        {58, "Clear C&ommunication"},
        {59, "&Reset Terminal"},
        {60, "&Run Macro ..."},
        {61, "&Edit Macro ..."},
        {70, "&Close All\tAlt+F10"},
        {80, "&Content\tAlt+F1"},
        {81, "&Hotkey"},
        {82, "&About..."},
    };
    EXPECT_EQ(AllItems(), expected);
}

// The entries form a flat list in which a begin mark and an end mark enclose the submenu. The walk
// collects commands only between the two, so an item moved outside the marks is missing from
// `sub`.
TEST(MenuBar, AdvanceSetupIsASubMenuOfConfigure) {
    const MenuDefinition& configure = MenuBar()[2];
    bool inside = false;
    std::vector<int> sub;
    for (const MenuEntry& e : configure.entries) {
        if (e.kind == MenuEntryKind::SubMenuBegin) {
            EXPECT_STREQ(e.text, "&Advance Setup");
            inside = true;
        } else if (e.kind == MenuEntryKind::SubMenuEnd) {
            inside = false;
        } else if (inside) {
            sub.push_back(e.command);
        }
    }
    EXPECT_EQ(sub, (std::vector<int>{460, 461, 462, 463, 464}));
}

// A command may have several keys, as F10, Shift+F10 and Ctrl+F10 all give 101, but a key may have
// only one command.
TEST(Accelerators, EveryKeyOnceWithItsCommand) {
    const std::map<std::string, int> expected = {
        {"Alt+F1", 80},    {"Alt+F2", 121},   {"Alt+F3", 122},    {"Alt+F5", 124}, {"Alt+F6", 125},
        {"Alt+F7", 126},   {"Alt+F8", 50},    {"Alt+F9", 128},    {"Alt+F10", 70}, {"Alt+F11", 130},
        {"Alt+F12", 131},  {"Alt+PgUp", 90},  {"Alt+PgDown", 91}, {"Alt+Up", 92},  {"Alt+Down", 93},
        {"Alt+Left", 94},  {"Alt+Right", 95}, {"Alt+X", 100},     {"F10", 101},    {"Shift+F10", 101},
        {"Ctrl+F10", 101}, {"Alt+M", 102},    {"Alt+1", 111},     {"Alt+2", 112},  {"Alt+3", 113},
        {"Alt+4", 114},    {"Alt+5", 115},    {"Alt+6", 116},     {"Alt+7", 117},  {"Alt+8", 118},
    };
    std::map<std::string, int> got;
    // emplace reports false when the key is already in the map, which is how a key listed twice is
    // caught. Filling the map by index would hide it.
    for (const Accelerator& a : Accelerators()) EXPECT_TRUE(got.emplace(a.keys, a.command).second) << a.keys;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.count("Alt+F4"), 0u);  // left to the system
}

// The window's shortcuts and the keyboard's own table must give one key
// the same command, or a key would act differently with and without focus.
TEST(Accelerators, KeyboardTableGivesTheSameCommands) {
    // Each key text is taken apart into a virtual key code and modifiers, and the keyboard's table
    // is then asked for the same combination.
    for (const Accelerator& a : Accelerators()) {
        std::string key = a.keys;
        bool alt = false;
        KeyModifiers modifiers;
        for (;;) {
            if (key.starts_with("Alt+"))
                alt = true;
            else if (key.starts_with("Shift+"))
                modifiers.shift = true;
            else if (key.starts_with("Ctrl+"))
                modifiers.ctrl = true;
            else
                break;
            // Removes one prefix with its plus sign, and the loop then looks for the next.
            // "Ctrl+F10" sets ctrl, becomes "F10" and ends the loop.
            key.erase(0, key.find('+') + 1);
        }
        const std::map<std::string, uint32_t> named = {{"PgUp", vk::kPrior}, {"PgDown", vk::kNext},
                                                       {"Up", vk::kUp},      {"Down", vk::kDown},
                                                       {"Left", vk::kLeft},  {"Right", vk::kRight}};
        uint32_t code = 0;
        // The named keys are tried first, then function keys, digits and letters. The length test
        // keeps a plain "F" out of the function key branch. "F10" becomes kF1 + 9 and "X" becomes
        // kA + 23, which relies on these codes being consecutive.
        if (named.count(key))
            code = named.at(key);
        else if (key.size() > 1 && key[0] == 'F')
            code = vk::kF1 + static_cast<uint32_t>(std::stoi(key.substr(1)) - 1);
        else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
            code = vk::k0 + static_cast<uint32_t>(key[0] - '0');
        else if (key.size() == 1)
            code = vk::kA + static_cast<uint32_t>(key[0] - 'A');
        EXPECT_EQ(FindAccelerator(code, alt, modifiers), a.command) << a.keys;
    }
}

// The rows sit mostly on the edges of a group and just beyond them, such as 10 and 11, 464 and
// 465, or 1498 and 1499. Widening a range therefore means changing its rows here.
TEST(Commands, GroupsCoverTheirRangesAndNothingElse) {
    struct Row {
        int command;
        CommandGroup group;
    } rows[] = {
        {0, CommandGroup::File},
        {10, CommandGroup::File},
        {11, CommandGroup::Unknown},
        {29, CommandGroup::Unknown},
        {33, CommandGroup::Edit},
        {46, CommandGroup::Unknown},
        {459, CommandGroup::Unknown},
        {464, CommandGroup::Configure},
        {465, CommandGroup::Unknown},
        {59, CommandGroup::Session},
        {62, CommandGroup::Unknown},
        {70, CommandGroup::Window},
        {83, CommandGroup::Unknown},
        {95, CommandGroup::ScrollView},
        {96, CommandGroup::Unknown},
        {110, CommandGroup::Unknown},
        {111, CommandGroup::SwitchSession},
        {119, CommandGroup::Unknown},
        {120, CommandGroup::AltFunctionKey},
        {131, CommandGroup::AltFunctionKey},
        {132, CommandGroup::Unknown},
        {207, CommandGroup::HostHistory},
        {208, CommandGroup::Unknown},
        {700, CommandGroup::SessionList},
        {1498, CommandGroup::SessionList},
        {1499, CommandGroup::Unknown},
        {-1, CommandGroup::Unknown},
    };
    for (const Row& r : rows) EXPECT_EQ(GroupOfCommand(r.command), r.group) << r.command;
}

TEST(Commands, LimitedSetupRefusesExactlyTheConfigurationCommands) {
    std::set<int> refused;
    // The sweep runs past 1498, the last session list command, so a refusal added by mistake to
    // any other group shows up as well.
    for (int c = 0; c < 1500; ++c)
        if (LimitedSetupRefusal(c)) refused.insert(c);
    // 42 is missing on purpose from the run 40 to 45: file transfer setup stays open in limited
    // mode.
    EXPECT_EQ(refused, (std::set<int>{0, 1, 2, 3, 40, 41, 43, 44, 45, 460, 461, 462, 463, 464}));
    EXPECT_STREQ(LimitedSetupRefusal(2), "Can't save any configure, you have run in limit setup mode...");
    EXPECT_STREQ(LimitedSetupRefusal(463), "Can't set terminal server configure, you have run in limit setup mode...");
}

TEST(Commands, ToolBarButtons) {
    // begin and end come from two separate calls, so ToolBarCommands must refer to the same
    // storage each time. The order of the buttons is part of the check.
    std::vector<int> buttons(ToolBarCommands().begin(), ToolBarCommands().end());
    EXPECT_EQ(buttons, (std::vector<int>{1, 0, 32, 33, 30, 31, 80}));
}

TEST(MenuState, GreyAndCheckRules) {
    // With nothing set the inputs describe an idle, offline session: it can be connected but not
    // disconnected.
    MenuStateInputs in;
    EXPECT_FALSE(StateOfMenuItem(cmd::Copy, in).enabled);  // greyed at start
    EXPECT_TRUE(StateOfMenuItem(cmd::Connection, in).enabled);
    EXPECT_FALSE(StateOfMenuItem(cmd::Disconnection, in).enabled);

    // A running transfer greys the commands that would start another one or change the line or the
    // transfer settings, while Display stays available.
    in.transferRunning = true;
    for (int c : {cmd::Send, cmd::Receive, cmd::Communication, cmd::FileTransfer})
        EXPECT_FALSE(StateOfMenuItem(c, in).enabled) << c;
    EXPECT_TRUE(StateOfMenuItem(cmd::Display, in).enabled);

    in = {};
    // Selection mode greys Display too, which a transfer does not. The inputs were reset first, so
    // the transfer flag plays no part in this result.
    in.selectionMode = true;
    in.blockSelection = true;
    EXPECT_FALSE(StateOfMenuItem(cmd::Terminal, in).enabled);
    EXPECT_FALSE(StateOfMenuItem(cmd::Display, in).enabled);
    // blockSelection decides which of the two selection items carries the check mark, never both.
    EXPECT_TRUE(StateOfMenuItem(cmd::BlockSelect, in).checked);
    EXPECT_FALSE(StateOfMenuItem(cmd::Select, in).checked);

    in = {};
    in.online = in.autoConnect = in.localMode = in.captureOn = true;
    EXPECT_FALSE(StateOfMenuItem(cmd::Connection, in).enabled);
    EXPECT_TRUE(StateOfMenuItem(cmd::Disconnection, in).enabled);
    EXPECT_TRUE(StateOfMenuItem(cmd::AutoConnect, in).checked);
    // Auto Disconnect has to follow an input of its own: it stays unchecked although four other
    // flags are on.
    EXPECT_FALSE(StateOfMenuItem(cmd::AutoDisconnect, in).checked);
    EXPECT_TRUE(StateOfMenuItem(cmd::Local, in).checked);
    EXPECT_TRUE(StateOfMenuItem(cmd::Capture, in).checked);
}

TEST(MenuState, ChangeLogFileTextIsLowerCase) {
    // The directory is put in lower case along with the file name, and the access key mark of the
    // plain menu text is gone.
    EXPECT_EQ(ChangeLogFileText("Logs/Lanvista.LOG"), "Change Log File - logs/lanvista.log");
}

TEST(StatusTexts, InsertAndCursor) {
    EXPECT_EQ(StatusInsertText(true), "Ins");
    EXPECT_EQ(StatusInsertText(false), "Ovr");
    EXPECT_EQ(StatusCursorText(0, 0, 0, false, 5), "001:001");  // home, no scroll
    // The first two numbers are added and counted from 1, and so is the row: 10 + 32 + 1 gives 043
    // and 23 + 1 gives 024. The last argument is ignored here.
    EXPECT_EQ(StatusCursorText(10, 32, 23, false, 0), "043:024");
    // On the status line the column comes from the last argument, 4 + 1, and the row is always 25.
    // The other position values, 10 and 3, are not used.
    EXPECT_EQ(StatusCursorText(10, 0, 3, true, 4), "005:025");  // on the status line
    EXPECT_EQ(StatusCursorText(159, 0, 0, false, 0), "160:001");
}

TEST(StatusTexts, LineTable) {
    auto r = Defaults();
    EXPECT_EQ(StatusLineText(*r), "COM1:9600 NONE 8 1");
    struct Row {
        uint8_t port, baud, parity, data, stop;
        const char* text;
    } rows[] = {
        {1, 0, 1, 0, 1, "COM2:300  ODD 7 2"},
        {3, 8, 2, 1, 0, "COM4:115200  EVEN 8 1"},
        {0, 5, 0, 0, 0, "COM1:19200 NONE 7 1"},
    };
    // The record is reused, which works because every row sets all five fields.
    for (const Row& row : rows) {
        r->serialPort = row.port;
        r->baudIndex = row.baud;
        r->parity = row.parity;
        r->dataBits = row.data;
        r->stopBits = row.stop;
        EXPECT_EQ(StatusLineText(*r), row.text);
    }
    // The serial fields still hold the last row's values, so this also shows that a Telnet line
    // ignores them and prints the host field as it stands, port included.
    r->medium = kTelnet;
    SetFieldText(r->tcpHost, "host.example:2323");
    EXPECT_EQ(StatusLineText(*r), "TCP/IP:host.example:2323");
}

TEST(StatusTexts, PrinterLogDateTime) {
    // The trailing blanks belong to the texts and are not the same for each: the first is 16
    // characters long, the other two 17.
    EXPECT_EQ(StatusPrinterText(0), "Normal Printer  ");
    EXPECT_EQ(StatusPrinterText(1), "Auto Printer     ");
    EXPECT_EQ(StatusPrinterText(2), "Control Printer  ");
    // The blank after ON makes both log texts seven characters long.
    EXPECT_EQ(StatusLogText(true), "LOG:ON ");
    EXPECT_EQ(StatusLogText(false), "LOG:OFF");
    // The year is cut to its last two digits, so 2100 shows as 00, and a single-digit day gets a
    // leading zero.
    EXPECT_EQ(StatusDateText({2026, 12, 18, 0, 0, 0}), "18-Dec-26");
    EXPECT_EQ(StatusDateText({2001, 1, 5, 0, 0, 0}), "05-Jan-01");
    EXPECT_EQ(StatusDateText({2100, 6, 30, 0, 0, 0}), "30-Jun-00");
    EXPECT_EQ(StatusTimeText({2026, 1, 1, 9, 5, 3}), "09:05:03");
    EXPECT_EQ(StatusTimeText({2026, 1, 1, 23, 59, 59}), "23:59:59");
}

TEST(HostHistory, AddKeepsOrderAndDropsDuplicates) {
    auto r = Defaults();
    EXPECT_EQ(AddHostToHistory(*r, "alpha"), HistoryChange::Appended);
    EXPECT_EQ(AddHostToHistory(*r, "beta"), HistoryChange::Appended);
    // Adding a known host again neither stores it twice nor moves it to the end: alpha is still
    // first in the list below.
    EXPECT_EQ(AddHostToHistory(*r, "alpha"), HistoryChange::Unchanged);
    EXPECT_EQ(AddHostToHistory(*r, "Alpha"), HistoryChange::Appended);  // case-sensitive
    EXPECT_EQ(HostHistoryEntries(*r), (std::vector<std::string>{"alpha", "beta", "Alpha"}));
    EXPECT_EQ(uint32_t{r->hostHistoryCount}, 3u);  // packed: compared as a copy
}

TEST(HostHistory, NinthHostDropsTheOldest) {
    auto r = Defaults();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(AddHostToHistory(*r, "h" + std::to_string(i)), HistoryChange::Appended);
    // The list holds eight hosts. The ninth pushes out h0, moves the rest up by one and goes last,
    // while the count stays at 8.
    EXPECT_EQ(AddHostToHistory(*r, "h8"), HistoryChange::Shifted);
    EXPECT_EQ(HostHistoryEntries(*r), (std::vector<std::string>{"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"}));
    EXPECT_EQ(uint32_t{r->hostHistoryCount}, 8u);
}

TEST(HostHistory, LongNamesAreCutToTheEntry) {
    auto r = Defaults();
    std::string longName(40, 'x');
    AddHostToHistory(*r, longName);
    EXPECT_EQ(HostHistoryEntries(*r)[0], std::string(30, 'x'));
    // The duplicate check has to use the cut name. If the full 40 characters were compared with
    // the stored 30 they would never match, and each connection to the host would add another
    // entry.
    EXPECT_EQ(AddHostToHistory(*r, longName), HistoryChange::Unchanged);
}
