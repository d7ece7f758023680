// What the ZMODEM, YMODEM and XMODEM engines share: where a received file is
// written (the same rules as Kermit's), the progress line with bytes, rate
// and retries, and the messages they end with.
#pragma once

#include "transfer/TransferFiles.h"
#include "transfer/TransferIo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lv {

namespace linexfer {
inline const char* const kCompleted = "Completed Transfer...";
inline const char* const kUserBreak = "User break transfer...";
inline const char* const kTimeOut = "Time Out to transfer...";
inline const char* const kCorrupted = "Corrupted Packet..";
inline const char* const kFailed = "Failed";
inline const char* const kCannotWrite = "Cannot write to file...";
inline const char* const kCannotClose = "Can not Close File...";
inline const char* const kNoSpace = "Disk space not enough to receive file(s)...";
inline const char* const kCancelled = "Cancelled by the other side...";
constexpr MessageId kOpenFailed = MessageId::TransferOpenFailed;
}  // namespace linexfer

// A file a peer sends, opened in the download folder: the last component of
// its name, lower-cased and numbered as the collision setting says, created
// without writing through a link. path is empty when the name is refused;
// file is null when it could not be created.
struct ReceivedFile {
    std::string path;
    std::string shownName;  // the name part of path
    std::unique_ptr<OutFile> file;
};
ReceivedFile OpenReceivedFile(const std::string& peerName, const TransferSettings& settings, FileAccess& files);

// Bytes, rate and retries on the window's message line, at most a few
// times a second.
class ProgressLine {
public:
    void Start(uint64_t nowMs, const char* verb);
    void Retry() { ++m_retries; }
    int retries() const { return m_retries; }
    // force: shown whatever the time (a file ended, a retry).
    void Show(TransferObserver& observer, uint64_t nowMs, uint64_t fileDone, uint64_t allDone, bool force = false);

private:
    const char* m_verb = "Sending";
    uint64_t m_start = 0, m_shown = 0;
    bool m_any = false;
    int m_retries = 0;
};

}  // namespace lv
