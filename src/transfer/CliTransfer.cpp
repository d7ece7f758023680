// Parsing and running the transfer steps of kovax-cli session.
#include "transfer/CliTransfer.h"

#include "config/Messages.h"
#include "session/Session.h"
#include "transfer/SessionTransfer.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace lv {
namespace {

using Kind = CliTransferStep::Kind;

// Turns command-line options into transfer steps and runs a step on a session. ParseTransferOption
// looks an argument up in kOptions and fills a CliTransferStep; RunTransferStep builds a send list
// or starts a receive on a SessionTransfer, then waits in a local event loop until the transfer
// reports that it has finished. CliWindow takes the place of a progress window, with peer errors
// going to stderr and text replies to stdout. Asynchronous reception is on from before the start
// until after the loop.
struct TransferOption {
    const char* option;
    Kind kind;
    int values;
};

constexpr TransferOption kOptions[] = {
    {"--kermit-send", Kind::KermitSend, 1}, {"--kermit-receive", Kind::KermitReceive, 1},
    {"--kermit-get", Kind::KermitGet, 2},   {"--kermit-command", Kind::KermitCommand, 1},
    {"--ascii-send", Kind::AsciiSend, 1},   {"--ascii-receive", Kind::AsciiReceive, 1},
    {"--zmodem-send", Kind::ZmodemSend, 1}, {"--zmodem-receive", Kind::ZmodemReceive, 1},
    {"--ymodem-send", Kind::YmodemSend, 1}, {"--ymodem-receive", Kind::YmodemReceive, 1},
    {"--xmodem-send", Kind::XmodemSend, 1}, {"--xmodem-receive", Kind::XmodemReceive, 1},
};

// Sends that take several files; consecutive ones form one list.
bool IsBatchSend(Kind k) { return k == Kind::KermitSend || k == Kind::ZmodemSend || k == Kind::YmodemSend; }

// The four Kermit kinds share the default, where a newly added kind would also end up until it
// gets its own case.
TransferProtocol ProtocolOf(Kind k) {
    switch (k) {
    case Kind::AsciiSend:
    case Kind::AsciiReceive: return TransferProtocol::Ascii;
    case Kind::ZmodemSend:
    case Kind::ZmodemReceive: return TransferProtocol::Zmodem;
    case Kind::YmodemSend:
    case Kind::YmodemReceive: return TransferProtocol::Ymodem;
    case Kind::XmodemSend:
    case Kind::XmodemReceive: return TransferProtocol::Xmodem;
    default: return TransferProtocol::Kermit;
    }
}

constexpr int kIdleCheckMs = 100;

// The progress window of a run without a window.
class CliWindow final : public TransferObserver {
public:
    void PeerError(std::string_view text) override {
        // A string_view need not end in a zero byte, so its length is passed as the precision.
        std::fprintf(stderr, "peer: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void TextReply(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    void ShowDelayMessage(const std::string& text, int) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    // Nobody is there to answer, so the question is printed and taken as yes.
    bool AskYesNo(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s: %s yes\n", title.c_str(), text.c_str());
        return true;
    }
};

}  // namespace

// On a match i is left on the last value taken, not behind it: --kermit-get at i = 3 returns with
// i = 5. Missing values leave i where it was.
int ParseTransferOption(const std::vector<std::string>& args, std::size_t& i, bool mergeable,
                        std::vector<CliTransferStep>& steps) {
    for (const TransferOption& option : kOptions) {
        if (args[i] != option.option) continue;
        // With two values at i = 3 the last one sits at index 5, so there must be at least 6
        // arguments.
        if (i + static_cast<std::size_t>(option.values) >= args.size()) return -1;
        const std::string first = args[++i];
        // Two --zmodem-send options in a row become one step with two files, and so one transfer;
        // the second call adds no step.
        if (IsBatchSend(option.kind) && mergeable && !steps.empty() && steps.back().kind == option.kind) {
            steps.back().files.push_back(first);
            return 2;
        }
        CliTransferStep step;
        step.kind = option.kind;
        switch (option.kind) {
        case Kind::KermitSend:
        case Kind::ZmodemSend:
        case Kind::YmodemSend: step.files.push_back(first); break;
        case Kind::KermitReceive:
        case Kind::ZmodemReceive:
        case Kind::YmodemReceive: step.directory = first; break;
        case Kind::KermitGet:
            step.name = first;
            step.directory = args[++i];
            break;
        case Kind::KermitCommand:
        case Kind::AsciiSend:
        case Kind::AsciiReceive:
        case Kind::XmodemSend:
        case Kind::XmodemReceive: step.name = first; break;
        }
        steps.push_back(std::move(step));
        return 1;
    }
    return 0;
}

bool RunTransferStep(Session& session, MessageSink& messages, const CliTransferStep& step, int idleMs) {
    CliWindow window;
    SessionTransfer transfer(session, messages);
    // Arriving bytes must reach the protocol ring while the transfer runs.
    session.data().SetAsyncReception(session.medium(), true);
    bool started = false;
    switch (step.kind) {
    case Kind::KermitSend:
    case Kind::ZmodemSend:
    case Kind::YmodemSend:
    case Kind::XmodemSend:
    case Kind::AsciiSend: {
        const TransferProtocol protocol = ProtocolOf(step.kind);
        SendList list;
        DiskFileAccess disk;
        bool ok = true;
        // ASCII and XMODEM sends keep their single pattern in name; wrapping it in a vector lets
        // them share the loop below.
        const std::vector<std::string> files =
            IsBatchSend(step.kind) ? step.files : std::vector<std::string>{step.name};
        for (const std::string& pattern : files) {
            // One pattern that yields no list fails the whole step before anything is sent.
            auto part = BuildSendList(pattern, disk, messages);
            if (!part) {
                ok = false;
                break;
            }
            for (SendEntry& e : part->entries) list.entries.push_back(std::move(e));
            list.totalBytes += part->totalBytes;
        }
        started = ok && transfer.StartSendList(window, std::move(list), protocol);
        break;
    }
    case Kind::KermitReceive:
        started = transfer.StartReceive(window, step.directory, "", TransferProtocol::Kermit);
        break;
    case Kind::KermitGet:
        started =
            transfer.StartReceive(window, step.directory, step.name, TransferProtocol::Kermit, KermitStartMode::Get);
        break;
    case Kind::KermitCommand:
        transfer.frame().scriptStarted = false;
        started = transfer.StartReceive(window, ".", step.name, TransferProtocol::Kermit, KermitStartMode::Command);
        break;
    case Kind::AsciiReceive:
    case Kind::XmodemReceive: started = transfer.StartReceive(window, "", step.name, ProtocolOf(step.kind)); break;
    case Kind::ZmodemReceive:
    case Kind::YmodemReceive: started = transfer.StartReceive(window, step.directory, "", ProtocolOf(step.kind)); break;
    }
    // A transfer that is already over will not emit finished again, so entering the loop for it
    // would wait forever. The same test is repeated just before exec.
    if (started && transfer.running()) {
        QEventLoop loop;
        QObject::connect(&transfer, &SessionTransfer::finished, &loop, &QEventLoop::quit);
        // An ASCII receive ends as Alt+X would once the line has been idle.
        QTimer idle;
        if (step.kind == Kind::AsciiReceive) {
            QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
                if (transfer.AsciiIdleMs() >= static_cast<uint64_t>(idleMs)) transfer.EndAsciiReceive();
            });
            // The idle time is polled every 100 ms, so the receive may end that much later than
            // idleMs asks.
            idle.start(kIdleCheckMs);
        }
        if (transfer.running()) loop.exec();
    }
    session.data().SetAsyncReception(session.medium(), false);
    // Leaving the loop isn't enough for success: a broken or failed transfer stops running too,
    // and just the completed state counts.
    return started && transfer.transferState() == kTransferCompleted;
}

}  // namespace lv
