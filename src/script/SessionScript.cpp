// The script host over the runtime session and the headless transfer driver.
#include "script/SessionScript.h"

#include "config/ConfigRecord.h"
#include "session/Session.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lv {
namespace {

// While Kermit waits for the peer the ring is looked at this often; the
// session does not tell when bytes reach it.
constexpr uint64_t kRingPollMs = 5;

}  // namespace

// ---- the transfer driver ---------------------------------------------------------

ScriptTransferDriver::ScriptTransferDriver(Session& session, QObject* parent)
    : QObject(parent), m_session(session), m_frame(m_context) {
    m_context.input = this;
    m_context.output = this;
    m_context.clock = this;
    m_context.files = &m_files;
    m_context.messages = &m_session.ui();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this]() { Step(); });
}

ScriptTransferDriver::~ScriptTransferDriver() {
    if (m_running) {
        m_session.sendWindowOpen = m_session.receiveWindowOpen = false;
        m_session.data().transferState = TransferFrame::kIdle;
    }
}

bool ScriptTransferDriver::Start(ScriptTransfer kind, const std::string& argument) {
    if (m_running) return false;
    m_kind = kind;
    m_argument = argument;
    m_context.messages = &m_session.ui();
    m_context.settings = TransferSettingsFromConfig(m_session.config());
    m_frame.scriptStarted = true;
    (kind == ScriptTransfer::Send ? m_session.sendWindowOpen : m_session.receiveWindowOpen) = true;
    // The peer's packets reach protocolRing through the asynchronous path.
    m_asyncBefore = m_session.channel().asyncReception();
    m_session.data().SetAsyncReception(m_session.medium(), true);
    if (FirstStep() == 0) {
        m_session.sendWindowOpen = m_session.receiveWindowOpen = false;
        m_session.data().SetAsyncReception(m_session.medium(), m_asyncBefore);
        return false;
    }
    m_running = true;
    // Even a transfer that ended in its first step is reported from the
    // event loop, once the script has paused.
    Schedule();
    return true;
}

int ScriptTransferDriver::FirstStep() {
    if (m_kind == ScriptTransfer::Send) return m_frame.SendStep(*this, m_argument, TransferProtocol::Kermit);
    const KermitStartMode mode = m_kind == ScriptTransfer::Receive ? KermitStartMode::Get : KermitStartMode::Command;
    return m_frame.ReceiveStep(*this, m_context.settings.downloadDir, m_argument, TransferProtocol::Kermit, mode);
}

void ScriptTransferDriver::Step() {
    if (!m_running) return;
    if (m_frame.running()) FirstStep();  // every later call is one step
    if (!m_frame.running()) {
        Finish();
        return;
    }
    Schedule();
}

void ScriptTransferDriver::Schedule() {
    uint64_t delay = 0;
    if (m_frame.running() && !RingHasData() && m_frame.WaitingForInput())
        delay = std::min<uint64_t>(m_frame.WakeAfterMs(), kRingPollMs);
    m_timer->start(static_cast<int>(delay));
}

void ScriptTransferDriver::Finish() {
    m_timer->stop();
    m_running = false;
    m_lastResult = m_frame.transferState();
    m_session.data().transferState = m_lastResult;
    m_session.sendWindowOpen = m_session.receiveWindowOpen = false;
    m_session.data().SetAsyncReception(m_session.medium(), m_asyncBefore);
    if (ended) ended(m_lastResult);
}

bool ScriptTransferDriver::RingHasData() { return m_session.data().RingHasData(); }
uint8_t ScriptTransferDriver::RingGetByte() { return m_session.data().RingGetByte(); }
void ScriptTransferDriver::RingClear() { m_session.data().protocolRing.Clear(); }

void ScriptTransferDriver::DrainInput() {
    m_session.data().DrainInput(m_session.medium());
    RingClear();
}

std::size_t ScriptTransferDriver::SendRaw(const uint8_t* bytes, std::size_t count) {
    const int n = m_session.SendRaw(bytes, static_cast<int>(std::min<std::size_t>(count, 1u << 30)));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

uint64_t ScriptTransferDriver::NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Without a window the timed message is an ordinary notice.
void ScriptTransferDriver::ShowDelayMessage(const std::string& text, int) {
    m_session.ui().ShowMessage("Transfer Infomation", text, MessageIcon::Information);
}

// The answer of a host command goes on the screen, where the user reads it.
void ScriptTransferDriver::TextReply(std::string_view bytes) { m_session.ShowLocally(bytes); }

void ScriptTransferDriver::TransferStarted() { m_session.data().transferState = TransferFrame::kRunning; }

void ScriptTransferDriver::TransferEnded(int result) { m_session.data().transferState = result; }

// ---- the host ------------------------------------------------------------------

SessionScriptHost::SessionScriptHost(Session& session, ScriptTransferDriver& transfers)
    : m_session(session), m_transfers(transfers) {}

ConfigRecord& SessionScriptHost::Config() { return m_session.config(); }

MessageSink& SessionScriptHost::Messages() { return m_session.ui(); }

void SessionScriptHost::SendText(std::string_view bytes) { m_session.SendText(bytes); }

void SessionScriptHost::SendBreak() { m_session.SendBreak(m_session.medium()); }

bool SessionScriptHost::WaitForText(uint32_t timeoutMs, std::string_view text) {
    // The wait is the only reader meanwhile; reception goes back to how it was.
    const int medium = m_session.medium();
    const bool before = m_session.channel().asyncReception();
    m_session.data().SetAsyncReception(medium, false);
    const bool arrived = m_session.WaitForText(timeoutMs, text);
    m_session.data().SetAsyncReception(medium, before);
    return arrived;
}

int SessionScriptHost::WaitForAnyText(std::span<const ScriptTextChoice> choices, uint32_t timeoutMs) {
    std::vector<WaitChoice> waits;
    for (const ScriptTextChoice& c : choices) waits.push_back({c.code, c.text});
    const int medium = m_session.medium();
    const bool before = m_session.channel().asyncReception();
    m_session.data().SetAsyncReception(medium, false);
    const int code = m_session.WaitForAnyText(waits, timeoutMs);
    m_session.data().SetAsyncReception(medium, before);
    return code;
}

void SessionScriptHost::Sleep(uint32_t ms) {
    // Received bytes stay where they are, for a WAITTEXT that follows; the
    // window is painted but takes no input.
    const int medium = m_session.medium();
    const bool before = m_session.channel().asyncReception();
    m_session.data().SetAsyncReception(medium, false);
    if (showCaret) showCaret(false);
    if (ms > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::min<uint32_t>(ms, 0x7fffffffu)));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (showCaret) showCaret(true);
    m_session.data().SetAsyncReception(medium, before);
}

bool SessionScriptHost::TransferRunning() { return m_session.data().transferState == TransferFrame::kRunning; }

bool SessionScriptHost::FileReadable(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool SessionScriptHost::StartTransfer(ScriptTransfer kind, const std::string& argument) {
    if (startTransfer) return startTransfer(kind, argument);
    return m_transfers.Start(kind, argument);
}

void SessionScriptHost::SetProgressMessages(bool on) {
    m_transfers.SetProgressMessages(on);
    if (progressMessages) progressMessages(on);
}

bool SessionScriptHost::OpenChannel(int medium) { return m_session.OpenChannel(medium); }

// Without a session registry there is no other session to bring forward.
bool SessionScriptHost::BringSessionToFront(int index) {
    return bringSessionToFront ? bringSessionToFront(index) : false;
}

void SessionScriptHost::EchoText(std::string_view text) {
    if (echoText) {
        echoText(text);
        return;
    }
    if (showCaret) showCaret(false);
    for (const char c : text) m_session.terminal().WriteChar(static_cast<uint8_t>(c));
    m_session.ui().BatchDisplayed();
    if (showCaret) showCaret(true);
}

void SessionScriptHost::EndProgram() { m_session.ui().EndProgram(); }

// ---- the session's script --------------------------------------------------------

SessionScript::SessionScript(Session& session, QObject* parent)
    : QObject(parent), m_session(session), m_transfers(session, this), m_host(session, m_transfers),
      m_interpreter(m_host) {
    m_transfers.ended = [this](int) { TransferEnded(); };
    m_session.runScript = [this](const std::string& path) { RunScript(path); };
}

SessionScript::~SessionScript() { m_session.runScript = nullptr; }

ScriptState SessionScript::RunScript(const std::string& path) { return Report(m_interpreter.RunScript(path)); }

ScriptState SessionScript::TransferEnded() { return Report(m_interpreter.TransferEnded()); }

ScriptState SessionScript::Report(ScriptState state) {
    m_state = state;
    if (stateChanged) stateChanged(state);
    return state;
}

}  // namespace lv
