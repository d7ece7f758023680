// The terminal-server switch on a running Session: its data path and line,
// and its terminal's saved screens.
#pragma once

#include "autoconnect/ServerSession.h"

namespace lv {

class Session;

class SessionServerLine final : public ServerSessionLine {
public:
    explicit SessionServerLine(Session& session) : m_session(session) {}
    void SetAsyncReception(bool on) override;
    void Send(std::string_view bytes) override;
    void SendBreak() override;
    bool WaitForText(uint32_t ms, std::string_view text) override;
    bool SwitchScreen(int n) override;
    void ShowOutOfMemory() override;

private:
    Session& m_session;
};

// Alt+n on a serial line: switches when n is not the shown server session;
// true when it did (the caller then sets the title suffix).
bool SwitchServerSessionOn(Session& session, int n);

}  // namespace lv
