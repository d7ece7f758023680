// The FTP protocol engine: queue, replies, data connection and batches.
#include "ftp/FtpEngine.h"

#include "config/Messages.h"

#include <cstdio>

namespace lv {

namespace {

constexpr const char* kWords[] = {"",     "CWD",  "DELE", "PASS", "PORT", "RETR", "STOR",
                                  "TYPE", "USER", "ABOR", "LIST", "PWD",  "QUIT"};
constexpr size_t kStepSize = 2048;
constexpr const char* kUnavailable = "--- unavaiable ---";

bool HasArgument(FtpCommand code) {
    switch (code) {
    case FtpCommand::Abor:
    case FtpCommand::List:
    case FtpCommand::Pwd:
    case FtpCommand::Quit:
        return false;
    default:
        return true;
    }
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
    size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

}  // namespace

std::string FtpBatchText(FtpBatchKind kind, int done, int total) {
    static constexpr const char* kFormats[] = {
        "No transfer any file(s)  %d/%d...", "During Sending file(s)  %d/%d ...",
        "During Receiving file(s)  %d/%d ...", "During Deleting file(s)  %d/%d ..."};
    char text[80];
    std::snprintf(text, sizeof text, kFormats[static_cast<int>(kind)], done, total);
    return text;
}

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

int FtpProgress(uint64_t bytes, uint64_t size) {
    if (size == 0 || bytes > size) return 0;
    return static_cast<int>(bytes * 100 / size);
}

bool SplitFtpServer(const std::string& text, std::string& host, uint16_t& port) {
    host = text;
    port = 21;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return !host.empty();
    std::string digits = text.substr(colon + 1);
    host = text.substr(0, colon);
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535 || host.empty()) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

FtpEngine::FtpEngine(FtpHost& host, FtpView& view, MessageSink& messages)
    : m_host(host), m_view(view), m_messages(messages) {}

bool FtpEngine::Connect(const std::string& server, const std::string& user, const std::string& password) {
    if (m_controlOpen) {
        m_host.CloseControl();
        m_controlOpen = false;
    }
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
    m_greeted = false;
    m_line.clear();
    m_lineCut = false;
    m_multiline = 0;
    for (Entry& entry : m_queue) entry = {};
    m_queued = 0;
    m_pending.clear();
    return true;
}

void FtpEngine::OnControlFailed() {
    m_controlOpen = false;
    m_linkFlags = 0;
    m_messages.ShowMessage("Error Message", "Can't connect FTP server: " + m_server, MessageIcon::Exclamation);
    m_view.ConnectionChanged(false);
}

void FtpEngine::Disconnect() {
    bool wasUp = connected();
    m_linkFlags &= ~kControlUp;
    if (m_dataCommand != FtpCommand::None || m_listenerOpen) QueueCommand(FtpCommand::Abor);
    if (m_controlOpen) {
        if (wasUp) {
            QueueCommand(FtpCommand::Quit);
        } else {
            m_host.CloseControl();
            m_controlOpen = false;
        }
    }
    m_linkFlags = 0;
    ShowDisconnected();
    ClearRemote();
    m_view.ConnectionChanged(false);
}

bool FtpEngine::QueueCommand(FtpCommand code, std::string_view argument) {
    if (!SafeArgument(argument)) {
        // A longer name would not fit the line; a line break would smuggle a command.
        m_messages.ShowMessage("Can't Queue Command", "The name can't be sent to the server",
                               MessageIcon::Exclamation);
        return false;
    }
    if (code == FtpCommand::Abor || code == FtpCommand::Quit) {
        DropTransfer();
        if (m_batch != FtpBatchKind::None) ResetBatch();
        for (Entry& entry : m_queue) entry = {};
        m_queued = 0;
        m_pending.clear();
        if (m_controlOpen) m_view.ShowStatus("Status: connected");
    } else if (m_queued >= kQueueSize) {
        m_messages.ShowMessage("Can't Queue Command", "Ftp command queue is full, try again later",
                               MessageIcon::Exclamation);
        return false;
    }
    ++m_queued;
    m_queue[m_queued].code = code;
    m_queue[m_queued].argument = std::string(argument);
    if (m_queue[0].code == FtpCommand::None && m_queue[1].code != FtpCommand::None) SendNext();
    return true;
}

std::string FtpEngine::FormatLine(const Entry& entry) const {
    int index = static_cast<int>(entry.code);
    if (index < 1 || index > 12) return {};
    std::string line = kWords[index];
    if (HasArgument(entry.code)) line += " " + entry.argument;
    return line + "\r\n";
}

void FtpEngine::SendNext() {
    // One command at a time: the next waits for the reply to the last.
    if (!m_controlOpen || m_queue[0].code != FtpCommand::None || m_queue[1].code == FtpCommand::None)
        return;
    if (m_pending.empty()) m_pending = FormatLine(m_queue[1]);
    if (m_pending.empty()) return;
    int sent = m_host.SendControl(m_pending);
    if (sent < static_cast<int>(m_pending.size())) return;  // again on write-ready
    m_pending.clear();
    FtpCommand code = m_queue[1].code;
    for (int i = 0; i < kQueueSize; ++i) m_queue[i] = std::move(m_queue[i + 1]);
    m_queue[kQueueSize] = {};
    --m_queued;
    switch (code) {
    case FtpCommand::Dele: m_view.ShowStatus("Status: Deleting a file"); break;
    case FtpCommand::Retr: m_view.ShowStatus("Status: receiving a file"); break;
    case FtpCommand::Stor: m_view.ShowStatus("Status: sending a file"); break;
    case FtpCommand::User: m_view.ShowStatus("Status: connecting"); break;
    case FtpCommand::List: m_view.ShowStatus("Status: receiving directory"); break;
    case FtpCommand::Quit: ShowDisconnected(); break;
    default: break;
    }
}

void FtpEngine::OnControlConnected() {
    m_linkFlags = kControlUp;
    m_view.ShowServer("Server: " + m_server);
    m_view.ShowStatus("Status: connected");
    m_view.ConnectionChanged(true);
}

void FtpEngine::OnControlWritable() { SendNext(); }

void FtpEngine::OnControlClosed() {
    bool wasOpen = m_controlOpen || m_linkFlags != 0;
    m_linkFlags = 0;
    DropTransfer();
    if (m_batch != FtpBatchKind::None) ResetBatch();
    for (Entry& entry : m_queue) entry = {};
    m_queued = 0;
    m_pending.clear();
    if (m_controlOpen) m_host.CloseControl();
    m_controlOpen = false;
    if (!wasOpen) return;
    ShowDisconnected();
    ClearRemote();
    m_view.ConnectionChanged(false);
}

void FtpEngine::OnControlBytes(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') {
            if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
            std::string line;
            line.swap(m_line);
            m_lineCut = false;
            ControlLine(line);
            if (!m_controlOpen) return;
        } else if (m_line.size() < kMaxReplyLine) {
            m_line += c;
        } else {
            m_lineCut = true;  // the rest of an over-long line is dropped
        }
    }
}

void FtpEngine::ControlLine(std::string_view line) {
    auto digits = [](std::string_view text) {
        return text.size() >= 3 && text[0] >= '1' && text[0] <= '5' && text[1] >= '0' && text[1] <= '9' &&
               text[2] >= '0' && text[2] <= '9';
    };
    if (!digits(line)) return;  // garbage, or a continuation line
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    char separator = line.size() > 3 ? line[3] : ' ';
    if (m_multiline) {
        if (code == m_multiline && separator == ' ') {
            m_multiline = 0;
            Reply(code, line.size() > 4 ? line.substr(4) : std::string_view());
        }
        return;
    }
    if (separator == '-') {
        m_multiline = code;
        return;
    }
    if (separator != ' ') return;
    Reply(code, line.size() > 4 ? line.substr(4) : std::string_view());
}

void FtpEngine::Reply(int code, std::string_view text) {
    int digit = code / 100;
    FtpCommand answered = m_queue[0].code;
    if (digit == 1) {
        if (answered == FtpCommand::Stor) {
            m_storReady = true;
            if (dataOpen()) {
                m_transferState = 0;
                m_host.WantSendSteps();
            }
        }
        return;
    }
    m_queue[0].code = FtpCommand::None;
    m_queue[0].argument.clear();
    if (digit == 2) {
        switch (answered) {
        case FtpCommand::None:
            if (code == 220 && !m_greeted) {
                m_greeted = true;
                QueueCommand(FtpCommand::User, m_user);
            }
            break;
        case FtpCommand::Cwd:
        case FtpCommand::Pass:
        case FtpCommand::User:
            QueueCommand(FtpCommand::Pwd);
            break;
        case FtpCommand::Abor:
            CloseDataConnection();
            SendNext();
            break;
        case FtpCommand::Pwd:
            m_remoteDir = DirectoryOfReply(text);
            m_view.ShowRemoteDir(m_remoteDir);
            StartListing();
            break;
        case FtpCommand::Quit:
            m_host.CloseControl();
            m_controlOpen = false;
            m_linkFlags = 0;
            break;
        case FtpCommand::Retr:
        case FtpCommand::Stor:
        case FtpCommand::List:
            if (m_dataCommand == answered) {
                m_finalOk = true;
                MaybeFinish();
            }
            SendNext();
            break;
        default:
            SendNext();
            break;
        }
        return;
    }
    if (digit == 3) {
        if (answered == FtpCommand::User) {
            QueueCommand(FtpCommand::Pass, m_password);
        } else {
            SendNext();
        }
        return;
    }
    m_view.ShowMessageLine(std::string(text));
    if (answered == FtpCommand::Abor) {
        SendNext();
        return;
    }
    if (answered == FtpCommand::Cwd) {
        m_view.ShowRemoteDir(kUnavailable);
        ClearRemote();
    }
    if (answered == FtpCommand::User || answered == FtpCommand::Pass) {
        SendNext();  // a refused login has no transfer to abort
        return;
    }
    QueueCommand(FtpCommand::Abor);
}

void FtpEngine::StartListing() {
    if (m_dataCommand != FtpCommand::None) return;  // a transfer owns the data connection
    if (!m_host.OpenWrite(m_listingPath)) {
        m_messages.ShowMessage("Error Message", "Can't write to received file", MessageIcon::Exclamation);
        return;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if (!m_host.OpenListener(address, port)) {
        m_host.CloseFile(false);
        return;
    }
    if (address == 0) {
        m_host.CloseListener();
        m_host.CloseFile(false);
        m_messages.ShowMessage("Error Message", "Can't get local IP address", MessageIcon::Exclamation);
        return;
    }
    m_fileOpen = true;
    m_listenerOpen = true;
    m_dataCommand = FtpCommand::List;
    m_listing.clear();
    m_byteCount = 0;
    m_expected = 0;
    m_dataDone = m_finalOk = m_storReady = false;
    char arg[40];
    std::snprintf(arg, sizeof arg, "%u,%u,%u,%u,%u,%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF, port >> 8, port & 0xFF);
    if (QueueCommand(FtpCommand::Port, arg) && QueueCommand(FtpCommand::Type, "A")) QueueCommand(FtpCommand::List);
}

bool FtpEngine::StartFile(FtpCommand command, const FtpBatchItem& item) {
    if (m_dataCommand != FtpCommand::None || !SafeArgument(item.name)) return false;
    bool opened = command == FtpCommand::Stor ? m_host.OpenRead(item.localPath) : m_host.OpenWrite(item.localPath);
    if (!opened) return false;
    uint32_t address = 0;
    uint16_t port = 0;
    if (!m_host.OpenListener(address, port) || address == 0) {
        if (address == 0) m_host.CloseListener();
        m_host.CloseFile(false);
        return false;
    }
    m_fileOpen = true;
    m_listenerOpen = true;
    m_dataCommand = command;
    m_byteCount = 0;
    m_expected = item.size;
    m_dataDone = m_finalOk = m_storReady = false;
    char arg[40];
    std::snprintf(arg, sizeof arg, "%u,%u,%u,%u,%u,%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF, port >> 8, port & 0xFF);
    QueueCommand(FtpCommand::Port, arg);
    QueueCommand(FtpCommand::Type, "I");
    if (!QueueCommand(command, item.name)) {
        DropTransfer();
        return false;
    }
    return true;
}

void FtpEngine::OnDataAccepted() {
    m_listenerOpen = false;
    m_linkFlags |= kDataUp;
    m_startTick = m_host.NowMs();
    if (m_dataCommand == FtpCommand::Stor && m_storReady) {
        m_transferState = 0;
        m_host.WantSendSteps();
    }
}

void FtpEngine::OnDataWritable() {
    if (m_dataCommand == FtpCommand::Stor && m_storReady && dataOpen()) {
        m_transferState = 0;
        SendStep();
    }
}

void FtpEngine::OnDataBytes(const uint8_t* bytes, size_t count) {
    if (!m_fileOpen || m_dataCommand == FtpCommand::Stor || m_dataCommand == FtpCommand::None || count == 0)
        return;
    m_byteCount += count;
    if (m_dataCommand == FtpCommand::List) {
        if (m_listing.size() + count <= kMaxListing) m_listing.append(reinterpret_cast<const char*>(bytes), count);
        else m_listingCut = true;
    }
    if (!m_host.WriteFile(bytes, count)) {
        m_messages.ShowMessage("Error Message", "Can't write to received file", MessageIcon::Exclamation);
        QueueCommand(FtpCommand::Abor);
        return;
    }
    m_view.ShowProgress(FtpProgress(m_byteCount, m_expected));
}

void FtpEngine::OnDataClosed() {
    if (!dataOpen()) return;
    m_linkFlags &= ~kDataUp;
    if (m_dataCommand == FtpCommand::Stor && !m_dataDone) {
        Fail("The server closed the data connection");
        return;
    }
    m_dataDone = true;
    MaybeFinish();
}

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
        m_byteCount += static_cast<uint64_t>(count);
        m_view.ShowProgress(FtpProgress(m_byteCount, m_expected));
        return 0;
    }
    // End of file: closing the data connection tells the server the file is whole.
    m_dataDone = true;
    m_transferState = 1;  // no more steps; the server's 226 ends the file
    CloseDataConnection();
    MaybeFinish();
    return m_transferState;
}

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
    if (elapsed <= 55) elapsed = 27;  // below one tick of the clock the design counted in
    CloseDataConnection();
    m_view.ShowStatus("Status: connected");
    FtpCommand command = m_dataCommand;
    if (m_byteCount > 0) m_view.ShowMessageLine(FtpRateText(m_byteCount, command == FtpCommand::Stor, elapsed));
    m_startTick = 0;
    if (m_fileOpen) {
        m_host.CloseFile(true);
        m_fileOpen = false;
        if (command == FtpCommand::List) {
            m_remote = ParseRemoteListing(m_listing);
            m_listing.clear();
            m_view.RemoteListChanged(m_remote);
        } else {
            ++m_done;
            m_transferState = 1;
        }
    }
    m_dataCommand = FtpCommand::None;
    m_dataDone = m_finalOk = m_storReady = false;
    if (command != FtpCommand::List) NextFile();
}

void FtpEngine::DropTransfer() {
    CloseDataConnection();
    if (m_fileOpen) m_host.CloseFile(false);
    m_fileOpen = false;
    m_dataCommand = FtpCommand::None;
    m_dataDone = m_finalOk = m_storReady = false;
    m_listing.clear();
    if (m_transferState == 0) m_transferState = 2;
}

void FtpEngine::Fail(const std::string& text) {
    m_view.ShowMessageLine(text);
    QueueCommand(FtpCommand::Abor);
}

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

void FtpEngine::NextFile() {
    if (m_batch != FtpBatchKind::Send && m_batch != FtpBatchKind::Receive) return;
    bool sending = m_batch == FtpBatchKind::Send;
    int total = static_cast<int>(m_items.size());
    if (m_next < m_items.size()) {
        const FtpBatchItem& item = m_items[m_next++];
        if (!StartFile(sending ? FtpCommand::Stor : FtpCommand::Retr, item)) {
            std::string name = item.name;
            ResetBatch();
            m_messages.ShowMessage("Error Message",
                                   (sending ? "Can't send file : " : "Can't receive file : ") + name + ".",
                                   MessageIcon::Exclamation);
            return;
        }
        m_view.ShowTransferFile(item.name);
        m_view.ShowBatch(FtpBatchText(m_batch, m_done, total));
        m_view.ShowProgress(0);
        return;
    }
    ResetBatch();
    if (sending) QueueCommand(FtpCommand::Pwd);
    else m_view.LocalFilesChanged();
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

bool FtpEngine::DeleteRemote(const std::vector<std::string>& names) {
    if (!connected() || m_batch != FtpBatchKind::None) return false;
    bool all = true;
    int total = static_cast<int>(names.size());
    for (int i = 0; i < total; ++i) {
        m_view.ShowTransferFile(names[i]);
        m_view.ShowBatch(FtpBatchText(FtpBatchKind::Delete, i, total));
        if (!QueueCommand(FtpCommand::Dele, names[i])) {
            m_messages.ShowMessage("Error Message", "Can't Delete file : " + names[i] + ".", MessageIcon::Exclamation);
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
    if (m_dataCommand != FtpCommand::None || m_listenerOpen || dataOpen()) QueueCommand(FtpCommand::Abor);
    DropTransfer();
    m_transferState = 2;
    ResetBatch();
}

void FtpEngine::ShowDisconnected() {
    m_view.ShowServer("Server: none");
    m_view.ShowStatus("Status: not connected");
}

void FtpEngine::ClearRemote() {
    m_remote.clear();
    m_remoteDir.clear();
    m_view.RemoteListChanged(m_remote);
}

}  // namespace lv
