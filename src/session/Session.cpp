// The runtime session: wires the record, the terminal, the data path, the
// channel, the capture file and the one-second timer together.
#include "session/Session.h"

#include "config/FileReplace.h"
#include "config/HostHistory.h"
#include "session/SessionPrinting.h"
#include "session/SessionPrintLink.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace lv {
namespace {

// Passes events between the channel, the data path, the terminal, printing and the window, none of
// which owns another; the session owns all but the window and the handlers. Received bytes come
// back from the data path through InterpretBytes to whatever m_terminal points at, while typed
// text and terminal replies go out through DataPath::SendText on the record's current medium. The
// parts share one ConfigRecord, so a command changes the record first and then calls
// UpdateOnlineState or ApplyCommSettings to make the channel follow. The window and the optional
// handlers are plain pointers: m_ui falls back to m_nullUi, and a missing handler turns its
// request into a no-op or a fixed answer.
constexpr int kTimerPeriodMs = 1000;

// The session's own terminal behind the small interface the data path uses.
class TerminalAdapter final : public SessionTerminal {
public:
    TerminalAdapter(Terminal& terminal, DataPath& data) : m_terminal(terminal), m_data(data) {}
    void InterpretByte(uint8_t byte) override { m_terminal.InterpretByte(byte); }
    std::size_t InterpretBytes(std::span<const uint8_t> bytes) override {
        // May stop before the end of the span, so the count returned tells the caller where to go
        // on with the rest.
        return m_terminal.InterpretUntilHostCall(bytes);
    }
    void WriteChar(uint8_t byte) override { m_terminal.WriteChar(byte); }
    void ShowCursorLine() override { m_terminal.ShowCursorLine(false); }
    void EraseScreen() override {
        m_terminal.ClearDisplay();
        m_terminal.SetCursor(0, 0);
    }
    // A saved screen carries its own hold-screen state.
    void SwitchScreen(int slot) override { m_terminal.SwitchScreen(slot, m_data.holdScreen); }
    void FreeSavedScreens() override { m_terminal.FreeSavedScreens(); }

private:
    Terminal& m_terminal;
    // Needed only for holdScreen, which is handed over at each screen switch.
    DataPath& m_data;
};

}  // namespace

Session::Session(QObject* parent)
    : QObject(parent),
      m_config(NewConfigRecord()),
      m_ui(&m_nullUi),
      m_sessionId(static_cast<uint32_t>(QCoreApplication::applicationPid())) {
    // The parts built below take a reference to this record, so it is filled first. Later loads
    // write into the same object and never replace it, which keeps those references valid.
    SetConfigDefaults(*m_config);
    m_channel = std::make_unique<Channel>(*m_config, static_cast<ChannelHost&>(*this), this);
    // Channel and data path need each other: the data path takes the channel by reference here,
    // and the channel gets its pointer back on the next line. The channel therefore has to be made
    // first.
    m_data = std::make_unique<DataPath>(*m_config, *m_channel, static_cast<DataPathClient&>(*this));
    m_channel->SetDataPath(m_data.get());
    m_ownTerminal = std::make_unique<Terminal>(*m_config, static_cast<TerminalHost&>(*this));
    m_ownTerminal->Start();
    m_ownAdapter = std::make_unique<TerminalAdapter>(*m_ownTerminal, *m_data);
    m_terminal = m_ownAdapter.get();
    m_printing = std::make_unique<SessionPrinting>(*this);
    m_printLink = std::make_unique<SessionPrintLink>(*this);
    // The session fills three of the six slots itself; a slot left empty is skipped by TimerTick,
    // and SetTickStep can fill or replace one.
    m_tickSteps[static_cast<int>(TickStep::Watchdog)] = [this]() { m_channel->ConnectWatchdog(); };
    m_tickSteps[static_cast<int>(TickStep::Clock)] = [this]() { m_ui->RefreshStatusItem(6); };
    m_tickSteps[static_cast<int>(TickStep::AutoDisconnect)] = [this]() { AutoDisconnectTick(); };
}

Session::~Session() {
    // The window may be half gone: last bytes go to the session's own parts.
    m_ui = &m_nullUi;
    // The order from here on matters. With a replaced terminal, the handlers and the timer out of
    // the way, closing the channel can still call back into this object and reach only parts that
    // exist.
    m_terminal = m_ownAdapter.get();
    m_transferHandler = nullptr;
    m_asciiReceiver = nullptr;
    m_autoConnector = nullptr;
    m_scriptRunner = nullptr;
    StopTimer();
    m_capture.Close();
    // Printing goes while the channel still lives, so the callbacks that use m_printing test it
    // for null.
    m_printing.reset();
    if (m_channel) m_channel->CloseChannel(m_config->medium);
    m_channel.reset();
    // Dropped only after the channel, because the channel host calls PrintServerSessionCount,
    // PrintServerLive, OpenPrintLink and ClosePrintLink use m_printLink without a null test.
    m_printLink.reset();
    m_terminal = nullptr;
    // The adapter holds a reference to the terminal, so it goes first; m_terminal was cleared
    // before that so that it never dangles.
    m_ownAdapter.reset();
    m_ownTerminal.reset();
}

void Session::SetStartOptions(const SessionStartOptions& options) {
    m_configPath = options.configPath;
    m_limitedSetup = options.limitedSetup;
    m_scriptPath = options.scriptPath;
    m_replayPath = options.replayPath;
}

void Session::SetUi(SessionUi* ui) { m_ui = ui ? ui : &m_nullUi; }

void Session::SetTerminal(SessionTerminal* terminal) { m_terminal = terminal ? terminal : m_ownAdapter.get(); }

bool Session::StartTerminal() {
    // The constructor already started the terminal with the default record; this second start
    // takes the geometry of the record as it is now. The size is reported only when it succeeds.
    if (!m_ownTerminal->Start()) return false;
    ReportWindowSize();
    return true;
}

void Session::ReportWindowSize() {
    const ScreenBuffer& s = m_ownTerminal->screen();
    // Both protocols are told, whichever medium is in use, so a later change of medium finds the
    // current size.
    m_channel->telnet().SetWindowSize(s.columns, s.rows);
    m_channel->ssh().SetWindowSize(s.columns, s.rows);
}

SessionPrinter& Session::printer() { return m_printing->printer(); }

PrinterOutput& Session::printerOutput() { return m_printing->printer(); }

// ---- terminal host ---------------------------------------------------------

void Session::SendReply(std::string_view bytes) { m_data->SendText(medium(), bytes); }

// The printing part goes before the channel when the session ends.
bool Session::PrintBytes(std::span<const uint8_t> bytes) {
    return m_printing ? m_printing->printer().PrintBytes(bytes) : true;
}

void Session::PrintCursorLine() {
    if (m_printing) m_printing->printer().PrintCursorLine();
}

void Session::ApplyPrintSettings() {
    m_printing->ApplySettings();
    m_ui->ApplyPrinterSettings();
}

void Session::ScreenGeometryChanged() {
    ReportWindowSize();
    m_ui->ScreenGeometryChanged();
}

void Session::OpenReceiveWindow() {
    if (m_transferHandler) m_transferHandler->OpenReceiveWindow();
}

void Session::SetSendFileText(const std::string& name) {
    if (m_transferHandler) m_transferHandler->SetSendFileText(name);
}

void Session::OpenSendWindow() {
    if (m_transferHandler) m_transferHandler->OpenSendWindow();
}

// The host learns only about files of the download folder: any other name
// (absolute, or climbing out with "..") does not exist for it.
bool Session::FileReadable(const std::string& name) {
    // PathInFolder gives no path for a name it refuses, and the test on the next line then answers
    // false without touching the file system.
    const auto path = PathInFolder(FieldText(m_config->downloadDir), name);
    return path && ::access(path->c_str(), R_OK) == 0;
}

bool Session::LoadConfiguration(const std::string& path) {
    // Set before reading, so the path is kept even when the read fails and the record falls back
    // to defaults. Only the record changes here; ApplyConfiguration makes the running parts follow
    // it.
    m_configPath = path;
    if (ReadConfigFile(*m_config, path, *m_ui)) return true;
    SetConfigDefaults(*m_config);
    return false;
}

void Session::ApplyConfiguration(ChannelStart channel) {
    if (channel == ChannelStart::Now) ApplyCommSettings();  // else opened once the user has chosen it
    m_ui->ApplyDisplaySettings();
    UpdateOnlineState();
    m_printing->ApplySettings();
    m_ui->ApplyPrinterSettings();
    // The record may name another capture file now, so an open one is closed before captureOn
    // decides on a new one. If opening fails, captureOn is cleared so that the record agrees with
    // the real state before the window is told.
    if (m_capture.IsOpen()) m_capture.Close();
    if (m_config->captureOn && !OpenCaptureFile()) m_config->captureOn = 0;
    m_ui->CaptureStateChanged();
}

// ---- data path ------------------------------------------------------------

bool Session::WaitForText(uint32_t timeoutMs, std::string_view text) {
    return m_data->WaitForText(medium(), timeoutMs, text);
}

int Session::WaitForAnyText(std::span<const WaitChoice> choices, uint32_t timeoutMs) {
    return m_data->WaitForAnyText(choices, timeoutMs);
}

void Session::ShowLocally(std::string_view text) {
    if (!m_data->displayHeld()) ShowCursorLine();  // a selection keeps its view
    m_data->DisplayBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

void Session::SendTyped(std::string_view text) {
    if (m_config->localEcho) ShowLocally(text);
    if (m_config->localMode)
        ShowLocally(text);
    else
        m_data->SendText(medium(), text);
}

void Session::SetHoldScreen(bool hold) {
    m_data->holdScreen = hold;
    if (hold) return;
    // The flag is already down at this point. Held input is shown before reception resumes, so
    // older bytes reach the screen ahead of newer ones.
    m_data->ShowHeld();
    m_channel->ResumeReception();
}

void Session::SetDisplayHold(bool hold) {
    // Without a change nothing is done, so a repeated release does not resume reception a second
    // time.
    if (hold == m_data->displayHeld()) return;
    m_data->SetDisplayHold(hold);
    if (!hold) m_channel->ResumeReception();
}

void Session::InterpretByte(uint8_t byte) {
    if (m_terminal) m_terminal->InterpretByte(byte);
}

std::size_t Session::InterpretBytes(std::span<const uint8_t> bytes) {
    // With no terminal the whole span counts as consumed; returning 0 would break the rule that at
    // least one byte is taken per call.
    return m_terminal ? m_terminal->InterpretBytes(bytes) : bytes.size();
}

void Session::WriteLiteral(uint8_t byte) {
    if (m_terminal) m_terminal->WriteChar(byte);
}

void Session::ShowCursorLine() {
    if (m_terminal) m_terminal->ShowCursorLine();
}

void Session::BatchDisplayed() {
    m_ui->BatchDisplayed();
    m_ui->RefreshStatusItem(1);
}

bool Session::AutoPrintByte(uint8_t byte) { return m_printing ? m_printing->printer().AutoPrintByte(byte) : true; }

bool Session::AutoPrintOn() const { return m_printing && m_printing->printer().AutoPrintOn(); }

void Session::AsciiReceiveStep() {
    if (m_asciiReceiver) m_asciiReceiver->AsciiReceiveStep();
}

int Session::HostTransferAt(const uint8_t* bytes, int count) {
    // Without a handler the answer is -1 for any bytes, and StartHostTransfer does nothing.
    return m_transferHandler ? m_transferHandler->HostTransferAt(bytes, count) : -1;
}

void Session::StartHostTransfer() {
    if (m_transferHandler) m_transferHandler->StartHostTransfer();
}

void Session::RequestUserAbort() {
    // Esc during a wait arrives here too, through WaitAborted. Both flags are set together and
    // stay set until ClearUserAbort.
    m_userAbort = true;
    m_dialAbort = true;
}

void Session::ClearUserAbort() {
    m_userAbort = false;
    m_dialAbort = false;
}

// ---- channel host --------------------------------------------------------

void Session::ShowConnectingWindow(const std::string& text) {
    m_connectingWindowOpen = true;
    m_ui->ShowConnectingWindow(text);
}

void Session::TerminalSize(int& columns, int& rows) const {
    columns = m_ownTerminal->screen().columns;
    rows = m_ownTerminal->screen().rows;
}

void Session::CloseConnectingWindow() {
    // Makes the call harmless when no window is open. The flag is cleared before the window is
    // told, so a nested call returns here.
    if (!m_connectingWindowOpen) return;
    m_connectingWindowOpen = false;
    m_ui->CloseConnectingWindow();
}

void Session::SerialChannelOpened() {
    if (m_terminal) m_terminal->SwitchScreen(1);
    m_ui->ServerSessionShown(1);
}

void Session::SerialChannelClosed() {
    if (m_terminal) m_terminal->FreeSavedScreens();
    m_ui->ServerSessionsEnded();
}

void Session::TelnetNegotiationStarted() {
    // Returns unless automatic connection is on, the device is a specific one rather than
    // kAutoScan, and no attempt has been made yet.
    if (!m_config->autoConnect || m_config->connectDevice == kAutoScan || m_autoConnectDone) return;
    if (!m_autoConnector) return;  // automatic connection is not part of this build
    if (AutoConnectThenRunScript()) m_ui->RefreshStatusItem(-1);
}

bool Session::AutoConnectThenRunScript() {
    // Set before the attempt, so a telnet negotiation that starts while AutoConnect runs finds it
    // set and does not begin a second one.
    m_autoConnectDone = true;  // once per process, also when it fails
    if (!m_autoConnector || !m_autoConnector->AutoConnect()) {
        // A missing connector counts as a failure too. Yes returns true but skips the script,
        // since the line below is reached only after a successful connection.
        if (m_ui->AskYesNo("Error Message", "Can't auto connect, Do you want to go on ?")) return true;
        m_ui->EndProgram();
        return false;
    }
    if (!m_scriptPath.empty()) RunScript(m_scriptPath);
    return true;
}

void Session::RunScript(const std::string& path) {
    m_scriptPath = path;
    if (m_scriptRunner) m_scriptRunner->StartScript(path);
}

void Session::TelnetConnected() { ShowReplayOnce(); }

int Session::PrintServerSessionCount() const { return m_printLink->SessionCount(); }
bool Session::PrintServerLive() const { return m_printLink->ServerLive(); }
void Session::OpenPrintLink() { m_printLink->Open(); }
void Session::ClosePrintLink() { m_printLink->Close(); }

void Session::TelnetGaveUp() { ShowReplayOnce(); }

bool Session::ShowReplayOnce() {
    if (m_replayPath.empty()) return false;
    // The path is taken out before the file is read, so whichever of TelnetConnected and
    // TelnetGaveUp comes first uses it up, even if the file cannot be opened.
    const std::string path = std::exchange(m_replayPath, std::string());
    return ReplayFile(path);
}

// ---- session commands ----------------------------------------------------

void Session::CommandConnect() {
    m_config->online = 1;
    // An old count could otherwise end the new connection early; AutoDisconnectTick does not reset
    // it when it fires.
    if (m_config->autoDisconnect) m_disconnectTicks = 0;
    UpdateOnlineState();
    m_configSaved = false;
}

bool Session::CommandDisconnect() {
    // Asked before anything is touched, so No leaves the screen, the record and the line as they
    // were.
    if (!m_ui->AskYesNo("Confirmation", "Do you really want to Disconnect?")) return false;
    if (m_terminal) m_terminal->EraseScreen();
    m_ui->BatchDisplayed();  // the erased screen is painted at once
    m_config->online = 0;
    UpdateOnlineState();
    m_configSaved = false;
    return true;
}

void Session::CommandToggleLocal() {
    m_config->localMode = m_config->localMode ? 0 : 1;
    UpdateOnlineState();
    m_configSaved = false;
}

void Session::CommandClearDisplay() {
    if (m_terminal) m_terminal->EraseScreen();
    m_ui->BatchDisplayed();
}

void Session::CommandClearCommunication() { m_data->DrainInput(medium()); }

void Session::ChooseHistoryHost(int index) {
    // The index is checked against the count in the record and also against the array size,
    // because the count is data from the record. With a count of 3, indexes 0 to 2 pass and 3 is
    // refused.
    if (index < 0 || index >= static_cast<int>(m_config->hostHistoryCount) || index >= kHostHistorySize) return;
    if (FieldText(m_config->hostHistory[index]).empty()) return;
    // A connection in use is not dropped without asking.
    if (m_channel->channelUp && m_config->online &&
        !m_ui->AskYesNo("Confirmation", "Do you really want to Disconnect?"))
        return;
    // The record is written only after the question above, so a refusal changes nothing.
    // ApplyCommSettings comes after host, online and medium are all set, as it works from the
    // record.
    SetFieldText(m_config->tcpHost, FieldText(m_config->hostHistory[index]));
    m_config->online = 1;
    if (!IsNetworkMedium(m_config->medium)) m_config->medium = kTelnet;  // an SSH session stays SSH
    if (m_config->autoDisconnect) m_disconnectTicks = 0;
    ApplyCommSettings();
    m_configSaved = false;
}

void Session::AddHostToHistory(const std::string& host) {
    if (host.empty()) return;  // a blank entry would be a blank File menu item
    // The lv:: prefix is needed: inside the class the plain name finds this one-argument method
    // and not the function on the record. The window is told only when the list really changed.
    if (lv::AddHostToHistory(*m_config, host) != HistoryChange::Unchanged) m_ui->HostHistoryChanged();
}

// ---- capture and replay ---------------------------------------------------

bool Session::OpenCaptureFile() {
    if (!m_capture.Open(FieldText(m_config->captureFile))) {
        m_ui->ShowStringMessage(MessageId::CaptureOpenFailed);
        return false;
    }
    return true;
}

void Session::CloseCaptureFile() {
    // Quiet when no file is open; a message appears only when closing an open one fails.
    if (m_capture.IsOpen() && !m_capture.Close()) m_ui->ShowStringMessage(MessageId::CaptureCloseFailed);
}

bool Session::ReplayFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_ui->ShowStringMessage(MessageId::CaptureOpenFailed);
        return false;
    }
    uint8_t piece[DataPath::kReceiveBufferSize];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n <= 0) break;
        // The pieces take the same display path as received data, so the contents are interpreted
        // by the terminal and not shown as plain text.
        m_data->DisplayBytes(piece, static_cast<int>(n));
    }
    ::close(fd);
    return true;
}

bool Session::ShowCaptureFile() {
    return m_capture.ReadAll([this](const uint8_t* bytes, int n) { m_data->DisplayBytes(bytes, n); });
}

// ---- the one-second timer --------------------------------------------------

void Session::StartTimer() {
    // The timer is made and connected once, so repeated starts restart the interval without
    // doubling the ticks. Being a child of the session, it is deleted with it.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this]() { TimerTick(); });
    }
    m_timer->start(kTimerPeriodMs);
}

void Session::StopTimer() {
    if (m_timer) m_timer->stop();
}

void Session::SetTickStep(TickStep step, std::function<void()> work) {
    m_tickSteps[static_cast<std::size_t>(step)] = std::move(work);
}

void Session::TimerTick() {
    // The array index is the TickStep value, so the enum's order is the running order.
    for (const auto& step : m_tickSteps)
        if (step) step();
    // A reconnection deferred by the print server or a progress window.
    m_channel->ReconnectIfPending();
}

void Session::AutoDisconnectTick() {
    if (!m_config->online || !m_config->autoDisconnect) return;
    // Counts ticks while online; TcpDataArrived puts it back to 0, so only a silent stretch adds
    // up.
    ++m_disconnectTicks;
    // The limit is in one-second ticks: a delay of 0 gives 1 * 600 = 600 ticks, ten minutes, and a
    // delay of 2 gives 3 * 600 = 1800, half an hour.
    if (m_disconnectTicks < (m_config->autoDisconnectDelay + 1) * 600) return;
    if (m_terminal) m_terminal->EraseScreen();
    m_ui->BatchDisplayed();
    // From here CommandDisconnect's steps are followed without its question. With online at 0 the
    // first test above returns, so this runs once per connection.
    m_config->online = 0;
    UpdateOnlineState();
}

}  // namespace lv
