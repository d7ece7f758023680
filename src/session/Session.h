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
#include "session/SessionUi.h"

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

// Start-up parameters from the command line, given once before the parts
// are built (kovax-cli and most tests leave them as they are).
struct SessionStartOptions {
    std::string configPath;     // the configuration file read first
    bool limitedSetup = false;  // -l
    std::string scriptPath;     // -s: runs after the automatic connection
    std::string replayPath;     // -r: shown once, when the line is up
};

class Session final : public QObject, private ChannelHost, private DataPathClient, private TerminalHost {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    void SetStartOptions(const SessionStartOptions& options);
    bool limitedSetup() const { return m_limitedSetup; }
    // This process's id: the session registry, the print server and the local socket know it by it.
    uint32_t sessionId() const { return m_sessionId; }

    // Null puts the NullSessionUi back.
    void SetUi(SessionUi* ui);
    SessionUi& ui() { return *m_ui; }
    // The parts that carry out one kind of request (see SessionUi.h); null
    // when the part goes.
    void SetTransferHandler(SessionTransferHandler* handler) { m_transferHandler = handler; }
    void SetAsciiReceiver(SessionAsciiReceiver* receiver) { m_asciiReceiver = receiver; }
    void SetAutoConnector(SessionAutoConnector* connector) { m_autoConnector = connector; }
    void SetScriptRunner(SessionScriptRunner* runner) { m_scriptRunner = runner; }
    SessionTransferHandler* transferHandler() const { return m_transferHandler; }
    SessionAsciiReceiver* asciiReceiver() const { return m_asciiReceiver; }
    SessionAutoConnector* autoConnector() const { return m_autoConnector; }
    SessionScriptRunner* scriptRunner() const { return m_scriptRunner; }

    // Null puts the session's own terminal back.
    void SetTerminal(SessionTerminal* terminal);
    // The session's terminal engine (screen buffer and interpreter).
    Terminal& terminal() { return *m_ownTerminal; }
    const Terminal& terminal() const { return *m_ownTerminal; }
    // Screen geometry from the record (call it after loading one); false when
    // memory is short (NoMemoryForScreen).
    bool StartTerminal();

    // Reads the file into the record, or defaults it (damaged or missing);
    // the file is configPath from now on.
    bool LoadConfiguration(const std::string& path);
    ConfigRecord& config() { return *m_config; }
    const ConfigRecord& config() const { return *m_config; }
    int medium() const { return m_config->medium; }
    // The configuration file in use, and whether the record still matches it.
    const std::string& configPath() const { return m_configPath; }
    bool configSaved() const { return m_configSaved; }
    void MarkConfigurationChanged() { m_configSaved = false; }
    void MarkConfigurationSaved() { m_configSaved = true; }
    // "Save &As": the record belongs to path from now on.
    void RenameConfiguration(const std::string& path) { m_configPath = path; }

    // Communications, display, online state, printing and capture follow the
    // whole record (start-up, "&Load", "&Default"). Later: the channel stays
    // closed until the user has chosen one (a first start asks first).
    enum class ChannelStart { Now, Later };
    void ApplyConfiguration(ChannelStart channel = ChannelStart::Now);
    // The terminal's columns and rows go to a telnet host that asked for them.
    void ReportWindowSize();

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

    // Automatic disconnection counts the ticks since the last data (or the
    // last time it was switched on or set up).
    int disconnectTicks() const { return m_disconnectTicks; }
    void RestartDisconnectCount() { m_disconnectTicks = 0; }

    // The automatic connection, once per process, then the -s script. When
    // it fails, "Can't auto connect, Do you want to go on ?": No ends the
    // program, and the result is false.
    bool AutoConnectThenRunScript();
    bool autoConnectDone() const { return m_autoConnectDone; }
    // kovax-cli made the automatic connection itself.
    void MarkAutoConnectDone() { m_autoConnectDone = true; }
    // "R&un Script" and -s: the script runs, and is scriptPath from now on.
    void RunScript(const std::string& path);
    const std::string& scriptPath() const { return m_scriptPath; }

    // -r: the replay file, shown once when the line is up; false when there
    // was none left to show or it could not be read.
    bool replayPending() const { return !m_replayPath.empty(); }
    bool ShowReplayOnce();

    // Esc during a wait, or a window of the dialogues giving up: `userAbort`
    // and the dialling abort flag are set until the next dialogue clears them.
    void RequestUserAbort();
    void ClearUserAbort();
    bool userAbort() const { return m_userAbort; }
    bool dialAbort() const { return m_dialAbort; }

    // The send and receive windows: while one is open a host's transfer
    // request and a deferred reconnection wait.
    void BeginSendWindow() { m_sendWindowOpen = true; }
    void EndSendWindow() { m_sendWindowOpen = false; }
    void BeginReceiveWindow() { m_receiveWindowOpen = true; }
    void EndReceiveWindow() { m_receiveWindowOpen = false; }
    bool sendWindowOpen() const { return m_sendWindowOpen; }
    bool receiveWindowOpen() const { return m_receiveWindowOpen; }

    // The capture file.
    bool OpenCaptureFile();   // CaptureOpenFailed on failure
    void CloseCaptureFile();  // CaptureCloseFailed on failure
    CaptureFile& capture() { return m_capture; }
    // Replays a file into the display path (CaptureOpenFailed when unreadable).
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
    bool ProgressWindowOpen() const override { return m_sendWindowOpen || m_receiveWindowOpen; }
    void WaitBegins() override { m_ui->WaitBegins(); }
    void WaitEnds() override { m_ui->WaitEnds(); }
    void TcpDataArrived() override { m_disconnectTicks = 0; }
    bool ConnectingWindowOpen() const override { return m_connectingWindowOpen; }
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
    bool AutoPrintByte(uint8_t byte) override;
    bool AutoPrintOn() const override;
    bool CaptureOpen() const override { return m_capture.IsOpen(); }
    long WriteCapture(const uint8_t* bytes, long count) override { return m_capture.Write(bytes, count); }
    void CaptureWriteFailed() override { m_ui->ShowStringMessage(MessageId::CaptureWriteFailed); }
    bool SendWindowOpen() const override { return m_sendWindowOpen; }
    void AsciiReceiveStep() override;
    void WaitAborted() override { RequestUserAbort(); }
    int HostTransferAt(const uint8_t* bytes, int count) override;
    void StartHostTransfer() override;

    // TerminalHost
    void SendReply(std::string_view bytes) override;
    bool PrintBytes(std::span<const uint8_t> bytes) override;
    void PrintCursorLine() override;
    void ApplyPrintSettings() override;
    void ApplyDisplaySettings() override { m_ui->ApplyDisplaySettings(); }
    void ScreenGeometryChanged() override;
    void IndicatorsChanged() override { m_ui->RefreshStatusItem(0); }
    void RingBell(BellReason reason) override { m_ui->RingBell(reason); }
    int TransferState() const override { return m_data->transferState; }
    void OpenReceiveWindow() override;
    void SetSendFileText(const std::string& name) override;
    void OpenSendWindow() override;
    void EndProgram() override { m_ui->EndProgram(); }
    void SaveConfiguration() override { m_ui->SaveConfiguration(); }
    bool FileReadable(const std::string& name) override;

    void AutoDisconnectTick();

    std::unique_ptr<ConfigRecord> m_config;
    SessionUi* m_ui;
    NullSessionUi m_nullUi;
    SessionTransferHandler* m_transferHandler = nullptr;
    SessionAsciiReceiver* m_asciiReceiver = nullptr;
    SessionAutoConnector* m_autoConnector = nullptr;
    SessionScriptRunner* m_scriptRunner = nullptr;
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

    uint32_t m_sessionId = 0;
    bool m_limitedSetup = false;
    std::string m_configPath;
    bool m_configSaved = true;
    std::string m_scriptPath;
    std::string m_replayPath;
    int m_disconnectTicks = 0;
    bool m_autoConnectDone = false;
    bool m_userAbort = false;
    bool m_dialAbort = false;
    bool m_sendWindowOpen = false;
    bool m_receiveWindowOpen = false;
    bool m_connectingWindowOpen = false;
};

}  // namespace lv
