// Scripts on the runtime session: the script host over Session, a headless
// Kermit driver for the transfers a script starts, and the interpreter.
// The main window (and kovax-cli) make one per session; it is the session's
// script runner ("R&un Script", "-s" after automatic connection).
#pragma once

#include "script/ScriptHost.h"
#include "script/ScriptInterpreter.h"
#include "session/SessionUi.h"
#include "transfer/SessionTransfer.h"

#include <QObject>

class QEventLoop;

#include <functional>
#include <memory>
#include <string>

namespace lv {

class Session;

// Runs the Kermit transfer of a script on the session's transfer frame,
// without a progress window, and reports when it has ended.
class ScriptTransferDriver final : public QObject, private TransferObserver {
    Q_OBJECT
public:
    explicit ScriptTransferDriver(Session& session, QObject* parent = nullptr);
    ~ScriptTransferDriver() override;

    // False when the transfer could not start (its message was shown).
    bool Start(ScriptTransfer kind, const std::string& argument);
    bool running() const { return m_active; }
    void SetProgressMessages(bool on) { m_transfer.frame().progressMessages = on; }
    // Stop: the running step notices it.
    void Stop() { m_transfer.Stop(); }
    int lastResult() const { return m_lastResult; }

    // Called from the event loop once the transfer has ended (1 completed,
    // 2 failed or stopped).
    std::function<void(int result)> ended;

private:
    // TransferObserver: the frame's window
    void ShowDelayMessage(const std::string& text, int seconds) override;
    void TextReply(std::string_view bytes) override;

    void Finish(int result);

    Session& m_session;
    SessionTransfer m_transfer;
    bool m_active = false;
    bool m_starting = false;
    bool m_asyncBefore = true;
    int m_lastResult = 0;
};

// The script host over the session. The std::function members let the main
// window take over what it shows itself; left empty, the session's own
// terminal and the headless transfer driver serve (kovax-cli).
class SessionScriptHost final : public ScriptHost {
public:
    SessionScriptHost(Session& session, ScriptTransferDriver& transfers);

    // The window's script-mode "SENDDIALOG"/"RECEDIALOG"; it must call
    // SessionScript::TransferEnded when the transfer has ended.
    std::function<bool(ScriptTransfer, const std::string&)> startTransfer;
    std::function<void(bool)> progressMessages;
    // Writes the text at the cursor (WriteChar per byte) and repaints.
    std::function<void(std::string_view)> echoText;
    std::function<void(bool)> showCaret;
    // GetSessionAt(index) and bring its window to the front; false when none.
    std::function<bool(int)> bringSessionToFront;

    ConfigRecord& Config() override;
    MessageSink& Messages() override;
    void SendText(std::string_view bytes) override;
    void SendBreak() override;
    bool WaitForText(uint32_t timeoutMs, std::string_view text) override;
    int WaitForAnyText(std::span<const ScriptTextChoice> choices, uint32_t timeoutMs) override;
    void Sleep(uint32_t ms) override;
    bool TransferRunning() override;
    bool FileReadable(const std::string& path) override;
    bool StartTransfer(ScriptTransfer kind, const std::string& argument) override;
    void SetProgressMessages(bool on) override;
    bool OpenChannel(int medium) override;
    bool BringSessionToFront(int index) override;
    void EchoText(std::string_view text) override;
    void EndProgram() override;

    // Ends a WAIT under way at once.
    void Wake();

private:
    Session& m_session;
    ScriptTransferDriver& m_transfers;
    QEventLoop* m_sleepLoop = nullptr;
    bool m_woken = false;
};

class SessionScript final : public QObject, private SessionScriptRunner {
    Q_OBJECT
public:
    // Make it after the session has its window (SetUi) and drop it before
    // the session; it is the session's script runner meanwhile.
    explicit SessionScript(Session& session, QObject* parent = nullptr);
    ~SessionScript() override;

    // "R&un Script" and "-s": starts the script or continues the active one.
    ScriptState RunScript(const std::string& path);
    // The idle pass found the script's transfer ended: resume the script.
    ScriptState TransferEnded();
    // The window closes: a WAIT ends at once, and the script ends without a
    // message when the command under way returns (the caller ends a
    // WAITTEXT's wait as Esc does).
    void Stop();

    ScriptInterpreter& interpreter() { return m_interpreter; }
    SessionScriptHost& host() { return m_host; }
    ScriptTransferDriver& transfers() { return m_transfers; }
    ScriptState state() const { return m_state; }

    // After every run or resumption, with the state it left.
    std::function<void(ScriptState)> stateChanged;

private:
    // SessionScriptRunner
    void StartScript(const std::string& path) override { RunScript(path); }
    ScriptState Report(ScriptState state);

    Session& m_session;
    ScriptTransferDriver m_transfers;
    SessionScriptHost m_host;
    ScriptInterpreter m_interpreter;
    ScriptState m_state = ScriptState::Idle;
};

}  // namespace lv
