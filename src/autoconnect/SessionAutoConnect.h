// Automatic connection and manual dialling on a running Session: its channel
// as the dialogues' line, and the session's automatic connection.
#pragma once

#include "autoconnect/AutoConnect.h"
#include "session/SessionUi.h"

#include <memory>
#include <random>

class QEventLoop;
#include <string>

namespace lv {

class Session;

// The session's channel for the dialogues. timeScale shortens every wait and
// pause by that factor (tests on a real line); 1 in the program.
class SessionConnectLine final : public ConnectLine {
public:
    explicit SessionConnectLine(Session& session, double timeScale = 1.0);

    int Medium() const override;
    int SerialPort() const override;
    bool SelectPort(int index) override;
    void SetAsyncReception(bool on) override;
    void Send(std::string_view bytes) override;
    int WaitForAny(const std::vector<PromptChoice>& choices, uint32_t ms) override;
    void Pause(uint32_t ms) override;
    void DiscardInput() override;
    bool Aborted() const override;
    void ClearAbort() override;

    // Esc or close in a window of the run: the wait or pause under way ends
    // now and the run gives up.
    void GiveUp();

private:
    uint32_t Scaled(uint32_t ms) const;

    Session& m_session;
    double m_timeScale;
    bool m_waiting = false;
    QEventLoop* m_pause = nullptr;
};

// One per session: `portDevice` and the pool position live as long as it.
class SessionAutoConnect final : public SessionAutoConnector {
public:
    SessionAutoConnect(Session& session, ConnectProgress& progress, double timeScale = 1.0);
    // Installed as the session's automatic connection: leaves it when it goes.
    ~SessionAutoConnect() override;
    // The random source refers to this object.
    SessionAutoConnect(const SessionAutoConnect&) = delete;
    SessionAutoConnect& operator=(const SessionAutoConnect&) = delete;

    // `AutoConnect` on the session's line; true when logged in.
    bool Run() { return m_connector.AutoConnect(); }
    bool AutoConnect() override { return Run(); }
    // `ManualDial`: a modem on COM1-COM4 dials number; true on CONNECT.
    bool Dial(const std::string& number) { return m_connector.ManualDial(number); }
    AutoConnector& connector() { return m_connector; }
    ConnectProgress& progress() { return m_progress; }
    void GiveUp() { m_line.GiveUp(); }

private:
    Session& m_session;
    SessionConnectLine m_line;
    ConnectProgress& m_progress;
    std::mt19937 m_random;
    AutoConnector m_connector;
};

// The main window's entry point: the session's automatic connection runs
// AutoConnect with its progress shown in progress (which must outlive the
// runner). The one line: InstallAutoConnect(*m_session, m_connectProgress);
std::shared_ptr<SessionAutoConnect> InstallAutoConnect(Session& session, ConnectProgress& progress);

}  // namespace lv
