// kovax-cli's wrong command lines, run as a user would: status 2, one line
// saying what is wrong, then the subcommand's usage; and NAME --help.
#include "support/CliRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv::test {
namespace {

// Runs kovax-cli with command lines it must refuse or explain, and compares exit status, standard
// output and standard error with literal text. The refused lines are table rows that all pass
// through one parameterized body, which builds the expected error text from a row's fault and one
// of the usage constants below. The session option table works the other way round: a line counts
// as accepted when the complaint that comes back is about a later step. Help is checked last, as
// it succeeds and writes to standard output.
constexpr const char* kRenderUsage =
    "usage: kovax-cli render [--config FILE] [--set name=value]... [--history] [--cells] [--png OUT] STREAM\n";
// Compared whole, so the line breaks and the indent of the second ftp line count as much as the
// words.
constexpr const char* kFtpUsage =
    "usage:\n"
    "  kovax-cli ftp [CONFIG] [--set name=value]... [--passive]\n"
    "                [--list | --cd DIR | --get NAME DIR | --put FILE | --delete NAME]...\n";
constexpr const char* kConfigUsage = "usage: kovax-cli config show FILE | set FILE name=value... | default FILE\n";
constexpr const char* kKeymapUsage = "usage: kovax-cli keymap show FILE | set FILE TABLE ENTRY TEXT\n";
constexpr const char* kSessionsUsage = "usage: kovax-cli sessions\n";
// Has no newline because the session usage goes on after this point; the rest of it is left
// unchecked by the rows that use it.
constexpr const char* kSessionUsageStart = "usage: kovax-cli session [CONFIG] [--set name=value]... [--idle SECONDS]";

// One refused command line. args must hold at least the subcommand, since the test body reads
// args.front() without a check.
struct WrongLine {
    std::vector<std::string> args;
    std::string fault;  // the first line, after "kovax-cli: "; empty for the usage alone
    std::string usage;  // what follows it, whole, or (for session) how it starts
};

// Holds no state; it only lets the four suites below feed their rows to the same body.
class WrongLineTest : public ::testing::TestWithParam<WrongLine> {};

TEST_P(WrongLineTest, ExitsTwoWithTheFaultAndTheUsage) {
    const WrongLine& w = GetParam();
    TempDir dir;
    const CliRun r = RunKovaxCli(w.args, dir);
    // Labels a failure with at most two words, so the row render --bogus s is told as "render
    // --bogus". The size check is for rows such as {"config"}, which have no second word.
    const std::string line = w.args.front() + (w.args.size() > 1 ? " " + w.args[1] : "");
    EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
    // A refused line must leave standard output empty, so a script that reads it never takes the
    // usage for a result.
    EXPECT_TRUE(r.out.empty()) << line;
    // With no fault even the "kovax-cli: " prefix is gone: {"config"} alone expects just the
    // usage.
    const std::string first = w.fault.empty() ? "" : "kovax-cli: " + w.fault + "\n";
    if (w.args.front() == "session") {
        // Compares only as much as is known. substr from 0 cuts off at the end of a short text
        // instead of throwing, so output that is too short fails the comparison and is printed.
        EXPECT_EQ(r.err.substr(0, first.size() + w.usage.size()), first + w.usage) << line << "\n" << r.err;
    } else {
        EXPECT_EQ(r.err, first + w.usage) << line;
    }
}

// An empty STREAM counts as a missing one. Options take their value as a separate word, so
// --config=c.ini is reported whole as an unknown option, and of two streams the second is the one
// complained about.
INSTANTIATE_TEST_SUITE_P(
    Render, WrongLineTest,
    ::testing::Values(WrongLine{{"render"}, "missing STREAM", kRenderUsage},
                      WrongLine{{"render", ""}, "missing STREAM", kRenderUsage},
                      WrongLine{{"render", "--bogus", "s"}, "unknown option --bogus", kRenderUsage},
                      WrongLine{{"render", "--config=c.ini", "s"}, "unknown option --config=c.ini", kRenderUsage},
                      WrongLine{{"render", "s", "--set"}, "--set needs name=value", kRenderUsage},
                      WrongLine{{"render", "a", "b"}, "unexpected argument b", kRenderUsage}));

// A lone "-" is taken as an option, not as a CONFIG name. A value that is absent and a value that
// is empty get different messages: --get with one word names both values it needs, while --cd ""
// is told the name is empty.
INSTANTIATE_TEST_SUITE_P(
    Ftp, WrongLineTest,
    ::testing::Values(WrongLine{{"ftp", "--bogus"}, "unknown option --bogus", kFtpUsage},
                      WrongLine{{"ftp", "-"}, "unknown option -", kFtpUsage},
                      WrongLine{{"ftp", "c.ini", "--get", "only-a-name"}, "--get needs NAME DIR", kFtpUsage},
                      WrongLine{{"ftp", "--cd", ""}, "empty name after --cd", kFtpUsage},
                      WrongLine{{"ftp", "a.ini", "b.ini"}, "unexpected argument b.ini", kFtpUsage}));

// In the second row --until a is complete, so the complaint must be about --send, which has
// nothing after it. The -1 after --idle is read as its value and refused there, not reported as an
// unknown option.
INSTANTIATE_TEST_SUITE_P(
    Session, WrongLineTest,
    ::testing::Values(WrongLine{{"session", "--bogus"}, "unknown option --bogus", kSessionUsageStart},
                      WrongLine{{"session", "--until", "a", "--send"}, "--send needs TEXT", kSessionUsageStart},
                      WrongLine{{"session", "--kermit-get", "a"}, "--kermit-get needs NAME DIR", kSessionUsageStart},
                      WrongLine{{"session", "--idle", "-1"}, "--idle takes seconds", kSessionUsageStart},
                      WrongLine{{"session", "a.ini", "b.ini"}, "unexpected argument b.ini", kSessionUsageStart}));

// An unknown command is quoted with both its words. The keymap row with 0 and 0 has FILE, TABLE
// and ENTRY, so only TEXT is missing, and after keymap show a word with dashes is an unexpected
// argument rather than an unknown option.
INSTANTIATE_TEST_SUITE_P(
    FilesAndRegistry, WrongLineTest,
    ::testing::Values(WrongLine{{"config"}, "", kConfigUsage},
                      WrongLine{{"config", "frob", "c.ini"}, "unknown command 'config frob'", kConfigUsage},
                      WrongLine{{"config", "show"}, "missing FILE", kConfigUsage},
                      WrongLine{{"config", "default", "a.ini", "b.ini"}, "unexpected argument b.ini", kConfigUsage},
                      WrongLine{{"config", "set", "c.ini"}, "missing name=value", kConfigUsage},
                      WrongLine{{"keymap", "set", "k.kbd", "0", "0"}, "missing TEXT", kKeymapUsage},
                      WrongLine{{"keymap", "show", "k.kbd", "--x"}, "unexpected argument --x", kKeymapUsage},
                      WrongLine{{"sessions", "extra"}, "unexpected argument extra", kSessionsUsage}));

// Every option of the session table is one the transfer module or the
// session takes: the line holds, and the first fault is the bad field,
// which is told only after the line has been read.
TEST(SessionLine, EveryOptionIsTaken) {
    // Each entry is one option with its values. --kermit-send stands here twice so that the
    // combined line also proves it may repeat.
    const std::vector<std::vector<std::string>> options = {
        {"--until", "x"},           {"--send", "x^M"},      {"--script", "s.scp"},     {"--autoconnect"},
        {"--kermit-send", "a"},     {"--kermit-send", "b"}, {"--kermit-receive", "d"}, {"--kermit-get", "n", "d"},
        {"--kermit-command", "ls"}, {"--ascii-send", "a"},  {"--ascii-receive", "a"},  {"--zmodem-send", "a"},
        {"--zmodem-receive", "d"},  {"--ymodem-send", "a"}, {"--ymodem-receive", "d"}, {"--xmodem-send", "a"},
        {"--xmodem-receive", "a"},  {"--idle", "0"},
    };
    TempDir dir;
    // The test never writes none.ini, yet the expected complaint is about the field and not about
    // the file.
    const std::vector<std::string> args = {"session", dir.file("none.ini"), "--set", "nosuchfield=1"};
    std::vector<std::string> every = args;
    for (const auto& o : options) {
        std::vector<std::string> one = args;
        one.insert(one.end(), o.begin(), o.end());
        const CliRun r = RunKovaxCli(one, dir);
        EXPECT_EQ(r.status, 2) << o[0];
        // Status 2 alone would prove nothing, as a refused option gives it too. The exact text
        // does: a refused option would name itself and add the usage.
        EXPECT_EQ(r.err, "kovax-cli: unknown field: nosuchfield\n") << o[0];
        every.insert(every.end(), o.begin(), o.end());
    }
    // All options on one line, to catch those that are taken alone but not together.
    const CliRun all = RunKovaxCli(every, dir);
    EXPECT_EQ(all.status, 2);
    EXPECT_EQ(all.err, "kovax-cli: unknown field: nosuchfield\n");
}

TEST(CommandHelp, ListsTheUsageAndEveryOption) {
    TempDir dir;
    const CliRun render = RunKovaxCli({"render", "--help"}, dir);
    EXPECT_EQ(render.status, 0);
    // Help breaks the usage over lines and adds the options, so it is spelled out here and cannot
    // share kRenderUsage.
    EXPECT_EQ(render.out,
              "usage:\n"
              "  kovax-cli render [--config FILE] [--set name=value]... [--history] [--cells]\n"
              "                   [--png OUT] STREAM\n"
              "options:\n"
              "  --config FILE     reads the settings from FILE instead of the defaults\n"
              "  --set name=value  changes a configuration field, as config set does (may repeat)\n"
              "  --history         prints the scroll-back lines first\n"
              "  --cells           adds a line for each cell that is not plain\n"
              "  --png OUT         also paints the screen into the PNG file OUT\n");
    const CliRun session = RunKovaxCli({"session", "--help"}, dir);
    EXPECT_EQ(session.status, 0);
    // The line break and two spaces before the name tie it to the start of an option's row, so a
    // mention such as [--idle SECONDS] in the usage does not count. The space after it keeps a
    // longer name from matching.
    for (const char* option : {"--autoconnect", "--kermit-get NAME DIR", "--xmodem-receive FILE", "--idle SECONDS"})
        EXPECT_NE(session.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    const CliRun keymap = RunKovaxCli({"keymap", "--help"}, dir);
    EXPECT_EQ(keymap.status, 0);
    // keymap has no options, so its help ends after the usage, with one line for each form instead
    // of the bar used in kKeymapUsage.
    EXPECT_EQ(keymap.out,
              "usage:\n"
              "  kovax-cli keymap show FILE\n"
              "  kovax-cli keymap set FILE TABLE ENTRY TEXT\n");
    // Anywhere but alone, it is what it always was.
    EXPECT_EQ(RunKovaxCli({"render", "--help", "s"}, dir).status, 2);
}

}  // namespace
}  // namespace lv::test
