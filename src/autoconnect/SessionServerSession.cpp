/*
 * Lets the terminal-server exchange run on a live Session by handing its steps to the data path,
 * the terminal and the window. The adapter is built for a single switch and keeps no state between
 * switches.
 */
#include "autoconnect/SessionServerSession.h"

#include "session/Session.h"

namespace lv {

void SessionServerLine::SetAsyncReception(bool on) { m_session.data().SetAsyncReception(m_session.medium(), on); }
void SessionServerLine::Send(std::string_view bytes) { m_session.SendText(bytes); }
void SessionServerLine::SendBreak() { m_session.SendBreak(m_session.medium()); }
bool SessionServerLine::WaitForText(uint32_t ms, std::string_view text) {
    // Fractions are cut and 1 is added, so a shortened wait cannot become 0: 5000 ms at 0.25 gives
    // 1251.
    return m_session.WaitForText(m_timeScale == 1.0 ? ms : static_cast<uint32_t>(ms * m_timeScale) + 1, text);
}

bool SessionServerLine::SwitchScreen(int n) {
    const bool ok = m_session.terminal().SwitchScreen(n, m_session.data().holdScreen);
    m_session.ui().BatchDisplayed();
    return ok;
}

void SessionServerLine::ShowOutOfMemory() {
    m_session.ui().ShowMessage("Error Message", "Not enough memory for this new session...", MessageIcon::Information);
}

bool SwitchServerSessionOn(Session& session, int n) {
    if (n == session.terminal().currentScreenSlot()) return false;
    SessionServerLine line(session);
    return SwitchServerSession(session.config(), line, n);
}

}  // namespace lv
