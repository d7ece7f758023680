// XMODEM and YMODEM sender and receiver.
#include "transfer/Xmodem.h"

#include "config/Messages.h"
#include "transfer/SendList.h"
#include "transfer/TransferFiles.h"
#include "transfer/ZmodemFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv {

using namespace linexfer;

namespace {

// Sends and receives files as a state machine driven by received bytes and a timer. The first step
// after a Restart resets the state; each later step feeds the waiting bytes to SenderByte or
// ReceiverByte and then looks at the timeout set by Wait. A step returns 0 while the transfer goes
// on, 1 when it completed and 2 when it failed. YMODEM shares this path but puts a block 0 with
// name and size before each file and ends the batch with an empty one. Fail switches to a draining
// state that discards input until the line is quiet, so the caller must keep stepping after a
// failure.
constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, CPMEOF = 0x1A;
constexpr uint8_t kCrcStart = 'C';
constexpr uint64_t kStartWaitMs = 60000;
constexpr uint64_t kAckWaitMs = 10000;
constexpr uint64_t kStartEveryMs = 3000;
constexpr uint64_t kBlockWaitMs = 5000;
constexpr uint64_t kDrainQuietMs = 300;
constexpr uint64_t kDrainMaxMs = 3000;
constexpr int kTries = 10;
constexpr int kEndTries = 4;
constexpr uint64_t kEndWaitMs = 2000;
// The first start byte goes out at once, 20 timeouts repeat it and the 21st gives up: 21 * 3 s,
// about 63 seconds without an answer.
constexpr int kStartTries = 20;
constexpr int kCrcStartTries = 5;  // then an XMODEM receiver falls back to the checksum

// The receiving code here gives up at two CANs in a row, so the sequence still works on such a
// peer if some of the eight are lost.
const uint8_t kCancelSequence[] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, 8, 8, 8, 8, 8, 8, 8, 8};

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sum modulo 256: bytes 200 and 100 add up to 300 and give 44.
uint8_t Checksum(const uint8_t* data, std::size_t n) {
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i) s += data[i];
    return static_cast<uint8_t>(s);
}

}  // namespace

XmodemEngine::XmodemEngine(TransferContext& context) : m_ctx(context) {}

XmodemEngine::~XmodemEngine() = default;

// Drops a transfer at any point and deletes a half-received file. A finished file is not touched,
// because OnEot has already taken it out of m_outFile.
void XmodemEngine::Restart() {
    m_started = false;
    if (m_inFile) m_inFile->Close();
    m_inFile.reset();
    RemoveReceiveFile();
}

void XmodemEngine::Reset(bool sending) {
    m_started = true;
    m_sending = sending;
    m_tries = 0;
    // A copy, because the start handshake may change the mode for this transfer while the option
    // stays as set.
    m_crc = options.crc;
    m_result = 0;
    m_fileNumber = 0;
    m_fileDone = m_allDone = 0;
    m_cans = 0;
    m_in.clear();
    m_need = 0;
    m_startsSent = 0;
    m_progress.Start(m_ctx.clock->NowMs(), sending ? "Sending" : "Receiving");
    // A start byte that came early is lost here too; the receiver is expected to repeat it, as
    // SendStart does.
    m_ctx.input->RingClear();
}

// Restarts the timer, but clears the retry count only when the state changes. Waiting again in the
// same state after a bad block therefore keeps counting towards the limit.
void XmodemEngine::Wait(State s, uint64_t ms) {
    if (s != m_state) m_tries = 0;
    m_state = s;
    m_waitStart = m_ctx.clock->NowMs();
    m_timeoutMs = ms;
}

bool XmodemEngine::TimedOut() const { return m_ctx.clock->NowMs() - m_waitStart >= m_timeoutMs; }

uint64_t XmodemEngine::WakeAfterMs() {
    if (!m_started) return 0;
    // The end of draining depends on m_lastInput, and Fail does not set m_timeoutMs, so the
    // calculation below would use the wait of an earlier state.
    if (m_state == State::Draining) return kDrainQuietMs;
    const uint64_t now = m_ctx.clock->NowMs();
    const uint64_t due = m_waitStart + m_timeoutMs;
    return due > now ? due - now : 0;
}

void XmodemEngine::SendByte(uint8_t b) { m_ctx.output->SendRaw(&b, 1); }

// Closes the source, deletes the partial target and begins draining. The return value is normally
// 0, as the quiet time has only just begun; a later step returns the 2. cancelPeer is false where
// the peer cancelled by itself.
int XmodemEngine::Fail(const std::string& text, bool cancelPeer) {
    if (cancelPeer) m_ctx.output->SendRaw(kCancelSequence, sizeof kCancelSequence);
    if (m_inFile) m_inFile->Close();
    m_inFile.reset();
    RemoveReceiveFile();
    m_result = 2;
    m_resultText = text;
    m_state = State::Draining;
    m_waitStart = m_lastInput = m_ctx.clock->NowMs();
    return Drain();
}

int XmodemEngine::Drain() {
    const uint64_t now = m_ctx.clock->NowMs();
    bool any = false;
    while (m_ctx.input->RingHasData()) {
        m_ctx.input->RingGetByte();
        any = true;
    }
    if (any) m_lastInput = now;
    // Ends after 300 ms without input, or after 3000 ms in all, so a peer that keeps sending
    // cannot hold it here. Only then are the message shown and the result returned.
    if (now - m_lastInput < kDrainQuietMs && now - m_waitStart < kDrainMaxMs) return 0;
    m_ctx.observer->TransferMessage(m_resultText);
    m_started = false;
    return m_result;
}

// Returns at once without draining, so that bytes behind the protocol's end stay in the ring for
// the terminal.
int XmodemEngine::Finish() {
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_fileDone, m_allDone, true);
    m_ctx.observer->TransferMessage(kCompleted);
    m_started = false;
    return 1;
}

// A set m_outFile marks an unfinished receive. The file is closed before it is removed.
void XmodemEngine::RemoveReceiveFile() {
    if (!m_outFile) return;
    m_outFile->Close();
    m_outFile.reset();
    m_ctx.files->Remove(m_outPath);
}

// ---- Sender ----

int XmodemEngine::SendStep(SendList& list) {
    // The first step sends nothing: the receiver opens the exchange with its start byte. The list
    // is kept by pointer, so it must outlive the transfer; the argument of later steps is not
    // used.
    if (!m_started) {
        Reset(true);
        m_list = &list;
        m_batchEnd = false;
        if (const int r = OpenNext()) return r;
        Wait(State::WaitStart, kStartWaitMs);
        return 0;
    }
    if (m_state == State::Draining) return Drain();
    if (m_ctx.userBreak) return Fail(kUserBreak, true);
    while (m_ctx.input->RingHasData()) {
        if (const int r = SenderByte(m_ctx.input->RingGetByte())) return r;
        // Fail usually returns 0, so the state has to be checked as well. Otherwise another
        // waiting CAN would call Fail again and restart the drain.
        if (m_state == State::Draining) return 0;
    }
    if (!TimedOut()) return 0;
    // Some receivers answer the very end and then flush the line as they
    // quit: with every block acknowledged, a lost last answer costs nothing.
    const bool lastAnswer = (m_state == State::WaitEotAck && m_variant == XmodemVariant::Xmodem) ||
                            (m_state == State::WaitBlockAck && m_headerPending && m_batchEnd);
    // With the 2 s end wait, four timeouts repeat the last message and the fifth, after about 10
    // s, counts as success.
    if (lastAnswer && m_tries >= kEndTries) return Finish();
    // While waiting for the start there is nothing to repeat, so the first timeout, after 60 s, is
    // final. Elsewhere the 11th failed try ends the transfer.
    if (m_state == State::WaitStart || ++m_tries > kTries) return Fail(kTimeOut, true);
    m_progress.Retry();
    m_waitStart = m_ctx.clock->NowMs();
    char text[64];
    std::snprintf(text, sizeof text, "Retry send packet no. %d in times %d ...", m_seq, m_tries);
    m_ctx.observer->ShowStatusText(text);
    if (m_state == State::WaitEotAck) {
        SendByte(EOT);
    } else {
        SendBlock();
    }
    return 0;
}

// The next file of the list (YMODEM: its block 0 goes first); after the last
// a YMODEM batch ends with an empty block 0.
int XmodemEngine::OpenNext() {
    // XMODEM sends one file per transfer, so it asks the list only once.
    const SendEntry* entry = (m_variant == XmodemVariant::Xmodem && m_fileNumber > 0) ? nullptr : m_list->Next();
    if (!entry) {
        // Together these two flags make the next start byte be answered with the empty block 0.
        m_batchEnd = true;
        m_headerPending = m_variant == XmodemVariant::Ymodem;
        return 0;
    }
    m_sendPath = entry->path;
    m_inFile = m_ctx.files->OpenRead(m_sendPath);
    if (!m_inFile) {
        m_ctx.messages->ShowStringMessage(kOpenFailed);
        return Fail(kFailed, true);
    }
    m_fileSize = entry->size;
    m_fileDone = 0;
    m_eofRead = false;
    ++m_fileNumber;
    m_headerPending = m_variant == XmodemVariant::Ymodem;
    m_dataStarted = false;
    // Data blocks count from 1 in each file; 0 is the number of the header block.
    m_seq = 1;
    m_ctx.observer->ShowFile(BaseName(m_sendPath), m_fileSize, m_fileNumber);
    return 0;
}

// Leaves the complete block in m_frame, where SendBlock can repeat it unchanged. It holds the
// type, the number, its complement (1 goes with 254), the data and the check, CRC high byte first.
// A 128-byte block takes 133 bytes with CRC and 132 with the checksum.
void XmodemEngine::FrameBlock(uint8_t seq, const uint8_t* data, std::size_t size) {
    m_frame.clear();
    m_frame.push_back(size == 1024 ? STX : SOH);
    m_frame.push_back(seq);
    m_frame.push_back(static_cast<uint8_t>(255 - seq));
    m_frame.insert(m_frame.end(), data, data + size);
    if (m_crc) {
        const uint16_t crc = zmodem::Crc16(data, size);
        m_frame.push_back(static_cast<uint8_t>(crc >> 8));
        m_frame.push_back(static_cast<uint8_t>(crc));
    } else {
        m_frame.push_back(Checksum(data, size));
    }
}

// Writes the name, a NUL, then the size in decimal, the time in octal and a fixed mode; a
// 1500-byte notes.txt of unknown time gives "notes.txt", NUL, "1500 0 100644". For the end of the
// batch the block stays all zero, which the receiver sees as an empty name.
void XmodemEngine::BuildHeaderBlock(bool last) {
    std::vector<uint8_t> block(128, 0);
    if (!last) {
        std::string info = BaseName(m_sendPath);
        info.push_back('\0');
        char text[64];
        const auto mtime = m_ctx.files->ModifiedTime(m_sendPath);
        std::snprintf(text, sizeof text, "%llu %llo 100644", static_cast<unsigned long long>(m_fileSize),
                      static_cast<unsigned long long>(mtime.value_or(0)));
        info += text;
        // From 128 characters on, a 1024-byte block is used. The copy stops one short of the
        // block's size, so the text always ends in a zero.
        if (info.size() >= 128) block.assign(1024, 0);
        std::copy_n(info.begin(), std::min(info.size(), block.size() - 1), block.begin());
    }
    m_blockData = 0;
    FrameBlock(0, block.data(), block.size());
}

// False at the end of the file.
bool XmodemEngine::BuildDataBlock() {
    const bool big = m_variant == XmodemVariant::Ymodem || (options.oneK && m_crc);
    uint8_t data[1024];
    long n = 0;
    if (!m_eofRead) {
        n = m_inFile->Read(data, big ? 1024 : 128);
        // m_eofRead stays false on a read error; that is how the callers tell a failure from the
        // end of the file.
        if (n < 0) return false;
        if (n == 0) m_eofRead = true;
    }
    if (n == 0) return false;
    // If reads are full, a 1500-byte file goes out as 1024 bytes and then 476 bytes padded to
    // 1024. A rest of 128 bytes or less uses the small block, so 100 bytes get 28 of padding.
    const std::size_t size = (big && n > 128) ? 1024 : 128;
    std::fill(data + n, data + size, CPMEOF);
    // Counts the file's bytes without the padding, for the progress shown after the ACK.
    m_blockData = static_cast<std::size_t>(n);
    FrameBlock(m_seq, data, size);
    return true;
}

void XmodemEngine::SendBlock() { m_ctx.output->SendRaw(m_frame.data(), m_frame.size()); }

int XmodemEngine::SenderByte(uint8_t b) {
    if (b == CAN) {
        // One CAN may be line noise, so two in a row are needed; any other byte clears the count.
        if (++m_cans >= 2) return Fail(kCancelled, false);
        return 0;
    }
    m_cans = 0;
    switch (m_state) {
    case State::WaitStart:
        // The receiver's start byte picks the check: C for CRC, NAK for the checksum. YMODEM
        // ignores NAK here, as its blocks always carry a CRC.
        if (b == kCrcStart) {
            m_crc = true;
        } else if (b == NAK && m_variant == XmodemVariant::Xmodem) {
            m_crc = false;
        } else {
            return 0;
        }
        // A YMODEM file is started twice: the first C fetches block 0, the second one the data.
        if (m_headerPending) {
            BuildHeaderBlock(m_batchEnd);
        } else if (!BuildDataBlock()) {
            // An empty file ends here with EOT and no data block, while a read error cancels.
            if (!m_eofRead) return Fail(kFailed, true);
            SendByte(EOT);
            Wait(State::WaitEotAck, kEndWaitMs);
            return 0;
        }
        SendBlock();
        Wait(State::WaitBlockAck, m_batchEnd ? kEndWaitMs : kAckWaitMs);
        return 0;
    case State::WaitBlockAck:
        // A C while block 0 is unanswered means the receiver has not got it yet, so it counts as a
        // NAK. Checking m_headerPending matters, because data block 256 also carries the number 0.
        if (b == NAK || (b == kCrcStart && m_frame.size() > 1 && m_frame[1] == 0 && m_headerPending)) {
            if (++m_tries > kTries) return Fail(kCorrupted, true);
            m_progress.Retry();
            SendBlock();
            m_waitStart = m_ctx.clock->NowMs();
            return 0;
        }
        if (b != ACK) return 0;
        // Needed here because Wait keeps the count when the state remains WaitBlockAck.
        m_tries = 0;
        if (m_headerPending) {
            m_headerPending = false;
            if (m_batchEnd) return Finish();
            Wait(State::WaitStart, kStartWaitMs);  // the receiver's C starts the data
            return 0;
        }
        m_fileDone += m_blockData;
        m_allDone += m_blockData;
        m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_fileDone, m_allDone);
        // Must come before BuildDataBlock, which puts m_seq into the frame. On the wire the number
        // has one byte, so 255 is followed by 0.
        ++m_seq;
        if (!BuildDataBlock()) {
            if (!m_eofRead) return Fail(kFailed, true);
            SendByte(EOT);
            Wait(State::WaitEotAck, kEndWaitMs);
            return 0;
        }
        SendBlock();
        Wait(State::WaitBlockAck, kAckWaitMs);
        m_waitStart = m_ctx.clock->NowMs();
        return 0;
    case State::WaitEotAck:
        // Some receivers refuse the first EOT to be sure it was not noise; it is simply sent again
        // and not counted as a try.
        if (b == NAK) {
            SendByte(EOT);
            m_waitStart = m_ctx.clock->NowMs();
            return 0;
        }
        if (b != ACK) return 0;
        m_inFile->Close();
        m_inFile.reset();
        m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_fileDone, m_allDone, true);
        if (m_variant == XmodemVariant::Xmodem) return Finish();
        if (const int r = OpenNext()) return r;
        Wait(State::WaitStart, kStartWaitMs);
        return 0;
    default: return 0;
    }
}

// ---- Receiver ----

void XmodemEngine::SendStart() {
    // An XMODEM receiver sends C five times and NAK from the sixth start on, about 15 s after the
    // first. The switch is allowed only before any data, since the mode sets the expected block
    // length.
    ++m_startsSent;
    if (m_variant == XmodemVariant::Xmodem && m_crc && m_startsSent > kCrcStartTries && m_fileDone == 0 &&
        m_expect == 1)
        m_crc = false;
    SendByte(m_crc ? kCrcStart : NAK);
}

bool XmodemEngine::OpenXmodemFile(const std::string& name) {
    m_outPath = JoinTransferPath(m_ctx.settings.downloadDir, name);
    // Has to run before Create, which empties a file already at the path.
    MakeUniqueName(m_outPath, m_ctx.settings.renameOnCollision, *m_ctx.files);
    m_outFile = m_ctx.files->Create(m_outPath);
    if (!m_outFile) return false;
    ++m_fileNumber;
    m_ctx.observer->ShowFile(BaseName(m_outPath), 0, m_fileNumber);
    return true;
}

int XmodemEngine::ReceiveStep(const std::string& name) {
    if (!m_started) {
        Reset(false);
        m_outFile.reset();
        m_name = name;
        m_haveHeader = false;
        // YMODEM waits for the header block 0 first, XMODEM directly for data block 1.
        m_expect = m_variant == XmodemVariant::Ymodem ? 0 : 1;
        // The file is opened before the first start byte, because data may follow that byte at
        // once.
        if (m_variant == XmodemVariant::Xmodem && !OpenXmodemFile(name)) {
            m_ctx.messages->ShowStringMessage(kOpenFailed);
            return Fail(kFailed, true);
        }
        SendStart();
        Wait(State::WaitBlock, kStartEveryMs);
        return 0;
    }
    if (m_state == State::Draining) return Drain();
    if (m_ctx.userBreak) return Fail(kUserBreak, true);
    while (m_ctx.input->RingHasData()) {
        if (const int r = ReceiverByte(m_ctx.input->RingGetByte())) return r;
        if (m_state == State::Draining) return 0;
    }
    if (!TimedOut()) return 0;
    // Before the first data a start byte is repeated instead of a NAK, with 20 tries rather than
    // 10.
    const bool starting = m_expect <= 1 && m_fileDone == 0 && m_in.empty();
    if (++m_tries > (starting ? kStartTries : kTries)) return Fail(kTimeOut, true);
    m_progress.Retry();
    // A partial block is thrown away, as the sender repeats the whole block; with m_need at 0 the
    // next byte is again looked at as a block's first.
    m_in.clear();
    m_need = 0;
    m_waitStart = m_ctx.clock->NowMs();
    if (starting) {
        SendStart();
    } else {
        SendByte(NAK);
    }
    return 0;
}

// m_need is 0 between blocks and otherwise the full length of the block being collected. Inside a
// block EOT and CAN are plain data, so they are looked at only between blocks.
int XmodemEngine::ReceiverByte(uint8_t b) {
    if (m_need == 0) {
        if (b == SOH || b == STX) {
            m_in.assign(1, b);
            // Header, data and check: 3 + 1024 + 2 = 1029 bytes, or 3 + 128 + 1 = 132 with the
            // checksum.
            m_need = 3u + (b == STX ? 1024u : 128u) + (m_crc ? 2u : 1u);
            m_cans = 0;
            return 0;
        }
        if (b == EOT) return OnEot();
        if (b == CAN) {
            if (++m_cans >= 2) return Fail(kCancelled, false);
            return 0;
        }
        m_cans = 0;
        return 0;  // noise between blocks
    }
    m_in.push_back(b);
    if (m_in.size() < m_need) return 0;
    m_need = 0;
    return OnBlock();
}

int XmodemEngine::OnBlock() {
    const std::size_t size = m_in[0] == STX ? 1024 : 128;
    const uint8_t seq = m_in[1];
    const uint8_t* data = m_in.data() + 3;
    // Number and complement must add up to 255, as 5 and 250 do.
    bool ok = static_cast<uint8_t>(seq + m_in[2]) == 255;
    if (ok && m_crc) {
        ok = zmodem::Crc16(data, size) == ((m_in[3 + size] << 8) | m_in[4 + size]);
    } else if (ok) {
        ok = Checksum(data, size) == m_in[3 + size];
    }
    if (!ok) {
        if (++m_tries > kTries) return Fail(kCorrupted, true);
        m_progress.Retry();
        m_in.clear();
        SendByte(NAK);
        Wait(State::WaitBlock, kBlockWaitMs);
        return 0;
    }
    m_tries = 0;
    // With block 5 expected, a second block 4 is acknowledged but not written again. While a
    // YMODEM header is awaited this test is off, and the branch below decides.
    if (seq == static_cast<uint8_t>(m_expect - 1) && !(m_variant == XmodemVariant::Ymodem && !m_haveHeader)) {
        SendByte(ACK);  // a repeat: our ACK was lost
        Wait(State::WaitBlock, kBlockWaitMs);
        return 0;
    }
    if (m_variant == XmodemVariant::Ymodem && !m_haveHeader) {
        if (seq != 0) {
            // Block 1 before any header means the sender is not using YMODEM. Between files, a
            // numbered block is acknowledged and dropped, as it can be a late repeat from the last
            // file.
            if (seq == 1 && m_fileNumber == 0) return Fail(kCorrupted, true);
            SendByte(ACK);
            return 0;
        }
        return OnHeaderBlock(data, size);
    }
    // A NAK would only bring the same block again, so a gap in the numbers cannot be repaired.
    if (seq != m_expect) return Fail(kCorrupted, true);
    std::size_t keep = size;
    // Cuts the padding when the size is known: of 1500 bytes the second 1024-byte block keeps 476.
    // The inner min prevents an unsigned wrap once the announced size is reached; further blocks
    // then keep 0 bytes.
    if (m_announced > 0)
        keep = static_cast<std::size_t>(std::min<uint64_t>(size, m_announced - std::min(m_announced, m_fileDone)));
    // Written before the ACK, because the sender moves on from an acknowledged block.
    if (keep && m_outFile->Write(data, keep) != keep) return Fail(kCannotWrite, true);
    m_fileDone += keep;
    m_allDone += keep;
    ++m_expect;
    SendByte(ACK);
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_fileDone, m_allDone);
    Wait(State::WaitBlock, kBlockWaitMs);
    return 0;
}

int XmodemEngine::OnHeaderBlock(const uint8_t* data, std::size_t size) {
    const uint8_t* nul = std::find(data, data + size, 0);
    const std::string name(data, nul);
    // An empty name is the sender's end of the batch.
    if (name.empty()) {
        SendByte(ACK);
        return Finish();
    }
    // Without a NUL in the block there is no information part, and nul + 1 would lie past the end.
    std::string rest = nul < data + size ? std::string(nul + 1, data + size) : std::string();
    rest = rest.substr(0, rest.find('\0'));
    m_announced = 0;
    m_mtime = -1;
    char* p = rest.data();
    char* next = nullptr;
    // The size is decimal and the time octal: "1500 17" gives 1500 bytes and second 15. A field
    // that is absent leaves 0 for the size or -1 for the time, meaning unknown.
    const unsigned long long announced = std::strtoull(p, &next, 10);
    if (next != p) {
        m_announced = announced;
        p = next;
        const long long mtime = std::strtoll(p, &next, 8);
        if (next != p && mtime > 0) m_mtime = mtime;
    }
    if (m_announced > 0) {
        const auto free = m_ctx.files->FreeSpace(m_ctx.settings.downloadDir);
        // Refused before the file is created; with unknown free space the receive goes ahead.
        if (free && m_announced > *free) return Fail(kNoSpace, true);
    }
    ReceivedFile target = OpenReceivedFile(name, m_ctx.settings, *m_ctx.files);
    if (!target.file) return Fail(kCannotWrite, true);
    m_outFile = std::move(target.file);
    // Must be the path of the open file, since removal after a failure and the time setting use
    // it.
    m_outPath = target.path;
    ++m_fileNumber;
    m_fileDone = 0;
    m_haveHeader = true;
    m_expect = 1;
    m_ctx.observer->ShowFile(target.shownName, m_announced, m_fileNumber);
    // The ACK accepts the header and the C asks for the data, matching the sender's two waits.
    // Both go out only once the file is open.
    SendByte(ACK);
    SendByte(kCrcStart);
    Wait(State::WaitBlock, kBlockWaitMs);
    return 0;
}

int XmodemEngine::OnEot() {
    // With no open file this is typically a repeated EOT whose ACK was lost, so it is just
    // acknowledged again.
    if (!m_outFile) {
        SendByte(ACK);
        return 0;
    }
    // Taken out of the member so that later clean-up cannot delete a finished file. If closing
    // fails it is put back, and Fail then removes it.
    std::unique_ptr<OutFile> file = std::move(m_outFile);
    if (!file->Close()) {
        m_outFile = std::move(file);
        return Fail(kCannotClose, true);
    }
    // Done after Close, since writing to the file would change its time again.
    if (m_mtime > 0) m_ctx.files->SetModifiedTime(m_outPath, m_mtime);
    SendByte(ACK);
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_fileDone, m_allDone, true);
    if (m_variant == XmodemVariant::Xmodem) return Finish();
    // Back to waiting for a header; the C below asks for the next file's block 0 or the empty one
    // that ends the batch.
    m_haveHeader = false;
    m_expect = 0;
    m_mtime = -1;
    SendByte(kCrcStart);
    Wait(State::WaitBlock, kStartEveryMs);
    return 0;
}

}  // namespace lv
