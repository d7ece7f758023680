// The capture (log) file: host output shown in terminal mode, appended as
// it is displayed. Unbuffered so a failed write is seen at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lv {

class CaptureFile {
public:
    CaptureFile() = default;
    ~CaptureFile() { Close(); }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Created anew (an existing file is emptied); false when it cannot be.
    bool Open(const std::string& path);
    // False when closing failed (message 10011).
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    // The count written; fewer than count is a failed write.
    long Write(const uint8_t* bytes, long count);
    // Reads the whole file from its start in pieces, leaving later writes
    // appended after its end ("D&isplay Log File" while capturing).
    bool ReadAll(const std::function<void(const uint8_t*, int)>& piece, int pieceSize = 2048);

private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace lv
