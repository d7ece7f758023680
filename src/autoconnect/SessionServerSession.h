// The terminal-server switch on a running Session: its data path and line,
// and its terminal's saved screens.
#pragma once

#include "autoconnect/ServerSession.h"

namespace lv {

class Session;

class SessionServerLine final : public ServerSessionLine {
public:
    // timeScale shortens the waits (tests on a real line); 1 in the program.
    explicit SessionServerLine(Session& session, double timeScale = 1.0) : m_session(session), m_timeScale(timeScale) {}
    void SetAsyncReception(bool on) override;
    void Send(std::string_view bytes) override;
    void SendBreak() override;
    bool WaitForText(uint32_t ms, std::string_view text) override;
    bool SwitchScreen(int n) override;
    void ShowOutOfMemory() override;

private:
    Session& m_session;
    double m_timeScale;
};

// Alt+n on a serial line: switches when n is not the shown server session;
// true when it did (the caller then sets the title suffix).
bool SwitchServerSessionOn(Session& session, int n);

}  // namespace lv
