// The session's outward surface: the window it asks and tells things, and
// the parts that register to carry out one kind of request each.
//
// Two shapes, chosen so that no request passes through more hands than it
// must:
// - SessionUi is what the window around the session shows, answers and is
//   told: kovax's main window, kovax-cli's stderr, a test's recorder. One per
//   session (Session::SetUi); NullSessionUi answers without one.
// - A part that does one job for the session registers for it with its
//   typed Session::Set...() call: the transfer windows (SetTransferHandler),
//   a running ASCII receive (SetAsciiReceiver), the automatic connection
//   (SetAutoConnector) and scripts (SetScriptRunner). The session calls the
//   part directly, never through the window, and kovax-cli and the tests use
//   the same parts without one. With none registered a request does nothing
//   (a host's transfer is not seen, the automatic connection fails).
#pragma once

#include "config/Messages.h"
#include "terminal/TerminalHost.h"

#include <cstdint>
#include <string>

namespace lv {

class SessionUi : public MessageSink {
public:
    // A Yes/No question ("Confirmation" or "Error Message", question icon).
    virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
    // The "Trying to connect host %s " window.
    virtual void ShowConnectingWindow(const std::string& text) = 0;
    virtual void CloseConnectingWindow() = 0;
    virtual bool HasKeyboardFocus() const = 0;
    // "&Connection..." / "&Disconnection", the line indicator and the check
    // marks of "&Auto Connect", "Auto Disconnect" and "&Local" follow the record.
    virtual void OnlineStateChanged() = 0;
    // Status item 0-6 changed its source (-1: all of them).
    virtual void RefreshStatusItem(int item) = 0;
    // "&Capture" check mark, "Change Log File - %s", status item 4.
    virtual void CaptureStateChanged() = 0;
    // The host-history items of the File menu must be rebuilt.
    virtual void HostHistoryChanged() = 0;
    // A batch was shown: repaint what changed.
    virtual void BatchDisplayed() = 0;
    // Between bytes of a long batch: keep the window alive.
    virtual void KeepAlive() = 0;
    // A synchronous wait begins/ends: take keyboard input without dispatching
    // it, and call Session::EscapePressed on Esc.
    virtual void WaitBegins() = 0;
    virtual void WaitEnds() = 0;
    // The program ends without the save question ("No" after a failed
    // automatic connection, a host's or a script's exit).
    virtual void EndProgram() = 0;
    // From the terminal: BEL or the margin bell; the screen's columns or rows
    // changed (fonts and cell metrics follow).
    virtual void RingBell(BellReason reason) = 0;
    virtual void ScreenGeometryChanged() = 0;
    // SSH: trust an unknown host key (shown by its SHA-256 fingerprint), and
    // one login answer typed unseen.
    virtual bool TrustHostKey(const std::string& host, const std::string& fingerprint) = 0;
    virtual bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) = 0;
    // The record's display fields are in force again: the view follows them.
    virtual void ApplyDisplaySettings() = 0;
    // The printer follows the record's printMode and port: status item 3.
    virtual void ApplyPrinterSettings() = 0;
    // The host asked for the configuration to be written to its file.
    virtual void SaveConfiguration() = 0;
    // Terminal-server sessions: screen n is shown (the title's suffix); the
    // serial channel closed, so none is.
    virtual void ServerSessionShown(int n) = 0;
    virtual void ServerSessionsEnded() = 0;
};

// No window: messages go nowhere, questions answer yes, an unknown SSH host
// key and a login prompt are refused, everything else is left undone.
class NullSessionUi : public SessionUi {
public:
    void ShowStringMessage(MessageId) override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void ShowConnectingWindow(const std::string&) override {}
    void CloseConnectingWindow() override {}
    bool HasKeyboardFocus() const override { return true; }
    void OnlineStateChanged() override {}
    void RefreshStatusItem(int) override {}
    void CaptureStateChanged() override {}
    void HostHistoryChanged() override {}
    void BatchDisplayed() override {}
    void KeepAlive() override {}
    void WaitBegins() override {}
    void WaitEnds() override {}
    void EndProgram() override {}
    void RingBell(BellReason) override {}
    void ScreenGeometryChanged() override {}
    bool TrustHostKey(const std::string&, const std::string&) override { return false; }
    bool AskSecret(const std::string&, const std::string&, bool, std::string&) override { return false; }
    void ApplyDisplaySettings() override {}
    void ApplyPrinterSettings() override {}
    void SaveConfiguration() override {}
    void ServerSessionShown(int) override {}
    void ServerSessionsEnded() override {}
};

// The transfer windows (kovax: its transfer controller). The host's
// transfer commands open them; a host's sz in terminal output starts a
// receive by itself.
class SessionTransferHandler {
public:
    virtual ~SessionTransferHandler() = default;
    virtual void OpenSendWindow() = 0;
    virtual void OpenReceiveWindow() = 0;
    virtual void SetSendFileText(const std::string& text) = 0;
    // Where in the batch the host starts a transfer (-1: it does not).
    virtual int HostTransferAt(const uint8_t* bytes, int count) = 0;
    virtual void StartHostTransfer() = 0;
};

// The ASCII receive under way takes the bytes that arrived.
class SessionAsciiReceiver {
public:
    virtual ~SessionAsciiReceiver() = default;
    virtual void AsciiReceiveStep() = 0;
};

// The automatic connection; true when logged in.
class SessionAutoConnector {
public:
    virtual ~SessionAutoConnector() = default;
    virtual bool AutoConnect() = 0;
};

// Starts the script file at path, or continues the active script.
class SessionScriptRunner {
public:
    virtual ~SessionScriptRunner() = default;
    virtual void StartScript(const std::string& path) = 0;
};

}  // namespace lv
