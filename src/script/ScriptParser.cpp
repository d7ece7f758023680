// Splitting script lines and reading command arguments.
#include "script/ScriptParser.h"

#include <array>

namespace lv {
namespace {

// Turns script text into values by moving a position through it. SplitScriptLine cuts a line into
// keyword and argument; ParseWaitText and ParseSet read such an argument further, with ReadCount
// for the seconds. The skipping helpers stop at the end of the text at the latest, so the substr
// calls built on them stay in range and give empty pieces there. Input that does not fit yields
// default values, not an error.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// What ends a keyword or a word: the C library's white space.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Changes ASCII letters only, whatever the locale, so Thai bytes compare as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t SkipBlanks(std::string_view s, std::size_t at) {
    while (at < s.size() && IsBlank(s[at])) ++at;
    return at;
}

std::size_t SkipSpace(std::string_view s, std::size_t at) {
    while (at < s.size() && IsSpace(s[at])) ++at;
    return at;
}

std::size_t WordEnd(std::string_view s, std::size_t at) {
    while (at < s.size() && !IsSpace(s[at])) ++at;
    return at;
}

// The position in this list becomes baudIndex, "9600" giving 4, so reordering it would change what
// SET SPEED stores.
constexpr std::array<std::string_view, 9> kSpeeds = {"300",   "1200",  "2400",  "4800",  "9600",
                                                     "19200", "38400", "57600", "115200"};

}  // namespace

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

ScriptLine SplitScriptLine(std::string_view line) {
    const std::size_t zero = line.find('\0');
    if (zero != std::string_view::npos) line = line.substr(0, zero);
    // Only a real line end goes; a last line without one keeps its text.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    ScriptLine out;
    // "  WAIT  5" gives "WAIT" and "5". Blanks at the end of the line stay in the argument, and an
    // empty line gives two empty strings.
    std::size_t at = SkipBlanks(line, 0);
    const std::size_t end = WordEnd(line, at);
    out.keyword.assign(line.substr(at, end - at));
    at = SkipBlanks(line, end);
    out.argument.assign(line.substr(at));
    return out;
}

uint32_t ReadCount(std::string_view text, uint32_t max) {
    std::size_t at = SkipSpace(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        // Once past the limit the value is held at max + 1: with 86400, further digits start again
        // from 86401, and the result is 86400.
        if (value > max) value = static_cast<uint64_t>(max) + 1;  // no overflow on long digit runs
    }
    if (negative) return 0;
    return value > max ? max : static_cast<uint32_t>(value);
}

WaitTextArgument ParseWaitText(std::string_view argument) {
    WaitTextArgument out;
    // The first comma divides, so later ones belong to the text: "10, a,b" waits for "a,b".
    const std::size_t comma = argument.find(',');
    if (comma == std::string_view::npos) return out;
    out.hasComma = true;
    // A wait longer than a day is a slip of the keyboard; a day is plenty.
    constexpr uint32_t kMaxSeconds = 24 * 3600;
    out.seconds = ReadCount(argument.substr(0, comma), kMaxSeconds);
    const std::string_view rest = argument.substr(comma + 1);
    const std::size_t at = SkipBlanks(rest, 0);
    if (at == rest.size()) {
        out.text.assign(rest);  // only blanks: they are the text
    } else if (rest[at] == '"') {
        // Quotes keep leading blanks, and what follows the closing one is dropped: 5, " ok" x
        // gives " ok" with its blank. Without a closing quote the text runs to the end.
        const std::size_t close = rest.find('"', at + 1);
        out.text.assign(rest.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1));
    } else {
        out.text.assign(rest.substr(at));
    }
    return out;
}

SetArgument ParseSet(std::string_view argument) {
    SetArgument out;
    std::size_t at = SkipSpace(argument, 0);
    std::size_t end = WordEnd(argument, at);
    const std::string_view word = argument.substr(at, end - at);
    if (word.size() > kMaxSetWordChars) return out;
    at = SkipSpace(argument, end);
    end = WordEnd(argument, at);
    const std::string_view value = argument.substr(at, end - at);

    if (SameWord(word, "IPADDR")) {
        out.kind = SetKind::IpAddress;
    } else if (SameWord(word, "PORT")) {
        // Exactly one digit is accepted; "PORT 12" and "PORT 5" leave the kind at None.
        if (value.size() == 1 && value[0] >= '1' && value[0] <= '4') {
            out.kind = SetKind::SerialPort;
            out.serialPort = value[0] - '1';
        } else if (SameWord(value, "TCPIP") && end < argument.size() && IsSpace(argument[end])) {
            out.kind = SetKind::TcpIp;
            at = SkipSpace(argument, end);
            const std::size_t hostEnd = WordEnd(argument, at);
            if (hostEnd > at) {
                out.hasHost = true;
                // A longer host name is cut to kMaxHostChars without notice, and words after it
                // are ignored.
                out.host.assign(argument.substr(at, std::min(hostEnd - at, kMaxHostChars)));
            }
        }
    } else if (SameWord(word, "SPEED")) {
        for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
            // The digits must match exactly: "09600" is no speed and leaves None.
            if (value == kSpeeds[i]) {
                out.kind = SetKind::Speed;
                out.baudIndex = static_cast<int>(i);
            }
        }
    }
    return out;
}

}  // namespace lv
