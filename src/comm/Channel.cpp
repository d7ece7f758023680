// The session channel: serial line or telnet connection, on and off line,
// negotiation, watchdog and reconnection. Everything runs on the main thread;
// readiness comes from a QSocketNotifier (serial) or NetWell (telnet).
#include "comm/Channel.h"

#include "comm/LineSettings.h"
#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "config/TransferState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace lv {
namespace {

// Carries bytes between the session and a serial port, a telnet socket or an SSH link, and turns
// that link on and off. Readiness events end in DataPath's ReadAndDeliver, unless a wait is
// running or reception is suspended; then they only wake the waiter, which reads for itself. Since
// showing bytes can run the event loop again, the flags m_delivering, m_waiting and m_async decide
// who may read at a given moment. OpenChannel sets the medium, SetOnline brings it up or down, and
// m_config.online holds what the user wants while channelUp holds what is so.
constexpr int kSessionInputQueue = 2048;
constexpr int kSessionOutputQueue = 1024;
constexpr int kHangupRetryMs = 1000;
constexpr int kEmptyWakeupLimit = 16;
constexpr int kDeferRetryMs = 5;
// While a selection holds the screen the line keeps its bytes; a transfer
// that starts meanwhile still needs them, so reception looks again now and then.
constexpr int kHeldRecheckMs = 100;

// The format must hold exactly one %s. The result is cut at 127 characters, the buffer's size less
// the end mark.
std::string Format(const char* format, const std::string& text) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

}  // namespace

Channel::Channel(ConfigRecord& config, ChannelHost& host, QObject* parent)
    : QObject(parent), m_config(config), m_host(host), m_net(this), m_telnet(*this) {
    // SSH events are led into the same read and close handlers as telnet's, so both media share
    // the rules on waiting and delivery. The callbacks hold this, which is sound because the
    // channel owns the link.
    m_ssh = std::make_unique<SshLink>(static_cast<SshLinkHost&>(*this), this);
    m_ssh->onConnected = [this]() { OnSshConnected(); };
    m_ssh->onReadable = [this]() { OnNetRead(kSsh); };
    m_ssh->onClosed = [this]() { OnNetClose(kSsh); };
    m_ssh->onFailed = [this]() { OnSshFailed(); };
}

Channel::~Channel() {
    // The notifier watches the port's descriptor, so it goes before the port does. The socket is
    // closed without a buffer: input still unread is dropped here, not delivered.
    delete m_notifier;
    m_notifier = nullptr;
    if (tcpSocket >= 0) m_net.CloseTCP(tcpSocket, nullptr, 0);
    tcpSocket = -1;
}

// ---- opening and closing -------------------------------------------------

void Channel::FailSerialOpen() {
    // The error is fetched while the port is still as the failed step left it, before it is
    // closed.
    m_lastPortError = m_port.GetPortErrorText(m_lastPortErrorText);
    m_port.ClosePort();
}

// False is returned for a serial port that cannot be opened or set up. A network connection that
// fails still gives true, because SetOnline has by then reported it and taken the session off
// line.
bool Channel::OpenChannel(int medium) {
    if (medium == kSerial) {
        CloseChannel(currentMedium);
        // Cleared so that ApplyCommSettings judges this attempt and not an earlier one.
        m_lastPortError = PortErrorResult::None;
        m_lastPortErrorText.clear();
        if (m_port.OpenPort(m_config.serialPort, kSessionInputQueue, kSessionOutputQueue, true) < 0) {
            FailSerialOpen();
            return false;
        }
        if (!m_port.ConfigurePort(m_config.baudIndex, m_config.parity, m_config.dataBits, m_config.stopBits) ||
            !m_port.SetXonXoff(kXon, kXoff, kSessionInputQueue)) {
            FailSerialOpen();
            return false;
        }
        m_notifier = new QSocketNotifier(m_port.handle(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this]() { OnSerialReady(); });
        m_host.SerialChannelOpened();
        currentMedium = kSerial;
        SetOnline(kSerial, m_config.online != 0);
        return true;
    }
    if (IsNetworkMedium(medium)) {
        CloseChannel(currentMedium);
        currentMedium = medium;
        SetOnline(medium, m_config.online != 0);
        return true;
    }
    currentMedium = medium;
    SetOnline(medium, m_config.online != 0);
    return true;
}

void Channel::CloseChannel(int medium) {
    if (medium == kSerial) {
        if (m_port.IsOpen()) {
            // Removed before the port is closed, so it does not watch a descriptor that is gone.
            // The retry timer goes too, or it would hold back the notifier of the next port.
            delete m_notifier;
            m_notifier = nullptr;
            delete m_hangupRetry;
            m_hangupRetry = nullptr;
            m_port.ClosePort();
            m_host.SerialChannelClosed();
        }
        channelUp = false;
    } else if (IsNetworkMedium(medium)) {
        if (channelUp) {
            uint8_t closing[DataPath::kReceiveBufferSize];
            const int n = medium == kSsh ? DisconnectSsh(closing) : DisconnectTcp(closing);
            if (n > 0) DeliverClosing(n, closing);
            channelUp = false;
        }
    }
}

// Bytes read while closing join what is pending and are delivered.
void Channel::DeliverClosing(int count, const uint8_t* bytes) {
    if (!m_data) return;
    // A negative pendingCount counts as nothing pending. If 10 places are left and 25 bytes came,
    // 10 are copied.
    const int room = DataPath::kReceiveBufferSize - std::max(m_data->pendingCount, 0);
    const int n = std::min(count, room);
    std::memcpy(m_data->receiveBuffer + std::max(m_data->pendingCount, 0), bytes, static_cast<size_t>(n));
    m_data->pendingCount = std::max(m_data->pendingCount, 0) + n;
    m_data->DeliverReceived(m_data->pendingCount);
}

// ---- on and off line -----------------------------------------------------

void Channel::LineIndicatorOff() {
    m_config.online = 0;
    channelUp = false;
    m_host.OnlineStateChanged();
}

// Does the work of going on or off line for one medium. Off line, a serial port stays open and the
// far end is only asked to stop sending, while a network link is closed. A network call for the
// state already reached returns at once, so callers need not check first.
void Channel::SetOnline(int medium, bool online) {
    if (medium == kSerial) {
        if (online) {
            if (!m_port.IsOpen()) {
                LineIndicatorOff();
                return;
            }
            // XON lets a sender go on that an earlier XOFF had stopped.
            if (m_data) m_data->SendFormatted(kSerial, "%c", kXon);
            channelUp = true;
            ArmSerialNotifier(true);
        } else if (m_port.IsOpen()) {
            if (m_data) m_data->SendFormatted(kSerial, "%c", kXoff);
            channelUp = false;
        }
        return;
    }
    if (IsNetworkMedium(medium)) {
        const bool ssh = medium == kSsh;
        if (online) {
            if (channelUp) return;
            if (!(ssh ? ConnectSsh(FieldText(m_config.tcpHost)) : ConnectTcp(FieldText(m_config.tcpHost)))) {
                LineIndicatorOff();
                return;
            }
            channelUp = true;
        } else {
            if (!channelUp) return;
            uint8_t closing[DataPath::kReceiveBufferSize];
            const int n = ssh ? DisconnectSsh(closing) : DisconnectTcp(closing);
            if (n > 0) DeliverClosing(n, closing);
            channelUp = false;
        }
    }
}

// The host is told twice: first to show the wanted state at once, then again because SetOnline
// resets m_config.online when the connection fails.
void Channel::UpdateOnlineState() {
    m_host.OnlineStateChanged();
    SetOnline(m_config.medium, m_config.online != 0);
    m_host.OnlineStateChanged();
}

void Channel::ApplyCommSettings() {
    if (!OpenChannel(m_config.medium)) {
        // The box is kept for hard port errors, and left out under autoConnect.
        if (m_config.medium == kSerial && !m_config.autoConnect && m_lastPortError == PortErrorResult::Hard)
            m_host.Messages().ShowMessage("Error Message", m_lastPortErrorText, MessageIcon::Exclamation);
        m_config.online = 0;
        UpdateOnlineState();
    }
    m_host.OnlineStateChanged();  // the line lamp and menus follow a fresh connection too
    m_host.RefreshStatusBar();
}

// ---- TCP -----------------------------------------------------------------

bool Channel::ConnectTcp(const std::string& host) {
    // Cleared so that the first write event starts the negotiation and ConnectWatchdog counts
    // again.
    telnetStarted = false;
    connectTicks = 0;
    m_telnet.Reset(TerminalTypeName(m_config.terminalId));
    // A valid socket means the attempt has begun, not that the host answered; that comes later
    // through OnSocketEvent.
    tcpSocket = m_net.ConnectTCP(host, std::to_string(kDefaultTelnetPort), this, kSessionEvents);
    if (tcpSocket == -1) {
        // Nothing is left to wait for, so the watchdog must not count this attempt.
        telnetStarted = true;
        m_host.Messages().ShowMessage("Message", Format("Can't Connect host %s", host), MessageIcon::Exclamation);
        return false;
    }
    if (m_host.HasKeyboardFocus()) m_host.ShowConnectingWindow(Format("Trying to connect host %s ", host));
    m_host.OpenPrintLink();
    return true;
}

int Channel::DisconnectTcp(uint8_t* buffer) {
    m_host.ClosePrintLink();
    if (tcpSocket < 0) return 0;
    // Closing hands back input not yet read. It still holds telnet commands, so it passes the
    // filter like any other input before it is shown.
    const int n = m_net.CloseTCP(tcpSocket, m_telnetInput, DataPath::kReceiveBufferSize);
    tcpSocket = -1;
    if (n > 0) return static_cast<int>(m_telnet.Filter(m_telnetInput, static_cast<size_t>(n), buffer));
    return n;
}

int Channel::ReceiveTcp(uint8_t* buffer) {
    if (tcpSocket < 0) return -1;
    // Filtered during a transfer too: 8-bit protocol data holds 255, which
    // the server sends as IAC IAC (as this side does, see WriteOutput).
    const int n = m_net.RecvData(tcpSocket, m_telnetInput, DataPath::kReceiveBufferSize);
    if (n > 0) return static_cast<int>(m_telnet.Filter(m_telnetInput, static_cast<size_t>(n), buffer));
    return n;
}

int Channel::SendTcp(const uint8_t* bytes, int count) { return m_net.SendData(tcpSocket, bytes, count); }

std::size_t Channel::QueuedOutput(int medium) const {
    return medium == kTelnet && tcpSocket >= 0 ? m_net.Queued(tcpSocket) : 0;
}

// Sends the bytes as they are. Telnet commands must go this way, since WriteOutput would double
// their leading IAC and turn it into data.
int Channel::SendTelnet(const uint8_t* bytes, int count) { return SendTcp(bytes, count); }

void Channel::SendBreak(int medium) {
    if (medium == kSerial) {
        m_port.SendBreakSignal();
    } else if (medium == kTelnet) {
        // Goes straight to SendTcp for the same reason: a doubled IAC would reach the host as data
        // and not as a break.
        const uint8_t brk[2] = {telnet::kIac, telnet::kBrk};
        SendTcp(brk, 2);
    } else if (medium == kSsh) {
        m_ssh->SendBreak();
    }
}

// ---- SSH -----------------------------------------------------------------

bool Channel::ConnectSsh(const std::string& target) {
    int columns = 80, rows = 24;
    m_host.TerminalSize(columns, rows);
    // The pty's type is the name telnet reports, as terminfo spells it.
    std::string type = TerminalTypeName(m_config.terminalId);
    // Only A to Z change, so "VT220" would become "vt220".
    for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!m_ssh->Connect(target, type, columns, rows, m_config.thaiCode)) {
        m_host.Messages().ShowMessage("Message",
                                      Format("Can't Connect host %s", target) + " (" + m_ssh->failureText() + ")",
                                      MessageIcon::Exclamation);
        return false;
    }
    if (m_host.HasKeyboardFocus()) m_host.ShowConnectingWindow(Format("Trying to connect host %s ", target));
    m_host.OpenPrintLink();
    return true;
}

int Channel::DisconnectSsh(uint8_t* buffer) {
    m_host.ClosePrintLink();
    return m_ssh->Close(buffer, DataPath::kReceiveBufferSize);
}

void Channel::OnSshConnected() {
    m_host.CloseConnectingWindow();
    // SSH has no telnet negotiation to wait for, so the host hears both stages, connected and
    // started, at the same moment.
    m_host.TelnetConnected();
    if (m_config.medium == kSsh) m_host.TelnetNegotiationStarted();
}

void Channel::OnSshFailed() {
    const std::string host = FieldText(m_config.tcpHost);
    m_host.CloseConnectingWindow();
    m_host.ClosePrintLink();
    switch (m_ssh->failure()) {
    case SshFailure::HostKeyChanged:
        // For this failure failureText gives the place that holds the old key and not a reason,
        // which is why it ends the sentence on removing it.
        m_host.Messages().ShowMessage(
            "Error Message",
            Format("The host key of %s has changed, so the connection is refused: someone may be posing as the host. ",
                   m_ssh->hostName()) +
                "If the host really has a new key, remove its old key from " + m_ssh->failureText() + ".",
            MessageIcon::Exclamation);
        break;
    // In these three cases the login is at fault and not the connection, so the message says so.
    case SshFailure::AuthFailed:
    case SshFailure::Cancelled:
    case SshFailure::HostKeyRefused:
        m_host.Messages().ShowMessage("Message",
                                      Format("Can't log in to host %s", host) + " (" + m_ssh->failureText() + ")",
                                      MessageIcon::Exclamation);
        break;
    default:
        m_host.Messages().ShowMessage("Message",
                                      Format("Can't Connect host %s", host) + " (" + m_ssh->failureText() + ")",
                                      MessageIcon::Exclamation);
        break;
    }
    m_host.TelnetGaveUp();
    m_config.online = 0;
    // Cleared before UpdateOnlineState, so that SetOnline finds nothing to close and does not
    // disconnect the failed link again. The print link was closed above for that reason.
    channelUp = false;
    UpdateOnlineState();
}

bool Channel::TrustHostKey(const std::string& host, const std::string& fingerprint) {
    return m_host.TrustHostKey(host, fingerprint);
}

bool Channel::AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) {
    return m_host.AskSecret(title, prompt, echo, answer);
}

// ---- notifications -------------------------------------------------------

void Channel::OnSocketEvent(int socket, uint16_t event, uint16_t error) {
    // An event may still arrive for a socket that has since been replaced. Events with an error
    // are dropped as well; if a connection fails that way before telnet starts, the watchdog
    // reports it.
    if (socket != tcpSocket || error != 0) return;
    switch (event) {
    case kFdRead: OnNetRead(kTelnet); break;
    case kFdWrite:
        // Later write events are ignored, since the first one has set telnetStarted.
        if (!telnetStarted) OnTelnetWrite();
        break;
    case kFdConnect:
        if (m_host.ConnectingWindowOpen()) {
            m_host.CloseConnectingWindow();
            m_host.TelnetConnected();
        }
        break;
    case kFdClose: OnTelnetClose(); break;
    default: break;
    }
}

void Channel::OnTelnetRead() { OnNetRead(kTelnet); }

void Channel::OnNetRead(int medium) {
    // The bytes are left where they are: the waiter reads them itself, and delivering here would
    // take them from it.
    if (!m_async || m_waiting) {
        WakeWaiter();
        return;
    }
    if (!m_data) return;
    if (Busy()) {
        m_readDeferred = true;
        ScheduleDeferred();
        return;
    }
    // Set around the delivery so that an event handled inside it sees Busy and does not start a
    // second read in the middle of this one.
    m_delivering = true;
    m_data->ReadAndDeliver(medium);
    m_delivering = false;
    if (m_data->displayHeld() && m_data->ReceptionHeld()) RecheckWhileHeld();
    if (m_config.autoDisconnect) m_host.TcpDataArrived();
}

void Channel::OnTelnetWrite() {
    telnetStarted = true;
    connectTicks = 0;
    // The state is reset once more with the terminal type now configured, so the negotiation
    // starts fresh.
    m_telnet.Reset(TerminalTypeName(m_config.terminalId));
    if (!m_telnet.StartNegotiation()) {
        m_host.CloseConnectingWindow();
        m_host.Messages().ShowMessage("Message", "Can't connect telnet...", MessageIcon::Exclamation);
        m_config.online = 0;
        SetOnline(m_config.medium, false);
        m_host.OnlineStateChanged();
        return;
    }
    if (m_config.medium == kTelnet) m_host.TelnetNegotiationStarted();
}

void Channel::OnTelnetClose() { OnNetClose(kTelnet); }

void Channel::OnNetClose(int medium) {
    if (medium == kSsh && (!m_async || m_waiting)) {
        // A wait is reading: the close is taken once reception resumes.
        m_sshClosePending = true;
        WakeWaiter();
        return;
    }
    if (m_config.medium != medium || !m_config.online) return;
    SetOnline(medium, false);  // `online` stays set: the session reconnects
    // With print sessions present and no progress window, the line is brought up again at once;
    // otherwise the reconnection is left to the event loop.
    if (m_host.PrintServerSessionCount() > 0 && !m_host.ProgressWindowOpen()) {
        SetOnline(medium, true);
    } else {
        reconnectPending = true;
        ScheduleReconnect();
    }
}

void Channel::ScheduleReconnect() {
    // One queued call is enough, however many closes ask for it. Going through the event loop lets
    // the close handler return first.
    if (m_reconnectScheduled) return;
    m_reconnectScheduled = true;
    QTimer::singleShot(0, this, [this]() {
        m_reconnectScheduled = false;
        ReconnectIfPending();
    });
}

void Channel::ReconnectIfPending() {
    // The request stays pending during a transfer and is looked at again by a later call.
    if (!reconnectPending || (m_data && m_data->transferState == kTransferRunning)) return;
    if (m_host.ProgressWindowOpen() || m_host.PrintServerLive()) return;  // the next tick looks again
    // Cleared before the attempt, so a failure is not retried without end: SetOnline then takes
    // the session off line.
    reconnectPending = false;
    SetOnline(m_config.medium, true);
}

void Channel::ConnectWatchdog() {
    if (m_config.medium == kTelnet && m_config.online && !telnetStarted) {
        // Counts calls, not time. If the limit were 3, three calls would raise the count to 3 and
        // the fourth would give up.
        if (connectTicks >= kWatchdogTicks) {
            connectTicks = 0;
            // Marks the attempt as finished, so the message comes once. UpdateOnlineState then
            // closes the socket, as channelUp is still set.
            telnetStarted = true;
            m_host.CloseConnectingWindow();
            m_host.Messages().ShowMessage("Message", "Can't connect telnet...", MessageIcon::Exclamation);
            m_host.TelnetGaveUp();
            m_config.online = 0;
            UpdateOnlineState();
        } else {
            ++connectTicks;
        }
        return;
    }
    if (m_config.medium == kSsh) {
        // The SSH handshake has its own deadline; an open pty follows the terminal's size.
        if (m_ssh->state() == SshLink::State::Connecting) return;
        int columns = 80, rows = 24;
        m_host.TerminalSize(columns, rows);
        m_ssh->SetWindowSize(columns, rows);
    }
    // Reached once the connection is no longer being made, so a window still open is out of date.
    if (m_host.ConnectingWindowOpen()) m_host.CloseConnectingWindow();
}

// ---- serial readiness ----------------------------------------------------

void Channel::ArmSerialNotifier(bool on) {
    if (on && m_hangupRetry && m_hangupRetry->isActive()) return;  // a hung-up line rests
    // There is no notifier while the port is closed, and the call then does nothing.
    if (m_notifier) m_notifier->setEnabled(on);
}

void Channel::OnSerialReady() {
    if (!m_async || m_waiting) {
        ArmSerialNotifier(false);  // the waiter reads; re-armed before it sleeps
        WakeWaiter();
        return;
    }
    if (!m_data) return;
    if (Busy()) {
        // A window pump inside a batch or a replay: this read waits for its end.
        ArmSerialNotifier(false);
        m_serialDeferred = true;
        ScheduleDeferred();
        return;
    }
    // Offline or held: the kernel keeps the bytes until reception resumes.
    if (!m_config.online || m_data->ReceptionHeld()) {
        if (m_data->pendingCount > 0 && !m_data->holdScreen) m_data->ReadAndDeliver(kSerial);
        ArmSerialNotifier(false);
        if (m_data->displayHeld() && !m_data->holdScreen) RecheckWhileHeld();
        return;
    }
    m_delivering = true;
    // -1 means the block read does not apply and the data path must read; 0 or more means the read
    // was done here.
    const int block = ReadForTransfer();
    const int n = block >= 0 ? block : m_data->ReadAndDeliver(kSerial);
    m_delivering = false;
    // Called after m_delivering is cleared, so the protocol code does not find the channel busy.
    if (block > 0 && transferInput) transferInput();
    // Asked afresh, because the delivery or the callback may have closed the port, held the screen
    // or suspended reception. After a hang-up the running retry timer still refuses the arming.
    ArmSerialNotifier(m_port.IsOpen() && !m_data->ReceptionHeld() && m_async);
    // Readiness that never brings a byte is a line that hung up without
    // saying so; listen again a little later rather than spin.
    m_emptyWakeups = n > 0 ? 0 : m_emptyWakeups + 1;
    // One byte resets the count; 16 empty wakeups in a row bring a rest of 1000 ms.
    if (m_emptyWakeups >= kEmptyWakeupLimit) {
        m_emptyWakeups = 0;
        PauseSerialReception();
    }
}

// A fast line fills the line discipline's buffer between two reads: one
// large read takes all of it, and the ring is the only place it goes. -1
// when the data path reads instead (terminal mode, an ASCII transfer, bytes
// of a cut batch still pending).
int Channel::ReadForTransfer() {
    constexpr uint8_t kAsciiProtocol = 1;
    if (m_data->transferState != 0 || m_data->pendingCount > 0 || m_config.protocol == kAsciiProtocol) return -1;
    // Allocated at the first transfer read and kept for the later ones.
    if (m_transferBlock.empty()) m_transferBlock.resize(kTransferReadSize);
    const int n = m_port.ReadPort(m_transferBlock.data(), kTransferReadSize);
    if (n < 0) {
        PauseSerialReception();
        // 0 and not -1, or OnSerialReady would go on to read the failed line through the data
        // path.
        return 0;
    }
    m_data->protocolRing.Put(m_transferBlock.data(), static_cast<std::size_t>(n));
    return n;
}

// Looks at the line again after 100 ms. If the display is still held then, the event this brings
// calls here once more, so the look repeats until the hold ends.
void Channel::RecheckWhileHeld() {
    if (!m_heldRecheck) {
        m_heldRecheck = new QTimer(this);
        m_heldRecheck->setSingleShot(true);
        connect(m_heldRecheck, &QTimer::timeout, this, [this]() {
            if (!m_async || !m_data || !m_data->displayHeld()) return;  // ResumeReception took over
            if (m_port.IsOpen()) ArmSerialNotifier(true);
            if (tcpSocket >= 0) m_net.AsyncSelect(tcpSocket, this, kSessionEvents);
            if (m_ssh->Pending() > 0) OnNetRead(kSsh);
        });
    }
    // A running timer is left alone, so frequent calls cannot keep pushing the check back.
    if (!m_heldRecheck->isActive()) m_heldRecheck->start(kHeldRecheckMs);
}

void Channel::PauseSerialReception() {
    ArmSerialNotifier(false);
    if (!m_hangupRetry) {
        m_hangupRetry = new QTimer(this);
        m_hangupRetry->setSingleShot(true);
        // A single-shot timer is no longer active when it reports, so ArmSerialNotifier does not
        // refuse this call.
        connect(m_hangupRetry, &QTimer::timeout, this, [this]() { ArmSerialNotifier(m_port.IsOpen()); });
    }
    // Starting again restarts the count, so the rest lasts 1000 ms from the latest failure.
    m_hangupRetry->start(kHangupRetryMs);
}

// True while this object delivers or the data path is displaying for another caller. In both cases
// a new read could put later bytes on the screen before earlier ones.
bool Channel::Busy() const { return m_delivering || (m_data && m_data->displaying()); }

// Reception that arrived while bytes were being shown runs once they are;
// until then it looks again every few milliseconds.
void Channel::ScheduleDeferred() {
    if (!m_deferTimer) {
        m_deferTimer = new QTimer(this);
        m_deferTimer->setSingleShot(true);
        connect(m_deferTimer, &QTimer::timeout, this, [this]() {
            if (Busy()) {
                // The deferral flags stay set, so the work is kept for the next look 5 ms later.
                m_deferTimer->start(kDeferRetryMs);
                return;
            }
            if (m_serialDeferred) {
                m_serialDeferred = false;
                ArmSerialNotifier(m_port.IsOpen());
            }
            if (m_readDeferred) {
                m_readDeferred = false;
                OnTelnetRead();
            }
        });
    }
    // The first look comes at the next pass of the event loop; the 5 ms pause applies only when
    // that finds the channel still busy.
    if (!m_deferTimer->isActive()) m_deferTimer->start(0);
}

void Channel::ResumeReception() {
    if (!m_async || !m_data) return;
    // Bytes already taken from the line are delivered before listening starts again, which keeps
    // them in order.
    if (m_data->pendingCount > 0 && !m_data->ReceptionHeld() && m_config.online && !Busy()) {
        m_delivering = true;
        m_data->ReadAndDeliver(m_config.medium);
        m_delivering = false;
    }
    if (m_port.IsOpen()) ArmSerialNotifier(true);
    if (tcpSocket >= 0) m_net.AsyncSelect(tcpSocket, this, kSessionEvents);
    // Put off to the event loop, so that the caller has returned before more is shown.
    if (m_ssh->Pending() > 0) QTimer::singleShot(0, this, [this]() { OnNetRead(kSsh); });
}

// ---- DataLink --------------------------------------------------------------

int Channel::ReadInput(int medium, uint8_t* buffer, int capacity) {
    if (medium == kSerial) {
        if (!m_port.IsOpen()) return 0;
        const int n = m_port.ReadPort(buffer, capacity);
        if (n >= 0) return n;
        // The line hung up: stop listening for a while instead of spinning.
        PauseSerialReception();
        // A hang-up looks like an empty read to the caller; the pause above is what handles it.
        return 0;
    }
    if (medium == kTelnet) return ReceiveTcp(buffer);
    if (medium == kSsh) return m_ssh->Read(buffer, capacity);
    return 0;
}

int Channel::WriteOutput(int medium, const uint8_t* bytes, int count) {
    if (medium == kSerial) return m_port.IsOpen() ? m_port.WritePort(bytes, count) : 0;
    if (medium == kSsh) return m_ssh->Write(bytes, count);
    if (medium == kTelnet) {
        // 255 in the data stream is IAC: send a data byte 255 as IAC IAC.
        if (count <= 0 || !std::memchr(bytes, telnet::kIac, static_cast<std::size_t>(count)))
            return SendTcp(bytes, count);
        m_escaped.clear();
        // The bytes 1, 255, 2 go out as 1, 255, 255, 2. The caller counts its own bytes, so when
        // all 4 are sent the result is 3.
        for (int i = 0; i < count; ++i) {
            m_escaped.push_back(bytes[i]);
            if (bytes[i] == telnet::kIac) m_escaped.push_back(telnet::kIac);
        }
        const int n = SendTcp(m_escaped.data(), static_cast<int>(m_escaped.size()));
        return n == static_cast<int>(m_escaped.size()) ? count : (n < 0 ? -1 : 0);
    }
    return 0;
}

void Channel::SetAsyncReception(int medium, bool on) {
    // Set before anything is armed, as the handlers test it to choose between delivering and
    // waking a waiter.
    m_async = on;
    if (medium == kSerial) {
        // Armed in both cases: with reception suspended, the notifier is what wakes a waiter.
        ArmSerialNotifier(m_port.IsOpen());
    } else if (medium == kTelnet && tcpSocket >= 0) {
        // While suspended only reads are heard, and only to wake the waiter;
        // a close is told when reception resumes.
        m_net.AsyncSelect(tcpSocket, this, on ? kSessionEvents : static_cast<uint16_t>(kFdRead));
    }
    if (on && m_sshClosePending) {
        m_sshClosePending = false;
        QTimer::singleShot(0, this, [this]() { OnNetClose(kSsh); });
    }
    // What a wait left unconsumed is shown once the event loop runs again.
    if (on && m_data && m_data->pendingCount > 0) {
        QTimer::singleShot(0, this, [this]() {
            // Tested again here, because the state may have changed between queuing this call and
            // running it.
            if (m_async && !Busy() && m_data->pendingCount > 0 && m_config.online && !m_data->ReceptionHeld()) {
                m_delivering = true;
                m_data->ReadAndDeliver(m_config.medium);
                m_delivering = false;
            }
        });
    }
}

void Channel::WakeWaiter() {
    if (m_waitLoop) m_waitLoop->quit();
}

void Channel::EscapePressed() {
    // Kept as a flag as well, so that a press is not lost when no loop is asleep: WaitForInput
    // reports it before it returns.
    m_escape = true;
    WakeWaiter();
}

bool Channel::WaitForInput(int medium, uint32_t maxMs) {
    // From here on the event handlers wake this wait and leave the bytes alone. The result is true
    // for Escape only; after input or a timeout it is false, and the caller finds out by reading.
    m_waiting = true;
    m_host.WaitBegins();
    if (maxMs == 0) {
        // With no time to wait, events already queued are handled once and the call does not
        // sleep.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        bool ready = false;
        if (medium == kSerial) {
            // Input that is already there ends the wait before it begins, so it does not sleep
            // with bytes at hand.
            ready = m_port.QueuedInput() > 0;
            if (!ready) ArmSerialNotifier(m_port.IsOpen());
        } else if (medium == kTelnet) {
            ready = tcpSocket >= 0 && m_net.Pending(tcpSocket) > 0;
        } else if (medium == kSsh) {
            ready = m_ssh->Pending() > 0;
        }
        if (!ready && !m_escape) {
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            // The cap of 24 hours is 86400000 ms, which fits an int; the largest uint32_t,
            // 4294967295, would turn negative in the cast.
            timer.start(static_cast<int>(std::min<uint32_t>(maxMs, 24u * 3600u * 1000u)));
            m_waitLoop = &loop;
            loop.exec();
            // The loop is a local object, so the pointer must not outlive it; WakeWaiter would
            // call into a dead loop.
            m_waitLoop = nullptr;
        }
    }
    m_host.WaitEnds();
    m_waiting = false;
    const bool escape = m_escape;
    // Taken and cleared together, so one press ends one wait.
    m_escape = false;
    return escape;
}

uint64_t Channel::NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set. Its start is arbitrary, so only
    // differences between two values mean anything.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace lv
