// Titles, Window-menu texts and the server-session suffix.
#include "shared/SessionRegistry.h"
#include "shell/SessionTitles.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Pins down the texts made from a config name, a place in the session list and a same-name number.
// Titles put the name in lower case while menu texts keep it as given, and places count from 0 but
// are printed from 1, so place 19 reads "(20)". The suffix cases then change finished titles, and
// the last test builds a whole menu as one process sees it.
TEST(SessionTitles, TitleAndMenuTexts) {
    EXPECT_EQ(SessionTitle("C:Office.INI", 2), "Lanvista - [c:office.ini:2]");
    EXPECT_EQ(SessionMenuText(0, "Office.INI", 1), "(1) Office.INI:1");
    EXPECT_EQ(SessionMenuText(19, "a", 3), "(20) a:3");
}

TEST(SessionTitles, ServerSessionSuffix) {
    struct Case {
        std::string title;
        int n;
        std::string set, strip;
    } cases[] = {
        {"Lanvista - [a.ini:1]", 1, "Lanvista - [a.ini:1]<sess #1>", "Lanvista - [a.ini:1]"},
        {"Lanvista - [a.ini:1]<sess #1>", 8, "Lanvista - [a.ini:1]<sess #8>", "Lanvista - [a.ini:1]"},
        {"Lanvista", 3, "Lanvista<sess #3>", "Lanvista"},
        {std::string(150, 't'), 2, std::string(120, 't') + "<sess #2>", std::string(150, 't')},
    };
    // A suffix already there is replaced, not added to. In the last case 150 letters are cut to
    // 120 before the suffix goes on, while stripping a title without a suffix leaves all 150.
    for (const Case& c : cases) {
        EXPECT_EQ(SetServerSessionTitle(c.title, c.n), c.set);
        EXPECT_EQ(StripServerSessionTitle(c.title), c.strip);
    }
}

TEST(SessionTitles, WindowMenuChecksOwnEntryOnly) {
    std::vector<SessionSlot> list(3);
    list[0].processId = 10, list[0].configName = "A.ini", list[0].sameNameNumber = 1;
    list[1].processId = 20, list[1].configName = "a.ini", list[1].sameNameNumber = 2;
    list[2].processId = 30, list[2].configName = "b.ini", list[2].sameNameNumber = 1;
    WindowMenuState mine = BuildWindowMenu(list, 20);
    ASSERT_EQ(mine.items.size(), 3u);
    EXPECT_EQ(mine.items[1].text, "(2) a.ini:2");
    // Commands are 700 plus the place in the list: the third entry gets 702, and process 20, at
    // place 1, has 701 checked.
    EXPECT_EQ(mine.items[2].command, 702);
    EXPECT_EQ(mine.checkedCommand, 701);
    EXPECT_EQ(mine.title, "Lanvista - [a.ini:2]");
    // Not listed (the 21st): no check, the title stays.
    WindowMenuState stranger = BuildWindowMenu(list, 99);
    EXPECT_EQ(stranger.checkedCommand, 0);
    EXPECT_TRUE(stranger.title.empty());
    EXPECT_EQ(stranger.items.size(), 3u);
}

}  // namespace
}  // namespace lv
