// The transfer frame on a running session.
#include "transfer/SessionTransfer.h"

#include "comm/Channel.h"
#include "session/Session.h"

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace lv {

ProgressThrottle::ProgressThrottle() {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kRefreshMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (!m_progressHeld && !m_textHeld) return;
        Flush();
        m_timer.start();  // keep the pace while packets go on
    });
}

void ProgressThrottle::Flush() {
    if (!window) return;
    if (m_progressHeld) window->ShowProgress(m_fileDone, m_allDone);
    if (m_textHeld) window->ShowStatusText(m_text);
    m_progressHeld = m_textHeld = false;
}

void ProgressThrottle::ShowProgress(uint64_t fileDone, uint64_t allDone) {
    m_fileDone = fileDone;
    m_allDone = allDone;
    m_progressHeld = true;
    if (m_timer.isActive()) return;
    Flush();
    m_timer.start();
}

void ProgressThrottle::ShowStatusText(std::string_view text) {
    m_text.assign(text);
    m_textHeld = true;
    if (m_timer.isActive()) return;
    Flush();
    m_timer.start();
}

void ProgressThrottle::ShowFile(std::string_view name, uint64_t size, int number) {
    Flush();
    if (window) window->ShowFile(name, size, number);
}
void ProgressThrottle::ShowTotals(int files, uint64_t bytes) {
    Flush();
    if (window) window->ShowTotals(files, bytes);
}
void ProgressThrottle::TransferMessage(const std::string& text) {
    Flush();
    if (window) window->TransferMessage(text);
}
void ProgressThrottle::PeerError(std::string_view text) {
    Flush();
    if (window) window->PeerError(text);
}
void ProgressThrottle::TextReply(std::string_view bytes) {
    Flush();
    if (window) window->TextReply(bytes);
}
void ProgressThrottle::ShowDelayMessage(const std::string& text, int seconds) {
    Flush();
    if (window) window->ShowDelayMessage(text, seconds);
}
bool ProgressThrottle::AskYesNo(const std::string& title, const std::string& text) {
    Flush();
    return window && window->AskYesNo(title, text);
}
void ProgressThrottle::TransferStarted() {
    if (window) window->TransferStarted();
}
void ProgressThrottle::TransferEnded(int result) {
    Flush();
    m_timer.stop();
    if (window) window->TransferEnded(result);
}

SessionTransfer::SessionTransfer(Session& session, MessageSink& messages, QObject* parent)
    : QObject(parent),
      m_session(session),
      m_ctx([&] {
          TransferContext c;
          c.input = this;
          c.output = this;
          c.clock = this;
          c.files = &m_files;
          c.messages = &messages;
          return c;
      }()),
      m_frame(m_ctx) {
    // A step never waits. While it has work the loop gives it one per pass;
    // while it waits for the peer the loop sleeps until bytes or the time-out
    // come, so the line's own work (and the peer) get the processor.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SessionTransfer::Step);
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &SessionTransfer::Step);
}

void SessionTransfer::WatchDispatcher() {
    if (m_watching) return;
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        // Before the loop sleeps, and at each pass that does not sleep
        // (a nested wait pumping events).
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &SessionTransfer::BeforeBlocking);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &SessionTransfer::BeforeBlocking);
        m_watching = true;
    }
}

// Bytes the data path put in the ring since the last step make a step due.
void SessionTransfer::BeforeBlocking() {
    if (running() && !m_stepping && !m_timer.isActive() && m_kind != Kind::None && RingHasData()) {
        m_timer.start();
        // The loop may already have chosen how long to sleep: make it look again.
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    }
}

void SessionTransfer::Schedule() {
    const bool stepped = running() && !(m_kind == Kind::Receive && m_protocol == TransferProtocol::Ascii);
    if (!stepped) {
        m_timer.stop();
        m_wake.stop();
        return;
    }
    const uint64_t wait = m_frame.WakeAfterMs();
    const bool idle = (m_frame.WaitingForInput() && !RingHasData()) || (!m_frame.WaitingForInput() && wait > 0);
    if (idle) {
        m_timer.stop();
        m_wake.start(static_cast<int>(std::min<uint64_t>(wait, 60000)));
    } else {
        m_wake.stop();
        if (!m_timer.isActive()) m_timer.start();
    }
}

SessionTransfer::~SessionTransfer() {
    if (m_kind == Kind::None) return;
    m_session.channel().transferInput = nullptr;
    RestoreFlow();
    // Dropped in the middle: the session goes back to terminal mode.
    m_session.config().protocol = m_savedProtocol;
    PutBackSendWindow();
    LeaveAsciiReceive();
    if (m_session.data().transferState == kTransferRunning) m_session.data().transferState = kTransferIdle;
}

bool SessionTransfer::RingHasData() { return m_session.data().RingHasData(); }

uint8_t SessionTransfer::RingGetByte() { return m_session.data().RingGetByte(); }

std::size_t SessionTransfer::RingRead(uint8_t* out, std::size_t max) {
    return m_session.data().protocolRing.Take(out, max);
}

void SessionTransfer::RingClear() { m_session.data().protocolRing.Clear(); }

void SessionTransfer::DrainInput() {
    m_session.data().DrainInput(m_session.medium());
    RingClear();
}

void SessionTransfer::HandBackInput(std::string_view taken) {
    m_handBack = true;
    m_handBackTaken.assign(taken);
}

// They go in front of what is pending (read later) and through the data path
// as a received batch: screen, capture, a host's next transfer start. One
// batch is kept; more than that behind a protocol's end is dropped as before.
void SessionTransfer::ShowHandedBack() {
    // Taken only now: the end's messages may have run the event loop, and
    // what arrived meanwhile went to the ring too.
    if (!std::exchange(m_handBack, false)) return;
    std::string back = std::exchange(m_handBackTaken, std::string());
    uint8_t chunk[DataPath::kReceiveBufferSize];
    while (const std::size_t n = RingRead(chunk, sizeof chunk)) back.append(reinterpret_cast<char*>(chunk), n);
    if (back.empty()) return;
    DataPath& data = m_session.data();
    const int pending = std::max(data.pendingCount, 0);
    const int room = DataPath::kReceiveBufferSize - pending;
    const int n = std::min<int>(room, static_cast<int>(back.size()));
    if (n > 0) {
        std::memmove(data.receiveBuffer + n, data.receiveBuffer, static_cast<std::size_t>(pending));
        std::memcpy(data.receiveBuffer, back.data(), static_cast<std::size_t>(n));
        data.pendingCount = pending + n;
    }
    // Shown in a later pass: the batch may start the next transfer, which
    // must not begin inside the end of this one.
    QTimer::singleShot(0, this, [this] {
        if (!running() && m_session.data().pendingCount > 0) m_session.data().ReadAndDeliver(m_session.medium());
    });
}

void SessionTransfer::DropPending(int count) {
    DataPath& data = m_session.data();
    const int pending = std::max(data.pendingCount, 0);
    const int n = std::clamp(count, 0, pending);
    std::memmove(data.receiveBuffer, data.receiveBuffer + n, static_cast<std::size_t>(pending - n));
    data.pendingCount = pending - n;
    if (data.pendingCount == 0) return;
    QTimer::singleShot(0, this, [this] {
        if (!running() && m_session.data().pendingCount > 0) m_session.data().ReadAndDeliver(m_session.medium());
    });
}

std::size_t SessionTransfer::SendRaw(const uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, 1 << 20));
        const int n = m_session.SendRaw(bytes + done, chunk);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t SessionTransfer::QueuedOutput() { return m_session.channel().QueuedOutput(m_session.medium()); }

uint64_t SessionTransfer::NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SessionTransfer::Begin(Kind kind, TransferProtocol protocol) {
    WatchDispatcher();
    // Bytes the channel put in the ring make a step due before the loop sleeps again.
    m_session.channel().transferInput = [this] {
        if (running() && !m_timer.isActive()) m_timer.start();
    };
    m_kind = kind;
    m_protocol = protocol;
    m_ctx.settings = TransferSettingsFromConfig(m_session.config());
    // Telnet is 8-bit clean once binary was agreed both ways; SSH always is.
    // TCP delivers in order and intact, so Kermit may stream over telnet.
    // SSH writes go their own way and are not paced yet: no streaming there.
    if (m_session.medium() == kTelnet) m_ctx.settings.eightBitLine = m_session.channel().telnet().binaryBothWays();
    if (m_session.medium() == kSsh) m_ctx.settings.eightBitLine = true;
    if (m_session.medium() == kTelnet) m_ctx.settings.reliableLine = true;
    // The data path routes arriving bytes by these two.
    m_savedProtocol = m_session.config().protocol;
    m_session.config().protocol = static_cast<uint8_t>(protocol);
    m_savedSendWindow = m_session.sendWindowOpen();
    if (kind == Kind::Send) m_session.BeginSendWindow();
    m_lastArrival = NowMs();
    // A telnet server may turn a lone CR into CR NUL: ZMODEM escapes every control there.
    m_frame.zmodem().options.escapeAll = m_session.medium() == kTelnet;
    m_flowOff = FlowOff::None;
    if (m_session.medium() != kSerial) return;
    SerialPort& port = m_session.channel().port();
    if (protocol == TransferProtocol::Xmodem || protocol == TransferProtocol::Ymodem) {
        // Their blocks carry XON and XOFF as data.
        if (port.SetSoftwareFlow(false)) m_flowOff = FlowOff::Both;
    } else if (protocol == TransferProtocol::Zmodem && kind == Kind::Receive) {
        // ZMODEM escapes them, and a receiver sends only short answers that
        // need no pausing; looking for them in every byte that arrives cost
        // a fast line half its rate. This side's XOFF still holds the sender.
        if (port.SetOutputFlow(false)) m_flowOff = FlowOff::Output;
    }
}

void SessionTransfer::RestoreFlow() {
    if (m_flowOff == FlowOff::Both) m_session.channel().port().SetSoftwareFlow(true);
    if (m_flowOff == FlowOff::Output) m_session.channel().port().SetOutputFlow(true);
    m_flowOff = FlowOff::None;
}

bool SessionTransfer::StartSend(TransferObserver& window, const std::string& fileText, TransferProtocol protocol) {
    if (running()) return false;
    Begin(Kind::Send, protocol);
    m_throttle.window = &window;
    m_window = &m_throttle;
    m_text = fileText;
    m_stepping = true;
    const bool started = m_frame.SendStep(*m_window, fileText, protocol);
    m_stepping = false;
    if (!started) {
        Settle();
        return false;
    }
    Settle();
    return true;
}

bool SessionTransfer::StartSendList(TransferObserver& window, SendList list, TransferProtocol protocol) {
    if (running()) return false;
    Begin(Kind::Send, protocol);
    m_throttle.window = &window;
    m_window = &m_throttle;
    m_text.clear();
    m_stepping = true;
    const bool started = m_frame.StartSendList(*m_window, std::move(list), protocol);
    m_stepping = false;
    if (!started) {
        Settle();
        return false;
    }
    Settle();
    return true;
}

bool SessionTransfer::StartReceive(TransferObserver& window, const std::string& directory, const std::string& name,
                                   TransferProtocol protocol, KermitStartMode mode) {
    if (running()) return false;
    Begin(Kind::Receive, protocol);
    m_throttle.window = &window;
    m_window = &m_throttle;
    m_directory = directory;
    m_name = name;
    m_mode = mode;
    if (protocol == TransferProtocol::Ascii) m_session.SetAsciiReceiver(this);
    m_stepping = true;
    const bool started = m_frame.ReceiveStep(*m_window, directory, name, protocol, mode);
    m_stepping = false;
    if (!started) {
        Settle();
        return false;
    }
    Settle();
    return true;
}

bool SessionTransfer::EndAsciiReceive() {
    const bool ended = m_frame.EndAsciiReceiveCommand(m_session.sendWindowOpen() && m_kind == Kind::Send);
    Settle();
    return ended;
}

void SessionTransfer::AsciiReceiveStep() {
    m_lastArrival = NowMs();
    m_frame.AsciiReceiveStep();
    Settle();
}

void SessionTransfer::LeaveAsciiReceive() {
    if (m_session.asciiReceiver() == this) m_session.SetAsciiReceiver(nullptr);
}

void SessionTransfer::PutBackSendWindow() {
    if (m_savedSendWindow)
        m_session.BeginSendWindow();
    else
        m_session.EndSendWindow();
}

uint64_t SessionTransfer::AsciiIdleMs() { return NowMs() - m_lastArrival; }

void SessionTransfer::Step() {
    if (m_stepping) {
        // The step that is waiting on its box goes on when the box closes.
        m_timer.stop();
        m_wake.stop();
        return;
    }
    if (!running()) {
        Settle();
        return;
    }
    m_stepping = true;
    if (m_kind == Kind::Send) {
        m_frame.SendStep(*m_window, m_text, m_protocol);
    } else if (m_protocol != TransferProtocol::Ascii) {
        m_frame.ReceiveStep(*m_window, m_directory, m_name, m_protocol, m_mode);
    }
    m_stepping = false;
    Settle();
}

// Keeps the session's view of the transfer in line with the frame.
void SessionTransfer::Settle() {
    m_session.data().transferState = m_frame.transferState();
    Schedule();
    if (running() || m_kind == Kind::None) return;
    m_session.channel().transferInput = nullptr;
    ShowHandedBack();
    RestoreFlow();
    m_session.config().protocol = m_savedProtocol;
    PutBackSendWindow();
    LeaveAsciiReceive();
    m_kind = Kind::None;
    emit finished(m_frame.transferState());
}

}  // namespace lv
