// The FTP protocol engine: queue, replies, data connection and batches.
#include "ftp/FtpEngine.h"

#include "config/Messages.h"

#include <cctype>
#include <cstdio>

namespace lv {

namespace {

// Runs an FTP session driven by events from the host: QueueCommand fills m_waiting, SendNext sends
// one entry and keeps it in m_awaited, and ControlLine builds the replies that Reply matches to it
// and answers with the next commands. BeginData queues a transfer as data setup, TYPE and the
// transfer command, and it completes when both m_dataDone and m_finalOk are set. ABOR and QUIT
// empty the queue, with m_stale counting the replies still owed to dropped commands. Timeouts are
// checked in OnTick, so it must be called regularly. This word table is indexed by FtpCommand and
// must keep its order.
constexpr const char* kWords[] = {"",     "CWD",  "DELE", "PASS", "PORT", "RETR", "STOR", "TYPE", "USER",
                                  "ABOR", "LIST", "PWD",  "QUIT", "PASV", "EPSV", "EPRT", "MLSD", "FEAT"};
constexpr int kLastCommand = static_cast<int>(FtpCommand::Feat);
constexpr size_t kStepSize = 2048;
constexpr const char* kUnavailable = "--- unavaiable ---";

// Commands listed here go out as the bare word. The others get a space and their argument even
// when it is empty, so an empty password still makes a PASS line.
bool HasArgument(FtpCommand code) {
    switch (code) {
    case FtpCommand::Abor:
    case FtpCommand::List:
    case FtpCommand::Pwd:
    case FtpCommand::Quit:
    case FtpCommand::Pasv:
    case FtpCommand::Epsv:
    case FtpCommand::Mlsd:
    case FtpCommand::Feat: return false;
    default: return true;
    }
}

bool IsTransfer(FtpCommand code) {
    return code == FtpCommand::Retr || code == FtpCommand::Stor || code == FtpCommand::List || code == FtpCommand::Mlsd;
}

bool SafeArgument(std::string_view text) {
    if (text.size() > FtpEngine::kMaxArgument) return false;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// The directory of a 257 reply: the quoted path ("" stands for one quote),
// else the text up to the line end.
std::string DirectoryOfReply(std::string_view text) {
    if (!text.empty() && text.front() == '"') {
        std::string path;
        for (size_t i = 1; i < text.size(); ++i) {
            // A doubled quote is one quote inside the path and a single one ends it, so "/a""b"
            // followed by any text gives /a"b.
            if (text[i] == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    path += '"';
                    ++i;
                    continue;
                }
                return path;
            }
            path += text[i];
        }
    }
    // Reached without an opening quote, and also when the closing quote is missing, in which case
    // the opening one stays in the result. With no line end, npos keeps the whole text.
    size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

// A decimal number of at most max at pos; advances pos. -1 when none.
long Number(std::string_view text, size_t& pos, long max) {
    size_t start = pos;
    long value = 0;
    // Six digits at most keep value under a million, so it can't overflow. A seventh digit is left
    // at pos, where the caller's test for a delimiter then fails.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 6) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start || value > max) return -1;
    return value;
}

// Rounds up to whole seconds: 1500 ms gives 2, and 30000 ms gives 30.
std::string Seconds(int64_t ms) { return std::to_string((ms + 999) / 1000); }

}  // namespace

std::string FtpBatchText(FtpBatchKind kind, int done, int total) {
    // Indexed by the value of FtpBatchKind, so the texts must stay in the order of that enum, and
    // each must take two ints.
    static constexpr const char* kFormats[] = {"No transfer any file(s)  %d/%d...", "During Sending file(s)  %d/%d ...",
                                               "During Receiving file(s)  %d/%d ...",
                                               "During Deleting file(s)  %d/%d ..."};
    char text[80];
    std::snprintf(text, sizeof text, kFormats[static_cast<int>(kind)], done, total);
    return text;
}

// For example, 2048 bytes sent in 500 ms is 4096 bytes per second and reads "2048 bytes sent in
// 0.500 seconds (4.00 Kbytes/sec)". An elapsed time of zero or less becomes 1 ms, which avoids a
// division by zero.
std::string FtpRateText(uint64_t bytes, bool sent, int64_t elapsedMs) {
    if (elapsedMs <= 0) elapsedMs = 1;
    uint64_t rate = bytes * 1000 / static_cast<uint64_t>(elapsedMs);  // bytes per second
    char text[160];
    std::snprintf(text, sizeof text, "%llu bytes %s in %lld.%03lld seconds (%llu.%02llu Kbytes/sec)",
                  static_cast<unsigned long long>(bytes), sent ? "sent" : "received",
                  static_cast<long long>(elapsedMs / 1000), static_cast<long long>(elapsedMs % 1000),
                  static_cast<unsigned long long>(rate / 1024),
                  static_cast<unsigned long long>((rate % 1024) * 100 / 1024));
    return text;
}

// Percent done: 512 of 2048 gives 25. A size of 0 means it isn't known, as for a listing, and
// shows 0; so does a count beyond the stated size, which keeps the result within 0 to 100.
int FtpProgress(uint64_t bytes, uint64_t size) {
    if (size == 0 || bytes > size) return 0;
    return static_cast<int>(bytes * 100 / size);
}

// Accepts a host alone (port 21), host:2121, and an IPv6 address in brackets with or without a
// port. More than one colon without brackets is taken as an address with no port. A colon with
// nothing after it is refused. When the result is false, host may already be overwritten and
// should not be used.
bool SplitFtpServer(const std::string& text, std::string& host, uint16_t& port) {
    host = text;
    port = 21;
    std::string digits;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            digits = text.substr(close + 2);
            if (digits.empty()) return false;
        }
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) return !host.empty();  // a bare IPv6 address
        digits = text.substr(colon + 1);
        host = text.substr(0, colon);
        if (digits.empty()) return false;
    }
    if (host.empty()) return false;
    if (digits.empty()) return true;
    // Five digits can't overflow the sum below; a value such as 70000 gets through here and is
    // refused by the range check.
    if (digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Returns 0 when no usable port is found, which Reply treats as a failed setup. Just the port is
// taken from the reply: the four address numbers of the six are checked for range and then
// dropped.
uint16_t PassivePort(std::string_view text, bool extended) {
    if (extended) {
        // "(|||port|)": any delimiter, used four times.
        size_t open = text.find('(');
        // There must be room for the bracket, three delimiters and at least one more character. In
        // "(|||1930|)" the bracket is at 0 and the number starts at 4.
        if (open == std::string_view::npos || open + 4 >= text.size()) return 0;
        char d = text[open + 1];
        if (text[open + 2] != d || text[open + 3] != d) return 0;
        size_t pos = open + 4;
        long port = Number(text, pos, 65535);
        if (port <= 0 || pos >= text.size() || text[pos] != d) return 0;
        return static_cast<uint16_t>(port);
    }
    // Six numbers with commas, wherever they stand.
    for (size_t start = 0; start < text.size(); ++start) {
        if (text[start] < '0' || text[start] > '9') continue;
        // A match may start only at the first digit of a run. Without this, 1192,... would be
        // refused as over 255 and then accepted from its second digit as 192,...
        if (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') continue;
        size_t pos = start;
        long n[6];
        int got = 0;
        for (; got < 6; ++got) {
            n[got] = Number(text, pos, 255);
            if (n[got] < 0) break;
            if (got < 5) {
                if (pos >= text.size() || text[pos] != ',') break;
                ++pos;
            }
        }
        if (got == 6) {
            // The port comes high byte first: 7 and 138 give 7 * 256 + 138 = 1930.
            long port = n[4] * 256 + n[5];
            return port > 0 ? static_cast<uint16_t>(port) : 0;
        }
    }
    return 0;
}

FtpEngine::FtpEngine(FtpHost& host, FtpView& view, MessageSink& messages)
    : m_host(host), m_view(view), m_messages(messages) {}

std::string FtpEngine::Shown(std::string_view bytes) const { return FtpNameToUtf8(bytes, m_thaiCode); }

// Starts a new session and forgets everything of the last one. True means that the connection
// attempt has begun, not that it is up: OnControlConnected reports that, and the login waits for
// the server's greeting. An attempt that gets no answer is ended by OnTick, counting from
// m_connectStarted.
bool FtpEngine::Connect(const std::string& server, const std::string& user, const std::string& password) {
    if (m_controlOpen) {
        m_host.CloseControl();
        m_controlOpen = false;
    }
    DropTransfer();
    m_linkFlags = 0;
    m_server = server;
    m_user = user;
    m_password = password;
    std::string host;
    uint16_t port = 21;
    if (!SplitFtpServer(server, host, port) || !m_host.ConnectControl(host, port)) {
        OnControlFailed();
        return false;
    }
    m_controlOpen = true;
    m_greeted = m_loggedIn = m_mlsd = false;
    m_line.clear();
    m_multiline = 0;
    m_replyLines.clear();
    m_awaited = {};
    m_waiting.clear();
    // Replies owed on the old link can't arrive on the new one. A count left over would swallow
    // the first replies of this session.
    m_stale = 0;
    m_pending.clear();
    m_lastErrorCode = 0;
    m_lastErrorText.clear();
    m_connectStarted = m_host.NowMs();
    Touch();
    return true;
}

void FtpEngine::OnControlFailed() {
    m_controlOpen = false;
    m_linkFlags = 0;
    m_messages.ShowMessage("Error Message", "Can't connect FTP server: " + Shown(m_server), MessageIcon::Exclamation);
    m_view.ConnectionChanged(false);
}

void FtpEngine::Disconnect() {
    // Must be read before the flag is cleared below. QUIT goes out on a link that was up, not on
    // one still connecting. Sending still works after the clearing, because SendNext looks at
    // m_controlOpen.
    bool wasUp = connected();
    m_linkFlags &= ~kControlUp;
    if (m_dataCommand != FtpCommand::None || m_listenerOpen) QueueCommand(FtpCommand::Abor);
    if (m_controlOpen) {
        if (wasUp) QueueCommand(FtpCommand::Quit);
        // The link is free at once: a server that never answers QUIT holds nothing.
        m_host.CloseControl();
        m_controlOpen = false;
    }
    DropQueue();
    m_linkFlags = 0;
    m_loggedIn = false;
    ShowDisconnected();
    ClearRemote();
    m_view.ConnectionChanged(false);
}

// Empties the queue and frees m_awaited so that the next command can go out without waiting. Say
// RETR is awaited when ABOR comes: m_stale becomes 1, the final reply to RETR brings it back to 0,
// and the reply after that is matched to ABOR.
void FtpEngine::DropQueue() {
    // The reply to a command already sent still comes; it must not answer the next.
    if (m_awaited.code != FtpCommand::None) ++m_stale;
    m_awaited = {};
    m_waiting.clear();
    m_pending.clear();
}

// Bypasses the queue limit and sends nothing itself. Callers push in reverse order of sending and
// then call SendNext.
void FtpEngine::PushFront(FtpCommand code, std::string argument) { m_waiting.push_front({code, std::move(argument)}); }

bool FtpEngine::QueueCommand(FtpCommand code, std::string_view argument) {
    if (!SafeArgument(argument)) {
        // A longer name would not fit the line; a line break would smuggle a command.
        m_messages.ShowMessage("Can't Queue Command", "The name can't be sent to the server", MessageIcon::Exclamation);
        return false;
    }
    // These two go ahead of everything: the local side of the transfer is closed, the batch ends
    // and the queue is emptied before they are added. The limit therefore doesn't apply to them,
    // and they don't wait for the reply in progress.
    if (code == FtpCommand::Abor || code == FtpCommand::Quit) {
        DropTransfer();
        if (m_batch != FtpBatchKind::None) ResetBatch();
        DropQueue();
        if (m_controlOpen) m_view.ShowStatus("Status: connected");
    } else if (static_cast<int>(m_waiting.size()) >= kQueueSize) {
        m_messages.ShowMessage("Can't Queue Command", "Ftp command queue is full, try again later",
                               MessageIcon::Exclamation);
        return false;
    }
    m_waiting.push_back({code, std::string(argument)});
    // With a reply still due the entry just waits, and handling that reply sends it.
    if (m_awaited.code == FtpCommand::None) SendNext();
    return true;
}

// Gives "CWD pub" or "PWD", each with a CR LF. A code outside the table gives an empty line, and
// SendNext discards such an entry.
std::string FtpEngine::FormatLine(const Entry& entry) const {
    int index = static_cast<int>(entry.code);
    if (index < 1 || index > kLastCommand) return {};
    std::string line = kWords[index];
    if (HasArgument(entry.code)) line += " " + entry.argument;
    return line + "\r\n";
}

void FtpEngine::SendNext() {
    // One command at a time: the next waits for the reply to the last.
    if (!m_controlOpen || m_awaited.code != FtpCommand::None || m_waiting.empty()) return;
    // The formatted line is kept until the host has taken it whole, and until then the entry stays
    // at the front of m_waiting. Only afterwards does it become the awaited command.
    if (m_pending.empty()) m_pending = FormatLine(m_waiting.front());
    if (m_pending.empty()) {
        m_waiting.pop_front();
        return;
    }
    int sent = m_host.SendControl(m_pending);
    if (sent < static_cast<int>(m_pending.size())) return;  // again on write-ready
    m_pending.clear();
    m_awaited = std::move(m_waiting.front());
    m_waiting.pop_front();
    Touch();
    FtpCommand code = m_awaited.code;
    if (IsTransfer(code) && code == m_dataCommand) {
        m_dataSent = true;
        // In active mode the server connects to our listener after it has received the transfer
        // command, so the wait is timed from here. OnTick changes to passive mode when it lasts
        // too long.
        if (m_listenerOpen) {
            m_activeWaiting = true;
            m_activeWaitFrom = m_host.NowMs();
        }
    }
    switch (code) {
    case FtpCommand::Dele: m_view.ShowStatus("Status: Deleting a file"); break;
    case FtpCommand::Retr: m_view.ShowStatus("Status: receiving a file"); break;
    case FtpCommand::Stor: m_view.ShowStatus("Status: sending a file"); break;
    case FtpCommand::User: m_view.ShowStatus("Status: connecting"); break;
    case FtpCommand::List:
    case FtpCommand::Mlsd: m_view.ShowStatus("Status: receiving directory"); break;
    case FtpCommand::Quit: ShowDisconnected(); break;
    default: break;
    }
}

// Nothing is sent yet: USER follows the 220 greeting in Reply. m_ipv6 decides between EPSV and
// PASV, and has a say in EPRT or PORT, for the session.
void FtpEngine::OnControlConnected(bool ipv6) {
    m_linkFlags = kControlUp;
    m_ipv6 = ipv6;
    Touch();
    m_view.ShowServer("Server: " + Shown(m_server));
    m_view.ShowStatus("Status: connected");
    m_view.ConnectionChanged(true);
}

void FtpEngine::OnControlWritable() { SendNext(); }

void FtpEngine::OnControlClosed() {
    // Disconnect and OnControlFailed have cleared both by the time a late close arrives, so the
    // view isn't told a second time.
    bool wasOpen = m_controlOpen || m_linkFlags != 0;
    m_linkFlags = 0;
    m_loggedIn = false;
    DropTransfer();
    if (m_batch != FtpBatchKind::None) ResetBatch();
    m_awaited = {};
    m_waiting.clear();
    m_stale = 0;
    m_pending.clear();
    if (m_controlOpen) m_host.CloseControl();
    m_controlOpen = false;
    if (!wasOpen) return;
    ShowDisconnected();
    ClearRemote();
    m_view.ConnectionChanged(false);
}

void FtpEngine::LostConnection(const std::string& why) {
    m_view.ShowMessageLine(why);
    m_messages.ShowMessage("Error Message", why, MessageIcon::Exclamation);
    OnControlClosed();
}

// Bytes may come in any portions: a line cut in two stays in m_line until its line feed arrives. A
// CR before the line feed is removed.
void FtpEngine::OnControlBytes(std::string_view bytes) {
    Touch();
    for (char c : bytes) {
        if (c == '\n') {
            if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
            std::string line;
            // m_line is emptied before the line is handled, so whatever the reply sets off starts
            // with a clean buffer.
            line.swap(m_line);
            ControlLine(line);
            // The line may have closed the link, as the reply to QUIT does. The remaining bytes
            // belong to that link and are dropped.
            if (!m_controlOpen) return;
        } else if (m_line.size() < kMaxReplyLine) {
            m_line += c;
        }  // the rest of an over-long line is dropped
    }
}

// Turns lines into replies. "211-Features" opens a multi-line reply, the lines after it are
// content, and "211 End" with the same code and a space closes it and goes to Reply. Content may
// itself begin with three digits, so a different code or a dash doesn't end it. Content is kept
// for FEAT alone, up to 200 lines.
void FtpEngine::ControlLine(std::string_view line) {
    auto digits = [](std::string_view text) {
        return text.size() >= 3 && text[0] >= '1' && text[0] <= '5' && text[1] >= '0' && text[1] <= '9' &&
               text[2] >= '0' && text[2] <= '9';
    };
    if (!digits(line)) {
        // A continuation line; FEAT's are its features.
        if (m_multiline && m_awaited.code == FtpCommand::Feat && m_replyLines.size() < 200)
            m_replyLines.emplace_back(line);
        return;
    }
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // A line of just three digits counts as a complete reply with no text.
    char separator = line.size() > 3 ? line[3] : ' ';
    if (m_multiline) {
        if (code == m_multiline && separator == ' ') {
            m_multiline = 0;
            Reply(code, line.size() > 4 ? line.substr(4) : std::string_view());
        } else if (m_awaited.code == FtpCommand::Feat && m_replyLines.size() < 200) {
            m_replyLines.emplace_back(line);
        }
        return;
    }
    if (separator == '-') {
        m_multiline = code;
        m_replyLines.clear();
        return;
    }
    if (separator != ' ') return;
    Reply(code, line.size() > 4 ? line.substr(4) : std::string_view());
}

// Takes one complete reply. A 1xx leaves the command awaited, because its final reply is still to
// come. Any other reply first pays off m_stale, and otherwise settles m_awaited. Each path that
// settles a command must queue something or call SendNext, or the waiting commands would stand
// still.
void FtpEngine::Reply(int code, std::string_view text) {
    int digit = code / 100;
    FtpCommand answered = m_awaited.code;
    if (digit == 1) {
        // The server is ready for the file. This and the data connection can come in either order:
        // if the connection is already open sending starts here, otherwise in OnDataAccepted. The
        // m_stale test keeps a 1xx for a dropped STOR from starting the new one.
        if (answered == FtpCommand::Stor && m_dataCommand == FtpCommand::Stor && m_stale == 0) {
            m_storReady = true;
            if (dataOpen()) {
                m_transferState = kTransferRunning;
                m_host.WantSendSteps();
            }
        }
        return;
    }
    if (m_stale > 0) {
        // The final reply of a command dropped by ABOR or QUIT.
        --m_stale;
        return;
    }
    // Cleared before the cases below, because QueueCommand sends at once only when no reply is
    // awaited.
    m_awaited = {};
    if (digit == 2) {
        switch (answered) {
        case FtpCommand::None:
            // The greeting answers no command, and m_greeted lets a second 220 pass without
            // another USER.
            if (code == 220 && !m_greeted) {
                m_greeted = true;
                QueueCommand(FtpCommand::User, m_user);
            }
            break;
        case FtpCommand::Cwd: QueueCommand(FtpCommand::Pwd); break;
        case FtpCommand::Pass:
        case FtpCommand::User:
            // A 2xx to USER means that no password was needed. FEAT goes before PWD because the
            // reply to PWD starts the listing, and m_mlsd must be known by then to choose between
            // MLSD and LIST.
            m_loggedIn = true;
            QueueCommand(FtpCommand::Feat);
            QueueCommand(FtpCommand::Pwd);
            break;
        case FtpCommand::Feat:
            for (const std::string& feature : m_replyLines) {
                // Feature lines are indented and may be in any case, so " mlst size*;" also
                // matches. A server announces MLSD under the name MLST.
                size_t i = feature.find_first_not_of(' ');
                if (i != std::string::npos && feature.size() >= i + 4) {
                    std::string word = feature.substr(i, 4);
                    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    if (word == "MLST") m_mlsd = true;
                }
            }
            m_replyLines.clear();
            SendNext();
            break;
        case FtpCommand::Abor:
            CloseDataConnection();
            SendNext();
            break;
        case FtpCommand::Pwd:
            // Every successful PWD fetches the listing too, which is why CWD, a finished upload
            // and a deletion just queue PWD to refresh the view.
            m_remoteDir = DirectoryOfReply(text);
            m_view.ShowRemoteDir(Shown(m_remoteDir));
            StartListing();
            break;
        case FtpCommand::Quit:
            m_host.CloseControl();
            m_controlOpen = false;
            m_linkFlags = 0;
            break;
        case FtpCommand::Pasv:
        case FtpCommand::Epsv: {
            uint16_t port = PassivePort(text, answered == FtpCommand::Epsv);
            // The transfer can be given up while its setup command is still queued, as BeginData
            // does when the queue is full. The port is then of no use and the queue moves on.
            if (m_dataCommand == FtpCommand::None) {
                SendNext();
            } else if (port == 0 || !m_host.ConnectData(port)) {
                Fail("Can't open the data connection");
            } else {
                SendNext();
            }
            break;
        }
        case FtpCommand::Retr:
        case FtpCommand::Stor:
        case FtpCommand::List:
        case FtpCommand::Mlsd:
            // The final reply may overtake the last data bytes, so it is just one half of the end.
            // OnDataClosed or SendStep supplies the other.
            if (m_dataCommand == answered) {
                m_finalOk = true;
                MaybeFinish();
            }
            SendNext();
            break;
        default: SendNext(); break;
        }
        return;
    }
    if (digit == 3) {
        // A 3xx to USER asks for the password.
        if (answered == FtpCommand::User) {
            QueueCommand(FtpCommand::Pass, m_password);
        } else {
            SendNext();
        }
        return;
    }
    NegativeReply(code, answered, text);
}

// Handles 4xx and 5xx. The server's code and text are recorded and shown first. Cases that return
// keep the rest of the queue, while those that break reach the ABOR at the end, which drops the
// queue, the transfer and the batch.
void FtpEngine::NegativeReply(int code, FtpCommand answered, std::string_view text) {
    m_lastErrorCode = code;
    m_lastErrorText = std::string(text);
    m_view.ShowMessageLine(Shown(text));
    switch (answered) {
    case FtpCommand::Abor:
    case FtpCommand::User:
    case FtpCommand::Pass:  // a refused login has no transfer to abort
    case FtpCommand::Feat:  // an old server: no features
        SendNext();
        return;
    case FtpCommand::Port:
    case FtpCommand::Eprt:
        // Refused active mode (NAT, a careful server): passive for this and what follows.
        if (m_dataCommand != FtpCommand::None && m_listenerOpen) {
            // TYPE and the transfer command are still waiting in the queue, so only the setup
            // command is replaced, at the front. The local file stays open.
            m_host.CloseListener();
            m_listenerOpen = false;
            m_passive = true;
            m_activeWaiting = false;
            PushFront(m_ipv6 ? FtpCommand::Epsv : FtpCommand::Pasv);
            SendNext();
            return;
        }
        break;
    case FtpCommand::Retr:
    case FtpCommand::Stor:
    case FtpCommand::List:
    case FtpCommand::Mlsd:
        // The server could not reach our listener.
        if (code == 425 && answered == m_dataCommand && !m_retried && !m_passive && !dataOpen()) {
            // m_retried allows one repeat for each transfer, so a second refusal ends in ABOR. The
            // argument is false because this reply was the command's final one and no other is
            // owed.
            RetryPassive(false);
            return;
        }
        break;
    case FtpCommand::Cwd:
        m_view.ShowRemoteDir(kUnavailable);
        ClearRemote();
        break;
    default: break;
    }
    QueueCommand(FtpCommand::Abor);
}

// Repeats the current transfer in passive mode, with its local file still open. stillAwaited says
// that the transfer command has had no final reply yet. m_passive stays set, so later transfers
// don't try a listener first.
bool FtpEngine::RetryPassive(bool stillAwaited) {
    m_retried = true;
    m_passive = true;
    m_activeWaiting = false;
    if (m_listenerOpen) m_host.CloseListener();
    m_listenerOpen = false;
    m_dataSent = m_storReady = m_finalOk = m_dataDone = false;
    m_byteCount = 0;
    m_listing.clear();
    // Pushed last to first, so that a download goes out as PASV or EPSV, TYPE I, RETR.
    PushFront(m_dataCommand, m_dataArgument);
    PushFront(FtpCommand::Type, m_dataBinary ? "I" : "A");
    PushFront(m_ipv6 ? FtpCommand::Epsv : FtpCommand::Pasv);
    if (stillAwaited) {
        // The server may still be trying: stop it, and take its replies.
        ++m_stale;
        m_awaited = {};
        // Pushed directly, because QueueCommand would drop the very transfer being repeated. It
        // ends up ahead of the passive setup.
        PushFront(FtpCommand::Abor);
    }
    m_view.ShowMessageLine("No data connection from the server: trying passive mode");
    SendNext();
    return true;
}

// Queues the command that settles where the data connection goes: EPRT or PORT with our listener's
// address, or EPSV or PASV to ask for the server's port.
void FtpEngine::QueueDataSetup() {
    if (!m_passive) {
        FtpEndpoint local;
        if (m_host.OpenListener(local)) {
            m_listenerOpen = true;
            std::string argument;
            if (local.ipv6 || m_ipv6) {
                // EPRT names the address family by number, 1 for IPv4 and 2 for IPv6, and the
                // fields stand between bars.
                argument = std::string("|") + (local.ipv6 ? "2" : "1") + "|" + local.address + "|" +
                           std::to_string(local.port) + "|";
                QueueCommand(FtpCommand::Eprt, argument);
            } else {
                argument = local.address;
                for (char& c : argument) {
                    if (c == '.') c = ',';
                }
                // The port goes as two bytes, high one first: 1930 gives 7,138, the form
                // PassivePort reads back.
                argument += "," + std::to_string(local.port >> 8) + "," + std::to_string(local.port & 0xFF);
                QueueCommand(FtpCommand::Port, argument);
            }
            return;
        }
        m_passive = true;  // no listener here: the server must listen
    }
    QueueCommand(m_ipv6 ? FtpCommand::Epsv : FtpCommand::Pasv);
}

// The caller must have opened the local file and found m_dataCommand at None. The state is reset
// before anything is queued, because the first QueueCommand may send at once.
bool FtpEngine::BeginData(FtpCommand command, const std::string& argument, bool binary) {
    m_dataCommand = command;
    m_dataArgument = argument;
    m_dataBinary = binary;
    m_dataSent = m_retried = false;
    m_byteCount = 0;
    m_listing.clear();
    m_dataDone = m_finalOk = m_storReady = false;
    m_activeWaiting = false;
    QueueDataSetup();
    QueueCommand(FtpCommand::Type, binary ? "I" : "A");
    if (!QueueCommand(command, argument)) {
        // Also closes the local file and the listener, so a caller that gets false has nothing to
        // undo.
        DropTransfer();
        return false;
    }
    return true;
}

void FtpEngine::StartListing() {
    if (m_dataCommand != FtpCommand::None) return;  // a transfer owns the data connection
    if (!m_host.OpenWrite(m_listingPath)) {
        m_messages.ShowMessage("Error Message", "Can't write to received file", MessageIcon::Exclamation);
        return;
    }
    m_fileOpen = true;
    // The length of a listing isn't known beforehand, so FtpProgress stays at 0 for it.
    m_expected = 0;
    BeginData(m_mlsd ? FtpCommand::Mlsd : FtpCommand::List, {}, false);
}

bool FtpEngine::StartFile(FtpCommand command, const FtpBatchItem& item) {
    // The name is tested before the local file is opened, so a download with a name that can't be
    // sent doesn't touch the disk.
    if (m_dataCommand != FtpCommand::None || !SafeArgument(item.name)) return false;
    bool opened = command == FtpCommand::Stor ? m_host.OpenRead(item.localPath) : m_host.OpenWrite(item.localPath);
    if (!opened) return false;
    m_fileOpen = true;
    m_expected = item.size;
    return BeginData(command, item.name, true);
}

// The time for the rate message runs from here, so login and setup don't count. For STOR this is
// the second place where sending can start, used when the server's 1xx came first. The listener is
// marked as gone, so CloseDataConnection won't close it again.
void FtpEngine::OnDataAccepted() {
    m_listenerOpen = false;
    m_activeWaiting = false;
    m_linkFlags |= kDataUp;
    m_startTick = m_host.NowMs();
    Touch();
    if (m_dataCommand == FtpCommand::Stor && m_storReady) {
        m_transferState = kTransferRunning;
        m_host.WantSendSteps();
    }
}

void FtpEngine::OnDataFailed() {
    if (m_dataCommand == FtpCommand::None) return;
    Fail("Can't open the data connection");
}

void FtpEngine::OnDataWritable() {
    if (m_dataCommand == FtpCommand::Stor && m_storReady && dataOpen()) {
        m_transferState = kTransferRunning;
        SendStep();
    }
}

void FtpEngine::OnDataBytes(const uint8_t* bytes, size_t count) {
    // Bytes that arrive after a transfer was dropped find no open file and are ignored.
    if (!m_fileOpen || m_dataCommand == FtpCommand::Stor || m_dataCommand == FtpCommand::None || count == 0) return;
    Touch();
    m_byteCount += count;
    bool listing = m_dataCommand == FtpCommand::List || m_dataCommand == FtpCommand::Mlsd;
    // A listing is kept in memory for parsing as well as written to its file. A block that would
    // pass the limit goes to the file alone.
    if (listing && m_listing.size() + count <= kMaxListing)
        m_listing.append(reinterpret_cast<const char*>(bytes), count);
    if (!m_host.WriteFile(bytes, count)) {
        m_messages.ShowMessage("Error Message", "Can't write to received file", MessageIcon::Exclamation);
        // Queuing ABOR also closes the local file with false and ends the batch.
        QueueCommand(FtpCommand::Abor);
        return;
    }
    m_view.ShowProgress(FtpProgress(m_byteCount, m_expected));
}

void FtpEngine::OnDataClosed() {
    if (!dataOpen()) return;
    m_linkFlags &= ~kDataUp;
    // In a download the server closes the connection to mark the end of the data. In an upload
    // that is our part, so a close before the end of the file is a failure. After our own close
    // the flag is already down and the function has returned above.
    if (m_dataCommand == FtpCommand::Stor && !m_dataDone) {
        Fail("The server closed the data connection");
        return;
    }
    m_dataDone = true;
    MaybeFinish();
}

// Sends one block of at most 2048 bytes. With full reads, a file of 5000 bytes goes as 2048, 2048
// and 904, and a further call that reads nothing ends it. The result is 0 after a block was sent,
// 2 after an error that aborted the batch, and otherwise m_transferState.
int FtpEngine::SendStep() {
    if (m_dataCommand != FtpCommand::Stor || !m_fileOpen || !dataOpen() || !m_storReady || m_dataDone)
        return m_transferState;
    uint8_t buffer[kStepSize];
    long count = m_host.ReadFile(buffer, sizeof buffer);
    if (count < 0) {
        m_messages.ShowMessage("Error Message", "Error reading send file", MessageIcon::Exclamation);
        Abort();
        return 2;
    }
    if (count > 0) {
        if (m_host.SendData(buffer, static_cast<size_t>(count)) < 0) {
            m_messages.ShowMessage("Error Message", "Error in during send file to host...", MessageIcon::Exclamation);
            Abort();
            return 2;
        }
        Touch();
        m_byteCount += static_cast<uint64_t>(count);
        m_view.ShowProgress(FtpProgress(m_byteCount, m_expected));
        return 0;
    }
    // End of file: closing the data connection tells the server the file is whole.
    m_dataDone = true;
    m_transferState = kTransferCompleted;  // no more steps; the server's 226 ends the file
    CloseDataConnection();
    MaybeFinish();
    return m_transferState;
}

// The greeting counts as a reply that is due. On an idle link none is due, so OnTick doesn't drop
// it however long it stays quiet.
bool FtpEngine::ReplyDue() const { return !m_greeted || m_awaited.code != FtpCommand::None || m_stale > 0; }

void FtpEngine::OnTick() {
    if (!m_controlOpen) return;
    int64_t now = m_host.NowMs();
    if (!connected()) {
        if (now - m_connectStarted < m_timeouts.connectMs) return;
        // OnControlFailed clears the flags and tells the user but doesn't close the link, so that
        // has to be done first.
        m_host.CloseControl();
        m_view.ShowMessageLine("No answer from the server in " + Seconds(m_timeouts.connectMs) + " seconds");
        OnControlFailed();
        return;
    }
    if (m_awaited.code == FtpCommand::Abor && m_stale == 0 && now - m_lastActivity >= m_timeouts.abortMs) {
        // Some servers answer an abort once, not twice: their one reply went
        // to the aborted command, and nothing more comes. Go on.
        m_awaited = {};
        // Tested ahead of the general reply timeout, so an unanswered ABOR lets the queue continue
        // instead of ending the session.
        CloseDataConnection();
        Touch();
        SendNext();
        return;
    }
    if (m_activeWaiting && !dataOpen() && now - m_activeWaitFrom >= m_timeouts.activeMs) {
        m_activeWaiting = false;
        // If the final reply is still due, the command must be aborted before it is repeated.
        RetryPassive(m_awaited.code == m_dataCommand);
        return;
    }
    // Data blocks in both directions renew m_lastActivity as well, so a long transfer isn't cut
    // off while its final reply is outstanding.
    if (ReplyDue() && now - m_lastActivity >= m_timeouts.replyMs)
        LostConnection("The FTP server did not answer in " + Seconds(m_timeouts.replyMs) + " seconds");
}

// Each close depends on its own flag, so calling this twice is harmless.
void FtpEngine::CloseDataConnection() {
    if (m_listenerOpen) m_host.CloseListener();
    m_listenerOpen = false;
    if (m_linkFlags & kDataUp) m_host.CloseData();
    m_linkFlags &= ~kDataUp;
}

void FtpEngine::MaybeFinish() {
    // Done only when the data has ended and the server confirmed it.
    if (m_dataDone && m_finalOk) TransferFinished();
}

void FtpEngine::TransferFinished() {
    int64_t elapsed = m_host.NowMs() - m_startTick;
    // Anything up to 55 ms is reported as 27: 1024 bytes in 10 ms reads as 0.027 seconds and 37.03
    // Kbytes/sec.
    if (elapsed <= 55) elapsed = 27;  // below one tick of the clock the design counted in
    CloseDataConnection();
    m_view.ShowStatus("Status: connected");
    FtpCommand command = m_dataCommand;
    if (m_byteCount > 0) m_view.ShowMessageLine(FtpRateText(m_byteCount, command == FtpCommand::Stor, elapsed));
    m_startTick = 0;
    if (m_fileOpen) {
        // True marks a file that arrived or was sent whole; DropTransfer passes false.
        m_host.CloseFile(true);
        m_fileOpen = false;
        if (command == FtpCommand::List || command == FtpCommand::Mlsd) {
            m_remote = command == FtpCommand::Mlsd ? ParseMachineListing(m_listing) : ParseRemoteListing(m_listing);
            m_listing.clear();
            m_view.RemoteListChanged(m_remote);
        } else {
            ++m_done;
            m_transferState = kTransferCompleted;
            m_view.FileDone(m_dataArgument);
        }
    }
    // Must be cleared before NextFile, because StartFile refuses while a command holds the data
    // connection. The local copy still tells a listing, which belongs to no batch, from a file.
    m_dataCommand = FtpCommand::None;
    m_dataDone = m_finalOk = m_storReady = m_dataSent = false;
    if (command != FtpCommand::List && command != FtpCommand::Mlsd) NextFile();
}

// Gives up the transfer on our side alone and tells the server nothing. Where the server has to
// stop too, ABOR is queued, and QueueCommand then calls this. With no transfer running it does
// nothing that matters.
void FtpEngine::DropTransfer() {
    CloseDataConnection();
    if (m_fileOpen) m_host.CloseFile(false);
    m_fileOpen = false;
    m_dataCommand = FtpCommand::None;
    m_dataDone = m_finalOk = m_storReady = m_dataSent = false;
    m_activeWaiting = false;
    m_listing.clear();
    if (m_transferState == kTransferRunning) m_transferState = kTransferIdle;
}

void FtpEngine::Fail(const std::string& text) {
    m_view.ShowMessageLine(text);
    // Once the server has given a reason of its own, that text is kept in preference to this
    // general one.
    if (m_lastErrorCode == 0) m_lastErrorText = text;
    QueueCommand(FtpCommand::Abor);
}

// Fails when not connected, with no items, or while another batch runs. NextFile may already have
// failed on the first file and reset the batch, and it has shown the message by then, so the final
// test turns that into false.
bool FtpEngine::StartSend(std::vector<FtpBatchItem> items) {
    if (!connected() || items.empty() || m_batch != FtpBatchKind::None) return false;
    m_batch = FtpBatchKind::Send;
    m_items = std::move(items);
    m_next = 0;
    m_done = 0;
    m_view.SetTransferring(true);
    NextFile();
    return m_batch != FtpBatchKind::None;
}

bool FtpEngine::StartReceive(std::vector<FtpBatchItem> items) {
    if (!connected() || items.empty() || m_batch != FtpBatchKind::None) return false;
    m_batch = FtpBatchKind::Receive;
    m_items = std::move(items);
    m_next = 0;
    m_done = 0;
    m_view.SetTransferring(true);
    NextFile();
    return m_batch != FtpBatchKind::None;
}

// Called once to start a batch and again by TransferFinished after each file, so files go one
// after the other. The count shown is of files already done: the second of three shows 1/3. A file
// that can't be started ends the whole batch.
void FtpEngine::NextFile() {
    if (m_batch != FtpBatchKind::Send && m_batch != FtpBatchKind::Receive) return;
    bool sending = m_batch == FtpBatchKind::Send;
    int total = static_cast<int>(m_items.size());
    if (m_next < m_items.size()) {
        const FtpBatchItem& item = m_items[m_next++];
        if (!StartFile(sending ? FtpCommand::Stor : FtpCommand::Retr, item)) {
            // Copied before ResetBatch, which clears the list that item refers to.
            std::string name = Shown(item.name);
            ResetBatch();
            m_messages.ShowMessage("Error Message",
                                   (sending ? "Can't send file : " : "Can't receive file : ") + name + ".",
                                   MessageIcon::Exclamation);
            return;
        }
        m_view.ShowTransferFile(Shown(item.name));
        m_view.ShowBatch(FtpBatchText(m_batch, m_done, total));
        m_view.ShowProgress(0);
        return;
    }
    ResetBatch();
    // An upload changed the remote directory, so PWD brings its list again; a download changed the
    // local one.
    if (sending)
        QueueCommand(FtpCommand::Pwd);
    else
        m_view.LocalFilesChanged();
}

void FtpEngine::ResetBatch() {
    m_batch = FtpBatchKind::None;
    m_items.clear();
    m_next = 0;
    m_done = 0;
    m_view.ShowTransferFile("");
    m_view.ShowBatch(FtpBatchText(FtpBatchKind::None, 0, 0));
    m_view.ShowProgress(0);
    m_view.SetTransferring(false);
}

// Only queues the deletions: true means that each name was accepted, not that the files are gone.
// At the first name refused, for its characters, its length or a full queue, the loop stops, but
// those queued before it are still sent. A single PWD behind them refreshes the list once.
bool FtpEngine::DeleteRemote(const std::vector<std::string>& names) {
    if (!connected() || m_batch != FtpBatchKind::None) return false;
    bool all = true;
    int total = static_cast<int>(names.size());
    for (int i = 0; i < total; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        m_view.ShowTransferFile(Shown(name));
        m_view.ShowBatch(FtpBatchText(FtpBatchKind::Delete, i, total));
        if (!QueueCommand(FtpCommand::Dele, name)) {
            m_messages.ShowMessage("Error Message", "Can't Delete file : " + Shown(name) + ".",
                                   MessageIcon::Exclamation);
            all = false;
            break;
        }
    }
    QueueCommand(FtpCommand::Pwd);
    m_view.ShowTransferFile("");
    m_view.ShowBatch(FtpBatchText(FtpBatchKind::None, 0, 0));
    m_view.ShowStatus("Status: connected");
    return all;
}

void FtpEngine::Abort() {
    if (!m_controlOpen) return;
    // Queuing ABOR already drops the transfer and resets the batch. The calls after it cover the
    // case where nothing was open, and repeating them does no harm.
    if (m_dataCommand != FtpCommand::None || m_listenerOpen || dataOpen()) QueueCommand(FtpCommand::Abor);
    DropTransfer();
    m_transferState = kTransferIdle;
    ResetBatch();
}

void FtpEngine::ShowDisconnected() {
    m_view.ShowServer("Server: none");
    m_view.ShowStatus("Status: not connected");
}

// The view gets the emptied list at once, so no entries stay on screen after the link has ended or
// a CWD was refused.
void FtpEngine::ClearRemote() {
    m_remote.clear();
    m_remoteDir.clear();
    m_view.RemoteListChanged(m_remote);
}

}  // namespace lv
