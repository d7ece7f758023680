// The port error table: the first flag set, in this order, is the one told.
#include "comm/PortErrors.h"

namespace lv {
namespace {

struct PortErrorRow {
    uint32_t flag;
    const char* text;
    PortErrorResult result;
};

// Hard rows stand before the passing ones, so Passing also means that no hard flag was set.
// WritePrintChar relies on this: it turns Passing into -1, try again, and Hard into 0.
constexpr PortErrorRow kPortErrorTable[] = {
    {kPortBreak, "Hardware detected a break condition...", PortErrorResult::Hard},
    {kPortNotSelected, "Hardware is not selected...", PortErrorResult::Hard},
    {kPortFraming, "Hardware detected a framming error...", PortErrorResult::Hard},
    {kPortIoError, "I/O error occured during communication...", PortErrorResult::Hard},
    {kPortBadMode, "Invalid of communication handle...", PortErrorResult::Hard},
    {kPortOutOfPaper, "Device is out of paper...", PortErrorResult::Hard},
    {kPortOverrun, "The buffer overrun has occurred...", PortErrorResult::Hard},
    {kPortQueueOverflow, "The Receive buffer overrun has occurred...", PortErrorResult::Hard},
    {kPortParity, "Hardware detected an Parity Error...", PortErrorResult::Hard},
    {kPortTimeout, "Time Out occured during communication...", PortErrorResult::Passing},
    {kPortOutputFull, "The Transmit buffer is full...", PortErrorResult::Passing},
};

}  // namespace

PortErrorResult DescribePortErrors(uint32_t flags, std::string& text) {
    for (const PortErrorRow& row : kPortErrorTable) {
        // With kPortParity and kPortTimeout both set (0x300), the parity row matches first and the
        // result is Hard; the timeout goes unreported.
        if (flags & row.flag) {
            text = row.text;
            return row.result;
        }
    }
    // Reached when flags is 0 or holds only bits without a row; text keeps what the caller had in
    // it.
    return PortErrorResult::None;
}

}  // namespace lv
