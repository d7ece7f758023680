// The kovax-cli option parser: lines that hold, each kind of wrong line, and
// the help it prints from a table.
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv::cli {
namespace {

// Shaped like the subcommands: a repeatable value, one given once, a step
// with two values, a flag, a repeatable flag, and one optional operand.
constexpr OptionSpec kOptions[] = {
    {"--set", "name=value", true, "changes a field"},
    {"--idle", "SECONDS", false, "quiet time"},
    {"--get", "NAME DIR", true, "fetches NAME into DIR"},
    {"--passive", "", false, "passive mode"},
    {"--list", "", true, "lists"},
};
// CONFIG is not marked as required, so a line without it holds. STREAM must be there and may be a
// lone "-". In the third table the last operand repeats and needs at least one word.
constexpr OperandSpec kConfig[] = {{.name = "CONFIG"}};
constexpr OperandSpec kStream[] = {{.name = "STREAM", .required = true, .mayBeDash = true}};
constexpr OperandSpec kAssignments[] = {{.name = "FILE", .required = true},
                                        {.name = "name=value", .required = true, .repeats = true}};

enum class Shape { Session, Render, ConfigSet, NoArguments };

// ConfigSet has no option table, and the parser then takes words with dashes as operands.
// NoArguments has neither table, so its first word is already one too many.
CommandSyntax SyntaxOf(Shape shape) {
    switch (shape) {
    case Shape::Session: return {kOptions, kConfig};
    case Shape::Render: return {kOptions, kStream};
    case Shape::ConfigSet: return {{}, kAssignments};
    case Shape::NoArguments: return {};
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return {};
}

// What was taken, as "--opt(v1,v2) ... | operand operand".
std::string Describe(const ParsedLine& line) {
    std::string text;
    // Options are listed as they came, repeats included, which lets the cases check the order
    // across different options.
    for (const GivenOption& o : line.options) {
        text += o.spec->name;
        // Parentheses depend on the number of values, not on their text: a flag shows as "--list",
        // an option given an empty value as "--idle()".
        if (!o.values.empty()) {
            text += "(";
            for (std::size_t k = 0; k < o.values.size(); ++k) text += (k ? "," : "") + o.values[k];
            text += ")";
        }
        text += " ";
    }
    text += "|";
    // The space goes before each operand, so one empty operand gives "| " and none gives "|".
    for (const std::string& operand : line.operands) text += " " + operand;
    return text;
}

// An empty error marks a line that should hold, and taken is compared only then. Wrong lines leave
// taken empty.
struct LineCase {
    const char* what;
    Shape shape;
    std::vector<std::string> args;
    std::string taken;  // Describe() of a line that holds
    std::string error;  // or the one error
};

class ParseCommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseCommandLineTest, TakesTheLineOrSaysWhatIsWrong) {
    const LineCase& c = GetParam();
    const ParsedLine line = ParseCommandLine(SyntaxOf(c.shape), c.args);
    EXPECT_EQ(line.error, c.error) << c.what;
    // ok() must agree with the error text, so callers may test either one.
    EXPECT_EQ(line.ok(), c.error.empty()) << c.what;
    if (c.error.empty()) {
        EXPECT_EQ(Describe(line), c.taken) << c.what;
    }
}

// An option takes the words after it without looking at them. In "--set --idle --get -x --list"
// the first takes "--idle", and "--get", whose value text is "NAME DIR", takes "-x" and "--list";
// nothing is left for a flag. The parser also accepts a repeat of an option not marked as
// repeatable and keeps both.
INSTANTIATE_TEST_SUITE_P(
    Good, ParseCommandLineTest,
    ::testing::Values(
        LineCase{"nothing", Shape::Session, {}, "|", ""},
        LineCase{"operand among options",
                 Shape::Session,
                 {"--set", "a=1", "cfg", "--set", "b=2"},
                 "--set(a=1) --set(b=2) | cfg",
                 ""},
        LineCase{"steps keep their order across kinds",
                 Shape::Session,
                 {"--get", "n", "d", "--list", "--get", "m", "e", "--list"},
                 "--get(n,d) --list --get(m,e) --list |",
                 ""},
        LineCase{"a value is taken as it stands",
                 Shape::Session,
                 {"--set", "--idle", "--get", "-x", "--list"},
                 "--set(--idle) --get(-x,--list) |",
                 ""},
        LineCase{"an empty value", Shape::Session, {"--idle", ""}, "--idle() |", ""},
        LineCase{"a lone dash where the operand may be one", Shape::Render, {"--list", "-"}, "--list | -", ""},
        LineCase{"an empty operand", Shape::Render, {""}, "| ", ""},
        LineCase{"flags", Shape::Render, {"--passive", "s", "--list", "--list"}, "--passive --list --list | s", ""},
        LineCase{"no options: dashes are operands",
                 Shape::ConfigSet,
                 {"f", "-x", "--set", "a=--b"},
                 "| f -x --set a=--b",
                 ""},
        LineCase{
            "the last operand takes the rest", Shape::ConfigSet, {"f", "a=1", "b=2", "c=3"}, "| f a=1 b=2 c=3", ""},
        LineCase{"a setting or flag given twice",
                 Shape::Session,
                 {"--idle", "1", "--passive", "--idle", "2", "--passive"},
                 "--idle(1) --passive --idle(2) --passive |",
                 ""}));

// The message depends on what is still open at that word. A lone "-" is an unknown option where
// CONFIG is expected, but an unexpected argument once STREAM has been filled. A missing operand
// can be known only at the end of the line, so "--set" alone on Render reports its missing value,
// not the missing STREAM.
INSTANTIATE_TEST_SUITE_P(
    Wrong, ParseCommandLineTest,
    ::testing::Values(
        LineCase{"unknown option", Shape::Session, {"--bogus"}, "", "unknown option --bogus"},
        LineCase{"single dash option", Shape::Session, {"-x"}, "", "unknown option -x"},
        LineCase{"a lone dash where the operand may not be one", Shape::Session, {"-"}, "", "unknown option -"},
        LineCase{"a lone dash after the last operand", Shape::Render, {"s", "-"}, "", "unexpected argument -"},
        LineCase{"no --opt=VALUE form", Shape::Session, {"--set=a=1"}, "", "unknown option --set=a=1"},
        LineCase{"end of options is not a thing", Shape::Session, {"--"}, "", "unknown option --"},
        LineCase{"missing value", Shape::Session, {"cfg", "--set"}, "", "--set needs name=value"},
        LineCase{"second of two values missing", Shape::Session, {"--get", "n"}, "", "--get needs NAME DIR"},
        LineCase{"second operand", Shape::Session, {"a", "b"}, "", "unexpected argument b"},
        LineCase{"missing operand", Shape::Render, {"--passive"}, "", "missing STREAM"},
        LineCase{"missing first operand", Shape::ConfigSet, {}, "", "missing FILE"},
        LineCase{"missing repeated operand", Shape::ConfigSet, {"f"}, "", "missing name=value"},
        LineCase{"no arguments taken", Shape::NoArguments, {"--x"}, "", "unexpected argument --x"},
        // The first fault in line order is the one told.
        LineCase{"unknown before missing value", Shape::Session, {"--bogus", "--set"}, "", "unknown option --bogus"},
        LineCase{"extra operand before unknown", Shape::Session, {"a", "b", "--bogus"}, "", "unexpected argument b"},
        LineCase{"missing value before missing operand", Shape::Render, {"--set"}, "", "--set needs name=value"},
        LineCase{"the fault after a setting given twice",
                 Shape::Session,
                 {"--idle", "1", "--passive", "--idle", "2", "--passive", "--bogus"},
                 "",
                 "unknown option --bogus"}));

// The parser keeps both "--idle" entries, as the good cases show; the choice of the last is made
// by Value.
TEST(ParsedLine, TheLastOfASettingGivenTwiceHolds) {
    const ParsedLine line = ParseCommandLine(SyntaxOf(Shape::Session), {"--idle", "1", "--idle", "7"});
    ASSERT_TRUE(line.ok()) << line.error;
    EXPECT_EQ(line.Value("--idle"), "7");
}

TEST(ParsedLine, AnswersByName) {
    const ParsedLine line =
        ParseCommandLine(SyntaxOf(Shape::Session), {"--set", "a=1", "--idle", "5", "--get", "n", "d", "--set", "b=2"});
    ASSERT_TRUE(line.ok()) << line.error;
    EXPECT_TRUE(line.Has("--idle"));
    EXPECT_FALSE(line.Has("--passive"));
    // The second argument is a fallback for an option that was not given. Here "--idle" was, so
    // "10" is not used; "--passive" was not, so the next line gets "none".
    EXPECT_EQ(line.Value("--idle", "10"), "5");
    EXPECT_EQ(line.Value("--passive", "none"), "none");
    // Values gathers the repeats in line order, although "--idle" and "--get" stand between them.
    EXPECT_EQ(line.Values("--set"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_TRUE(line.Values("--list").empty());
}

TEST(FormatOptionHelp, OneAlignedLinePerOptionInTableOrder) {
    // The widest entry, "--set name=value", has 16 characters. With two spaces before and two
    // after it, each description starts after 20 characters; "--passive" has 9 and so gets 9
    // spaces behind it. The repeat note comes from the table's flag, not from the description.
    EXPECT_EQ(FormatOptionHelp(kOptions),
              "  --set name=value  changes a field (may repeat)\n"
              "  --idle SECONDS    quiet time\n"
              "  --get NAME DIR    fetches NAME into DIR (may repeat)\n"
              "  --passive         passive mode\n"
              "  --list            lists (may repeat)\n");
    // An empty table has no widest entry and gives no text, not even a line end.
    EXPECT_EQ(FormatOptionHelp({}), "");
}

}  // namespace
}  // namespace lv::cli
