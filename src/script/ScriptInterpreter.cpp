// The script commands and the loop that reads and carries them out.
#include "script/ScriptInterpreter.h"

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "keyboard/KeyText.h"
#include "script/ScriptParser.h"

namespace lv {
namespace {

// Runs a script against the host one line at a time. RunScript opens the file and hands its lines
// to RunLine, which finds the keyword in kCommands and calls the handler. The handler's Next
// steers the loop: Go reads on, Pause leaves the file open until TransferEnded calls RunScript
// again, Stop leaves a script that is over. A command may wait and let other code call in
// meanwhile, so m_running turns away a nested RunScript, and Stop then only sets m_stopRequested
// for the loop to act on.
constexpr uint32_t kMaxWaitSeconds = 24 * 3600;
constexpr uint8_t kKermit = 0;  // `protocol` 0

// Only the first "%s" is replaced, and the text goes in uninterpreted: a '%' in a file name stays
// as it is.
std::string Format(const char* format, const std::string& text) {
    std::string out(format);
    const std::size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, text);
    return out;
}

}  // namespace

// Keywords are compared whole, so WAIT and WAITTEXT may stand in either order. The number of
// entries must equal kCommandCount: a missing one would leave a null keyword for RunLine to
// compare.
const ScriptInterpreter::Command ScriptInterpreter::kCommands[kCommandCount] = {
    {"SEND", &ScriptInterpreter::Send},
    {"RECEIVE", &ScriptInterpreter::Receive},
    {"REXEC", &ScriptInterpreter::RemoteExecute},
    {"EXECUTE", &ScriptInterpreter::Execute},
    {"WAITTEXT", &ScriptInterpreter::WaitText},
    {"WAIT", &ScriptInterpreter::Wait},
    {"SENDKEY", &ScriptInterpreter::SendKey},
    {"SENDBREAK", &ScriptInterpreter::SendBreak},
    {"EXIT", &ScriptInterpreter::Exit},
    {"DISCONNECT", &ScriptInterpreter::Disconnect},
    {"SET", &ScriptInterpreter::Set},
    {"SESSION", &ScriptInterpreter::Session},
    {"ECHO", &ScriptInterpreter::Echo},
};

ScriptInterpreter::ScriptInterpreter(ScriptHost& host) : m_host(host) {}

ScriptState ScriptInterpreter::RunScript(const std::string& path) {
    if (m_programEnded) return ScriptState::Ended;
    // Called again from inside a wait (a menu, a transfer's end): the
    // command under way finishes first.
    if (m_running) return m_scriptActive ? ScriptState::Suspended : ScriptState::Idle;
    // An active script skips the opening, so m_file keeps its place and reading goes on after the
    // command that paused.
    if (!m_scriptActive) {
        m_failure = ScriptFailure::None;
        if (!m_file.Open(path, m_host.Config().thaiCode)) {
            m_failure = ScriptFailure::CannotOpen;
            Error("Can't open script file : %s", path);
            return ScriptState::Idle;
        }
        m_scriptActive = true;
    }
    // What REXEC changed is put back before the next line runs, so that line already sees the
    // saved protocol.
    if (scriptReceivePending) RestoreAfterRemoteCommand();
    m_waitingForTransfer = false;

    m_running = true;
    m_stopRequested = false;
    Next next = Next::Go;
    std::string line;
    while (next == Next::Go && !m_stopRequested && m_file.ReadLine(line)) next = RunLine(line);
    m_running = false;
    // A stop request outranks what the last command returned: even a Pause ends the script here
    // instead of suspending it.
    if (m_stopRequested) {
        m_stopRequested = false;
        EndScript();
        return m_programEnded ? ScriptState::Ended : ScriptState::Idle;
    }

    if (next == Next::Pause) {
        // Set only after the command has returned. A TransferEnded that comes earlier finds no
        // waiting script and resumes nothing.
        m_waitingForTransfer = true;
        return ScriptState::Suspended;
    }
    if (next == Next::Go) EndScript();  // the end of the file
    return m_programEnded ? ScriptState::Ended : ScriptState::Idle;
}

ScriptState ScriptInterpreter::TransferEnded() {
    if (!waitingForTransfer()) return m_programEnded ? ScriptState::Ended : ScriptState::Idle;
    // The empty path is not opened, because a waiting script is active.
    return RunScript(std::string());
}

void ScriptInterpreter::Stop() {
    // While a command runs, the loop still needs the file, so only the request is noted; RunScript
    // closes it afterwards.
    if (m_running)
        m_stopRequested = true;
    else if (m_scriptActive)
        EndScript();
}

ScriptInterpreter::Next ScriptInterpreter::RunLine(const std::string& text) {
    const ScriptLine line = SplitScriptLine(text);
    for (const Command& c : kCommands)
        if (SameWord(line.keyword, c.keyword)) return (this->*c.run)(line.argument);
    return Next::Go;  // not a keyword: in effect a comment
}

void ScriptInterpreter::Error(const char* format, const std::string& text) {
    m_host.Messages().ShowMessage("Error Message", Format(format, text), MessageIcon::Exclamation);
}

// Clearing m_waitingForTransfer keeps a later transfer end from resuming a closed script.
// m_failure and m_receiveName stay for the caller to read.
void ScriptInterpreter::EndScript() {
    m_file.Close();
    m_scriptActive = false;
    m_waitingForTransfer = false;
}

ScriptInterpreter::Next ScriptInterpreter::EndProgram() {
    // The state is settled before the host is told, so a RunScript called from within
    // m_host.EndProgram answers Ended.
    EndScript();
    m_programEnded = true;
    m_host.EndProgram();
    return Next::Stop;
}

void ScriptInterpreter::RestoreAfterRemoteCommand() {
    scriptReceivePending = false;
    m_host.SetProgressMessages(true);
    m_host.Config().protocol = savedProtocol;
}

// ---- transfers -------------------------------------------------------------

ScriptInterpreter::Next ScriptInterpreter::Send(const std::string& argument) {
    // StartTransfer stands last because it is the one test with an effect; it is not reached when
    // the file is unreadable or a transfer runs.
    if (!m_host.FileReadable(argument) || m_host.TransferRunning() ||
        !m_host.StartTransfer(ScriptTransfer::Send, argument)) {
        m_failure = ScriptFailure::TransferNotStarted;
        Error("Can't send file : %s", argument);
        EndScript();
        return Next::Stop;
    }
    return Next::Pause;
}

ScriptInterpreter::Next ScriptInterpreter::Receive(const std::string& argument) {
    if (m_host.TransferRunning() || !m_host.StartTransfer(ScriptTransfer::Receive, argument)) {
        m_failure = ScriptFailure::TransferNotStarted;
        Error("Can't receive file : %s", argument);
        EndScript();
        return Next::Stop;
    }
    // Stored only after a successful start, so a RECEIVE that fails leaves the earlier name in
    // place.
    m_receiveName = argument;
    return Next::Pause;
}

ScriptInterpreter::Next ScriptInterpreter::RemoteExecute(const std::string& argument) {
    // Tested before anything is changed, so this way out has nothing to restore.
    if (m_host.TransferRunning()) {
        m_failure = ScriptFailure::TransferNotStarted;
        Error("Can't execute kermit server command : %s", argument);
        EndScript();
        return Next::Stop;
    }
    // Must come before the protocol is overwritten below, or the user's choice would be lost.
    savedProtocol = m_host.Config().protocol;
    m_receiveName = argument;
    m_host.SetProgressMessages(false);
    scriptReceivePending = true;
    // The answer comes by Kermit whatever protocol the user chose.
    m_host.Config().protocol = kKermit;
    if (!m_host.StartTransfer(ScriptTransfer::RemoteCommand, argument)) {
        // No transfer end will follow a failed start, so the settings go back here, ahead of the
        // message.
        RestoreAfterRemoteCommand();
        m_failure = ScriptFailure::TransferNotStarted;
        Error("Can't execute kermit server command : %s", argument);
        EndScript();
        return Next::Stop;
    }
    return Next::Pause;
}

// Recognised; it runs nothing on this computer.
ScriptInterpreter::Next ScriptInterpreter::Execute(const std::string&) { return Next::Go; }

// ---- the dialogue with the host -----------------------------------------

ScriptInterpreter::Next ScriptInterpreter::WaitText(const std::string& argument) {
    // The seconds are limited to 86400, so the product in milliseconds, at most 86400000, fits 32
    // bits. "5, login:" waits up to 5000 ms.
    const WaitTextArgument wait = ParseWaitText(argument);
    if (!wait.hasComma) {
        m_host.Messages().ShowMessage("Error Message", "Syntax error: no ',' in waittext command...",
                                      MessageIcon::Exclamation);
        // A missing comma costs only this line; the script goes on and m_failure is unchanged.
        return Next::Go;
    }
    // An empty text is there before any byte comes.
    if (wait.text.empty() || m_host.WaitForText(wait.seconds * 1000u, wait.text)) return Next::Go;
    if (m_stopRequested) return Next::Stop;  // the window closes: no message
    m_failure = ScriptFailure::TextMissing;
    Error("Can't found text : %s", wait.text);
    // A text that does not come ends the whole program, not just the script.
    return EndProgram();
}

ScriptInterpreter::Next ScriptInterpreter::Wait(const std::string& argument) {
    // "WAIT 5" sleeps 5000 ms. An argument without a number, or a negative one, gives 0.
    m_host.Sleep(ReadCount(argument, kMaxWaitSeconds) * 1000u);
    return Next::Go;
}

ScriptInterpreter::Next ScriptInterpreter::SendKey(const std::string& argument) {
    const std::string bytes = DecodeKeyText(argument);
    if (!bytes.empty()) m_host.SendText(bytes);
    return Next::Go;
}

ScriptInterpreter::Next ScriptInterpreter::SendBreak(const std::string&) {
    m_host.SendBreak();
    return Next::Go;
}

ScriptInterpreter::Next ScriptInterpreter::Exit(const std::string&) { return EndProgram(); }

ScriptInterpreter::Next ScriptInterpreter::Disconnect(const std::string&) {
    if (m_host.Config().medium == kSerial) {
        // Escape to the modem's command mode and hang up.
        m_host.SendText("+++");
        m_host.Sleep(2000);
        // Stop may have been called during the pause. The rest of the hang-up is then dropped, and
        // RunScript ends the script without EndProgram.
        if (m_stopRequested) return Next::Stop;
        m_host.SendText("\rATH\r");
        m_host.Sleep(500);
        if (m_stopRequested) return Next::Stop;
        m_host.SendText("ATH\r");
    }
    return EndProgram();
}

// ---- settings, sessions, the screen ----------------------------------------

ScriptInterpreter::Next ScriptInterpreter::Set(const std::string& argument) {
    const SetArgument set = ParseSet(argument);
    ConfigRecord& config = m_host.Config();
    switch (set.kind) {
    case SetKind::SerialPort:
        config.medium = kSerial;
        // Counted from 0 in the record: "SET PORT 2" stores 1.
        config.serialPort = static_cast<uint8_t>(set.serialPort);
        m_host.OpenChannel(kSerial);
        break;
    case SetKind::TcpIp:
        config.medium = kTelnet;
        // Without a host only the medium changes; no channel is opened.
        if (set.hasHost) {
            SetFieldText(config.tcpHost, set.host);
            m_host.OpenChannel(kTelnet);
        }
        break;
    case SetKind::Speed:
        config.baudIndex = static_cast<uint8_t>(set.baudIndex);
        // With another medium the speed is just kept in the record and no channel is reopened.
        if (config.medium == kSerial) m_host.OpenChannel(kSerial);
        break;
    case SetKind::IpAddress:  // recognised, no effect
    case SetKind::None: break;
    }
    return Next::Go;
}

ScriptInterpreter::Next ScriptInterpreter::Session(const std::string& argument) {
    // Scripts count sessions from 1, the host from 0: "SESSION 3" asks for index 2. Zero, a
    // negative number or plain text gives 0 and does nothing. The limit keeps the cast to int in
    // range.
    const uint32_t number = ReadCount(argument, 0x7fffffff);
    if (number >= 1) m_host.BringSessionToFront(static_cast<int>(number - 1));
    return Next::Go;
}

ScriptInterpreter::Next ScriptInterpreter::Echo(const std::string& argument) {
    // The argument has lost its line end in SplitScriptLine, so none is written after the text.
    if (!argument.empty()) m_host.EchoText(argument);
    return Next::Go;
}

}  // namespace lv
