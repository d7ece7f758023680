// What the script interpreter drives: the session around it. The runtime
// adapter implements it over the session; tests record the calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lv {

struct ConfigRecord;
class MessageSink;

// The transfers a script starts; all of them run with Kermit.
enum class ScriptTransfer {
    Send,           // SEND: the file goes to the peer
    Receive,        // RECEIVE: a server is asked for the named file
    RemoteCommand,  // REXEC: a server runs the command, its answer comes back
};

// One text of a wait for several texts and the code it answers with.
struct ScriptTextChoice {
    int code;
    std::string_view text;
};

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // The session's configuration record; SET changes it in memory only.
    virtual ConfigRecord& Config() = 0;
    virtual MessageSink& Messages() = 0;

    // To the host: the bytes as they are.
    virtual void SendText(std::string_view bytes) = 0;
    virtual void SendBreak() = 0;
    // True when the text arrived before the line stayed idle for timeoutMs
    // (or Esc was pressed). The host brackets the wait with the suspension of
    // asynchronous reception.
    virtual bool WaitForText(uint32_t timeoutMs, std::string_view text) = 0;
    // The code of the first text that arrived, -1 on time-out or Esc.
    virtual int WaitForAnyText(std::span<const ScriptTextChoice> choices, uint32_t timeoutMs) = 0;
    // Pauses the script without busy waiting; the window is repainted
    // meanwhile but takes no input.
    virtual void Sleep(uint32_t ms) = 0;

    // A file transfer runs (`transferState` is kTransferRunning).
    virtual bool TransferRunning() = 0;
    virtual bool FileReadable(const std::string& path) = 0;
    // Starts a Kermit transfer in script mode; false when it could not start.
    // When it has ended the host calls ScriptInterpreter::TransferEnded.
    virtual bool StartTransfer(ScriptTransfer kind, const std::string& argument) = 0;
    // The progress messages of transfers (REXEC turns them off meanwhile).
    virtual void SetProgressMessages(bool on) = 0;

    // The channel for the medium of the record, after SET changed it.
    virtual bool OpenChannel(int medium) = 0;
    // Brings the registered session at that index to the front; false when
    // there is none.
    virtual bool BringSessionToFront(int index) = 0;
    // Writes the text at the cursor, byte by byte, without interpreting
    // control characters.
    virtual void EchoText(std::string_view text) = 0;
    // Ends the program at once, without the save question.
    virtual void EndProgram() = 0;
};

}  // namespace lv
