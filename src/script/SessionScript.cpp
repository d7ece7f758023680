// The script host over the runtime session and the headless transfer driver.
#include "script/SessionScript.h"
#include "shared/SessionRegistry.h"

#include "config/ConfigRecord.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lv {

// ---- the transfer driver ---------------------------------------------------------

ScriptTransferDriver::ScriptTransferDriver(Session& session, QObject* parent)
    : QObject(parent), m_session(session), m_transfer(session, session.ui(), this) {
    m_transfer.frame().scriptStarted = true;
    connect(&m_transfer, &SessionTransfer::finished, this, [this](int result) {
        if (!m_starting) Finish(result);
    });
}

ScriptTransferDriver::~ScriptTransferDriver() {
    if (m_active) m_session.EndReceiveWindow();
}

bool ScriptTransferDriver::Start(ScriptTransfer kind, const std::string& argument) {
    if (m_active || m_transfer.running()) return false;
    // The peer's packets reach protocolRing through the asynchronous path.
    const int medium = m_session.medium();
    m_asyncBefore = m_session.channel().asyncReception();
    m_session.data().SetAsyncReception(medium, true);
    m_starting = true;
    bool started;
    const TransferProtocol protocol = ScriptProtocol(m_session.config().protocol);
    if (kind == ScriptTransfer::Send) {
        started = m_transfer.StartSend(*this, argument, protocol);
    } else {
        m_session.BeginReceiveWindow();
        const KermitStartMode mode = kind == ScriptTransfer::Receive ? KermitStartMode::Get : KermitStartMode::Command;
        const bool kermit = kind == ScriptTransfer::RemoteCommand || protocol == TransferProtocol::Kermit;
        started = m_transfer.StartReceive(*this, FieldText(m_session.config().downloadDir), argument,
                                          kermit ? TransferProtocol::Kermit : protocol, mode);
    }
    m_starting = false;
    if (!started) {
        m_session.EndReceiveWindow();
        m_session.data().SetAsyncReception(medium, m_asyncBefore);
        return false;
    }
    m_active = true;
    // One that ended in its first step is reported once the script has paused.
    if (!m_transfer.running()) QTimer::singleShot(0, this, [this]() { Finish(m_transfer.transferState()); });
    return true;
}

void ScriptTransferDriver::Finish(int result) {
    if (!m_active) return;
    m_active = false;
    m_lastResult = result;
    m_session.EndReceiveWindow();
    m_session.data().SetAsyncReception(m_session.medium(), m_asyncBefore);
    if (ended) ended(result);
}

// Without a window the timed message is an ordinary notice.
void ScriptTransferDriver::ShowDelayMessage(const std::string& text, int) {
    m_session.ui().ShowMessage("Transfer Infomation", text, MessageIcon::Information);
}

// The answer of a host command goes on the screen, where the user reads it.
void ScriptTransferDriver::TextReply(std::string_view bytes) { m_session.ShowLocally(bytes); }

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

namespace {

// A WAIT lets no input through, yet must see the window system's close
// request, which Qt counts as user input and would hold back to the end.
class InputSwallower final : public QObject {
public:
    InputSwallower() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputSwallower() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove: return true;
        default: return false;
        }
    }
};

}  // namespace

void SessionScriptHost::Sleep(uint32_t ms) {
    // Received bytes stay where they are, for a WAITTEXT that follows; the
    // window is painted but takes no input.
    const int medium = m_session.medium();
    const bool before = m_session.channel().asyncReception();
    m_session.data().SetAsyncReception(medium, false);
    if (showCaret) showCaret(false);
    // A coarse timer may fire a little early: sleep again for what is left.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    m_woken = false;
    const InputSwallower noInput;
    while (!m_woken) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::min<long long>(left, 0x7fffffff)));
        m_sleepLoop = &loop;
        loop.exec();
        m_sleepLoop = nullptr;
    }
    if (showCaret) showCaret(true);
    m_session.data().SetAsyncReception(medium, before);
}

void SessionScriptHost::Wake() {
    if (!m_sleepLoop) return;
    m_woken = true;
    m_sleepLoop->quit();
}

bool SessionScriptHost::TransferRunning() { return m_session.data().transferState == kTransferRunning; }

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

// Headless (kovax-cli) the registry is asked directly: the window found
// there raises itself.
bool SessionScriptHost::BringSessionToFront(int index) {
    if (bringSessionToFront) return bringSessionToFront(index);
    SessionRegistry registry;
    return registry.OpenSessionRegistry() && registry.PostToSessionAt(index, kBringToFrontMessage);
}

void SessionScriptHost::EchoText(std::string_view text) {
    if (echoText) {
        echoText(text);
        return;
    }
    // At the host's cursor; during a selection it waits with the screen.
    if (showCaret) showCaret(false);
    m_session.EchoLiteral(text);
    if (showCaret) showCaret(true);
}

void SessionScriptHost::EndProgram() { m_session.ui().EndProgram(); }

// ---- the session's script --------------------------------------------------------

SessionScript::SessionScript(Session& session, QObject* parent)
    : QObject(parent),
      m_session(session),
      m_transfers(session, this),
      m_host(session, m_transfers),
      m_interpreter(m_host) {
    m_transfers.ended = [this](int) { TransferEnded(); };
    m_session.SetScriptRunner(this);
}

SessionScript::~SessionScript() {
    if (m_session.scriptRunner() == this) m_session.SetScriptRunner(nullptr);
}

ScriptState SessionScript::RunScript(const std::string& path) { return Report(m_interpreter.RunScript(path)); }

ScriptState SessionScript::TransferEnded() { return Report(m_interpreter.TransferEnded()); }

void SessionScript::Stop() {
    const bool paused = m_interpreter.waitingForTransfer();
    m_interpreter.Stop();
    m_host.Wake();
    if (paused) Report(ScriptState::Idle);
}

ScriptState SessionScript::Report(ScriptState state) {
    m_state = state;
    if (stateChanged) stateChanged(state);
    return state;
}

}  // namespace lv
