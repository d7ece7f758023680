// An SSH connection for the session: host key check against known_hosts,
// login by agent, key files, keyboard-interactive or password, and a shell
// on a pty of the terminal's type and size. The handshake runs on the event
// loop without blocking; afterwards reads never block and writes go whole.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_callbacks_struct;

namespace lv {

// "user@host:port" (or "user@[v6]:port"); user and port may be left out.
struct SshTarget {
    std::string user;  // empty: the login name
    std::string host;
    int port = 22;
};
// False for an empty host or a port that is not 1-65535.
bool ParseSshTarget(const std::string& text, SshTarget& target);

// Why a connection did not come up; the text says it for the user.
enum class SshFailure {
    None,
    Refused,
    Unreachable,
    HostNotFound,
    TimedOut,
    HostKeyChanged,
    HostKeyRefused,
    AuthFailed,
    Cancelled,
    Protocol
};

// What the link asks the user. Answers come back synchronously (dialogs).
class SshLinkHost {
public:
    virtual ~SshLinkHost() = default;
    // An unknown host key: true trusts it and adds it to known_hosts.
    virtual bool TrustHostKey(const std::string& host, const std::string& fingerprint) = 0;
    // One answer for a login prompt; false when the user cancelled. The
    // answer is never echoed, logged or stored. Titles, prompts and host
    // names come as UTF-8 to show; the answer goes back as typed, in UTF-8,
    // and the link puts what goes to the host into the host's Thai code.
    virtual bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) = 0;
};

class SshLink final : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Connecting, Open };
    // How long the network may keep the handshake waiting (dialogs excluded).
    static constexpr int kHandshakeTimeoutMs = 20000;

    SshLink(SshLinkHost& host, QObject* parent = nullptr);
    ~SshLink() override;

    // Starts connecting; false (with failure() set) when that cannot begin.
    // thaiCode: how the host writes Thai (the record's thaiCode); login
    // answers go out in it, a key's passphrase stays UTF-8 as typed.
    bool Connect(const std::string& target, const std::string& terminalType, int columns, int rows, int thaiCode);
    // Ends the session; what was still received goes into buffer (when given).
    int Close(uint8_t* buffer, int capacity);

    // The count read, 0 when nothing waits, -1 when the session is gone.
    int Read(uint8_t* buffer, int capacity);
    // Bytes waiting (in the library or on the socket).
    int Pending();
    // The whole count, or -1.
    int Write(const uint8_t* bytes, int count);
    void SendBreak();
    // The pty follows the terminal's size; sent only when it changed.
    void SetWindowSize(int columns, int rows);

    State state() const { return m_state; }
    SshFailure failure() const { return m_failure; }
    // The user's message for the last failure.
    const std::string& failureText() const { return m_failureText; }
    const std::string& hostName() const { return m_target.host; }

    // Calls into the channel (set once).
    std::function<void()> onConnected;
    std::function<void()> onReadable;
    std::function<void()> onClosed;  // the host ended an open session
    std::function<void()> onFailed;  // the handshake failed

private:
    enum class Step { Connect, HostKey, AuthNone, AuthKey, AuthKbdInt, AuthPassword, OpenChannel, Pty, Shell };

    void Advance();
    bool StepOnce(bool& wait);
    bool CheckHostKey();
    int NextAuthStep();
    bool AnswerKbdInt(bool& cancelled);
    void Fail(SshFailure why, const std::string& detail = {});
    void Finish();
    void WireNotifiers();
    void OnReadyRead();
    void HostClosed();
    std::string UserAtHost() const;
    int AskPassphrase(const char* prompt, char* buffer, std::size_t length, bool echo);
    void Teardown();
    std::string ConnectFailureText(const std::string& detail);

    SshLinkHost& m_host;
    ssh_session_struct* m_session = nullptr;
    ssh_channel_struct* m_channel = nullptr;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_deadline = nullptr;
    State m_state = State::Closed;
    Step m_step = Step::Connect;
    SshFailure m_failure = SshFailure::None;
    std::string m_failureText;
    SshTarget m_target;
    std::string m_terminalType;
    int m_thaiCode = 0;
    int m_columns = 80;
    int m_rows = 24;
    int m_methods = 0;
    int m_passwordTries = 0;
    bool m_advancing = false;
    std::unique_ptr<ssh_callbacks_struct> m_callbacks;
    std::string m_secret;  // a password between its asking and its use, then wiped
    bool m_keyTried = false;
    bool m_kbdTried = false;
};

}  // namespace lv
