// Received-file naming and the progress line of the XMODEM family.
#include "transfer/LineTransfer.h"

#include "transfer/SendList.h"

#include <cstdio>

namespace lv {

ReceivedFile OpenReceivedFile(const std::string& peerName, const TransferSettings& settings, FileAccess& files) {
    ReceivedFile r;
    auto name = ReceivedFileName(peerName);
    if (!name) return r;
    r.path = JoinTransferPath(settings.downloadDir, *name);
    // The name must be settled before Create, since this call may change the path that is then
    // opened and shown.
    MakeUniqueName(r.path, settings.renameOnCollision, files);
    const std::size_t slash = r.path.find_last_of('/');
    r.shownName = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    r.file = files.Create(r.path);
    return r;
}

void ProgressLine::Start(uint64_t nowMs, const char* verb) {
    // Only the pointer is kept, so the verb's text must outlive this object's use of it.
    m_verb = verb;
    m_start = nowMs;
    m_shown = 0;
    m_any = false;
    m_retries = 0;
}

void ProgressLine::Show(TransferObserver& observer, uint64_t nowMs, uint64_t fileDone, uint64_t allDone, bool force) {
    constexpr uint64_t kEveryMs = 250;
    if (!force && m_any && nowMs - m_shown < kEveryMs) return;
    m_any = true;
    m_shown = nowMs;
    observer.ShowProgress(fileDone, allDone);
    // A clock that has not advanced gives 0 here, and the rate is then shown as 0 instead of
    // dividing by zero. Otherwise 1048576 bytes in 2000 ms come out as 512 KB/s.
    const uint64_t ms = nowMs > m_start ? nowMs - m_start : 0;
    const unsigned long long rate = ms ? allDone * 1000 / ms / 1024 : 0;
    char text[128];
    std::snprintf(text, sizeof text, "%s %llu Byte(s), %llu KB/s, %d retries ...", m_verb,
                  static_cast<unsigned long long>(fileDone), rate, m_retries);
    observer.ShowStatusText(text);
}

}  // namespace lv
