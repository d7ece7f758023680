// The command-line parser the kovax-cli subcommands share: a subcommand
// declares its options and operands as tables and gets back what was given,
// in command-line order, or one line saying what is wrong.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv::cli {

struct OptionSpec {
    const char* name;    // "--set"
    const char* values;  // "" for a flag, else one word per value it takes: "name=value", "NAME DIR"
    bool repeats;        // a step or a list item; any other option given twice: the last one holds
    const char* help;    // one short line for "kovax-cli COMMAND --help"
};

struct OperandSpec {
    const char* name;        // "STREAM", "FILE", "name=value"
    bool required = false;   // required operands come before optional ones
    bool repeats = false;    // only the last: it takes every operand that is left
    bool mayBeDash = false;  // a lone "-" in its place is this operand, not an option
};

// With no options declared every argument is an operand, so a key text or a
// field assignment may begin with '-'. Otherwise an argument that begins
// with '-' is an option (but a lone "-" where the next operand may be one);
// values are taken as they stand, whatever they begin with.
struct CommandSyntax {
    std::span<const OptionSpec> options;
    std::span<const OperandSpec> operands;
};

struct GivenOption {
    const OptionSpec* spec;
    std::vector<std::string> values;

    bool Is(std::string_view name) const { return name == spec->name; }
};

struct ParsedLine {
    std::vector<GivenOption> options;  // in command-line order
    std::vector<std::string> operands;
    std::string error;  // empty when the line holds

    bool ok() const { return error.empty(); }
    bool Has(std::string_view name) const;
    // The first value of the option's last occurrence, or fallback when it is absent.
    std::string Value(std::string_view name, const std::string& fallback = {}) const;
    // The first value of each occurrence, in order.
    std::vector<std::string> Values(std::string_view name) const;
};

// Stops at the first fault, in command-line order; a missing operand is
// found at the end.
ParsedLine ParseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args);

// One line per option: its name, its values and its help, in table order.
std::string FormatOptionHelp(std::span<const OptionSpec> options);

}  // namespace lv::cli
