// The runtime session: every piece of per-process state of one terminal
// session (configuration, terminal, data path, channel, capture file, the
// one-second timer, transfer state). The main window owns one and shows it;
// kovax-cli runs one without a window.
#pragma once

#include "comm/CaptureFile.h"
#include "comm/Channel.h"
#include "comm/DataPath.h"
#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalHost.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace lv {

class PrinterOutput;
class SessionPrinter;
class SessionPrinting;
class SessionPrintLink;

// What the session shows its bytes on: by default its own Terminal; tests
// may put a recorder in its place.
class SessionTerminal {
public:
    virtual ~SessionTerminal() = default;
    virtual void InterpretByte(uint8_t byte) = 0;
    // As DataPathClient::InterpretBytes: from the front, at least one byte.
    virtual std::size_t InterpretBytes(std::span<const uint8_t> bytes) {
        InterpretByte(bytes.front());
        return 1;
    }
    // The byte as a character at the cursor, controls too (a script's ECHO).
    virtual void WriteChar(uint8_t byte) { InterpretByte(byte); }
    // Bring the view back to the caret's line.
    virtual void ShowCursorLine() {}
    // Erase the whole screen (as erase in display 2) and SetCursor(0, 0).
    virtual void EraseScreen() {}
    virtual void SwitchScreen(int slot) {}
    virtual void FreeSavedScreens() {}
};

// The window around the session; kovax-cli has its own. Message boxes come
// through MessageSink; everything else defaults to nothing.
class SessionUi : public MessageSink {
public:
    // A Yes/No question ("Confirmation" or "Error Message", question icon).
    virtual bool AskYesNo(const std::string& title, const std::string& text) { return true; }
    virtual void ShowConnectingWindow(const std::string& text) {}
    virtual void CloseConnectingWindow() {}
    virtual bool HasKeyboardFocus() const { return true; }
    // "&Connection..." / "&Disconnection", the line indicator and the check
    // marks of "&Auto Connect", "Auto Disconnect" and "&Local" follow the record.
    virtual void OnlineStateChanged() {}
    // Status item 0-6 changed its source (-1: all of them).
    virtual void RefreshStatusItem(int item) {}
    // "&Capture" check mark, "Change Log File - %s", status item 4.
    virtual void CaptureStateChanged() {}
    // The host-history items of the File menu must be rebuilt.
    virtual void HostHistoryChanged() {}
    // A batch was shown: repaint what changed.
    virtual void BatchDisplayed() {}
    // Between bytes of a long batch: keep the window alive.
    virtual void KeepAlive() {}
    // A synchronous wait begins/ends: take keyboard input without dispatching
    // it, and call Session::EscapePressed on Esc.
    virtual void WaitBegins() {}
    virtual void WaitEnds() {}
    // "No" to "Can't auto connect, Do you want to go on ?": end the program.
    virtual void EndProgram() {}
    // From the terminal: BEL or the margin bell; the screen's columns or rows
    // changed (fonts and cell metrics follow).
    virtual void RingBell(BellReason reason) {}
    virtual void ScreenGeometryChanged() {}
    // SSH: trust an unknown host key (shown by its SHA-256 fingerprint), and
    // one login answer typed unseen. Without a window both are refused.
    virtual bool TrustHostKey(const std::string& host, const std::string& fingerprint) { return false; }
    virtual bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) {
        return false;
    }
};

// The steps of the one-second timer, in the order they run.
enum class TickStep {
    PrinterCheck,    // flush the print buffer, check the printer
    PrintAck,        // acknowledge printed blocks to the print server
    Watchdog,        // TCP connect watchdog (filled by the session)
    Clock,           // status item 6 (filled by the session)
    AutoDisconnect,  // automatic disconnection (filled by the session)
    ScreenSize,      // CheckScreenSize
};
inline constexpr int kTickStepCount = 6;

class Session final : public QObject, private ChannelHost, private DataPathClient, private TerminalHost {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    void SetUi(SessionUi* ui);
    // Null puts the session's own terminal back.
    void SetTerminal(SessionTerminal* terminal);
    SessionUi& ui() { return *m_ui; }
    // The session's terminal engine (screen buffer and interpreter).
    Terminal& terminal() { return *m_ownTerminal; }
    const Terminal& terminal() const { return *m_ownTerminal; }
    // Screen geometry from the record (call it after loading one); false when
    // memory is short (message 10007).
    bool StartTerminal();
    // A window that answers the terminal's requests itself (bell, geometry,
    // printing, transfer windows...); null: the session's hooks below.
    void SetTerminalHost(TerminalHost* host) { m_terminalHost = host; }

    // Reads configPath into the record, or defaults it (damaged or missing).
    bool LoadConfiguration(const std::string& path);
    ConfigRecord& config() { return *m_config; }
    const ConfigRecord& config() const { return *m_config; }
    int medium() const { return m_config->medium; }

    // Communications, display, online state, printing and capture follow the
    // whole record (start-up, "&Load", "&Default").
    void ApplyConfiguration();
    // The next ApplyConfiguration leaves the channel closed (a first start asks first).
    bool deferChannel = false;
    // The terminal's columns and rows go to a telnet host that asked for them.
    void ReportWindowSize();
    // Filled by the window; kovax-cli leaves them empty.
    std::function<void()> applyDisplaySettings;
    std::function<void()> applyPrinterSettings;

    // Printing: started and stopped with the window (kovax-cli: with the
    // run); ApplyConfiguration and the printer dialog make it follow the record.
    SessionPrinting& printing() { return *m_printing; }
    SessionPrinter& printer();
    // Where the keyboard's print screen writes.
    PrinterOutput& printerOutput();
    // The network session's link to the print server.
    SessionPrintLink& printLink() { return *m_printLink; }

    // Channel operations.
    bool OpenChannel(int medium) { return m_channel->OpenChannel(medium); }
    void CloseChannel(int medium) { m_channel->CloseChannel(medium); }
    void SetOnline(int medium, bool online) { m_channel->SetOnline(medium, online); }
    void UpdateOnlineState() { m_channel->UpdateOnlineState(); }
    void ApplyCommSettings() { m_channel->ApplyCommSettings(); }
    void SendBreak(int medium) { m_channel->SendBreak(medium); }
    Channel& channel() { return *m_channel; }

    // Data path.
    DataPath& data() { return *m_data; }
    int SendText(std::string_view text) { return m_data->SendText(medium(), text); }
    int SendRaw(const uint8_t* bytes, int count) { return m_data->SendRaw(medium(), bytes, count); }
    bool WaitForText(uint32_t timeoutMs, std::string_view text);
    int WaitForAnyText(std::span<const WaitChoice> choices, uint32_t timeoutMs);
    // A typed string: shown with local echo, sent unless local mode, shown
    // instead in local mode.
    void SendTyped(std::string_view text);
    // Shown through the display path as if received (the view first returns
    // to the cursor's line).
    void ShowLocally(std::string_view text);
    // Hold screen: while set nothing is received or sent; clearing it shows
    // the input that waited at once.
    void SetHoldScreen(bool hold);
    bool holdScreen() const { return m_data->holdScreen; }
    // A selection is on: only the screen waits (received bytes are kept in
    // order and shown at the end); transfers and sends go on.
    void SetDisplayHold(bool hold);
    bool displayHeld() const { return m_data->displayHeld(); }
    // Written at the host's cursor without interpretation; held with the
    // screen during a selection.
    void EchoLiteral(std::string_view text) { m_data->ShowLiteral(text); }

    // Session menu commands.
    void CommandConnect();              // 51 "&Connection..."
    bool CommandDisconnect();           // 52 "&Disconnection" (asks first)
    void CommandToggleLocal();          // 55 "&Local"
    void CommandClearDisplay();         // 57 "Clear D&isplay"
    void CommandClearCommunication();   // 58 "Clear C&ommunication"
    void ChooseHistoryHost(int index);  // 200-207
    // After OK in the communication dialog on Telnet.
    void AddHostToHistory(const std::string& host);

    // The capture file.
    bool OpenCaptureFile();   // message 10010 on failure
    void CloseCaptureFile();  // message 10011 on failure
    CaptureFile& capture() { return m_capture; }
    // Replays a file into the display path (message 10010 when unreadable).
    bool ReplayFile(const std::string& path);
    // "D&isplay Log File" on the open capture file.
    bool ShowCaptureFile();

    // The one-second timer.
    void StartTimer();
    void StopTimer();
    void TimerTick();
    void SetTickStep(TickStep step, std::function<void()> work);

    // Esc pressed during a wait.
    void EscapePressed() { m_channel->EscapePressed(); }

    // Per-process state under the names the rest of the program uses.
    std::string configPath;
    bool configSaved = true;
    bool limitedSetup = false;
    std::string scriptPath;
    std::string replayPath;
    uint32_t sessionId = 0;
    int disconnectTicks = 0;
    bool autoConnectDone = false;
    bool userAbort = false;
    bool dialAbort = false;
    bool sendWindowOpen = false;
    bool receiveWindowOpen = false;
    bool connectingWindowOpen = false;

    // Hooks for Parts built elsewhere: automatic connection (true on
    // success) and running a script.
    std::function<bool()> autoConnect;
    std::function<void(const std::string&)> runScript;
    // Auto-print (Part of printing): byte to the print buffer, false when refused.
    std::function<bool(uint8_t)> autoPrintByte;
    std::function<bool()> autoPrintOn;
    std::function<void()> asciiReceiveStep;
    // A host starting a transfer in terminal output: where in the batch, and
    // starting it (the transfer wiring sets both).
    std::function<int(const uint8_t*, int)> hostTransferAt;
    std::function<void()> startHostTransfer;
    // Terminal requests for Parts built elsewhere.
    std::function<bool(std::span<const uint8_t>)> printBytes;
    std::function<void()> printCursorLine;
    std::function<void()> openReceiveWindow;
    std::function<void(const std::string&)> setSendFileText;
    std::function<void()> openSendWindow;
    std::function<void()> saveConfiguration;
    // Terminal-server sessions: screen n is shown / the serial channel closed.
    std::function<void(int)> serverSessionShown;
    std::function<void()> serverSessionsEnded;

private:
    // ChannelHost
    MessageSink& Messages() override { return *m_ui; }
    void ShowConnectingWindow(const std::string& text) override;
    void CloseConnectingWindow() override;
    bool HasKeyboardFocus() const override { return m_ui->HasKeyboardFocus(); }
    void OnlineStateChanged() override { m_ui->OnlineStateChanged(); }
    void RefreshStatusBar() override { m_ui->RefreshStatusItem(-1); }
    void SerialChannelOpened() override;
    void SerialChannelClosed() override;
    void TelnetNegotiationStarted() override;
    void TelnetConnected() override;
    void TelnetGaveUp() override;
    bool ProgressWindowOpen() const override { return sendWindowOpen || receiveWindowOpen; }
    void WaitBegins() override { m_ui->WaitBegins(); }
    void WaitEnds() override { m_ui->WaitEnds(); }
    void TcpDataArrived() override { disconnectTicks = 0; }
    bool ConnectingWindowOpen() const override { return connectingWindowOpen; }
    int PrintServerSessionCount() const override;
    bool PrintServerLive() const override;
    void OpenPrintLink() override;
    void ClosePrintLink() override;
    bool TrustHostKey(const std::string& host, const std::string& fingerprint) override {
        return m_ui->TrustHostKey(host, fingerprint);
    }
    bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) override {
        return m_ui->AskSecret(title, prompt, echo, answer);
    }
    void TerminalSize(int& columns, int& rows) const override;

    // DataPathClient
    void InterpretByte(uint8_t byte) override;
    std::size_t InterpretBytes(std::span<const uint8_t> bytes) override;
    void WriteLiteral(uint8_t byte) override;
    void ShowCursorLine() override;
    void KeepAlive() override { m_ui->KeepAlive(); }
    void BatchDisplayed() override;
    bool AutoPrintByte(uint8_t byte) override { return autoPrintByte ? autoPrintByte(byte) : true; }
    bool AutoPrintOn() const override { return autoPrintOn && autoPrintOn(); }
    bool CaptureOpen() const override { return m_capture.IsOpen(); }
    long WriteCapture(const uint8_t* bytes, long count) override { return m_capture.Write(bytes, count); }
    void CaptureWriteFailed() override { m_ui->ShowStringMessage(10012); }
    bool SendWindowOpen() const override { return sendWindowOpen; }
    void AsciiReceiveStep() override;
    void WaitAborted() override;
    int HostTransferAt(const uint8_t* bytes, int count) override {
        return hostTransferAt ? hostTransferAt(bytes, count) : -1;
    }
    void StartHostTransfer() override {
        if (startHostTransfer) startHostTransfer();
    }

    // TerminalHost: forwarded to the window's host when one is set.
    void SendReply(std::string_view bytes) override;
    bool PrintBytes(std::span<const uint8_t> bytes) override;
    void PrintCursorLine() override;
    void ApplyPrintSettings() override;
    void ApplyDisplaySettings() override;
    void ScreenGeometryChanged() override;
    void IndicatorsChanged() override;
    void RingBell(BellReason reason) override;
    int TransferState() const override;
    void OpenReceiveWindow() override;
    void SetSendFileText(const std::string& name) override;
    void OpenSendWindow() override;
    void EndProgram() override;
    void SaveConfiguration() override;
    bool FileReadable(const std::string& name) override;

    void AutoDisconnectTick();
    void ShowReplayOnce();

    std::unique_ptr<ConfigRecord> m_config;
    SessionUi* m_ui;
    std::unique_ptr<SessionUi> m_defaultUi;
    TerminalHost* m_terminalHost = nullptr;
    std::unique_ptr<Terminal> m_ownTerminal;
    std::unique_ptr<SessionTerminal> m_ownAdapter;
    SessionTerminal* m_terminal = nullptr;
    std::unique_ptr<Channel> m_channel;
    std::unique_ptr<DataPath> m_data;
    std::unique_ptr<SessionPrinting> m_printing;
    std::unique_ptr<SessionPrintLink> m_printLink;
    CaptureFile m_capture;
    QTimer* m_timer = nullptr;
    std::array<std::function<void()>, kTickStepCount> m_tickSteps;
};

}  // namespace lv
