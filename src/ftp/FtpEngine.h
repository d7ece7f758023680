// The FTP protocol engine: the command queue, the reply interpreter, the
// active-mode data connection and file batches. Sockets, files, the clock
// and the window are reached through FtpHost and FtpView.
#pragma once

#include "ftp/FtpListing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class MessageSink;

enum class FtpCommand : int32_t {
    None = 0, Cwd, Dele, Pass, Port, Retr, Stor, Type, User, Abor, List, Pwd, Quit
};

enum class FtpBatchKind { None = 0, Send = 1, Receive = 2, Delete = 3 };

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
    virtual void CloseControl() = 0;
    // A listener on the control connection's local address; address in host
    // byte order. False when none could be made.
    virtual bool OpenListener(uint32_t& address, uint16_t& port) = 0;
    virtual void CloseListener() = 0;
    // Bytes taken, 0 when the connection is busy, -1 on error.
    virtual int SendData(const uint8_t* bytes, size_t count) = 0;
    // Closes the data connection; pending outgoing bytes are still delivered.
    virtual void CloseData() = 0;
    // The local file of a transfer. A file written appears under its name
    // only when closed with keep set.
    virtual bool OpenRead(const std::string& path) = 0;
    virtual bool OpenWrite(const std::string& path) = 0;
    // Count read, 0 at the end, -1 on error.
    virtual long ReadFile(uint8_t* buffer, size_t capacity) = 0;
    virtual bool WriteFile(const uint8_t* bytes, size_t count) = 0;
    virtual void CloseFile(bool keep) = 0;
    // Tells the runtime that send steps are wanted (transferState 0).
    virtual void WantSendSteps() {}
};

// What the FTP window shows.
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
    virtual void RemoteListChanged(const std::vector<FtpRemoteEntry>&) {}
    // A receive batch ended: the local folder changed.
    virtual void LocalFilesChanged() {}
    // The control connection came up (true) or went away (false).
    virtual void ConnectionChanged(bool) {}
};

struct FtpBatchItem {
    std::string name;       // remote name
    std::string localPath;  // local file
    uint64_t size = 0;
};

// "No transfer any file(s)  %d/%d..." and its siblings.
std::string FtpBatchText(FtpBatchKind kind, int done, int total);
// "%ld bytes %s in %ld.%03ld seconds (%ld.%02ld Kbytes/sec)".
std::string FtpRateText(uint64_t bytes, bool sent, int64_t elapsedMs);
// Progress percent; 0 when the size is 0 or exceeded.
int FtpProgress(uint64_t bytes, uint64_t size);
// Splits "host" or "host:port" (default 21); false for a bad port.
bool SplitFtpServer(const std::string& text, std::string& host, uint16_t& port);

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

    bool Connect(const std::string& server, const std::string& user, const std::string& password);
    // The user's Close.
    void Disconnect();
    bool QueueCommand(FtpCommand code, std::string_view argument = {});
    void SendNext();

    // Control connection events.
    void OnControlConnected();
    // The connection could not be made: "Can't connect FTP server: %s".
    void OnControlFailed();
    void OnControlBytes(std::string_view bytes);
    void OnControlWritable();
    void OnControlClosed();
    // Data connection events.
    void OnDataAccepted();
    void OnDataBytes(const uint8_t* bytes, size_t count);
    void OnDataWritable();
    void OnDataClosed();
    // One STOR step: returns transferState.
    int SendStep();

    // Batches of the window.
    bool StartSend(std::vector<FtpBatchItem> items);
    bool StartReceive(std::vector<FtpBatchItem> items);
    // Queues DELE for each; false when one could not be queued.
    bool DeleteRemote(const std::vector<std::string>& names);
    void Abort();

    bool connected() const { return (m_linkFlags & kControlUp) != 0; }
    bool controlOpen() const { return m_controlOpen; }
    bool dataOpen() const { return (m_linkFlags & kDataUp) != 0; }
    bool batchRunning() const { return m_batch != FtpBatchKind::None; }
    int transferState() const { return m_transferState; }
    FtpCommand awaited() const { return m_queue[0].code; }
    int queuedCount() const { return m_queued; }
    FtpCommand dataCommand() const { return m_dataCommand; }
    const std::vector<FtpRemoteEntry>& remoteList() const { return m_remote; }
    const std::string& remoteDir() const { return m_remoteDir; }
    uint64_t byteCount() const { return m_byteCount; }
    const std::string& server() const { return m_server; }

private:
    static constexpr uint32_t kControlUp = 2;
    static constexpr uint32_t kDataUp = 4;

    struct Entry {
        FtpCommand code = FtpCommand::None;
        std::string argument;
    };

    void ControlLine(std::string_view line);
    void Reply(int code, std::string_view text);
    void ReplyDone(FtpCommand command);
    void StartListing();
    void DropTransfer();
    void ResetBatch();
    void MaybeFinish();
    void Fail(const std::string& text);
    bool StartFile(FtpCommand command, const FtpBatchItem& item);
    void CloseDataConnection();
    void TransferFinished();
    void NextFile();
    void ShowDisconnected();
    void ClearRemote();
    std::string FormatLine(const Entry& entry) const;

    FtpHost& m_host;
    FtpView& m_view;
    MessageSink& m_messages;
    std::string m_listingPath = "RmtDir.FTP";

    bool m_controlOpen = false;
    bool m_listenerOpen = false;
    uint32_t m_linkFlags = 0;
    Entry m_queue[kQueueSize + 1];
    int m_queued = 0;
    std::string m_pending;
    bool m_greeted = false;

    // Reply assembly across receives.
    std::string m_line;
    bool m_lineCut = false;
    int m_multiline = 0;  // code of an open multi-line reply

    FtpCommand m_dataCommand = FtpCommand::None;
    bool m_fileOpen = false;
    uint64_t m_byteCount = 0;
    uint64_t m_expected = 0;
    int64_t m_startTick = 0;
    bool m_dataDone = false;   // the data connection has ended
    bool m_finalOk = false;    // the transfer command's final reply was positive
    bool m_storReady = false;  // the server has answered STOR with 1xx
    int m_transferState = 2;
    std::string m_listing;
    bool m_listingCut = false;

    std::string m_server, m_user, m_password;
    std::string m_remoteDir;
    std::vector<FtpRemoteEntry> m_remote;

    FtpBatchKind m_batch = FtpBatchKind::None;
    std::vector<FtpBatchItem> m_items;
    size_t m_next = 0;
    int m_done = 0;
};

}  // namespace lv
