// Plain ASCII transfer: the file goes out in 512-byte pieces a second apart,
// and whatever arrives is written to the receive file, both with the
// configured CR and LF translations.
#pragma once

#include "transfer/TransferFiles.h"
#include "transfer/TransferIo.h"

#include <memory>
#include <string>
#include <vector>

namespace lv {

struct SendList;
class InFile;
class OutFile;

// Translates line ends; out needs room for twice the input.
std::size_t TranslateLineEnds(const uint8_t* in, std::size_t count, CrTranslation cr, LfTranslation lf, uint8_t* out);

class AsciiSender {
public:
    static constexpr std::size_t kPiece = 512;
    static constexpr uint64_t kPauseMs = 1000;

    explicit AsciiSender(TransferContext& context) : m_ctx(context) {}
    void Restart() { m_started = false; }
    // 0 go on, 1 completed, 2 failed or stopped.
    int AsciiSendStep(SendList& list);
    void CloseFile();
    // Milliseconds left of the pause after a piece.
    uint64_t WakeAfterMs();

private:
    TransferContext& m_ctx;
    bool m_started = false;
    bool m_nextFile = true;
    std::unique_ptr<InFile> m_file;
    int m_fileNumber = 0;
    uint64_t m_fileDone = 0, m_allDone = 0;
    uint64_t m_pauseUntil = 0;
    uint8_t m_piece[kPiece];
    std::vector<uint8_t> m_sendBuffer;
};

class AsciiReceiver {
public:
    explicit AsciiReceiver(TransferContext& context) : m_ctx(context) {}
    // Opens directory/name (named by MakeUniqueName); false after message 10021.
    bool Start(const std::string& directory, const std::string& name);
    // Writes what waits in the ring; 0 go on, 2 after a failed write (10023).
    int AsciiReceiveStep();
    void Close();
    bool isOpen() const { return m_file != nullptr; }
    const std::string& path() const { return m_path; }

private:
    bool Flush(std::size_t count);

    TransferContext& m_ctx;
    std::unique_ptr<OutFile> m_file;
    std::string m_path;
    uint64_t m_done = 0;
    std::vector<uint8_t> m_buffer;
};

}  // namespace lv
