// kovax-cli session: runs one session without a window, carries out --until
// and --send steps in order, and prints the final screen as render does.
#include "cli/CliCommand.h"
#include "config/ConfigFields.h"
#include "keyboard/KeyText.h"
#include "session/Session.h"
#include "session/SessionPrinting.h"
#include "terminal/ScreenText.h"
#include "transfer/CliTransfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lv::cli {

// A script file as one step (ScriptStep.cpp): 0, 1 or 3 as the steps here.
int RunScriptStep(Session& session, const std::string& path);
// The automatic connection as one step (AutoConnectStep.cpp): 0, or 5 when it failed.
int RunAutoConnectStep(Session& session);
// Listed among the sessions while the guard lives (SessionsCommand.cpp).
std::shared_ptr<void> RegisterCliSession(uint32_t sessionId, const std::string& configPath);

namespace {

// The shell hands over UTF-8 while the line carries TIS-620: Thai letters
// (U+0E01-U+0E5B, three UTF-8 bytes each) become their one TIS-620 byte; every
// other byte, octal escapes' results included, stays as it is.
std::string ThaiUtf8ToTis(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
        if (i + 2 < text.size() && b(i) == 0xE0 && (b(i + 1) == 0xB8 || b(i + 1) == 0xB9) &&
            (b(i + 2) & 0xC0) == 0x80) {
            const unsigned cp = ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
            if (cp >= 0x0E01 && cp <= 0x0E5B) {
                out += static_cast<char>(cp - 0x0E00 + 0xA0);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A UTF-8 host takes (and sends) the shell's UTF-8 as it is.
std::string HostText(Session& session, const std::string& text) {
    return session.config().thaiCode == 2 ? text : ThaiUtf8ToTis(text);
}

constexpr const char* kUsage =
    "usage: kovax-cli session [CONFIG] [--set name=value]... [--idle SECONDS] [--until TEXT | --send TEXT]...\n"
    "       and the transfer steps --kermit-send FILE, --kermit-receive DIR, --kermit-get NAME DIR,\n"
    "       --kermit-command TEXT, --ascii-send FILE, --ascii-receive FILE, --zmodem-send FILE,\n"
    "       --zmodem-receive DIR, --ymodem-send FILE, --ymodem-receive DIR, --xmodem-send FILE,\n"
    "       --xmodem-receive FILE, --script FILE and --autoconnect";
constexpr int kExitTextMissing = 3;
constexpr int kDefaultIdleSeconds = 10;
constexpr int kConnectCheckMs = 50;

struct Step {
    bool until;
    std::string text;
    int transfer = -1;    // index into the transfer steps
    bool script = false;  // text is a script file (ScriptStep.cpp)
    bool autoConnect = false;
};

// The session's window, on stderr.
class CliUi final : public NullSessionUi {
public:
    StderrMessageSink messages;
    std::function<void()> activity;
    bool ended = false;

    void ShowStringMessage(MessageId id) override { messages.ShowStringMessage(id); }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override {
        messages.ShowMessage(title, text, icon);
    }
    bool AskYesNo(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s: %s yes\n", title.c_str(), text.c_str());
        return true;
    }
    void ShowConnectingWindow(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void BatchDisplayed() override {
        if (activity) activity();
    }
    void EndProgram() override { ended = true; }
};

// Runs the event loop until done() holds (checked after every event burst
// and at a short interval) or ms have passed.
void RunUntil(const std::function<bool()>& done, int ms) {
    if (done()) return;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(kConnectCheckMs);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
}

// Waits until the line has shown nothing for idleMs.
void WaitForIdleLine(CliUi& ui, int idleMs) {
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
    ui.activity = [&] { idle.start(idleMs); };
    idle.start(idleMs);
    loop.exec();
    ui.activity = nullptr;
}

bool ChannelReady(Session& session) {
    if (!session.config().online) return true;  // failed: stop waiting
    if (session.medium() == kTelnet) return session.channel().telnetStarted;
    if (session.medium() == kSsh) return session.channel().ssh().state() == SshLink::State::Open;
    return session.channel().channelUp;
}

constexpr OptionSpec kOptions[] = {
    {"--set", "name=value", true, "changes a configuration field, as config set does"},
    {"--idle", "SECONDS", false, "quiet time that ends a wait and the run (default 10)"},
    {"--until", "TEXT", true, "waits for TEXT from the host"},
    {"--send", "TEXT", true, "sends TEXT in the key notation (^M is Enter)"},
    {"--script", "FILE", true, "runs a script"},
    {"--autoconnect", "", true, "runs the automatic connection"},
    {"--kermit-send", "FILE", true, "sends FILE by Kermit; consecutive ones form one list"},
    {"--kermit-receive", "DIR", true, "receives by Kermit into DIR"},
    {"--kermit-get", "NAME DIR", true, "asks a Kermit server for NAME, into DIR"},
    {"--kermit-command", "TEXT", true, "has a Kermit server run a host command"},
    {"--ascii-send", "FILE", true, "sends a text file"},
    {"--ascii-receive", "FILE", true, "records what arrives into FILE until the line is quiet"},
    {"--zmodem-send", "FILE", true, "sends FILE by ZMODEM; consecutive ones form one batch"},
    {"--zmodem-receive", "DIR", true, "receives by ZMODEM into DIR"},
    {"--ymodem-send", "FILE", true, "sends FILE by YMODEM; consecutive ones form one batch"},
    {"--ymodem-receive", "DIR", true, "receives by YMODEM into DIR"},
    {"--xmodem-send", "FILE", true, "sends FILE by XMODEM"},
    {"--xmodem-receive", "FILE", true, "receives one file by XMODEM into FILE"},
};
constexpr OperandSpec kOperands[] = {{.name = "CONFIG"}};

// The steps of the line, in its order; false with a usage error on stderr.
bool TakeSteps(const ParsedLine& line, std::vector<Step>& steps, std::vector<CliTransferStep>& transfers) {
    for (const GivenOption& o : line.options) {
        if (o.Is("--set") || o.Is("--idle")) continue;
        if (o.Is("--until") || o.Is("--send")) {
            steps.push_back({o.Is("--until"), o.values[0]});
        } else if (o.Is("--autoconnect")) {
            steps.push_back({false, "", -1, false, true});
        } else if (o.Is("--script")) {
            steps.push_back({false, o.values[0], -1, true});
        } else {
            // The transfer module reads its own options as a command line.
            std::vector<std::string> words{o.spec->name};
            words.insert(words.end(), o.values.begin(), o.values.end());
            std::size_t at = 0;
            const bool mergeable = !steps.empty() && steps.back().transfer == static_cast<int>(transfers.size()) - 1;
            const int t = ParseTransferOption(words, at, mergeable, transfers);
            if (t <= 0) {
                UsageError("unknown option " + words[0], kUsage);
                return false;
            }
            if (t == 1) steps.push_back({false, "", static_cast<int>(transfers.size()) - 1});
        }
    }
    return true;
}

int Run(const CommandArgs& args) {
    const ParsedLine line = ParseCommandLine({kOptions, kOperands}, args);
    if (!line.ok()) return UsageError(line.error, kUsage);
    std::vector<Step> steps;
    std::vector<CliTransferStep> transfers;
    if (!TakeSteps(line, steps, transfers)) return kExitUsage;
    int idleSeconds = kDefaultIdleSeconds;
    if (line.Has("--idle")) {
        const std::string v = line.Value("--idle");
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (!end || *end || n < 0 || n > 86400) return UsageError("--idle takes seconds", kUsage);
        idleSeconds = static_cast<int>(n);
    }
    std::string configPath = line.operands.empty() ? "" : line.operands[0];
    if (configPath.empty()) configPath = "Lanvista.ini";

    int argc = 1;
    char name[] = "kovax-cli";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    CliUi ui;
    Session session;
    session.SetUi(&ui);
    if (!session.LoadConfiguration(configPath)) return kExitFailed;
    const std::shared_ptr<void> listed = RegisterCliSession(session.sessionId(), configPath);
    for (const std::string& s : line.Values("--set")) {
        std::string error;
        if (!SetConfigField(session.config(), s, error)) return UsageError(error);
    }
    if (!session.StartTerminal()) {
        ui.ShowStringMessage(MessageId::NoMemoryForScreen);
        return kExitFailed;
    }
    // A printer port that fails says why, as the window's Retry/Cancel box
    // would, and the answer is Cancel.
    session.printer().askRetry = [](const std::string& title, const std::string& text) {
        const char* why = text.empty() ? StringTableText(MessageId::PrintFileWriteFailed) : text.c_str();
        std::fprintf(stderr, "%s: %s\n", title.c_str(), why ? why : "");
        return false;
    };
    session.printing().Start();
    session.printing().ApplySettings();
    // The waits show what they take, so the final screen is the whole dialogue.
    session.data().echoWhileWaiting = true;
    // The steps are the only reader until they are done, so nothing the first
    // --until waits for is shown before it starts.
    session.data().SetAsyncReception(session.medium(), false);
    session.config().online = 1;
    session.ApplyCommSettings();
    session.StartTimer();
    RunUntil([&] { return ChannelReady(session); }, 60 * 1000);
    if (!session.config().online || !ChannelReady(session)) {
        std::fprintf(stderr, "kovax-cli: the channel could not be opened\n");
        return kExitFailed;
    }

    const int idleMs = idleSeconds * 1000;
    int status = kExitOk;
    for (const Step& step : steps) {
        if (step.autoConnect) {
            status = RunAutoConnectStep(session);
            if (status != kExitOk) break;
        } else if (step.script) {
            status = RunScriptStep(session, step.text);
            if (status != kExitOk) break;
        } else if (step.transfer >= 0) {
            if (!RunTransferStep(session, ui, transfers[static_cast<std::size_t>(step.transfer)], idleMs)) {
                status = kExitTransferFailed;
                break;
            }
        } else if (step.until) {
            if (!session.WaitForText(static_cast<uint32_t>(idleMs), HostText(session, step.text))) {
                std::fprintf(stderr, "kovax-cli: \"%s\" did not come\n", step.text.c_str());
                status = kExitTextMissing;
                break;
            }
        } else {
            session.SendText(DecodeKeyText(HostText(session, step.text)));
        }
        if (ui.ended) break;
    }
    session.data().SetAsyncReception(session.medium(), true);
    if (status == kExitOk) WaitForIdleLine(ui, idleMs);
    std::fputs(RenderScreenText(session.terminal(), RenderOptions{}).c_str(), stdout);
    std::fflush(stdout);
    return status;
}

const CliCommandRegistrar kRegistrar(
    {"session",
     "  kovax-cli session [CONFIG] [--set name=value]... [--idle SECONDS]\n"
     "                    [--until TEXT | --send TEXT | --script FILE | --autoconnect]...\n"
     "                    [--kermit-send FILE]... [--kermit-receive DIR]\n"
     "                    [--kermit-get NAME DIR] [--kermit-command TEXT]\n"
     "                    [--ascii-send FILE] [--ascii-receive FILE]\n"
     "                    [--zmodem-send FILE]... [--zmodem-receive DIR]\n"
     "                    [--ymodem-send FILE]... [--ymodem-receive DIR]\n"
     "                    [--xmodem-send FILE] [--xmodem-receive FILE]\n",
     Run, kOptions});

}  // namespace
}  // namespace lv::cli
