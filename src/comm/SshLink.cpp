// The SSH link over libssh. The handshake is a chain of non-blocking steps
// driven by the socket's readiness; the open session is read without
// blocking and written whole.
#include "comm/SshLink.h"

#include "comm/Utf8Host.h"
#include "terminal/ThaiText.h"

#include <QSocketNotifier>
#include <QTimer>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

namespace lv {
namespace {

// Runs one SSH connection from target text to open shell and back to closed. Connect only prepares
// the session and timers; Advance then repeats StepOnce from timers and socket notifiers until
// Finish opens the link or Fail ends it. Afterwards the socket leads to OnReadyRead, whose
// onReadable callback tells the owner to call Read, while Write goes straight to the channel.
// m_state gates each of these paths, so late timer and notifier events find nothing to do after a
// close. Teardown is the one place where the library's session and channel are freed.
constexpr int kMaxPasswordTries = 3;
constexpr int kBreakMs = 275;
constexpr int kWriteTimeoutSeconds = 20;
// Readiness drives the handshake; a slow tick also looks, because the
// library may hold a whole answer already read from the socket.
constexpr int kHandshakeTickMs = 50;

bool Contains(const std::string& text, const char* part) { return strcasestr(text.c_str(), part) != nullptr; }

// Overwrites the characters through a volatile pointer, because the compiler may drop plain writes
// to a buffer that is about to be cleared. clear() alone would leave the secret readable in the
// string's storage.
void Wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

// The user's ~/.ssh (HOME as set, so a test can point it elsewhere), by the
// home folder's own bytes: a Thai folder name is not turned into text and back.
std::string SshDir() {
    // An empty HOME counts as unset, so the passwd entry is used next and "/.ssh" last.
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.ssh";
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return std::string(user->pw_dir) + "/.ssh";
    return "/.ssh";
}

std::string KnownHostsFile() {
    if (const char* file = std::getenv("LANVISTA_SSH_KNOWN_HOSTS"); file && *file) return file;
    return SshDir() + "/known_hosts";
}

// The handshake's deadline; tests shorten it with LANVISTA_SSH_TIMEOUT_MS.
int HandshakeTimeoutMs() {
    // atoi gives 0 for text that does not start with a number, so "abc", "0" and "-5" all fall
    // back to the default, while "1500" gives 1500 ms.
    if (const char* ms = std::getenv("LANVISTA_SSH_TIMEOUT_MS"); ms && std::atoi(ms) > 0) return std::atoi(ms);
    return SshLink::kHandshakeTimeoutMs;
}

}  // namespace

// Splits from the outside in: the user first, then brackets, then the port. On false the target
// may be partly filled, so callers must not use it as it stands.
bool ParseSshTarget(const std::string& text, SshTarget& target) {
    target = SshTarget{};
    std::string rest = text;
    // The last '@' divides, so a user name may hold one itself: "a@b@host:2222" gives user "a@b",
    // host "host" and port 2222.
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        target.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    std::string port;
    // For "[::1]:22" the bracket closes at index 4, the host is the three characters between, and
    // the port starts at index 6. Anything but a colon after the bracket is refused.
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return false;
        target.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return false;
            port = rest.substr(close + 2);
        }
    } else if (const auto colon = rest.find(':');
               colon != std::string::npos && rest.find(':', colon + 1) == std::string::npos) {
        target.host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    } else {
        target.host = rest;  // a bare IPv6 address has no port
    }
    if (target.host.empty()) return false;
    // An empty port, as in "host:", keeps the default 22. The five-digit limit keeps atoi within
    // int, and the range test then refuses values such as 99999.
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        target.port = std::atoi(port.c_str());
        if (target.port < 1 || target.port > 65535) return false;
    }
    return true;
}

SshLink::SshLink(SshLinkHost& host, QObject* parent) : QObject(parent), m_host(host) {}

SshLink::~SshLink() { Teardown(); }

// Any earlier link is torn down first, so the object can be reused. A true result means only that
// the handshake is scheduled; its outcome comes later through onConnected or onFailed. The type
// and size are stored because the Pty step needs them long after this call has returned.
bool SshLink::Connect(const std::string& target, const std::string& terminalType, int columns, int rows, int thaiCode) {
    Teardown();
    m_thaiCode = thaiCode;
    m_failure = SshFailure::None;
    m_failureText.clear();
    m_terminalType = terminalType;
    m_columns = columns;
    m_rows = rows;
    m_methods = 0;
    m_passwordTries = 0;
    m_keyTried = m_kbdTried = false;
    if (!ParseSshTarget(target, m_target)) {
        // Keeps the raw text as the host, so hostName() still has something to show after a parse
        // failure.
        m_target.host = target;
        m_failure = SshFailure::HostNotFound;
        m_failureText = "not a host, or a port outside 1-65535";
        return false;
    }
    m_session = ssh_new();
    if (!m_session) {
        m_failure = SshFailure::Protocol;
        m_failureText = "out of memory";
        return false;
    }
    // The library reads these options through pointers to exact types, an unsigned int for the
    // port and a long for the timeout in seconds. Passing another integer type would make it read
    // the wrong bytes.
    const unsigned int port = static_cast<unsigned int>(m_target.port);
    const long timeout = kWriteTimeoutSeconds;
    const std::string dir = SshDir();
    const std::string known = KnownHostsFile();
    ssh_options_set(m_session, SSH_OPTIONS_HOST, m_target.host.c_str());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    if (!m_target.user.empty()) ssh_options_set(m_session, SSH_OPTIONS_USER, m_target.user.c_str());
    ssh_options_set(m_session, SSH_OPTIONS_SSH_DIR, dir.c_str());
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    // A key file with a passphrase asks for it.
    m_callbacks = std::make_unique<ssh_callbacks_struct>();
    std::memset(m_callbacks.get(), 0, sizeof(ssh_callbacks_struct));
    m_callbacks->userdata = this;
    m_callbacks->auth_function = [](const char* prompt, char* buf, size_t len, int echo, int, void* self) -> int {
        return static_cast<SshLink*>(self)->AskPassphrase(prompt, buf, len, echo != 0);
    };
    // Fills in the structure's size field, which the library checks, so it must come before
    // ssh_set_callbacks. The session keeps the pointer, so m_callbacks has to outlive it; Connect
    // replaces it only after Teardown has freed the old session.
    ssh_callbacks_init(m_callbacks.get());
    ssh_set_callbacks(m_session, m_callbacks.get());
    ssh_set_blocking(m_session, 0);
    m_state = State::Connecting;
    m_step = Step::Connect;
    // The deadline is stopped while the user is being asked and started afresh with its full
    // length afterwards. It therefore bounds each stretch of waiting between prompts, not the
    // handshake as a whole.
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this]() { Fail(SshFailure::TimedOut); });
    m_deadline->start(HandshakeTimeoutMs());
    auto* tick = new QTimer(m_deadline);  // goes with the deadline
    connect(tick, &QTimer::timeout, this, [this]() { Advance(); });
    tick->start(kHandshakeTickMs);
    // The first step runs from the event loop, so onFailed cannot fire before Connect has
    // returned.
    QTimer::singleShot(0, this, [this]() { Advance(); });
    return true;
}

void SshLink::WireNotifiers() {
    // Called after each ssh_connect attempt, since the descriptor exists only once the library has
    // made its socket. With the notifiers in place, further calls do nothing.
    if (m_readNotifier || !m_session) return;
    const int fd = ssh_get_fd(m_session);
    if (fd < 0) return;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this]() { OnReadyRead(); });
    // Writable once: the TCP connection is made.
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this]() {
        // A connected socket is nearly always writable, so a notifier left enabled would fire
        // without pause.
        m_writeNotifier->setEnabled(false);
        Advance();
    });
}

void SshLink::OnReadyRead() {
    if (m_state == State::Connecting) {
        Advance();
        return;
    }
    if (m_state != State::Open) return;
    // Polling pulls what the socket holds into the library, so the socket is
    // quiet while the data path keeps the bytes waiting.
    const int out = ssh_channel_poll(m_channel, 0);
    const int err = ssh_channel_poll(m_channel, 1);
    // Waiting stderr bytes count as readable too, because Read delivers both streams. End of
    // stream is looked at only when neither has bytes, so the last output is handed over before
    // the close is reported.
    if (out > 0 || err > 0) {
        if (onReadable) onReadable();
        return;
    }
    if (out == SSH_ERROR || out == SSH_EOF || !ssh_channel_is_open(m_channel)) HostClosed();
}

// Several posted calls may arrive for one close; changing the state first lets only one reach
// onClosed. The session and channel stay allocated until the next Connect, Close or destruction.
void SshLink::HostClosed() {
    if (m_state != State::Open) return;
    m_state = State::Closed;
    if (m_readNotifier) m_readNotifier->setEnabled(false);
    if (onClosed) onClosed();
}

void SshLink::Advance() {
    // A step may sit in a user prompt while the event loop goes on running, and the tick would
    // then enter the same step again. m_advancing turns such nested calls away.
    if (m_advancing || m_state != State::Connecting) return;
    m_advancing = true;
    bool wait = false;
    // Runs through as many steps as finish without the network, because an answer already inside
    // the library causes no further socket event.
    while (m_state == State::Connecting && !wait) {
        if (!StepOnce(wait)) break;
    }
    m_advancing = false;
}

// One step; false when the link failed. wait: the step needs the network.
bool SshLink::StepOnce(bool& wait) {
    // On an AGAIN result m_step stays where it is, and the next Advance repeats the same library
    // call until it gives a final result. After Fail the session is gone, so those paths return at
    // once.
    int rc = SSH_OK;
    switch (m_step) {
    case Step::Connect:
        rc = ssh_connect(m_session);
        WireNotifiers();
        if (rc == SSH_AGAIN) return wait = true;
        if (rc != SSH_OK) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        if (m_writeNotifier) m_writeNotifier->setEnabled(false);
        m_step = Step::HostKey;
        return true;
    case Step::HostKey:
        if (!CheckHostKey()) return false;
        m_step = Step::AuthNone;
        return true;
    case Step::AuthNone:
        // The "none" request makes the server name the methods it accepts, so ssh_userauth_list
        // has an answer only after it. A server that needs no login lets the user in here.
        rc = ssh_userauth_none(m_session, nullptr);
        if (rc == SSH_AUTH_AGAIN) return wait = true;
        if (rc == SSH_AUTH_SUCCESS) {
            m_step = Step::OpenChannel;
            return true;
        }
        if (rc == SSH_AUTH_ERROR) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        m_methods = ssh_userauth_list(m_session, nullptr);
        return NextAuthStep() >= 0;
    case Step::AuthKey:
        // The agent first, then the key files of ~/.ssh.
        rc = ssh_userauth_publickey_auto(m_session, nullptr, nullptr);
        if (rc == SSH_AUTH_AGAIN) return wait = true;
        // Set only after a final result; setting it before the AGAIN check would mark the method
        // as used up while it is still running.
        m_keyTried = true;
        if (rc == SSH_AUTH_SUCCESS) {
            m_step = Step::OpenChannel;
            return true;
        }
        // Partial means the key was accepted but the server wants a further method, so the list is
        // read again before the next choice.
        if (rc == SSH_AUTH_PARTIAL) m_methods = ssh_userauth_list(m_session, nullptr);
        // An error on a live connection, such as an unusable key, only moves on to the next
        // method. A lost connection ends the handshake.
        if (rc == SSH_AUTH_ERROR && !ssh_is_connected(m_session)) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        return NextAuthStep() >= 0;
    case Step::AuthKbdInt: {
        rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        if (rc == SSH_AUTH_AGAIN) return wait = true;
        if (rc == SSH_AUTH_INFO) {
            bool cancelled = false;
            if (!AnswerKbdInt(cancelled)) {
                Fail(cancelled ? SshFailure::Cancelled : SshFailure::Protocol);
                return false;
            }
            return true;  // the answers go with the next call
        }
        m_kbdTried = true;
        if (rc == SSH_AUTH_SUCCESS) {
            m_step = Step::OpenChannel;
            return true;
        }
        if (rc == SSH_AUTH_PARTIAL) m_methods = ssh_userauth_list(m_session, nullptr);
        return NextAuthStep() >= 0;
    }
    case Step::AuthPassword: {
        // A password still held here belongs to a call that returned AGAIN, so the user is not
        // asked again for the same attempt.
        if (m_secret.empty()) {
            std::string answer;
            if (m_deadline) m_deadline->stop();
            const bool given =
                m_host.AskSecret("Password", "Password for " + TisToUtf8(UserAtHost()) + ":", false, answer);
            // The link may have been closed while the prompt was open. Its session and timers are
            // then gone, so nothing more is touched.
            if (m_state != State::Connecting) return false;
            if (m_deadline) m_deadline->start(HandshakeTimeoutMs());
            if (!given) {
                Wipe(answer);
                Fail(SshFailure::Cancelled);
                return false;
            }
            m_secret = ThaiCodeFromUtf8(answer, m_thaiCode);
            Wipe(answer);
        }
        rc = ssh_userauth_password(m_session, nullptr, m_secret.c_str());
        if (rc == SSH_AUTH_AGAIN) return wait = true;
        // Wiped only after the final result, since a repeated call needs the same password.
        // Emptying it also makes the next try ask anew.
        Wipe(m_secret);
        ++m_passwordTries;
        if (rc == SSH_AUTH_SUCCESS) {
            m_step = Step::OpenChannel;
            return true;
        }
        if (rc == SSH_AUTH_PARTIAL) m_methods = ssh_userauth_list(m_session, nullptr);
        return NextAuthStep() >= 0;
    }
    case Step::OpenChannel:
        // The channel is kept across AGAIN results, so a repeated call continues the same open
        // request instead of starting another channel.
        if (!m_channel) m_channel = ssh_channel_new(m_session);
        if (!m_channel) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        rc = ssh_channel_open_session(m_channel);
        if (rc == SSH_AGAIN) return wait = true;
        if (rc != SSH_OK) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        m_step = Step::Pty;
        return true;
    case Step::Pty:
        // The pty has to be requested before the shell, because the server attaches the shell to
        // whatever the channel has when it starts.
        rc = ssh_channel_request_pty_size(m_channel, m_terminalType.c_str(), m_columns, m_rows);
        if (rc == SSH_AGAIN) return wait = true;
        if (rc != SSH_OK) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        m_step = Step::Shell;
        return true;
    case Step::Shell:
        rc = ssh_channel_request_shell(m_channel);
        if (rc == SSH_AGAIN) return wait = true;
        if (rc != SSH_OK) {
            Fail(SshFailure::Protocol, ssh_get_error(m_session));
            return false;
        }
        Finish();
        return true;
    }
    return false;
}

// Asks the library for the user rather than reading m_target, so the prompt also names the default
// login when the target gave none. If that fails, the host alone is returned.
std::string SshLink::UserAtHost() const {
    char* user = nullptr;
    std::string who = m_target.host;
    if (ssh_options_get(m_session, SSH_OPTIONS_USER, &user) == SSH_OK && user) {
        who = std::string(user) + "@" + m_target.host;
        ssh_string_free_char(user);
    }
    return who;
}

// Called by the library from within the key step, through the callback set in Connect. It returns
// 0 with a zero-terminated passphrase in the buffer, or -1 for none.
int SshLink::AskPassphrase(const char* prompt, char* buffer, std::size_t length, bool echo) {
    if (!buffer || length == 0) return -1;
    std::string answer;
    if (m_deadline) m_deadline->stop();
    const bool given = m_host.AskSecret("Key Passphrase", prompt ? prompt : "Passphrase:", echo, answer);
    if (m_deadline && m_state == State::Connecting) m_deadline->start(HandshakeTimeoutMs());
    // The terminating zero needs a byte too: a 128-byte buffer takes at most 127 bytes. A longer
    // answer is refused rather than cut, as a shortened passphrase would be wrong anyway.
    if (!given || answer.size() >= length) {
        Wipe(answer);
        return -1;  // the key is left out; the next method follows
    }
    std::memcpy(buffer, answer.c_str(), answer.size() + 1);
    Wipe(answer);
    return 0;
}

// Picks the first offered method not yet used up, in the order key, keyboard-interactive,
// password. With key and password offered, the key step runs once, then the password up to three
// times, and the third refusal ends in AuthFailed. At -1 Fail has already freed the session, so
// the caller must stop.
int SshLink::NextAuthStep() {
    // The library's methods are a mask of unsigned flags, handed over as an int.
    const auto methods = static_cast<unsigned>(m_methods);
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !m_keyTried) {
        m_step = Step::AuthKey;
    } else if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && !m_kbdTried) {
        m_step = Step::AuthKbdInt;
    } else if ((methods & SSH_AUTH_METHOD_PASSWORD) && m_passwordTries < kMaxPasswordTries) {
        m_step = Step::AuthPassword;
    } else {
        Fail(SshFailure::AuthFailed);
        return -1;
    }
    return 0;
}

// Answers one round of prompts; the server may send several rounds, each coming back here through
// StepOnce. A round with no prompts skips the loop and succeeds, and the next library call then
// carries an empty reply.
bool SshLink::AnswerKbdInt(bool& cancelled) {
    const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
    const char* name = ssh_userauth_kbdint_getname(m_session);
    const std::string title = name && *name ? name : "Login";
    if (m_deadline) m_deadline->stop();
    for (int i = 0; i < prompts; ++i) {
        char echo = 0;
        const char* prompt = ssh_userauth_kbdint_getprompt(m_session, static_cast<unsigned>(i), &echo);
        std::string answer;
        const bool given = m_host.AskSecret(title, prompt ? prompt : "", echo != 0, answer);
        if (m_state != State::Connecting) return false;
        if (!given) {
            Wipe(answer);
            cancelled = true;
            return false;
        }
        // The converted text is a second copy of the secret, so both strings are wiped.
        std::string sent = ThaiCodeFromUtf8(answer, m_thaiCode);
        Wipe(answer);
        const int rc = ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned>(i), sent.c_str());
        Wipe(sent);
        if (rc < 0) return false;
    }
    if (m_deadline) m_deadline->start(HandshakeTimeoutMs());
    return true;
}

bool SshLink::CheckHostKey() {
    const ssh_known_hosts_e known = ssh_session_is_known_server(m_session);
    if (known == SSH_KNOWN_HOSTS_OK) return true;
    // OTHER means the host is on file with a key of another type. It is refused like a changed
    // key, without asking the user, and the file's path becomes the failure text.
    if (known == SSH_KNOWN_HOSTS_CHANGED || known == SSH_KNOWN_HOSTS_OTHER) {
        Fail(SshFailure::HostKeyChanged, KnownHostsFile());
        return false;
    }
    if (known == SSH_KNOWN_HOSTS_ERROR) {
        Fail(SshFailure::Protocol, ssh_get_error(m_session));
        return false;
    }
    // Only a host with no entry, or a missing known_hosts file, gets this far. The user needs a
    // fingerprint to decide on, so failing to produce one ends the handshake.
    ssh_key key = nullptr;
    unsigned char* hash = nullptr;
    size_t length = 0;
    std::string fingerprint;
    if (ssh_get_server_publickey(m_session, &key) == SSH_OK &&
        ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        if (char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
            fingerprint = text;
            ssh_string_free_char(text);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    if (fingerprint.empty()) {
        Fail(SshFailure::Protocol, "no host key");
        return false;
    }
    if (m_deadline) m_deadline->stop();
    // Unread data would keep firing the notifier while the prompt is open, and Advance would turn
    // each call away without reading it.
    if (m_readNotifier) m_readNotifier->setEnabled(false);
    // The default port is left out: port 22 shows "host", port 2222 shows "host:2222".
    const std::string shown = m_target.port == 22 ? m_target.host : m_target.host + ":" + std::to_string(m_target.port);
    const bool trusted = m_host.TrustHostKey(TisToUtf8(shown), fingerprint);
    if (m_state != State::Connecting) return false;
    if (m_readNotifier) m_readNotifier->setEnabled(true);
    if (m_deadline) m_deadline->start(HandshakeTimeoutMs());
    if (!trusted) {
        Fail(SshFailure::HostKeyRefused);
        return false;
    }
    // The error_code forms keep a file system failure from throwing. Owner-only access is set just
    // for a folder created here; an existing one keeps its permissions.
    std::error_code ec;
    const std::filesystem::path file(KnownHostsFile());
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
        std::filesystem::create_directories(file.parent_path(), ec);
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ec);
    }
    ssh_session_update_known_hosts(m_session);  // trusted for this connection even if it cannot be kept
    return true;
}

// Blocking mode comes on only now, so that Write can wait for the channel to take its bytes; Read
// uses the library's non-blocking call and is unaffected. Deleting the deadline also removes the
// tick, its child. The state is Open before onConnected, so the callback may already write.
void SshLink::Finish() {
    ssh_set_blocking(m_session, 1);
    delete m_deadline;
    m_deadline = nullptr;
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    m_state = State::Open;
    if (m_readNotifier) m_readNotifier->setEnabled(true);
    if (onConnected) onConnected();
    // What came with the last answers is in the library already.
    QTimer::singleShot(0, this, [this]() {
        // onConnected may have closed the link, so the state is looked at again.
        if (m_state == State::Open) OnReadyRead();
    });
}

// Turns the library's wording into a failure kind and a short text, ignoring case: "Connection
// refused" sets Refused. Text that matches nothing is returned as it is, and the failure stays
// Protocol.
std::string SshLink::ConnectFailureText(const std::string& detail) {
    if (Contains(detail, "refused")) {
        m_failure = SshFailure::Refused;
        return "connection refused";
    }
    if (Contains(detail, "resolve") || Contains(detail, "not known") || Contains(detail, "getaddrinfo")) {
        m_failure = SshFailure::HostNotFound;
        return "host not found";
    }
    if (Contains(detail, "unreachable") || Contains(detail, "no route")) {
        m_failure = SshFailure::Unreachable;
        return "host unreachable";
    }
    if (Contains(detail, "timed out") || Contains(detail, "timeout")) {
        m_failure = SshFailure::TimedOut;
        return "timed out";
    }
    return detail.empty() ? "no SSH server" : detail;
}

void SshLink::Fail(SshFailure why, const std::string& detail) {
    // The first failure stands; a later one reported while unwinding neither replaces its text nor
    // calls onFailed twice.
    if (m_state == State::Closed && m_failure != SshFailure::None) return;
    // Set before the switch, because ConnectFailureText may replace Protocol with a narrower kind.
    m_failure = why;
    switch (why) {
    case SshFailure::Protocol: m_failureText = ConnectFailureText(detail); break;
    case SshFailure::TimedOut: m_failureText = "timed out"; break;
    case SshFailure::HostKeyChanged: m_failureText = detail; break;  // the known_hosts file
    case SshFailure::AuthFailed: m_failureText = "authentication failed"; break;
    case SshFailure::HostKeyRefused: m_failureText = "host key not trusted"; break;
    case SshFailure::Cancelled: m_failureText = "login cancelled"; break;
    default: m_failureText = detail; break;
    }
    // Everything is released before onFailed, so the callback sees a closed link and may call
    // Connect again.
    Teardown();
    if (onFailed) onFailed();
}

// Can be called at any time and repeatedly, as each pointer is cleared once released. It leaves
// m_failure alone, so the reason set by Fail survives.
void SshLink::Teardown() {
    Wipe(m_secret);
    delete m_deadline;
    m_deadline = nullptr;
    // A notifier may be the one whose signal is running.
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
        m_readNotifier = nullptr;
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
        m_writeNotifier = nullptr;
    }
    // The channel belongs to the session, so it goes first. The state must still be the old one
    // here, which is why it is set to Closed last.
    if (m_channel) {
        if (m_state == State::Open && ssh_channel_is_open(m_channel)) ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
        m_channel = nullptr;
    }
    if (m_session) {
        if (ssh_is_connected(m_session)) ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    m_state = State::Closed;
}

// Makes a single Read of at most capacity bytes before teardown, and turns its -1 into 0. Clearing
// the failure marks this as an ordered end, and no callback is called.
int SshLink::Close(uint8_t* buffer, int capacity) {
    int n = 0;
    if (buffer && capacity > 0 && m_state == State::Open) n = std::max(Read(buffer, capacity), 0);
    m_failure = SshFailure::None;
    Teardown();
    return n;
}

int SshLink::Read(uint8_t* buffer, int capacity) {
    if (m_state != State::Open || !m_channel) return -1;
    int n = ssh_channel_read_nonblocking(m_channel, buffer, static_cast<uint32_t>(capacity), 0);
    // stderr is read only when stdout has nothing, so one call returns bytes of one stream and the
    // two are never mixed in the buffer.
    if (n == 0) n = ssh_channel_read_nonblocking(m_channel, buffer, static_cast<uint32_t>(capacity), 1);
    if (n > 0) {
        // More may sit in the library where the socket no longer shows it.
        if (ssh_channel_poll(m_channel, 0) != 0 || ssh_channel_poll(m_channel, 1) != 0)
            QTimer::singleShot(0, this, [this]() { OnReadyRead(); });
        return n;
    }
    if (n == SSH_ERROR || ssh_channel_poll(m_channel, 0) == SSH_EOF) {
        // Told from the event loop, as a socket's close is.
        QTimer::singleShot(0, this, [this]() { HostClosed(); });
        return n == SSH_ERROR ? -1 : 0;
    }
    return 0;
}

// Counts the one stream the next Read will take, not the sum: with 10 bytes on stdout and 4 on
// stderr it gives 10, then 4 once stdout is drained.
int SshLink::Pending() {
    if (m_state != State::Open || !m_channel) return 0;
    const int n = ssh_channel_poll(m_channel, 0);
    if (n > 0) return n;
    const int e = ssh_channel_poll(m_channel, 1);
    return e > 0 ? e : 0;
}

int SshLink::Write(const uint8_t* bytes, int count) {
    if (m_state != State::Open || !m_channel) return -1;
    int done = 0;
    while (done < count) {
        const int n = ssh_channel_write(m_channel, bytes + done, static_cast<uint32_t>(count - done));
        if (n < 0) return -1;
        // Without this stop, a channel that takes nothing would keep the loop running forever.
        if (n == 0) break;
        done += n;
    }
    return done;
}

void SshLink::SendBreak() {
    if (m_state == State::Open && m_channel) ssh_channel_request_send_break(m_channel, kBreakMs);
}

void SshLink::SetWindowSize(int columns, int rows) {
    // The size is kept even when no shell is open, so a change during the handshake reaches the
    // Pty step if that request has not yet been made.
    if (columns == m_columns && rows == m_rows) return;
    m_columns = columns;
    m_rows = rows;
    if (m_state == State::Open && m_channel) ssh_channel_change_pty_size(m_channel, columns, rows);
}

}  // namespace lv
