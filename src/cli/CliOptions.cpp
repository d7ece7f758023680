// The kovax-cli option parser: table lookups and the messages for a wrong line.
#include "cli/CliOptions.h"

#include <algorithm>

namespace lv::cli {
namespace {

// Turns an argument list into a ParsedLine in one pass: ParseCommandLine asks IsOption about each
// argument, then TakeOption or TakeOperand appends it to the line or sets its error. An option
// takes as many values as its values text has space-separated words, so "NAME DIR" takes two and
// "" none. Each GivenOption points into the caller's option table, so that table must outlive the
// ParsedLine.
std::size_t ValueCount(const OptionSpec& spec) {
    std::size_t count = 0;
    bool inWord = false;
    for (const char* c = spec.values; *c; ++c) {
        const bool space = *c == ' ';
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

const OptionSpec* FindOption(std::span<const OptionSpec> options, std::string_view name) {
    for (const OptionSpec& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

bool IsOption(const CommandSyntax& syntax, const std::string& arg, std::size_t operandsGiven) {
    if (syntax.options.empty() || arg.empty() || arg[0] != '-') return false;
    // With two operand slots and three operands given, min(3, 1) picks the last slot, so the index
    // stays in range.
    if (arg != "-" || syntax.operands.empty()) return true;
    // Past the last operand too, so that the fault told is the extra operand.
    return !syntax.operands[std::min(operandsGiven, syntax.operands.size() - 1)].mayBeDash;
}

// Takes the option at args[i] and its values; false with line.error set when it cannot.
bool TakeOption(const CommandSyntax& syntax, const std::vector<std::string>& args, std::size_t& i, ParsedLine& line) {
    const std::string& arg = args[i];
    const OptionSpec* spec = FindOption(syntax.options, arg);
    if (!spec) {
        line.error = "unknown option " + arg;
        return false;
    }
    const std::size_t count = ValueCount(*spec);
    // i is below args.size(), so the subtraction cannot wrap: with 4 arguments and i = 2 one is
    // left, too few for "NAME DIR".
    if (args.size() - i - 1 < count) {
        line.error = arg + " needs " + spec->values;
        return false;
    }
    GivenOption given{spec, std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                     args.begin() + static_cast<std::ptrdiff_t>(i + 1 + count))};
    line.options.push_back(std::move(given));
    // Leaves i on the last value taken; the caller's ++i then moves on to the next argument.
    i += count;
    return true;
}

bool TakeOperand(const CommandSyntax& syntax, const std::string& arg, ParsedLine& line) {
    const std::size_t slots = syntax.operands.size();
    // Once the slots are full, only a repeating last operand takes more. slots == 0 is tested
    // first because back() needs a non-empty span.
    if (line.operands.size() >= slots && (slots == 0 || !syntax.operands.back().repeats)) {
        line.error = "unexpected argument " + arg;
        return false;
    }
    line.operands.push_back(arg);
    return true;
}

}  // namespace

bool ParsedLine::Has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(), [name](const GivenOption& o) { return o.Is(name); });
}

std::string ParsedLine::Value(std::string_view name, const std::string& fallback) const {
    // Searched from the back, so "--x a --x b" gives "b". A flag carries no values and yields the
    // fallback.
    for (auto o = options.rbegin(); o != options.rend(); ++o)
        if (o->Is(name) && !o->values.empty()) return o->values.front();
    return fallback;
}

std::vector<std::string> ParsedLine::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const GivenOption& o : options)
        if (o.Is(name) && !o.values.empty()) values.push_back(o.values.front());
    return values;
}

ParsedLine ParseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args) {
    ParsedLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool held = IsOption(syntax, args[i], line.operands.size()) ? TakeOption(syntax, args, i, line)
                                                                          : TakeOperand(syntax, args[i], line);
        if (!held) return line;
    }
    // Operands fill the slots in order, so the unfilled ones start at operands.size(); extra
    // repeated operands skip this loop.
    for (std::size_t k = line.operands.size(); k < syntax.operands.size(); ++k) {
        if (syntax.operands[k].required) {
            line.error = std::string("missing ") + syntax.operands[k].name;
            return line;
        }
    }
    return line;
}

std::string FormatOptionHelp(std::span<const OptionSpec> options) {
    auto left = [](const OptionSpec& o) {
        return *o.values ? std::string(o.name) + " " + o.values : std::string(o.name);
    };
    std::size_t width = 0;
    for (const OptionSpec& o : options) width = std::max(width, left(o).size());
    std::string text;
    for (const OptionSpec& o : options) {
        const std::string l = left(o);
        // Lines the help texts up two spaces past the longest left part: at width 16, "--list"
        // gets 16 - 6 + 2 = 12 spaces.
        text += "  " + l + std::string(width - l.size() + 2, ' ') + o.help;
        if (o.repeats) text += " (may repeat)";
        text += '\n';
    }
    return text;
}

}  // namespace lv::cli
