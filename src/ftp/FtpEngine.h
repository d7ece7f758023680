// The FTP protocol engine: the command queue, the reply interpreter, the
// data connection (active, or passive when the server or the network wants
// it) and file batches. Sockets, files, the clock and the window are reached
// through FtpHost and FtpView. Names are bytes throughout; only what is shown
// is turned into UTF-8, by the session's Thai code.
#pragma once

#include "config/TransferState.h"
#include "ftp/FtpListing.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class MessageSink;

enum class FtpCommand : int32_t {
    None = 0,
    Cwd,
    Dele,
    Pass,
    Port,
    Retr,
    Stor,
    Type,
    User,
    Abor,
    List,
    Pwd,
    Quit,
    // Beyond the classic set: passive mode, IPv6 and machine listings.
    Pasv,
    Epsv,
    Eprt,
    Mlsd,
    Feat
};

enum class FtpBatchKind { None = 0, Send = 1, Receive = 2, Delete = 3 };

// A local data listener: its address as text ("127.0.0.1", "::1") and port.
struct FtpEndpoint {
    bool ipv6 = false;
    std::string address;
    uint16_t port = 0;
};

// What the engine does to the world. Calls return at once; results arrive
// as the FtpEngine::On... events.
class FtpHost {
public:
    virtual ~FtpHost() = default;
    virtual int64_t NowMs() = 0;
    // Starts connecting; false when it cannot even start.
    virtual bool ConnectControl(const std::string& host, uint16_t port) = 0;
    // Bytes taken (all or none for this engine's short lines), -1 on error.
    virtual int SendControl(std::string_view line) = 0;
    // Lets what was sent go out, then closes; no more events come from it.
    virtual void CloseControl() = 0;
    // A listener on the control connection's local address. False when none
    // could be made.
    virtual bool OpenListener(FtpEndpoint& local) = 0;
    virtual void CloseListener() = 0;
    // Passive mode: connects to port on the control connection's peer
    // address (never to an address the server names). OnDataAccepted or
    // OnDataFailed follows.
    virtual bool ConnectData(uint16_t port) = 0;
    // Bytes taken, 0 when the connection is busy, -1 on error.
    virtual int SendData(const uint8_t* bytes, size_t count) = 0;
    // Closes the data connection; pending outgoing bytes are still delivered.
    virtual void CloseData() = 0;
    // The local file of a transfer, by its bytes. A file written appears
    // under its name only when closed with keep set.
    virtual bool OpenRead(const std::string& path) = 0;
    virtual bool OpenWrite(const std::string& path) = 0;
    // Count read, 0 at the end, -1 on error.
    virtual long ReadFile(uint8_t* buffer, size_t capacity) = 0;
    virtual bool WriteFile(const uint8_t* bytes, size_t count) = 0;
    virtual void CloseFile(bool keep) = 0;
    // Tells the runtime that send steps are wanted (kTransferRunning).
    virtual void WantSendSteps() {}
};

// What the FTP window shows. Texts are UTF-8, ready to show.
class FtpView {
public:
    virtual ~FtpView() = default;
    virtual void ShowServer(const std::string&) {}
    virtual void ShowStatus(const std::string&) {}
    virtual void ShowRemoteDir(const std::string&) {}
    virtual void ShowMessageLine(const std::string&) {}
    virtual void ShowProgress(int) {}
    virtual void ShowTransferFile(const std::string&) {}
    virtual void ShowBatch(const std::string&) {}
    virtual void SetTransferring(bool) {}
    // Entries keep their names as the server's bytes.
    virtual void RemoteListChanged(const std::vector<FtpRemoteEntry>&) {}
    // A receive batch ended: the local folder changed.
    virtual void LocalFilesChanged() {}
    // The control connection came up (true) or went away (false).
    virtual void ConnectionChanged(bool) {}
    // A file of a batch was sent or received whole.
    virtual void FileDone(const std::string& /*name bytes*/) {}
};

struct FtpBatchItem {
    std::string name;       // remote name, bytes
    std::string localPath;  // local file, bytes
    uint64_t size = 0;
};

// Bounded waits, in milliseconds.
struct FtpTimeouts {
    int64_t connectMs = 30000;  // the control connection and its greeting
    int64_t replyMs = 30000;    // silence while a reply (or data) is due
    int64_t activeMs = 5000;    // the server's data connection in active mode
    int64_t abortMs = 5000;     // the rest of the replies after ABOR
};

// "No transfer any file(s)  %d/%d..." and its siblings.
std::string FtpBatchText(FtpBatchKind kind, int done, int total);
// "%ld bytes %s in %ld.%03ld seconds (%ld.%02ld Kbytes/sec)".
std::string FtpRateText(uint64_t bytes, bool sent, int64_t elapsedMs);
// Progress percent; 0 when the size is 0 or exceeded.
int FtpProgress(uint64_t bytes, uint64_t size);
// Splits "host", "host:port", "[v6]:port" or a bare IPv6 address (default
// port 21); false for a bad port.
bool SplitFtpServer(const std::string& text, std::string& host, uint16_t& port);
// The port of a 227 reply "(h1,h2,h3,h4,p1,p2)" or a 229 reply "(|||port|)";
// 0 when there is none.
uint16_t PassivePort(std::string_view text, bool extended);

class FtpEngine {
public:
    static constexpr int kQueueSize = 4;
    static constexpr size_t kMaxArgument = 127;
    static constexpr size_t kMaxReplyLine = 1460;
    static constexpr size_t kMaxListing = 16u << 20;

    FtpEngine(FtpHost& host, FtpView& view, MessageSink& messages);

    // Where "RmtDir.FTP" is written.
    void SetListingPath(std::string path) { m_listingPath = std::move(path); }
    const std::string& listingPath() const { return m_listingPath; }
    // How names are shown: 0 TIS-620, 1 KU, 2 UTF-8.
    void SetThaiCode(int code) { m_thaiCode = code; }
    int thaiCode() const { return m_thaiCode; }
    // Passive from the start; otherwise only after active mode failed.
    void SetPassive(bool on) { m_passive = on; }
    bool passive() const { return m_passive; }
    void SetTimeouts(const FtpTimeouts& t) { m_timeouts = t; }

    bool Connect(const std::string& server, const std::string& user, const std::string& password);
    // The user's Close: ABOR and QUIT go out and the link is free at once.
    void Disconnect();
    bool QueueCommand(FtpCommand code, std::string_view argument = {});
    void SendNext();

    // Control connection events; ipv6 tells which data commands to use.
    void OnControlConnected(bool ipv6 = false);
    // The connection could not be made: "Can't connect FTP server: %s".
    void OnControlFailed();
    void OnControlBytes(std::string_view bytes);
    void OnControlWritable();
    void OnControlClosed();
    // Data connection events.
    void OnDataAccepted();
    void OnDataFailed();
    void OnDataBytes(const uint8_t* bytes, size_t count);
    void OnDataWritable();
    void OnDataClosed();
    // One STOR step: returns transferState, kTransferRunning while a STOR runs.
    int SendStep();
    // Called now and then (a few times a second) while connecting or
    // connected: ends the waits that ran out.
    void OnTick();

    // Batches of the window.
    bool StartSend(std::vector<FtpBatchItem> items);
    bool StartReceive(std::vector<FtpBatchItem> items);
    // Queues DELE for each; false when one could not be queued.
    bool DeleteRemote(const std::vector<std::string>& names);
    void Abort();

    bool connected() const { return (m_linkFlags & kControlUp) != 0; }
    bool controlOpen() const { return m_controlOpen; }
    bool loggedIn() const { return m_loggedIn; }
    bool dataOpen() const { return (m_linkFlags & kDataUp) != 0; }
    bool batchRunning() const { return m_batch != FtpBatchKind::None; }
    int transferState() const { return m_transferState; }
    FtpCommand awaited() const { return m_awaited.code; }
    int queuedCount() const { return static_cast<int>(m_waiting.size()); }
    FtpCommand dataCommand() const { return m_dataCommand; }
    const std::vector<FtpRemoteEntry>& remoteList() const { return m_remote; }
    // The remote directory as the server's bytes.
    const std::string& remoteDir() const { return m_remoteDir; }
    uint64_t byteCount() const { return m_byteCount; }
    const std::string& server() const { return m_server; }
    // The last negative reply (code and text), for scripts.
    int lastErrorCode() const { return m_lastErrorCode; }
    const std::string& lastErrorText() const { return m_lastErrorText; }
    void ClearLastError() {
        m_lastErrorCode = 0;
        m_lastErrorText.clear();
    }
    // The server offered MLSD.
    bool machineListing() const { return m_mlsd; }

    // UTF-8 for showing name bytes, by the Thai code.
    std::string Shown(std::string_view bytes) const;

private:
    static constexpr uint32_t kControlUp = 2;
    static constexpr uint32_t kDataUp = 4;

    struct Entry {
        FtpCommand code = FtpCommand::None;
        std::string argument;
    };

    void ControlLine(std::string_view line);
    void Reply(int code, std::string_view text);
    void NegativeReply(int code, FtpCommand answered, std::string_view text);
    void StartListing();
    bool BeginData(FtpCommand command, const std::string& argument, bool binary);
    void QueueDataSetup();
    bool RetryPassive(bool stillAwaited);
    void DropTransfer();
    void ResetBatch();
    void MaybeFinish();
    void Fail(const std::string& text);
    bool StartFile(FtpCommand command, const FtpBatchItem& item);
    void CloseDataConnection();
    void TransferFinished();
    void NextFile();
    void FileFailed();
    void ShowDisconnected();
    void ClearRemote();
    void DropQueue();
    void PushFront(FtpCommand code, std::string argument = {});
    void LostConnection(const std::string& why);
    void Touch() { m_lastActivity = m_host.NowMs(); }
    bool ReplyDue() const;
    std::string FormatLine(const Entry& entry) const;

    FtpHost& m_host;
    FtpView& m_view;
    MessageSink& m_messages;
    std::string m_listingPath = "RmtDir.FTP";
    int m_thaiCode = 0;
    FtpTimeouts m_timeouts;

    bool m_controlOpen = false;
    bool m_listenerOpen = false;
    bool m_ipv6 = false;
    bool m_passive = false;
    bool m_loggedIn = false;
    bool m_mlsd = false;
    uint32_t m_linkFlags = 0;
    Entry m_awaited;              // the command whose reply is awaited
    std::deque<Entry> m_waiting;  // at most kQueueSize from outside
    int m_stale = 0;              // final replies still due for dropped commands
    std::string m_pending;
    bool m_greeted = false;

    // Reply assembly across receives.
    std::string m_line;
    int m_multiline = 0;                    // code of an open multi-line reply
    std::vector<std::string> m_replyLines;  // inner lines of a FEAT reply

    // Deadlines (0 = none).
    int64_t m_connectStarted = 0;
    int64_t m_lastActivity = 0;
    bool m_activeWaiting = false;  // for the server's connection to our listener
    int64_t m_activeWaitFrom = 0;

    FtpCommand m_dataCommand = FtpCommand::None;
    std::string m_dataArgument;
    bool m_dataBinary = false;
    bool m_dataSent = false;  // the transfer command itself has gone out
    bool m_retried = false;   // this transfer already fell back to passive
    bool m_fileOpen = false;
    uint64_t m_byteCount = 0;
    uint64_t m_expected = 0;
    int64_t m_startTick = 0;
    bool m_dataDone = false;   // the data connection has ended
    bool m_finalOk = false;    // the transfer command's final reply was positive
    bool m_storReady = false;  // the server has answered STOR with 1xx
    int m_transferState = kTransferIdle;
    std::string m_listing;

    std::string m_server, m_user, m_password;
    std::string m_remoteDir;
    std::vector<FtpRemoteEntry> m_remote;
    int m_lastErrorCode = 0;
    std::string m_lastErrorText;

    FtpBatchKind m_batch = FtpBatchKind::None;
    std::vector<FtpBatchItem> m_items;
    size_t m_next = 0;
    int m_done = 0;
};

}  // namespace lv
