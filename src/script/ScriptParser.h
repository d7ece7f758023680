// How a script line splits into its keyword and argument, and how the
// arguments of WAITTEXT and SET read. Pure functions over text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

struct ScriptLine {
    std::string keyword;   // as written; compared without regard to case
    std::string argument;  // the rest after blanks, without the line end
};

// Leading blanks skipped, the keyword is the run of non-blank characters,
// blanks after it skipped, the argument runs to the line end. A zero byte
// ends the line, as it ends a text.
ScriptLine SplitScriptLine(std::string_view line);

// The number at the start of a text as the C library reads it (leading
// blanks, a sign, digits; none gives 0), limited to 0..max.
uint32_t ReadCount(std::string_view text, uint32_t max);

struct WaitTextArgument {
    bool hasComma = false;
    uint32_t seconds = 0;
    std::string text;
};

// "seconds, text" or "seconds, \"text\"".
WaitTextArgument ParseWaitText(std::string_view argument);

enum class SetKind { None, SerialPort, TcpIp, Speed, IpAddress };

struct SetArgument {
    SetKind kind = SetKind::None;
    int serialPort = 0;    // 0-3 for "PORT" "1"-"4"
    bool hasHost = false;  // "PORT TCPIP" followed by a host word
    std::string host;      // at most kMaxHostChars
    int baudIndex = 0;     // 0-8 for "SPEED"
};

inline constexpr std::size_t kMaxSetWordChars = 79;
inline constexpr std::size_t kMaxHostChars = 30;

// "PORT 1".."PORT 4", "PORT TCPIP [host]", "SPEED 9600", "IPADDR ...".
// Anything else gives SetKind::None.
SetArgument ParseSet(std::string_view argument);

bool SameWord(std::string_view a, std::string_view b);  // without regard to case

}  // namespace lv
