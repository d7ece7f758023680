// ZMODEM sender and receiver. The sender streams subpackets and goes back
// to whatever position the receiver asks for; the receiver asks for the
// position it has after every damaged frame.
#include "transfer/Zmodem.h"

#include "config/Messages.h"
#include "transfer/SendList.h"
#include "transfer/TransferFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lv {

using namespace zmodem;
using namespace linexfer;

namespace {

constexpr uint64_t kInitWaitMs = 10000;
constexpr uint64_t kWaitMs = 10000;
constexpr uint64_t kFinishWaitMs = 3000;
// When this runs out, ReceiverTimeOut calls Finish, so a missing "OO" still counts as a completed
// transfer.
constexpr uint64_t kOverAndOutMs = 500;
constexpr uint64_t kDrainQuietMs = 300;
// A peer that keeps sending can hold Drain no longer than this, since the limit counts from the
// failure and not from the last byte.
constexpr uint64_t kDrainMaxMs = 3000;
constexpr int kInitTries = 6;
constexpr int kTries = 10;
constexpr int kMaxErrors = 20;
// Checked before a subpacket is built, so a step may end a little past it: with subpackets of 100
// bytes, 8100 is still below the limit and the step ends at 8200.
constexpr std::size_t kStepBytes = 8192;  // file bytes sent per step
constexpr std::size_t kInputPerStep = 65536;
constexpr std::size_t kInputBlock = 16384;

// "docs/a.txt" gives "a.txt"; a path without a slash comes back whole, and one that ends in a
// slash gives an empty name.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ZmodemEngine::ZmodemEngine(TransferContext& context) : m_ctx(context) {}

ZmodemEngine::~ZmodemEngine() = default;

// Drops the transfer without a word to the peer. A half-received file is deleted, and the next
// SendStep or ReceiveStep finds m_started false and begins anew through Reset.
void ZmodemEngine::Restart() {
    m_started = false;
    DropInput();
    CloseSendFile();
    if (m_outFile) RemoveReceiveFile();
}

// Leaves m_state as the last transfer left it, so the caller must follow with Wait. An open
// receive file is not deleted here either; Restart does that.
void ZmodemEngine::Reset(bool sending) {
    m_started = true;
    m_sending = sending;
    m_reader = Reader{};
    m_writer = Writer{};
    m_writer.SetEscapeAll(options.escapeAll);
    m_crc32 = false;
    m_afterEnd.clear();
    m_tries = m_errors = 0;
    m_result = 0;
    m_skipped = 0;
    m_fileNumber = 0;
    m_allDone = m_allBefore = 0;
    m_peerWindow = 0;
    m_peerStreams = true;
    m_overAndOut = 0;
    m_progress.Start(m_ctx.clock->NowMs(), sending ? "Sending" : "Receiving");
    m_lastInput = m_ctx.clock->NowMs();
    // Everything that arrived before the start is thrown away. A ZRINIT that came earlier
    // therefore reaches the sender only through options.peerInit.
    m_ctx.input->RingClear();
    DropInput();
}

// ---- Common ----

void ZmodemEngine::Send(std::vector<uint8_t>& bytes) {
    // The writer's calls add to m_out, so a header and its subpacket can leave in one SendRaw.
    // Clearing it afterwards keeps the next frame from repeating this one.
    if (!bytes.empty()) m_ctx.output->SendRaw(bytes.data(), bytes.size());
    bytes.clear();
}

void ZmodemEngine::SendHex(uint8_t type, uint32_t pos) {
    m_writer.HexHeader(m_out, Header::At(type, pos));
    Send(m_out);
}

void ZmodemEngine::SendHexFlags(uint8_t type, uint8_t f0, uint8_t f1) {
    m_writer.HexHeader(m_out, Header::Flags(type, f0, f1));
    Send(m_out);
}

// The count of tries starts over only when the state changes; waiting again in the same state
// keeps it, so a peer that stays silent is given up in the end. Code that must change the state
// and keep the count sets m_state directly, as ReceiverTimeOut does.
void ZmodemEngine::Wait(State state, uint64_t timeoutMs) {
    if (state != m_state) m_tries = 0;
    m_state = state;
    m_waitStart = m_ctx.clock->NowMs();
    m_timeoutMs = timeoutMs;
}

bool ZmodemEngine::TimedOut() const { return m_ctx.clock->NowMs() - m_waitStart >= m_timeoutMs; }

// Tells the caller how long it may sleep when no input comes; 0 means call again at once. A wait
// begun at 5000 with a timeout of 10000 is due at 15000, so at 12000 the answer is 3000. Streaming
// gives 0 because there is more to send without any input.
uint64_t ZmodemEngine::WakeAfterMs() {
    if (!m_started) return 0;
    if (m_state == State::Streaming) return 0;
    const uint64_t now = m_ctx.clock->NowMs();
    if (m_state == State::Draining) return kDrainQuietMs;
    const uint64_t due = m_waitStart + m_timeoutMs;
    return due > now ? due - now : 0;
}

// Ends the transfer in two stages. The result and its text are only stored here, and later steps
// drain the line before they report them. The return value is therefore usually still 0, which is
// why TakeInput and both step methods test for Draining after an event. Pass cancelPeer as false
// when the peer has already given up.
int ZmodemEngine::Fail(const std::string& text, bool cancelPeer) {
    if (cancelPeer) m_ctx.output->SendRaw(kCancelSequence, sizeof kCancelSequence);
    CloseSendFile();
    RemoveReceiveFile();
    m_result = 2;
    m_resultText = text;
    // What the peer still had under way would land on the screen.
    m_state = State::Draining;
    m_waitStart = m_ctx.clock->NowMs();
    m_lastInput = m_waitStart;
    return Drain();
}

// The user stopped: the receiver says ZABORT first, then both cancel.
int ZmodemEngine::Cancel(const std::string& text) {
    if (!m_sending) SendHex(ZABORT, 0);
    return Fail(text, true);
}

int ZmodemEngine::Drain() {
    const uint64_t now = m_ctx.clock->NowMs();
    // Bytes already taken from the ring but not yet parsed count as input too, so they also
    // restart the quiet time.
    bool any = m_inPos < m_inCount;
    DropInput();
    while (m_ctx.input->RingHasData()) {
        m_ctx.input->RingGetByte();
        any = true;
    }
    if (any) m_lastInput = now;
    // Goes on until the line has been quiet for 300 ms or 3000 ms have passed since the failure.
    // If the last byte came 1000 ms after the failure, the result is reported at 1300 ms.
    if (now - m_lastInput < kDrainQuietMs && now - m_waitStart < kDrainMaxMs) return 0;
    m_ctx.observer->TransferMessage(m_resultText);
    m_started = false;
    return m_result;
}

// Hands the waiting bytes to the reader and each event to the side that is active. A result other
// than 0 means the transfer is over; 0 covers an empty ring, a used-up step allowance and the
// start of draining alike.
int ZmodemEngine::TakeInput() {
    if (m_in.size() < kInputBlock) m_in.resize(kInputBlock);
    std::size_t taken = 0;
    for (;;) {
        if (m_inPos == m_inCount) {
            // Tested only once the block is used up, so bytes already read are parsed first and
            // none are left behind between steps.
            if (taken >= kInputPerStep) return 0;
            DropInput();
            m_inCount = m_ctx.input->RingRead(m_in.data(), m_in.size());
            if (m_inCount == 0) return 0;
            taken += m_inCount;
        }
        // Here the bytes bypass the reader and go one at a time, because the first one that is not
        // part of the ending belongs to the host and must be kept.
        if (!m_sending && m_state == State::WaitOverAndOut) {
            if (const int r = OverAndOutByte(m_in[m_inPos++])) return r;
            continue;
        }
        std::size_t used = 0;
        // The reader stops at an event and reports in used how far it came. The handler runs
        // before the next byte is parsed, so its ExpectData or HuntHeader applies from exactly
        // that byte on.
        const Event e = m_reader.Push(m_in.data() + m_inPos, m_inCount - m_inPos, used);
        m_inPos += used;
        if (e == Event::None) continue;
        if (const int r = m_sending ? SenderEvent(e) : ReceiverEvent(e)) return r;
        // Fail returned 0 but the transfer is lost; whatever else arrives is for Drain and must
        // not be parsed as frames.
        if (m_state == State::Draining) return 0;
    }
}

int ZmodemEngine::Finish() {
    // m_inPos must already stand behind the last protocol byte, as all the rest is kept as the
    // host's output. It is appended because OverAndOutByte may have stored a first byte there.
    m_afterEnd.append(reinterpret_cast<const char*>(m_in.data()) + m_inPos, m_inCount - m_inPos);
    DropInput();
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), 0, m_allDone, true);
    m_ctx.observer->TransferMessage(kCompleted);
    m_started = false;
    return 1;
}

// Deletes only a file still being received. EndOfFile takes each finished one out of m_outFile, so
// the earlier files of a batch survive a later failure.
void ZmodemEngine::RemoveReceiveFile() {
    if (!m_outFile) return;
    m_outFile->Close();
    m_outFile.reset();
    m_ctx.files->Remove(m_outPath);
}

void ZmodemEngine::CloseSendFile() {
    if (m_inFile) m_inFile->Close();
    m_inFile.reset();
}

// ---- Sender ----

int ZmodemEngine::SendStep(SendList& list) {
    if (!m_started) {
        Reset(true);
        m_list = &list;
        // The exchange empties the option, so a stored ZRINIT serves one transfer and the next one
        // asks the receiver again.
        if (auto init = std::exchange(options.peerInit, std::nullopt)) {
            // The receiver already said what it can: no need to ask again.
            Wait(State::WaitReceiverInit, kInitWaitMs);
            return TakeReceiverInit(*init);
        }
        // Typed at the remote shell, this starts the receiving program, so it has to go out before
        // the first header.
        if (options.sendRzCommand) {
            static const uint8_t kRz[] = {'r', 'z', '\r'};
            m_ctx.output->SendRaw(kRz, sizeof kRz);
        }
        SendHex(ZRQINIT, 0);
        Wait(State::WaitReceiverInit, kInitWaitMs);
        return 0;
    }
    if (m_state == State::Draining) return Drain();
    // Stands behind the draining test, so a break that is still set cannot start the cancelling
    // over again.
    if (m_ctx.userBreak) return Cancel(kUserBreak);
    // Input comes before new data, so a ZRPOS or ZSKIP takes effect before more of the file is
    // read and sent.
    if (const int r = TakeInput()) return r;
    if (m_state == State::Draining) return 0;
    if (m_state == State::Streaming) return StreamSome();
    if (TimedOut()) return SenderTimeOut();
    return 0;
}

// The same header means different things in different states, so each case tests m_state first. A
// late or repeated answer that does not fit the current wait is mostly ignored.
int ZmodemEngine::SenderEvent(Event e) {
    if (e == Event::Cancel) return Fail(kCancelled, false);
    if (e != Event::Header) return 0;  // damage on the way back: the receiver repeats itself
    const Header& h = m_reader.header();
    switch (h.type) {
    case ZRINIT:
        if (m_state == State::WaitReceiverInit) return TakeReceiverInit(h);
        // Only this ZRINIT confirms the file just sent. Its size then joins m_allBefore, the base
        // for the next file's progress: after a file of 1000 bytes, position 200 in the next one
        // shows as 1200 in all.
        if (m_state == State::WaitEofAnswer) {
            CloseSendFile();
            m_allBefore += m_fileSize;
            m_allDone = m_allBefore;
            return NextFile();
        }
        if (m_state == State::WaitFilePosition) SendFileHeader();  // it missed the ZFILE
        return 0;
    case ZCHALLENGE: SendHex(ZACK, h.Position()); return 0;
    case ZRPOS:
        // Without an open file there is nothing to position. In WaitFilePosition the header is the
        // normal answer to ZFILE, and a position above 0 there resumes a file; in the other states
        // it asks for a repeat and counts as a retry.
        if (m_state == State::WaitReceiverInit || m_state == State::WaitFinish || !m_inFile) return 0;
        if (m_state != State::WaitFilePosition) m_progress.Retry();
        if (!SeekTo(h.Position())) return Fail(kCorrupted, true);
        StartData(h.Position());
        return 0;
    case ZACK:
        if (m_state == State::WaitInitAck) return NextFile();
        if (m_state == State::WaitAck) {
            m_ackedPos = std::max<uint64_t>(m_ackedPos, h.Position());
            m_state = State::Streaming;
        }
        return 0;
    case ZSKIP:
        // A skipped file counts with its whole size, so the batch total and the bytes left in the
        // next ZFILE still add up.
        if (m_state == State::WaitFilePosition || m_state == State::Streaming || m_state == State::WaitAck ||
            m_state == State::WaitEofAnswer) {
            ++m_skipped;
            CloseSendFile();
            m_allBefore += m_fileSize;
            m_allDone = m_allBefore;
            return NextFile();
        }
        return 0;
    case ZNAK:
        if (m_state == State::WaitFilePosition) SendFileHeader();
        if (m_state == State::WaitReceiverInit) SendHex(ZRQINIT, 0);
        return 0;
    case ZFIN:
        if (m_state == State::WaitFinish) {
            static const uint8_t kOverAndOut[] = {'O', 'O'};
            m_ctx.output->SendRaw(kOverAndOut, sizeof kOverAndOut);
            // The header's CR LF is not the host's output.
            for (int i = 0; i < 2 && m_inPos < m_inCount && IsHeaderTail(m_in[m_inPos]); ++i) ++m_inPos;
            return Finish();
        }
        // A receiver that says goodbye while files are still under way has ended the session
        // early, so this is a failure.
        return Fail(kFailed, true);
    case ZABORT:
    case ZFERR:
    case ZCAN: return Fail(kFailed, true);
    default: return 0;
    }
}

// What the receiver can (32-bit checks, escaping, its buffer) decides how
// this side sends.
int ZmodemEngine::TakeReceiverInit(const Header& h) {
    // The flag byte ZF0 is the last of the four header bytes, while the buffer size lies in the
    // first two, low byte first: 0x00 and 0x04 give 1024. A size of 0 sets no limit.
    const uint8_t caps = h.b[3];
    m_crc32 = (caps & CANFC32) != 0;
    // Only ever switched on here, as Reset may have set it already from this side's own option.
    if (caps & ESCCTL) m_writer.SetEscapeAll(true);
    m_peerWindow = static_cast<uint16_t>(h.b[0] | (h.b[1] << 8));
    // Both flags are needed: the receiver must be able to send while it receives and to write its
    // file meanwhile. Otherwise StreamSome limits itself to one block per answer.
    m_peerStreams = (caps & CANFDX) && (caps & CANOVIO);
    if (options.escapeAll) {
        // Ask the receiver to escape every control in what it sends.
        static const uint8_t kNoAttention[] = {0};
        m_writer.BinaryHeader(m_out, Header::Flags(ZSINIT, TESCCTL), m_crc32);
        m_writer.Subpacket(m_out, kNoAttention, 1, ZCRCW, m_crc32);
        Send(m_out);
        Wait(State::WaitInitAck, kWaitMs);
        return 0;
    }
    return NextFile();
}

int ZmodemEngine::SenderTimeOut() {
    const int limit = m_state == State::WaitReceiverInit ? kInitTries : kTries;
    // Six tries mean six repeats, and the seventh time-out gives up: a receiver that never answers
    // costs 7 times 10 seconds.
    if (++m_tries > limit) {
        // Every file was confirmed: a lost ZFIN answer costs nothing.
        if (m_state == State::WaitFinish) return Finish();
        return Fail(kTimeOut, true);
    }
    m_progress.Retry();
    // Starts the clock again without Wait, so the same state goes on with its count.
    m_waitStart = m_ctx.clock->NowMs();
    char text[64];
    std::snprintf(text, sizeof text, "Retry send packet no. %d in times %d ...", static_cast<int>(m_state), m_tries);
    m_ctx.observer->ShowStatusText(text);
    switch (m_state) {
    case State::WaitReceiverInit: SendHex(ZRQINIT, 0); break;
    case State::WaitFilePosition: SendFileHeader(); break;
    case State::WaitInitAck: return NextFile();  // not every receiver answers a ZSINIT
    case State::WaitAck:
        // The ZCRCW or its answer was lost: go on from what was confirmed.
        if (!SeekTo(m_ackedPos)) return Fail(kCorrupted, true);
        StartData(m_ackedPos);
        break;
    case State::WaitEofAnswer:
        m_writer.BinaryHeader(m_out, Header::At(ZEOF, static_cast<uint32_t>(m_sendPos)), m_crc32);
        Send(m_out);
        break;
    case State::WaitFinish:
        m_state = State::WaitFinish;
        SendHex(ZFIN, 0);
        break;
    default: break;
    }
    return 0;
}

// Also the end of the batch: with no entry left it says ZFIN and waits for the receiver's own. A
// file that cannot be opened fails the whole transfer and is not passed over.
int ZmodemEngine::NextFile() {
    const SendEntry* entry = m_list->Next();
    if (!entry) {
        SendHex(ZFIN, 0);
        Wait(State::WaitFinish, kFinishWaitMs);
        return 0;
    }
    m_sendPath = entry->path;
    m_inFile = m_ctx.files->OpenRead(m_sendPath);
    if (!m_inFile) {
        m_ctx.messages->ShowStringMessage(kOpenFailed);
        return Fail(kFailed, true);
    }
    m_fileSize = entry->size;
    m_filePos = m_sendPos = m_ackedPos = 0;
    m_fileEnd = false;
    ++m_fileNumber;
    m_ctx.observer->ShowFile(BaseName(m_sendPath), m_fileSize, m_fileNumber);
    SendFileHeader();
    Wait(State::WaitFilePosition, kWaitMs);
    return 0;
}

// The subpacket holds the name, a zero byte, then size, time in octal, mode, serial number, files
// left and bytes left. The first of two files, 1000 bytes of 1500 and without a known time, gives
// "1000 0 100644 0 2 1500".
void ZmodemEngine::SendFileHeader() {
    std::vector<uint8_t> info;
    const std::string name = BaseName(m_sendPath);
    info.insert(info.end(), name.begin(), name.end());
    info.push_back(0);
    const auto mtime = m_ctx.files->ModifiedTime(m_sendPath);
    // The current file is counted too: with 3 entries and the cursor at 1, the result is 3.
    std::size_t left = m_list->entries.size() - m_list->cursor + 1;
    uint64_t bytesLeft = m_list->totalBytes - m_allBefore;
    char text[96];
    std::snprintf(text, sizeof text, "%llu %llo 100644 0 %zu %llu", static_cast<unsigned long long>(m_fileSize),
                  static_cast<unsigned long long>(mtime.value_or(0)), left, static_cast<unsigned long long>(bytesLeft));
    info.insert(info.end(), text, text + std::strlen(text));
    info.push_back(0);
    Header h = Header::Flags(ZFILE, ZCBIN);
    m_writer.BinaryHeader(m_out, h, m_crc32);
    m_writer.Subpacket(m_out, info.data(), info.size(), ZCRCW, m_crc32);
    Send(m_out);
}

// The file is read from its start again when the receiver asks for a
// position behind the one read.
bool ZmodemEngine::SeekTo(uint64_t pos) {
    // A position equal to the size is valid: StreamSome then reads nothing and sends an empty last
    // subpacket and ZEOF.
    if (pos > m_fileSize) return false;
    if (pos < m_filePos) {
        CloseSendFile();
        m_inFile = m_ctx.files->OpenRead(m_sendPath);
        if (!m_inFile) return false;
        m_filePos = 0;
    }
    m_block.resize(16384);
    // Moves forward by reading and discarding. To go from 40000 back to 20000 the file is opened
    // again, then 16384 and 3616 bytes are read. A file that ends too early returns false, and the
    // callers fail the transfer.
    while (m_filePos < pos) {
        const long n = m_inFile->Read(m_block.data(), std::min<uint64_t>(m_block.size(), pos - m_filePos));
        if (n <= 0) return false;
        m_filePos += static_cast<uint64_t>(n);
    }
    return true;
}

// SeekTo must have succeeded for the same position first, because only the counters are set here
// and the data then comes from wherever the file stands.
void ZmodemEngine::StartData(uint64_t pos) {
    m_sendPos = pos;
    m_ackedPos = pos;
    m_fileEnd = false;
    m_writer.BinaryHeader(m_out, Header::At(ZDATA, static_cast<uint32_t>(pos)), m_crc32);
    Send(m_out);
    m_state = State::Streaming;
}

int ZmodemEngine::StreamSome() {
    const std::size_t block = std::clamp<std::size_t>(options.blockSize, 32, kMaxSubpacket);
    m_block.resize(block);
    std::size_t sent = 0;
    while (sent < kStepBytes) {
        std::size_t want = block;
        // A receiver with a buffer gets no more than it holds before it answers.
        uint64_t window = m_peerWindow;
        if (!m_peerStreams && !window) window = block;
        // What the receiver's buffer still has room for: confirmed up to 4096 with a window of
        // 2048 and sent up to 5632, there is room for 512 bytes, even if a block is 1024.
        if (window) want = static_cast<std::size_t>(std::min<uint64_t>(want, m_ackedPos + window - m_sendPos));
        long n = 0;
        if (want > 0) {
            n = m_inFile->Read(m_block.data(), want);
            if (n < 0) return Fail(kFailed, true);
        }
        m_filePos += static_cast<uint64_t>(n);
        m_sendPos += static_cast<uint64_t>(n);
        sent += static_cast<std::size_t>(n);
        // A short read ends the file as well as reaching the listed size, so a file that shrank
        // meanwhile is closed with a ZEOF at the position really sent. The end is tested before
        // the full window, so the last subpacket is always a ZCRCE.
        const bool atEnd = n < static_cast<long>(want) || m_sendPos >= m_fileSize;
        const bool windowFull = window && m_sendPos >= m_ackedPos + window;
        uint8_t end = ZCRCG;
        if (atEnd) {
            end = ZCRCE;
        } else if (windowFull) {
            end = ZCRCW;
        }
        m_writer.Subpacket(m_out, m_block.data(), static_cast<std::size_t>(n), end, m_crc32);
        Send(m_out);
        m_allDone = m_allBefore + m_sendPos;
        if (atEnd) {
            m_writer.BinaryHeader(m_out, Header::At(ZEOF, static_cast<uint32_t>(m_sendPos)), m_crc32);
            Send(m_out);
            m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_sendPos, m_allDone, true);
            Wait(State::WaitEofAnswer, kWaitMs);
            return 0;
        }
        if (end == ZCRCW) {
            Wait(State::WaitAck, kWaitMs);
            break;
        }
    }
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_sendPos, m_allDone);
    return 0;
}

// ---- Receiver ----

void ZmodemEngine::SendReceiverInit() {
    uint8_t caps = CANFDX | CANOVIO;
    if (options.offerCrc32) caps |= CANFC32;
    if (options.escapeAll) caps |= ESCCTL;
    Header h = Header::Flags(ZRINIT, caps);
    // Low byte first, the order TakeReceiverInit reads: 8192 becomes 0x00 and 0x20.
    h.b[0] = static_cast<uint8_t>(options.receiveWindow);
    h.b[1] = static_cast<uint8_t>(options.receiveWindow >> 8);
    m_writer.HexHeader(m_out, h);
    Send(m_out);
}

// The first call only announces this side with ZRINIT. Later calls let the incoming headers drive
// the work, and the clock is looked at only after the input, so an answer that is already here is
// not counted as late.
int ZmodemEngine::ReceiveStep() {
    if (!m_started) {
        Reset(false);
        m_outFile.reset();
        SendReceiverInit();
        Wait(State::WaitFileHeader, kInitWaitMs);
        return 0;
    }
    if (m_state == State::Draining) return Drain();
    if (m_ctx.userBreak) return Cancel(kUserBreak);
    if (const int r = TakeInput()) return r;
    if (m_state == State::Draining) return 0;
    if (TimedOut()) return ReceiverTimeOut();
    return 0;
}

// After the answer to ZFIN: "OO", or the sender's ZFIN again when the answer
// was late. Some senders' "OO" never arrives (they flush the line as they
// exit): any other byte is the host's own output and ends the transfer.
int ZmodemEngine::OverAndOutByte(uint8_t b) {
    // The pad byte may begin a repeated ZFIN, so from there on every byte goes to the reader until
    // it reports an event. The wait is not restarted, so repeats cannot prolong the ending.
    if (m_finRepeat || b == zmodem::kPad) {
        m_finRepeat = true;
        const Event e = m_reader.Push(b);
        if (e == Event::None) return 0;
        m_finRepeat = false;
        if (e == Event::Header && m_reader.header().type == ZFIN) SendHex(ZFIN, 0);
        return 0;
    }
    if (b == 'O') return ++m_overAndOut == 2 ? Finish() : 0;
    if (IsHeaderTail(b)) return 0;
    // Stored before Finish, which appends the rest of the block behind it, so the host's output
    // keeps its order.
    m_afterEnd.assign(1, static_cast<char>(b));
    return Finish();
}

int ZmodemEngine::ReceiverEvent(Event e) {
    switch (e) {
    case Event::Cancel: return Fail(kCancelled, false);
    case Event::BadHeader:
    case Event::BadData:
        // OnFileInfo and OnData set the count back to 0, so only damage without good data in
        // between adds up; the 21st such error gives up.
        if (++m_errors > kMaxErrors) return Fail(kCorrupted, true);
        m_progress.Retry();
        if (m_outFile) {
            // Everything after the damage is thrown away until the sender
            // starts again where this side stands.
            m_reader.HuntHeader();
            SendHex(ZRPOS, static_cast<uint32_t>(m_recvPos));
            Wait(State::WaitData, kWaitMs);
        } else {
            // The sender answers a repeated ZRINIT with its header again.
            SendReceiverInit();
            Wait(State::WaitFileHeader, kWaitMs);
        }
        return 0;
    case Event::Data:
        if (m_state == State::ReadFileInfo) return OnFileInfo();
        if (m_state == State::ReadInitData) {
            // The attention string is not needed: this side never interrupts.
            SendHex(ZACK, 1);
            Wait(State::WaitFileHeader, kWaitMs);
            return 0;
        }
        if (m_state == State::ReadData) return OnData();
        return 0;
    default: break;
    }
    const Header& h = m_reader.header();
    switch (h.type) {
    case ZRQINIT:
        // With a file open no ZRINIT is sent, since a sender waiting after its ZEOF would take it
        // as the confirmation of that file.
        if (!m_outFile) SendReceiverInit();
        return 0;
    case ZSINIT:
        if (h.b[3] & TESCCTL) m_writer.SetEscapeAll(true);
        m_crc32 = m_reader.headerCrc32();
        m_reader.ExpectData();
        Wait(State::ReadInitData, kWaitMs);
        return 0;
    case ZFILE:
        m_crc32 = m_reader.headerCrc32();
        // The subpacket follows the header directly, so the reader has to be switched before it
        // sees another byte.
        m_reader.ExpectData();
        Wait(State::ReadFileInfo, kWaitMs);
        return 0;
    case ZDATA:
        if (!m_outFile) {
            SendReceiverInit();
            return 0;
        }
        // Writing at any other position would leave a gap or a repeat in the file. With 3072 bytes
        // here and a header for 4096, the sender is asked for 3072, and its data is not taken
        // until the position fits.
        if (h.Position() != m_recvPos) {
            SendHex(ZRPOS, static_cast<uint32_t>(m_recvPos));
            Wait(State::WaitData, kWaitMs);
            return 0;
        }
        m_crc32 = m_reader.headerCrc32();
        m_reader.ExpectData();
        Wait(State::ReadData, kWaitMs);
        return 0;
    case ZEOF:
        // An end behind a damaged frame comes before the sender heard ZRPOS.
        if (!m_outFile || h.Position() != m_recvPos) return 0;
        return EndOfFile();
    case ZFIN:
        SendHex(ZFIN, 0);
        m_overAndOut = 0;
        m_finRepeat = false;
        Wait(State::WaitOverAndOut, kOverAndOutMs);
        return 0;
    case ZFREECNT: {
        const auto free = m_ctx.files->FreeSpace(m_ctx.settings.downloadDir);
        // The answer has only 32 bits, so more free space is given as the largest value; if the
        // space is unknown, 0 is sent.
        SendHex(ZACK, static_cast<uint32_t>(std::min<uint64_t>(free.value_or(0), 0xFFFFFFFFu)));
        return 0;
    }
    case ZCOMMAND:
        // A sender's command is never run here.
        SendHex(ZCOMPL, 1);
        return 0;
    case ZABORT:
    case ZFERR:
    case ZCAN: SendHex(ZFIN, 0); return Fail(kFailed, false);
    default: return 0;
    }
}

int ZmodemEngine::OnFileInfo() {
    m_errors = 0;
    const std::vector<uint8_t>& d = m_reader.data();
    if (m_outFile) {
        // The ZRPOS was lost and the sender repeats its header.
        SendHex(ZRPOS, static_cast<uint32_t>(m_recvPos));
        Wait(State::WaitData, kWaitMs);
        return 0;
    }
    // Without a zero byte the whole block is the name and the size stays unknown. Otherwise the
    // text up to the next zero byte holds the numbers.
    const auto nul = std::find(d.begin(), d.end(), 0);
    const std::string name(d.begin(), nul);
    std::string rest = nul == d.end() ? std::string() : std::string(nul + 1, d.end());
    rest = rest.substr(0, rest.find('\0'));
    m_announced = 0;
    m_mtime = -1;
    {
        char* p = rest.data();
        char* next = nullptr;
        // No digits leave next at p, which tells a missing size from a real 0. The time is octal:
        // "1000 14 100644" gives 1000 bytes and the time 12. The later fields are not read.
        const unsigned long long size = std::strtoull(p, &next, 10);
        if (next != p) {
            m_announced = size;
            p = next;
            const long long mtime = std::strtoll(p, &next, 8);
            if (next != p && mtime > 0) m_mtime = mtime;
        }
    }
    if (m_announced > 0) {
        const auto free = m_ctx.files->FreeSpace(m_ctx.settings.downloadDir);
        // Too little space stops the whole batch, while a file that cannot be made is merely
        // skipped. An unknown size or unknown free space lets the transfer go on.
        if (free && m_announced > *free) return Cancel(kNoSpace);
    }
    ReceivedFile target = OpenReceivedFile(name, m_ctx.settings, *m_ctx.files);
    if (!target.file) {
        // A refused name or a file that cannot be made: this one is skipped.
        ++m_skipped;
        m_ctx.observer->ShowStatusText(std::string(kCannotWrite) + " " + name);
        SendHex(ZSKIP, 0);
        Wait(State::WaitFileHeader, kWaitMs);
        return 0;
    }
    m_outFile = std::move(target.file);
    // The path as it was really opened, which need not match the sender's name; deleting the file
    // and setting its time both depend on it.
    m_outPath = target.path;
    m_recvPos = 0;
    ++m_fileNumber;
    m_ctx.observer->ShowFile(target.shownName, m_announced, m_fileNumber);
    SendHex(ZRPOS, 0);
    Wait(State::WaitData, kWaitMs);
    return 0;
}

// Reached only in ReadData, which a ZDATA sets only with a file open. The position moves after the
// write succeeded, so a later ZRPOS asks for exactly what is not yet written.
int ZmodemEngine::OnData() {
    m_errors = 0;
    m_tries = 0;
    const std::vector<uint8_t>& d = m_reader.data();
    if (!d.empty() && m_outFile->Write(d.data(), d.size()) != d.size()) return Cancel(kCannotWrite);
    m_recvPos += d.size();
    m_allDone += d.size();
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_recvPos, m_allDone);
    // The subpacket's ending settles two things: whether the sender wants an answer (ZCRCW,
    // ZCRCQ), and whether a header comes next (ZCRCW, ZCRCE) or more data in the same frame.
    switch (m_reader.end()) {
    case ZCRCW:
        SendHex(ZACK, static_cast<uint32_t>(m_recvPos));
        Wait(State::WaitData, kWaitMs);
        break;
    case ZCRCQ:
        SendHex(ZACK, static_cast<uint32_t>(m_recvPos));
        Wait(State::ReadData, kWaitMs);
        break;
    case ZCRCE: Wait(State::WaitData, kWaitMs); break;
    default: Wait(State::ReadData, kWaitMs); break;
    }
    return 0;
}

int ZmodemEngine::EndOfFile() {
    std::unique_ptr<OutFile> file = std::move(m_outFile);
    if (!file->Close()) {
        // Put back so that Cancel, through RemoveReceiveFile, deletes the file that could not be
        // closed.
        m_outFile = std::move(file);
        return Cancel(kCannotClose);
    }
    // Done after closing, as a write still pending at the close would change the time again.
    if (m_mtime > 0) m_ctx.files->SetModifiedTime(m_outPath, m_mtime);
    m_progress.Show(*m_ctx.observer, m_ctx.clock->NowMs(), m_recvPos, m_allDone, true);
    // This ZRINIT both confirms the file and invites the next one, so it must not go out before
    // the close has succeeded.
    SendReceiverInit();
    Wait(State::WaitFileHeader, kWaitMs);
    return 0;
}

int ZmodemEngine::ReceiverTimeOut() {
    if (m_state == State::WaitOverAndOut) return Finish();
    // Until a first file has come there may be no sender at all, so the wait is given up sooner.
    const int limit = m_state == State::WaitFileHeader && m_fileNumber == 0 ? kInitTries : kTries;
    if (++m_tries > limit) return Fail(kTimeOut, true);
    m_progress.Retry();
    m_waitStart = m_ctx.clock->NowMs();
    if (m_outFile) {
        m_reader.HuntHeader();
        SendHex(ZRPOS, static_cast<uint32_t>(m_recvPos));
        // Set directly and not through Wait, which would clear the count when the state changes
        // from ReadData.
        m_state = State::WaitData;
    } else {
        m_reader.HuntHeader();
        SendReceiverInit();
        m_state = State::WaitFileHeader;
    }
    return 0;
}

}  // namespace lv
