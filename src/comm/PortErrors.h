// Line-error flags of a port and the one message that reports them.
#pragma once

#include <cstdint>
#include <string>

namespace lv {

// One bit per condition, in no particular order; the table orders them.
enum PortErrorFlag : uint32_t {
    kPortBreak = 1u << 0,
    kPortNotSelected = 1u << 1,
    kPortFraming = 1u << 2,
    kPortIoError = 1u << 3,
    kPortBadMode = 1u << 4,
    kPortOutOfPaper = 1u << 5,
    kPortOverrun = 1u << 6,        // character-buffer overrun
    kPortQueueOverflow = 1u << 7,  // input-queue overflow
    kPortParity = 1u << 8,
    kPortTimeout = 1u << 9,
    kPortOutputFull = 1u << 10,
};

// 0 no error, 1 hard error, -1 a passing condition.
enum class PortErrorResult : int { None = 0, Hard = 1, Passing = -1 };

// The first flag of the table that is set; text filled unless None.
PortErrorResult DescribePortErrors(uint32_t flags, std::string& text);
// When the flags cannot be read at all.
inline constexpr const char* kPortErrorsUnreadable = "Can't detect error communication";

}  // namespace lv
