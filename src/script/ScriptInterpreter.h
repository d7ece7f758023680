// The script interpreter: runs a ".scp" file one line after another against
// a ScriptHost. A transfer pauses it; the host resumes it when the transfer
// has ended (the idle pass of the main loop).
#pragma once

#include "script/ScriptFile.h"
#include "script/ScriptHost.h"

#include <cstdint>
#include <string>

namespace lv {

enum class ScriptState {
    Idle,       // no script is active (ended, or never started)
    Suspended,  // waits for the transfer it started; the file stays open
    Ended,      // the script ended the program
};

// Why the last script stopped early, for callers that report a status.
enum class ScriptFailure {
    None,
    CannotOpen,          // "Can't open script file : %s"
    TransferNotStarted,  // SEND, RECEIVE or REXEC could not start
    TextMissing,         // WAITTEXT timed out (or Esc)
};

class ScriptInterpreter {
public:
    explicit ScriptInterpreter(ScriptHost& host);
    ScriptInterpreter(const ScriptInterpreter&) = delete;
    ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

    // Starts the script, or, while one is active, continues it at its next
    // line (the path is then ignored). Returns at the end of the file, at a
    // command that pauses or ends the script, or when the program ends.
    ScriptState RunScript(const std::string& path);
    // The idle pass found the transfer ended: resumes a script waiting for it.
    ScriptState TransferEnded();
    // The window closes: the script ends without a message once the command
    // under way returns (its wait ends as with Esc); a paused one ends now.
    void Stop();
    // A command of the script is being carried out (a wait may be pumping).
    bool running() const { return m_running; }

    bool scriptActive() const { return m_scriptActive; }
    // A paused script waits for its transfer to end.
    bool waitingForTransfer() const { return m_scriptActive && m_waitingForTransfer; }
    bool programEnded() const { return m_programEnded; }
    // Cleared when a script file is opened.
    ScriptFailure lastFailure() const { return m_failure; }
    // The file (RECEIVE) or command (REXEC) the running transfer was asked for.
    const std::string& receiveName() const { return m_receiveName; }

    // Set while a REXEC receive runs; the protocol in force before it.
    bool scriptReceivePending = false;
    uint8_t savedProtocol = 0;

private:
    static constexpr std::size_t kCommandCount = 13;
    enum class Next { Go, Pause, Stop };
    struct Command {
        const char* keyword;
        Next (ScriptInterpreter::*run)(const std::string& argument);
    };
    static const Command kCommands[kCommandCount];

    Next Send(const std::string& argument);
    Next Receive(const std::string& argument);
    Next RemoteExecute(const std::string& argument);
    Next Execute(const std::string& argument);
    Next WaitText(const std::string& argument);
    Next Wait(const std::string& argument);
    Next SendKey(const std::string& argument);
    Next SendBreak(const std::string& argument);
    Next Exit(const std::string& argument);
    Next Disconnect(const std::string& argument);
    Next Set(const std::string& argument);
    Next Session(const std::string& argument);
    Next Echo(const std::string& argument);

    Next RunLine(const std::string& line);
    void Error(const char* format, const std::string& text);
    void EndScript();
    Next EndProgram();
    void RestoreAfterRemoteCommand();

    ScriptHost& m_host;
    ScriptFile m_file;
    bool m_scriptActive = false;
    bool m_waitingForTransfer = false;
    bool m_running = false;  // a command of this script is being carried out
    bool m_programEnded = false;
    bool m_stopRequested = false;
    ScriptFailure m_failure = ScriptFailure::None;
    std::string m_receiveName;
};

}  // namespace lv
