// The dialogues' line over the session's data path and channel.
#include "autoconnect/SessionAutoConnect.h"

#include "session/Session.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lv {

// A factor of zero or less falls back to 1, so waits keep their full length.
SessionConnectLine::SessionConnectLine(Session& session, double timeScale)
    : m_session(session), m_timeScale(timeScale > 0 ? timeScale : 1.0) {}

// The result is at least 1 ms: 20 ms at a factor of 0.01 rounds to 0 and is raised to 1.
uint32_t SessionConnectLine::Scaled(uint32_t ms) const {
    if (m_timeScale == 1.0) return ms;
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(ms * m_timeScale)));
}

// The automatic connection knows one network medium; SSH is one.
int SessionConnectLine::Medium() const { return IsNetworkMedium(m_session.medium()) ? kTelnet : m_session.medium(); }

int SessionConnectLine::SerialPort() const { return m_session.config().serialPort; }

bool SessionConnectLine::SelectPort(int index) {
    ConfigRecord& c = m_session.config();
    if (index < 0 || index > 4) return false;
    if (index == 0) {
        if (!IsNetworkMedium(c.medium)) c.medium = kTelnet;  // an SSH session stays SSH
    } else {
        // Index 1 to 4 is stored as 0 to 3: index 2 gives serialPort 1. The record keeps the new
        // choice even when the channel does not open.
        c.medium = kSerial;
        c.serialPort = static_cast<uint8_t>(index - 1);
    }
    const bool opened = m_session.OpenChannel(c.medium);
    m_session.ui().RefreshStatusItem(-1);
    return opened;
}

void SessionConnectLine::SetAsyncReception(bool on) { m_session.data().SetAsyncReception(m_session.medium(), on); }

void SessionConnectLine::Send(std::string_view bytes) { m_session.SendText(bytes); }

int SessionConnectLine::WaitForAny(const std::vector<PromptChoice>& choices, uint32_t ms) {
    std::vector<WaitChoice> waits;
    waits.reserve(choices.size());
    for (const PromptChoice& c : choices) waits.push_back({c.code, c.text});
    if (m_session.userAbort()) return -1;  // given up before the wait began
    // Lets GiveUp, called while this wait runs, know that it has a wait to break off.
    m_waiting = true;
    const int code = m_session.WaitForAnyText(waits, Scaled(ms));
    m_waiting = false;
    return code;
}

void SessionConnectLine::Pause(uint32_t ms) {
    // The window keeps running; Esc pressed now ends the next wait.
    m_session.ui().WaitBegins();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(Scaled(ms)), &loop, &QEventLoop::quit);
    // The loop lives on this stack, so the pointer is cleared before returning; GiveUp would
    // otherwise quit a loop that is gone.
    m_pause = &loop;
    loop.exec();
    m_pause = nullptr;
    m_session.ui().WaitEnds();
}

// The abort is recorded first, so that the run finds it set when its wait or pause ends. Between
// waits the request alone works: the next WaitForAny returns -1 at once.
void SessionConnectLine::GiveUp() {
    m_session.RequestUserAbort();
    if (m_waiting) m_session.EscapePressed();
    if (m_pause) m_pause->quit();
}

void SessionConnectLine::DiscardInput() {
    DataPath& data = m_session.data();
    data.pendingCount = 0;
    // Bounded: a host that never stops talking must not hold the dialogue here.
    for (int reads = 0; reads < 64 && data.FetchInput(m_session.medium()) > 0; ++reads) {
    }
    data.pendingCount = 0;
}

bool SessionConnectLine::Aborted() const { return m_session.userAbort(); }

void SessionConnectLine::ClearAbort() { m_session.ClearUserAbort(); }

SessionAutoConnect::SessionAutoConnect(Session& session, ConnectProgress& progress, double timeScale)
    : m_session(session),
      m_line(session, timeScale),
      m_progress(progress),
      m_random(std::random_device{}()),
      m_connector(session.config(), m_line, progress, [this](uint32_t n) {
          // The distribution includes both ends, hence n - 1: n = 10 gives 0 to 9. For n = 0 the
          // subtraction would wrap round, so 0 is returned without drawing.
          return n == 0 ? 0u : std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random);
      }) {}

SessionAutoConnect::~SessionAutoConnect() {
    // A runner installed later stays in place; the session must still exist here.
    if (m_session.autoConnector() == this) m_session.SetAutoConnector(nullptr);
}

std::shared_ptr<SessionAutoConnect> InstallAutoConnect(Session& session, ConnectProgress& progress) {
    auto runner = std::make_shared<SessionAutoConnect>(session, progress);
    // The session gets a plain pointer, so the caller has to keep the returned one: when the last
    // copy goes, the runner takes itself off the session.
    session.SetAutoConnector(runner.get());
    return runner;
}

}  // namespace lv
