// The print engine wired into the session.
#include "session/SessionPrinting.h"

#include "session/Session.h"

namespace lv {

SessionPrinting::SessionPrinting(Session& session) : m_session(session), m_printer(session.config(), *this, m_devices) {
    m_printer.AttachTerminal(&session.terminal());
    m_printer.refreshStatusBar = [this] { m_session.ui().RefreshStatusItem(3); };
    // A failed flush or a vanished printer drops the mode to Normal inside
    // the check, which redraws status item 3 itself.
    session.SetTickStep(TickStep::PrinterCheck, [this] { m_printer.TimerCheck(); });
}

SessionPrinting::~SessionPrinting() {
    m_session.SetTickStep(TickStep::PrinterCheck, nullptr);
    m_printer.Stop();
}

void SessionPrinting::ApplySettings() {
    m_printer.ApplySettings();
    m_session.ui().RefreshStatusItem(3);
}

void SessionPrinting::ShowStringMessage(MessageId id) { m_session.ui().ShowStringMessage(id); }

void SessionPrinting::ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    m_session.ui().ShowMessage(title, text, icon);
}

}  // namespace lv
