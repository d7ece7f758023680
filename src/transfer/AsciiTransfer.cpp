// ASCII send and receive steps.
#include "transfer/AsciiTransfer.h"

#include "config/Messages.h"
#include "transfer/SendList.h"
#include "transfer/TransferFiles.h"

#include <cstdio>

namespace lv {
namespace {

// Sends files as plain bytes and writes incoming bytes to a file, both through TranslateLineEnds.
// The caller drives either side by repeated step calls: a send step opens one file or sends one
// piece and returns early while its pause lasts, and a receive step empties the input ring.
// Restart makes the next send step begin again at the head of the list, while the receiver needs a
// successful Start before its steps do any work.
constexpr std::size_t kWriteBlock = 2048;

}  // namespace

// CR and LF are judged one by one, so a CR LF pair under AddLf and AddCr comes out as CR LF CR LF.
// A mode that is neither None nor the adding one drops the byte.
std::size_t TranslateLineEnds(const uint8_t* in, std::size_t count, CrTranslation cr, LfTranslation lf, uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        if (b == '\r' && cr != CrTranslation::None) {
            if (cr == CrTranslation::AddLf) {
                out[n++] = '\r';
                out[n++] = '\n';
            }
        } else if (b == '\n' && lf != LfTranslation::None) {
            if (lf == LfTranslation::AddCr) {
                out[n++] = '\r';
                out[n++] = '\n';
            }
        } else {
            out[n++] = b;
        }
    }
    return n;
}

int AsciiSender::AsciiSendStep(SendList& list) {
    if (!m_started) {
        m_started = true;
        m_nextFile = true;
        m_ctx.input->RingClear();
        list.Rewind();
        m_fileNumber = 0;
        m_allDone = 0;
        m_pauseUntil = 0;
        m_file.reset();
    }
    // Tested before the pause, so that a break doesn't have to wait for the pause to end.
    if (m_ctx.userBreak) {
        m_ctx.observer->TransferMessage("User break transfer...");
        return 2;
    }
    if (m_ctx.clock->NowMs() < m_pauseUntil) return 0;
    if (m_nextFile) {
        const SendEntry* entry = list.Next();
        if (!entry) {
            m_ctx.observer->TransferMessage("Completed Transfer...");
            return 1;
        }
        m_file = m_ctx.files->OpenRead(entry->path);
        if (!m_file) {
            if (m_ctx.messages) m_ctx.messages->ShowStringMessage(MessageId::TransferOpenFailed);
            return 2;
        }
        m_nextFile = false;
        ++m_fileNumber;
        m_fileDone = 0;
        std::size_t slash = entry->path.find_last_of('/');
        m_ctx.observer->ShowFile(slash == std::string::npos ? entry->path : entry->path.substr(slash + 1), entry->size,
                                 m_fileNumber);
        return 0;
    }
    const long got = m_file->Read(m_piece, kPiece);
    if (got > 0) {
        // Translation can double a piece: 512 bytes of LF become 1024.
        m_sendBuffer.resize(2 * kPiece);
        const std::size_t n = TranslateLineEnds(m_piece, static_cast<std::size_t>(got), m_ctx.settings.asciiSendCr,
                                                m_ctx.settings.asciiSendLf, m_sendBuffer.data());
        m_ctx.output->SendRaw(m_sendBuffer.data(), n);
        // Progress counts bytes of the file, not the translated bytes sent.
        m_fileDone += static_cast<uint64_t>(got);
        m_allDone += static_cast<uint64_t>(got);
        m_ctx.observer->ShowProgress(m_fileDone, m_allDone);
        char line[48];
        std::snprintf(line, sizeof line, "Sending %lu Byte(s)", static_cast<unsigned long>(m_fileDone));
        m_ctx.observer->ShowStatusText(line);
        m_pauseUntil = m_ctx.clock->NowMs() + kPauseMs;
    }
    // A short read ends the file: 1100 bytes come as 512, 512 and 76, while exactly 1024 need a
    // third read that returns 0. A negative count also lands here and fails the transfer.
    if (got < static_cast<long>(kPiece)) {
        m_nextFile = true;
        const bool closed = got >= 0 && m_file->Close();
        m_file.reset();
        if (!closed) {
            if (m_ctx.messages)
                m_ctx.messages->ShowStringMessage(got < 0 ? MessageId::TransferOpenFailed
                                                          : MessageId::TransferCloseFailed);
            return 2;
        }
    }
    return 0;
}

void AsciiSender::CloseFile() {
    if (m_file) m_file->Close();
    m_file.reset();
}

uint64_t AsciiSender::WakeAfterMs() {
    const uint64_t now = m_ctx.clock->NowMs();
    return m_pauseUntil > now ? m_pauseUntil - now : 0;
}

bool AsciiReceiver::Start(const std::string& directory, const std::string& name) {
    m_ctx.input->RingClear();
    m_path = JoinTransferPath(directory, name);
    MakeUniqueName(m_path, m_ctx.settings.renameOnCollision, *m_ctx.files);
    m_file = m_ctx.files->Create(m_path);
    m_done = 0;
    if (!m_file) {
        if (m_ctx.messages) m_ctx.messages->ShowStringMessage(MessageId::TransferOpenFailed);
        return false;
    }
    std::size_t slash = m_path.find_last_of('/');
    m_ctx.observer->ShowFile(slash == std::string::npos ? m_path : m_path.substr(slash + 1), 0, 1);
    return true;
}

bool AsciiReceiver::Flush(std::size_t count) {
    if (count == 0) return true;
    if (m_file->Write(m_buffer.data(), count) == count) {
        m_done += count;
        return true;
    }
    if (m_ctx.messages) m_ctx.messages->ShowStringMessage(MessageId::TransferWriteFailed);
    return false;
}

int AsciiReceiver::AsciiReceiveStep() {
    if (!m_file) return 2;
    m_buffer.resize(2 * kWriteBlock);
    std::size_t n = 0;
    // One byte at a time gives the same result as a block, since the translation keeps no state
    // between bytes.
    uint8_t in[1];
    while (m_ctx.input->RingHasData()) {
        in[0] = m_ctx.input->RingGetByte();
        n += TranslateLineEnds(in, 1, m_ctx.settings.asciiRecvCr, m_ctx.settings.asciiRecvLf, m_buffer.data() + n);
        // One turn adds at most 2 bytes to at most 2047, so n never passes 2049 in a buffer of
        // 4096.
        if (n >= kWriteBlock) {
            if (!Flush(n)) return 2;
            n = 0;
        }
    }
    if (!Flush(n)) return 2;
    m_ctx.observer->ShowProgress(m_done, m_done);
    return 0;
}

void AsciiReceiver::Close() {
    if (m_file) m_file->Close();
    m_file.reset();
}

}  // namespace lv
