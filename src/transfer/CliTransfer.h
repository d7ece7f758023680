// The transfer steps of "kovax-cli session": --kermit-send, --kermit-receive,
// --kermit-get, --kermit-command, --ascii-send, --ascii-receive, and the
// --zmodem-, --ymodem- and --xmodem- sends and receives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lv {

class Session;
class MessageSink;

struct CliTransferStep {
    enum class Kind {
        KermitSend,
        KermitReceive,
        KermitGet,
        KermitCommand,
        AsciiSend,
        AsciiReceive,
        ZmodemSend,
        ZmodemReceive,
        YmodemSend,
        YmodemReceive,
        XmodemSend,
        XmodemReceive
    };
    Kind kind = Kind::KermitSend;
    std::vector<std::string> files;  // the send list of --kermit-send (and Z/YMODEM)
    std::string name;                // file, remote name or command
    std::string directory;
};

inline constexpr int kExitTransferFailed = 4;

// Takes args[i] when it is a transfer option (moving i past its values).
// Returns 0 when it is none, 1 for a new step, 2 when a batch send joined
// the previous step of its kind (mergeable says the last step is that one),
// -1 when its values are missing.
int ParseTransferOption(const std::vector<std::string>& args, std::size_t& i, bool mergeable,
                        std::vector<CliTransferStep>& steps);

// Runs one step to its end; each transfer message goes to messages as it
// is shown, a host command's answer to stdout. True when it completed.
bool RunTransferStep(Session& session, MessageSink& messages, const CliTransferStep& step, int idleMs);

}  // namespace lv
