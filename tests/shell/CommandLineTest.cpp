// The command line of kovax, one row per case.
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace lv;

namespace {

struct Case {
    const char* line;
    const char* config;
    bool echo;
    bool limited;
    const char* replay;
    const char* script;
};

const Case kCases[] = {
    {"", "", false, false, "", ""},
    {"site.ini", "site.ini", false, false, "", ""},
    {"a.ini b.ini", "b.ini", false, false, "", ""},  // the last word wins
    {"-l site.ini", "", false, true, "", ""},        // -l stops before the word
    {"site.ini -l", "site.ini", false, true, "", ""},
    {"-d site.ini", "", false, false, "", ""},  // -d hides the rest
    {"-b site.ini", "site.ini", true, false, "", ""},
    {"-L site.ini", "site.ini", false, false, "", ""},  // capital letters are ignored
    {"-r cap.log", "", false, false, "cap.log", ""},
    {"-rcap.log", "", false, false, "cap.log", ""},  // value right after the letter
    {"-s go.scp x.ini", "x.ini", false, false, "", "go.scp"},
    {"-sgo.scp -rcap.log", "", false, false, "cap.log", "go.scp"},
    {"-r", "", false, false, "", ""},                // no value at the end
    {"-xfoo.ini", "foo.ini", false, false, "", ""},  // reading goes on after the letter
    {"-bl", "l", true, false, "", ""},               // after the letter a new word begins
    {"  \t site.ini\t -b  ", "site.ini", true, false, "", ""},
    {"- site.ini", "site.ini", false, false, "", ""},
    {"-r -l", "", false, false, "-l", ""},  // the value is any next word
};

}  // namespace

TEST(CommandLine, TextTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("line: '") + c.line + "'");
        CommandLineOptions o = ParseCommandLineText(c.line);
        EXPECT_EQ(o.configPath, c.config);
        EXPECT_EQ(o.echoWhileWaiting, c.echo);
        EXPECT_EQ(o.limitedSetup, c.limited);
        EXPECT_EQ(o.replayPath, c.replay);
        EXPECT_EQ(o.scriptPath, c.script);
    }
}

TEST(CommandLine, ShellWordsKeepTheirBlanks) {
    CommandLineOptions o = ParseCommandLine({"-r", "my capture.log", "My Site.ini"});
    EXPECT_EQ(o.replayPath, "my capture.log");
    EXPECT_EQ(o.configPath, "My Site.ini");
}

TEST(CommandLine, DefaultConfigPath) {
    EXPECT_EQ(DefaultConfigPath("/home/u"), "/home/u/Lanvista.ini");
    EXPECT_EQ(DefaultConfigPath("/"), "/Lanvista.ini");
}
