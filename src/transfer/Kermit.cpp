// Kermit sender and receiver: the state tables, the retry rule and the
// packet reader that keeps its time-out running across steps.
#include "transfer/Kermit.h"

#include "config/Messages.h"
#include "transfer/SendList.h"
#include "transfer/TransferFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lv {

using kermit::Ctl;
using kermit::Packet;
using kermit::ToChar;
using kermit::UnChar;

namespace {

// Runs Kermit file transfers from either end as a state machine driven by repeated step calls. A
// step takes events from KermitInput, which reads packets, checks their numbers and handles
// retries; Dispatch then finds the row for state and event in the sender's or receiver's table,
// and its action sends the next packet and sets m_state. Once a window above 1 or streaming is
// agreed, a sender's file data goes through DataPhaseStep instead of the table. A step that finds
// m_started false calls Reset first, and Ended notes when an exchange finished, which can delay
// the next opening packet.
constexpr std::size_t kReadBufferSize = 16384;
constexpr std::size_t kInputChunk = 16384;
constexpr std::size_t kMaxDataRoom = kermit::kMaxLong - 4;
constexpr int kDefaultLongSize = 500;
// Packets a step takes in before it lets the event loop run again.
constexpr int kMaxPacketsPerStep = 64;
// Line bytes a streaming step writes before it looks at the line again.
constexpr std::size_t kStreamBytesPerStep = 64 * 1024;
// Streaming writes no further while this much is still queued for the line,
// and looks again after kStreamPollMs.
constexpr std::size_t kStreamQueueBytes = 256 * 1024;
constexpr uint64_t kStreamPollMs = 1;
// KermitInput: a packet was dealt with below the state tables (held, answered).
constexpr char kNothing = '.';
// The extended-field bits this side uses: the field is valid, binary mode, streaming.
constexpr int kWhatamiValid = 32, kWhatamiStream = 8, kWhatamiBinary = 2;
// A server drops what arrives while it goes back to its command wait after
// an exchange; an opening packet sent at once is lost and costs a time-out.
constexpr uint64_t kServerSettleMs = 300;

const char* const kUserBreak = "User break transfer...";
const char* const kCompleted = "Completed Transfer...";
const char* const kFailed = "Failed";
const char* const kCorrupted = "Corrupted Packet..";
const char* const kTimeOut = "Time Out to transfer...";

const char* FailureText(char event) { return event == 'E' ? kFailed : event == 'T' ? kTimeOut : kCorrupted; }

}  // namespace

// Sender: the answer to S, Z, F, D or B moves it on; errors end it in any state.
const KermitEngine::Transition KermitEngine::kSenderTable[] = {
    {State::SenderInitOrEof, 'Y', &KermitEngine::OnSendNextFile},
    {State::SenderFileOrData, 'Y', &KermitEngine::OnDataAck},
    {State::SenderBreak, 'Y', &KermitEngine::OnEndAck},
    {State::Any, 'E', &KermitEngine::OnSenderError},
    {State::Any, 'Q', &KermitEngine::OnSenderCorrupted},
    {State::Any, 'T', &KermitEngine::OnSenderTimeOut},
};

// Receiver: the start modes, then each state by the packets it takes.
const KermitEngine::Transition KermitEngine::kReceiverTable[] = {
    {State::Start, 'v', &KermitEngine::OnStartWait},
    {State::Start, 'r', &KermitEngine::OnStartServer},
    {State::Start, 'c', &KermitEngine::OnStartServer},
    {State::ReceiverInit, 'S', &KermitEngine::OnSendInit},
    {State::ReceiverInit, 'E', &KermitEngine::OnInitFailed},
    {State::ReceiverInit, 'Q', &KermitEngine::OnInitFailed},
    {State::ReceiverInit, 'T', &KermitEngine::OnInitFailed},
    {State::ReceiverFile, 'F', &KermitEngine::OnFileHeader},
    {State::ReceiverFile, 'X', &KermitEngine::OnTextHeader},
    {State::ReceiverFile, 'B', &KermitEngine::OnBreak},
    {State::ReceiverFile, 'E', &KermitEngine::OnHeaderFailed},
    {State::ReceiverFile, 'Q', &KermitEngine::OnHeaderFailed},
    {State::ReceiverFile, 'T', &KermitEngine::OnHeaderFailed},
    {State::ReceiverData, 'D', &KermitEngine::OnData},
    {State::ReceiverData, 'Z', &KermitEngine::OnEndOfFile},
    {State::ReceiverData, 'E', &KermitEngine::OnDataFailed},
    {State::ReceiverData, 'Q', &KermitEngine::OnDataFailed},
    {State::ReceiverData, 'T', &KermitEngine::OnDataFailed},
    {State::ReceiverServerInit, 'E', &KermitEngine::OnServerAnswer},
    {State::ReceiverServerInit, 'Y', &KermitEngine::OnServerAnswer},
    {State::ReceiverServerInit, 'Q', &KermitEngine::OnServerFailed},
    {State::ReceiverServerInit, 'T', &KermitEngine::OnServerFailed},
    {State::ReceiverCommand, 'S', &KermitEngine::OnSendInit},
    {State::ReceiverCommand, 'X', &KermitEngine::OnTextReplyHeader},
    {State::ReceiverCommand, 'Y', &KermitEngine::OnShortReply},
    {State::ReceiverCommand, 'E', &KermitEngine::OnReplyFailed},
    {State::ReceiverCommand, 'Q', &KermitEngine::OnReplyFailed},
    {State::ReceiverCommand, 'T', &KermitEngine::OnReplyFailed},
    {State::ReceiverFirstData, 'A', &KermitEngine::OnAttributes},
    {State::ReceiverFirstData, 'D', &KermitEngine::OnFirstData},
    {State::ReceiverFirstData, 'Z', &KermitEngine::OnEndOfFile},
    {State::ReceiverFirstData, 'E', &KermitEngine::OnDataFailed},
    {State::ReceiverFirstData, 'Q', &KermitEngine::OnDataFailed},
    {State::ReceiverFirstData, 'T', &KermitEngine::OnDataFailed},
};

KermitEngine::KermitEngine(TransferContext& context) : m_ctx(context) {}

KermitEngine::~KermitEngine() = default;

void KermitEngine::Restart() { m_started = false; }

// Puts the fields of a transfer back to the values that hold before any parameters are exchanged:
// a one-character check, default prefixes, a window of 1. The packet buffers are allocated once
// and then reused. m_endedAt and m_everReceived aren't touched, because they carry over from one
// transfer to the next.
void KermitEngine::Reset() {
    m_started = true;
    m_seq = 0;
    m_retry = 0;
    m_checkType = 1;
    // The unsigned setting is cut to 65535 before the cast, so a huge value can't turn into a
    // negative int; the clamp then gives 10..kMaxLong.
    m_sendSize = std::clamp<int>(static_cast<int>(std::min<uint32_t>(m_ctx.settings.kermitSendPacket, 65535)), 10,
                                 kermit::kMaxLong);
    m_timeoutSec = 8;
    m_npad = 0;
    m_padc = 0;
    m_peerEol = 13;
    m_paramsRead = false;
    m_peerQbin = 0;
    m_peerWindows = false;
    m_peerWindow = 0;
    m_peerStreams = false;
    m_peerSaysMore = false;
    m_window = 1;
    m_streaming = false;
    m_peerCheck = 1;
    m_attributes = false;
    m_prefix = kermit::Prefixing{};
    m_prefix.text = m_ctx.settings.kermitText;
    m_requestSent = false;
    m_pendingStart = 0;
    if (!m_sendBuf) m_sendBuf.reset(new uint8_t[kermit::kBufferSize]);
    if (!m_recvBuf) m_recvBuf.reset(new uint8_t[kermit::kBufferSize]);
    if (!m_nextBuf) m_nextBuf.reset(new uint8_t[kermit::kBufferSize]);
    m_nextReady = false;
    m_lastStart = m_lastLength = 0;
    m_recvCount = 0;
    m_inPacket = false;
    m_waiting = false;
    m_busy = false;
    m_outputFull = false;
    m_gather = false;
    m_gathered.clear();
    if (m_in.size() != kInputChunk) m_in.resize(kInputChunk);
    m_inPos = m_inLen = 0;
    for (HeldPacket& h : m_held) {
        h.held = h.acked = h.naked = false;
        h.bytes.clear();
    }
    for (auto& copy : m_ackCopy) copy.clear();
    for (SentPacket& slot : m_sent) slot.acked = false;
    m_dataPhase = false;
    m_winBase = m_winCount = 0;
    m_fileEnded = false;
    m_inFile.reset();
    m_readPos = m_readLen = 0;
    m_readEof = false;
    m_lastConsumed = 0;
    m_fileNumber = 0;
    m_fileDone = m_allDone = 0;
    m_outFile.reset();
    m_outPath.clear();
    m_textReply = false;
    m_fileSize = 0;
    // Drops what arrived before the transfer, so that old bytes aren't read as its first packet.
    m_ctx.input->RingClear();
}

// ---- Parameters ----

// QBIN: on a line that carries all 8 bits this side asks for no prefix and
// leaves it to the partner; a 7-bit line needs it.
uint8_t KermitEngine::OwnQbin(bool answering) const {
    const uint8_t wanted = m_ctx.settings.eightBitLine ? 'Y' : '&';
    // An offer, or an answer to a partner that left the choice open with 'Y', states what this
    // side needs. Anything else from the partner is answered with 'Y'.
    if (!answering || !m_paramsRead || m_peerQbin == 'Y') return wanted;
    return 'Y';
}

std::size_t KermitEngine::BuildParameters(uint8_t* out, bool answering) const {
    const int receive = std::clamp<int>(static_cast<int>(std::min<uint32_t>(m_ctx.settings.kermitRecvPacket, 65535)),
                                        10, kermit::kMaxLong);
    std::size_t n = 0;
    out[n++] = ToChar(94);  // MAXL
    out[n++] = ToChar(8);   // TIME
    out[n++] = ToChar(0);   // NPAD
    out[n++] = Ctl(0);      // PADC
    out[n++] = ToChar(13);  // EOL
    out[n++] = '#';         // QCTL
    out[n++] = OwnQbin(answering);
    out[n++] = static_cast<uint8_t>('0' + (answering ? m_peerCheck : 3));
    out[n++] = m_prefix.repeat ? m_prefix.rept : '~';
    // Sliding windows are offered, and answered only where they were offered:
    // a partner without them reads the answer it expects.
    const bool windows = !answering || m_peerWindows;
    out[n++] = ToChar(2 + (windows ? 4 : 0) + (m_everReceived ? 8 : 0));  // long packets, windows, attributes
    out[n++] = ToChar(!windows ? 0 : answering ? std::clamp(m_peerWindow, 1, kMaxWindow) : kMaxWindow);
    // The long-packet size goes out as two base-95 digits: 1000 becomes 10 and 50, since 10 * 95 +
    // 50 = 1000.
    out[n++] = ToChar(receive / 95);
    out[n++] = ToChar(receive % 95);
    // Streaming, where the connection itself is reliable: no checkpoints, then
    // the mode flags.
    if (m_ctx.settings.reliableLine && (!answering || m_peerStreams)) {
        out[n++] = '0';
        for (int i = 0; i < 3; ++i) out[n++] = '_';
        out[n++] = ToChar(kWhatamiValid + kWhatamiStream + (m_ctx.settings.kermitText ? 0 : kWhatamiBinary));
    }
    return n;
}

// Takes over the partner's parameters, giving a default to each one that the field is too short to
// hold. m_checkType is left to the callers, because the packets of this exchange still use the old
// check.
void KermitEngine::ReadParameters(const uint8_t* d, std::size_t n) {
    m_paramsRead = true;
    int maxl = n > 0 ? UnChar(d[0]) : 0;
    // A missing or too small MAXL counts as 80. A long-packet size further down may replace the
    // value.
    m_sendSize = maxl < 10 ? 80 : std::min(maxl, 94);
    int time = n > 1 ? UnChar(d[1]) : -1;
    // A zero would time out every wait at once.
    m_timeoutSec = time < 1 ? 5 : time;
    m_npad = n > 2 ? std::clamp(UnChar(d[2]), 0, 94) : 0;
    m_padc = n > 3 ? Ctl(d[3]) : 0;
    int eol = n > 4 ? UnChar(d[4]) : 13;
    // The end-of-line character must be a control character from 2 to 31; other values fall back
    // to 13, a carriage return.
    m_peerEol = static_cast<uint8_t>(eol >= 2 && eol <= 31 ? eol : 13);
    uint8_t qctl = n > 5 ? d[5] : '#';
    m_prefix.qctlIn = kermit::IsPrefixChar(qctl) ? qctl : '#';
    uint8_t qbin = n > 6 ? d[6] : 'N';
    m_peerQbin = qbin;
    // With 'Y' the partner leaves the choice to this side, which takes '&' just on a 7-bit line. A
    // prefix named by the partner is used unless it equals a control prefix: the partner's own, or
    // the '#' this side announces.
    if (qbin == 'Y' && !m_ctx.settings.eightBitLine) {
        m_prefix.eighthBit = true;
        m_prefix.qbin = '&';
    } else if (kermit::IsPrefixChar(qbin) && qbin != m_prefix.qctlIn && qbin != '#') {
        m_prefix.eighthBit = true;
        m_prefix.qbin = qbin;
    } else {
        m_prefix.eighthBit = false;
    }
    int chkt = n > 7 ? d[7] - '0' : 1;
    m_peerCheck = chkt >= 1 && chkt <= 3 ? chkt : 1;
    uint8_t rept = n > 8 ? d[8] : ' ';
    // A repeat prefix that is also the control or eighth-bit prefix couldn't be told apart when
    // decoding, so repeats are turned off in that case.
    m_prefix.repeat = kermit::IsPrefixChar(rept) && rept != '#' && rept != m_prefix.qctlIn &&
                      !(m_prefix.eighthBit && rept == m_prefix.qbin);
    if (m_prefix.repeat) m_prefix.rept = rept;
    m_attributes = false;
    m_peerWindows = false;
    m_peerWindow = 0;
    m_peerStreams = false;
    m_peerSaysMore = false;
    if (n > 9) {
        // With a single CAPAS byte at index 9, the window is at 10, the long-packet size at 11 and
        // 12, and the mode flags at 17. Each continuation byte shifts the later fields by one,
        // which is why they are all addressed through i.
        std::size_t i = 9;
        const int capas = UnChar(d[i]);
        const bool longPackets = capas >= 0 && (capas & 2);
        // Attributes count as agreed just when this side announces them too; BuildParameters sets
        // its bit by the same flag.
        m_attributes = capas >= 0 && (capas & 8) && m_everReceived;
        m_peerWindows = capas >= 0 && (capas & 4);
        while (i < n && UnChar(d[i]) >= 0 && (UnChar(d[i]) & 1)) ++i;  // continuation bytes
        if (i + 1 < n) m_peerWindow = std::max(UnChar(d[i + 1]), 0);
        i += 2;  // last CAPAS byte, WINDO
        // Past the long-packet size: checkpoint (1), its interval (3), mode flags.
        m_peerSaysMore = n > i + 2;
        if (n > i + 6) {
            const int whatami = UnChar(d[i + 6]);
            m_peerStreams = whatami >= 0 && (whatami & kWhatamiValid) && (whatami & kWhatamiStream);
        }
        if (longPackets) {
            // Applies when the long-packet bit is set but the size is missing or not positive.
            int size = kDefaultLongSize;
            if (i + 1 < n) {
                int x = UnChar(d[i]) * 95 + UnChar(d[i + 1]);
                if (x > 0) size = x;
            }
            // A partner that says no more than the long-packet size may keep the
            // basic 2048-byte store whatever it announces.
            m_sendSize = std::min(size, m_peerSaysMore ? kermit::kMaxLong : kermit::kBasicSendSize);
        }
    }
    // A window of 1 means stop and wait: one packet out, then its answer.
    m_window = m_peerWindows && m_peerWindow > 1 ? std::min(m_peerWindow, kMaxWindow) : 1;
    m_streaming = m_ctx.settings.reliableLine && m_peerStreams;
}

// ---- Packets out ----

std::size_t KermitEngine::EncodeText(const std::string& text) {
    std::size_t consumed = 0;
    // Names and messages aren't file data, so the text setting is switched off in a copy, and
    // m_prefix keeps it for the file.
    kermit::Prefixing plain = m_prefix;
    plain.text = false;
    return kermit::EncodeData(plain, reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, SendData(),
                              TextRoom(), consumed);
}

// Room for encoded data in one packet: a send size of 94 with a 3-character check leaves 94 - (3 +
// 3) = 88.
std::size_t KermitEngine::DataRoom() const {
    // The largest encoded group is 5 characters; a smaller field could never move on.
    const int room = std::max(m_sendSize - (m_checkType + 3), 5);
    return std::min<std::size_t>(static_cast<std::size_t>(room), kMaxDataRoom);
}

std::size_t KermitEngine::TextRoom() const {
    // Before the exchange nobody agreed on long packets.
    return m_paramsRead ? DataRoom() : std::min<std::size_t>(DataRoom(), 80);
}

// Expects the data to lie in buffer from kHeaderRoom on, where PrepareNext and DataPhaseStep put
// it. start and length come back as the span to send.
void KermitEngine::FrameInto(uint8_t* buffer, int seq, char type, std::size_t dataLength, std::size_t& start,
                             std::size_t& length) const {
    start = kermit::FramePacket(buffer, seq, type, dataLength, m_checkType, m_peerEol, length, Checks8());
}

// Frames the data waiting in m_sendBuf under the current m_seq and sends it. The framed bytes stay
// there, with m_lastStart and m_lastLength marking them, so that Resend can repeat the packet
// without encoding it again.
bool KermitEngine::SendPacket(char type, std::size_t dataLength) {
    FrameInto(m_sendBuf.get(), m_seq, type, dataLength, m_lastStart, m_lastLength);
    // With windows an ACK may be asked for again after later ones went out.
    if (type == 'Y' && (m_window > 1 || m_streaming))
        m_ackCopy[Slot(m_seq)].assign(m_sendBuf.get() + m_lastStart, m_sendBuf.get() + m_lastStart + m_lastLength);
    if (m_sending) {
        char line[48];
        std::snprintf(line, sizeof line, "Send Packet no. %d ...", m_seq);
        m_ctx.observer->ShowStatusText(line);
    }
    return Resend();
}

// One packet to the line, after the padding the partner asked for. While a
// receive step runs its answers are gathered and go out together at its end.
bool KermitEngine::Emit(const uint8_t* bytes, std::size_t count) {
    // Gathered packets count as sent here; whether the line took them shows when FlushGathered
    // writes them.
    if (m_gather) {
        m_gathered.insert(m_gathered.end(), static_cast<std::size_t>(m_npad), m_padc);
        m_gathered.insert(m_gathered.end(), bytes, bytes + count);
        return true;
    }
    if (m_npad > 0) {
        uint8_t pad[94];
        std::memset(pad, m_padc, static_cast<std::size_t>(m_npad));
        m_ctx.output->SendRaw(pad, static_cast<std::size_t>(m_npad));
    }
    return m_ctx.output->SendRaw(bytes, count) == count;
}

bool KermitEngine::FlushGathered() {
    // Cleared first, so that packets sent after the step go straight to the line again.
    m_gather = false;
    if (m_gathered.empty()) return true;
    const bool ok = m_ctx.output->SendRaw(m_gathered.data(), m_gathered.size()) == m_gathered.size();
    m_gathered.clear();
    return ok;
}

bool KermitEngine::Resend() {
    // Zero means that this transfer hasn't sent a packet through m_sendBuf yet.
    if (m_lastLength == 0) return false;
    return Emit(m_sendBuf.get() + m_lastStart, m_lastLength);
}

// Acknowledges the packet in turn and moves m_seq on, from 63 back to 0, so it has to run exactly
// once for each packet accepted. The number advances even when the ACK itself is skipped.
bool KermitEngine::SendAck(std::size_t dataLength) {
    HeldPacket& slot = m_held[Slot(m_seq)];
    // A data packet that came ahead of its turn was acknowledged on arrival;
    // a streamed one is not acknowledged at all.
    const bool skip = slot.acked || (m_streaming && !m_sending && m_event == 'D');
    // The slot will serve a later number next, which must start without these marks.
    slot.acked = slot.naked = false;
    bool ok = skip || SendPacket('Y', dataLength);
    m_seq = (m_seq + 1) % 64;
    return ok;
}

// An ACK or NAK for a number other than the current one, by itself.
void KermitEngine::SendNak(int seq) {
    uint8_t buffer[kermit::kHeaderRoom + 8];
    std::size_t start = 0, length = 0;
    FrameInto(buffer, seq, 'N', 0, start, length);
    Emit(buffer + start, length);
}

void KermitEngine::SendEmptyAck(int seq) {
    uint8_t buffer[kermit::kHeaderRoom + 8];
    std::size_t start = 0, length = 0;
    FrameInto(buffer, seq, 'Y', 0, start, length);
    // Stored before sending, because ResendAck calls back here when the copy is empty; without it
    // the two would call each other endlessly.
    m_ackCopy[Slot(seq)].assign(buffer + start, buffer + start + length);
    ResendAck(seq);
}

void KermitEngine::ResendAck(int seq) {
    std::vector<uint8_t>& copy = m_ackCopy[Slot(seq)];
    if (copy.empty()) return SendEmptyAck(seq);
    Emit(copy.data(), copy.size());
}

void KermitEngine::SendError(const std::string& text) { SendPacket('E', EncodeText(text)); }

void KermitEngine::Show(const std::string& text) { m_ctx.observer->TransferMessage(text); }

// The common way out of a failed transfer, giving the result 2. A file to be removed must go
// before m_outFile is reset, since RemoveReceiveFile acts just while m_outFile is set.
int KermitEngine::Fail(const std::string& text, bool sendError, bool removeFile) {
    Show(text);
    if (sendError) SendError(text);
    if (removeFile) RemoveReceiveFile();
    CloseSendFile();
    m_outFile.reset();
    return 2;
}

void KermitEngine::CloseSendFile() {
    if (m_inFile) m_inFile->Close();
    m_inFile.reset();
}

void KermitEngine::RemoveReceiveFile() {
    if (!m_outFile) return;
    m_outFile->Close();
    m_outFile.reset();
    m_ctx.files->Remove(m_outPath);
}

// ---- Packets in ----

char KermitEngine::ReadPacketLine(Packet& packet) {
    const uint64_t now = m_ctx.clock->NowMs();
    // One wait can stretch over many steps. Its start time and the partly read packet live in
    // fields, and just the first call of a wait resets them; until the packet is whole or the time
    // is up, the method returns 0.
    if (!m_waiting) {
        m_waiting = true;
        m_waitStart = now;
        m_recvCount = 0;
        m_inPacket = false;
    }
    const bool complete = CollectPacket();
    if (!complete) {
        if (now - m_waitStart < static_cast<uint64_t>(m_timeoutSec) * 1000) return 0;
        // No MARK has been seen, so this was silence. If part of a packet came in, it goes on to
        // ParsePacket as it stands instead of being reported as a time-out.
        if (m_recvCount == 0) {
            m_waiting = false;
            return 'T';
        }
    }
    m_waiting = false;
    packet = kermit::ParsePacket(m_recvBuf.get(), m_recvCount, m_checkType, Checks8());
    return packet.type;
}

// Gathers the bytes of one packet from MARK up to EOL; true once it is whole.
// Bytes after it wait in m_in for the next call.
bool KermitEngine::CollectPacket() {
    uint8_t* buf = m_recvBuf.get();
    for (;;) {
        // The ring is read in chunks. What follows the end of a packet stays in m_in, so several
        // short packets can come out of one read.
        if (m_inPos == m_inLen) {
            m_inPos = 0;
            m_inLen = m_ctx.input->RingRead(m_in.data(), m_in.size());
            if (m_inLen == 0) return false;
        }
        const uint8_t* p = m_in.data() + m_inPos;
        const std::size_t n = m_inLen - m_inPos;
        if (!m_inPacket) {
            // Bytes in front of a MARK belong to no packet and are skipped.
            const void* mark = std::memchr(p, kermit::kMark, n);
            if (!mark) {
                m_inPos = m_inLen;
                continue;
            }
            m_inPos += static_cast<std::size_t>(static_cast<const uint8_t*>(mark) - p) + 1;
            m_inPacket = true;
            buf[0] = kermit::kMark;
            m_recvCount = 1;
            continue;
        }
        const std::size_t limit = std::min(n, kermit::kMaxLine - m_recvCount);
        std::size_t i = 0;
        while (i < limit && p[i] != kermit::kOwnEol && p[i] != kermit::kMark) ++i;
        std::memcpy(buf + m_recvCount, p, i);
        m_recvCount += i;
        m_inPos += i;
        if (i < limit) {
            // Steps over the character that stopped the scan. After a MARK, m_inPacket stays set
            // and buf[0] still holds kMark, so a count of 1 is all the restart needs. After an end
            // of line, the next ReadPacketLine clears m_inPacket.
            ++m_inPos;
            if (p[i] == kermit::kOwnEol) return true;
            // A fresh MARK starts the packet again: what came before was cut short.
            m_recvCount = 1;
            continue;
        }
        // A line that reaches kMaxLine without its end is handed over as it is, which keeps it
        // from growing any further.
        if (m_recvCount >= kermit::kMaxLine) return true;
    }
}

// Supplies the next event for the tables, trying the queued start mode first, then a packet kept
// from earlier, then the line; 0 means that nothing is ready. Under windows or streaming the
// number is judged by WindowInput, otherwise by the tests at the end.
char KermitEngine::KermitInput(Packet& packet) {
    if (m_pendingStart) {
        char start = m_pendingStart;
        m_pendingStart = 0;
        packet = Packet{};
        return start;
    }
    if (TakeHeld(packet)) return packet.type;
    char type = ReadPacketLine(packet);
    if (!type) return 0;
    if (m_requestSent && m_state == State::ReceiverInit && type == 'T') {
        m_requestSent = false;
        SendPacket('N', 0);
        return 'Y';
    }
    if (type != 'T') m_requestSent = false;
    if (ReceiveWindowed()) return WindowInput(type, packet);
    const bool good = type != 'T' && type != 'Q';
    // An error packet ends the transfer whatever its number.
    if (good && type == 'E') return 'E';
    if (good && type != 'N' && packet.seq == m_seq) return type;
    // A NAK for the next number shows that the partner has the current packet, so it counts as an
    // ACK. With m_seq at 5, a NAK for 6 returns 'Y', while a NAK for 5 leads to a retry.
    if (type == 'N' && packet.seq == (m_seq + 1) % 64) return 'Y';
    return Retry(type);
}

// Counts a failed try and repeats the last packet, or sends a NAK if none has gone out. Past
// kMaxRetry it sends an error packet and returns 'T', which the step loops then pass to the table
// because m_retry is over the limit. Actions that accept a packet set m_retry back to 0.
char KermitEngine::Retry(char type) {
    ++m_retry;
    if (m_retry > kMaxRetry) {
        SendError(kTimeOut);
        return 'T';
    }
    if (m_lastLength == 0) {
        SendPacket('N', 0);
    } else {
        Resend();
    }
    char line[64];
    std::snprintf(line, sizeof line, "Retry send packet no. %d in times %d ...", m_seq, m_retry);
    m_ctx.observer->ShowStatusText(line);
    // A packet of some other type, such as a 'D' with the wrong number, comes back as 'Q' so that
    // it isn't taken for one in turn.
    return (type == 'T' || type == 'Q' || type == 'N') ? type : 'Q';
}

// ---- Windows and streaming, receiving ----

bool KermitEngine::ReceiveWindowed() const {
    // Window rules start at the file header. The parameter and server exchanges before it are
    // plain stop and wait.
    return !m_sending && m_paramsRead && (m_window > 1 || m_streaming) &&
           (m_state == State::ReceiverFile || m_state == State::ReceiverData || m_state == State::ReceiverFirstData);
}

// A packet under sliding windows: the one in turn goes to the state table;
// a later one in the window is kept (a data packet acknowledged at once) and
// the ones missing before it are asked for; an earlier one had its ACK lost.
char KermitEngine::WindowInput(char type, Packet& p) {
    char line[64];
    if (type == 'T') {
        if (++m_retry > kMaxRetry) {
            SendError(kTimeOut);
            return 'T';
        }
        SendNak(m_seq);
        std::snprintf(line, sizeof line, "Retry send packet no. %d in times %d ...", m_seq, m_retry);
        m_ctx.observer->ShowStatusText(line);
        return 'T';
    }
    if (type == 'Q') {
        if (m_streaming) {
            // A reliable connection that damages a packet cannot be trusted further.
            SendError(kCorrupted);
            // Over the limit, the step loop passes this 'Q' to the table, which ends the transfer;
            // below it, the loop would simply read on.
            m_retry = kMaxRetry + 1;
            return 'Q';
        }
        // It may have been the one in turn.
        if (!m_held[Slot(m_seq)].naked) {
            // The flag limits this to one NAK however many damaged packets follow. If that NAK is
            // lost too, the time-out above sends another.
            SendNak(m_seq);
            m_held[Slot(m_seq)].naked = true;
        }
        return kNothing;
    }
    if (type == 'E') return 'E';
    // The distance forward, modulo 64: with m_seq at 62, packet 1 gives (1 - 62 + 64) % 64 = 3. An
    // earlier packet lands near 64: number 60 gives 62, which for a window of 4 is at least 64 - 4
    // and so counts as old.
    const int ahead = (p.seq - m_seq + 64) % 64;
    if (ahead == 0) return type;
    const int window = std::max(m_window, 1);
    if (ahead >= 64 - window) {
        ResendAck(p.seq);
        return kNothing;
    }
    if (m_streaming) {
        // A streamed packet went missing: nothing can ask for it again.
        SendError(kCorrupted);
        m_retry = kMaxRetry + 1;
        return 'Q';
    }
    if (ahead >= window) return kNothing;  // from no window of ours
    HeldPacket& slot = m_held[Slot(p.seq)];
    if (!slot.held) {
        // Keeps the raw line, because m_recvBuf is reused for the next packet; TakeHeld parses it
        // again when its turn comes.
        slot.bytes.assign(m_recvBuf.get(), m_recvBuf.get() + m_recvCount);
        slot.held = true;
    }
    if (type == 'D') {
        // A copy of one kept means its ACK was lost: it goes again.
        if (slot.acked)
            ResendAck(p.seq);
        else
            SendEmptyAck(p.seq);
        slot.acked = true;
    }
    // If packet 8 arrives while 5 is due, 5, 6 and 7 are asked for, leaving out those already kept
    // or already asked for.
    for (int k = m_seq; k != p.seq; k = (k + 1) % 64) {
        HeldPacket& gap = m_held[Slot(k)];
        if (gap.held || gap.naked) continue;
        SendNak(k);
        gap.naked = true;
    }
    return kNothing;
}

// The packet in turn, when it came ahead of its turn and was kept.
bool KermitEngine::TakeHeld(Packet& packet) {
    if (!ReceiveWindowed()) return false;
    HeldPacket& slot = m_held[Slot(m_seq)];
    if (!slot.held) return false;
    slot.held = false;
    // The bytes move out of the slot so that they last while the packet is handled, even if the
    // slot is filled again.
    m_heldCurrent.swap(slot.bytes);
    slot.bytes.clear();
    packet = kermit::ParsePacket(m_heldCurrent.data(), m_heldCurrent.size(), m_checkType, Checks8());
    return packet.type != 'Q';
}

// Runs the first row whose event matches and whose state is the current one or State::Any. The
// event is kept in m_event, as some actions serve several events and choose by it.
int KermitEngine::Dispatch(const Transition* table, std::size_t count, char event, const Packet& p) {
    for (std::size_t i = 0; i < count; ++i) {
        if ((table[i].state == m_state || table[i].state == State::Any) && table[i].event == event) {
            m_event = event;
            return (this->*table[i].action)(p);
        }
    }
    // A packet the state has no use for counts as a failed try.
    char retried = Retry(event);
    // Goes round once more as a time-out so that the table ends the transfer. Every state that can
    // get here needs a 'T' row, or this call would repeat itself without end.
    if (retried == 'T') return Dispatch(table, count, 'T', p);
    return 0;
}

// Tells how long the engine can wait if no bytes arrive: until a held opening may go, until the
// next look at a full output queue, or until the current packet times out. It returns 0 when the
// last step stopped with work left over.
uint64_t KermitEngine::WakeAfterMs() {
    const uint64_t now = m_ctx.clock->NowMs();
    if (m_started && m_openAt > now) return m_openAt - now;
    if (!m_started || !m_waiting || m_busy) return 0;
    if (m_outputFull) return kStreamPollMs;
    const uint64_t due = m_waitStart + static_cast<uint64_t>(m_timeoutSec) * 1000;
    return due > now ? due - now : 0;
}

// ---- Sending ----

int KermitEngine::KermitSendStep(SendList& list) {
    if (!m_started) {
        m_sending = true;
        // The list is kept by address and read again for each file, so it must outlive the
        // transfer.
        m_list = &list;
        Reset();
        list.Rewind();
        m_state = State::Start;
        HoldOpeningAfterExchange();
    }
    if (m_state == State::Start) {
        // Nothing has been sent yet, so the partner gets no error packet; after the opening it
        // does.
        if (m_ctx.userBreak) return Ended(Fail(kUserBreak, false, false));
        if (OpeningHeld()) return 0;
        SendPacket('S', BuildParameters(SendData(), false));
        m_state = State::SenderInitOrEof;
        return 0;
    }
    if (m_ctx.userBreak) return Ended(Fail(kUserBreak, true, false));
    m_busy = false;
    for (int round = 0; round < kMaxPacketsPerStep; ++round) {
        // Asked in each round, since an ACK handled in this same loop can start the data phase.
        if (m_dataPhase) return Ended(DataPhaseStep());
        Packet p;
        char event = KermitInput(p);
        if (!event) return 0;
        // The repeat for these was already sent by Retry. They reach the table just when the tries
        // are used up.
        if ((event == 'T' || event == 'Q' || event == 'N') && m_retry <= kMaxRetry) continue;
        const int result = Dispatch(kSenderTable, std::size(kSenderTable), event, p);
        if (result != 0) return Ended(result);
    }
    // The step stopped at its packet limit, so more input may be waiting; WakeAfterMs then asks
    // for the next step at once.
    m_busy = true;
    return 0;
}

void KermitEngine::HoldOpeningAfterExchange() { m_openAt = m_endedAt ? m_endedAt + kServerSettleMs : 0; }

bool KermitEngine::OpeningHeld() {
    if (m_openAt == 0) return false;
    if (m_ctx.clock->NowMs() < m_openAt) return true;
    m_openAt = 0;
    return false;
}

int KermitEngine::Ended(int result) {
    // Kept at 1 or more, since 0 in m_endedAt means that no exchange has ended yet and that the
    // opening needs no delay.
    if (result != 0) m_endedAt = std::max<uint64_t>(m_ctx.clock->NowMs(), 1);
    return result;
}

// Handles the ACK to S and the ACK to Z alike. Just the first one carries parameters, which
// m_paramsRead tells apart, and the agreed check type applies from the next packet on. With the
// list used up, B goes out instead of a file header.
int KermitEngine::OnSendNextFile(const Packet& p) {
    m_retry = 0;
    if (!m_paramsRead) {
        ReadParameters(p.data, p.length);
        m_checkType = m_peerCheck;
    }
    const SendEntry* entry = m_list->Next();
    m_seq = (m_seq + 1) % 64;
    if (!entry) {
        if (!SendPacket('B', 0)) return Fail("Cannot send end packet...", false, false);
        m_state = State::SenderBreak;
        return 0;
    }
    m_inFile = m_ctx.files->OpenRead(entry->path);
    if (!m_inFile) {
        if (m_ctx.messages) m_ctx.messages->ShowStringMessage(MessageId::TransferOpenFailed);
        SendError(StringTableText(MessageId::TransferOpenFailed));
        return 2;
    }
    ++m_fileNumber;
    std::size_t slash = entry->path.find_last_of('/');
    const std::string name = slash == std::string::npos ? entry->path : entry->path.substr(slash + 1);
    m_ctx.observer->ShowFile(name, entry->size, m_fileNumber);
    m_fileDone = 0;
    m_lastConsumed = 0;
    m_nextReady = false;
    m_readPos = m_readLen = 0;
    m_readEof = false;
    if (!SendPacket('F', EncodeText(name))) return Fail("Cannot send packet", false, false);
    m_headerAcked = false;
    m_state = State::SenderFileOrData;
    return 0;
}

bool KermitEngine::FillReadBuffer() {
    if (m_readBuf.size() != kReadBufferSize) m_readBuf.resize(kReadBufferSize);
    // Moves the unread rest to the front, so that the reads below top the buffer up behind it.
    if (m_readPos > 0) {
        std::memmove(m_readBuf.data(), m_readBuf.data() + m_readPos, m_readLen - m_readPos);
        m_readLen -= m_readPos;
        m_readPos = 0;
    }
    while (!m_readEof && m_readLen < kReadBufferSize) {
        // Repeated until the buffer is full or a read returns 0, so a read that comes back short
        // isn't taken for the end.
        long got = m_inFile->Read(m_readBuf.data() + m_readLen, kReadBufferSize - m_readLen);
        if (got < 0) return false;
        if (got == 0) m_readEof = true;
        m_readLen += static_cast<std::size_t>(got);
    }
    return true;
}

// Encodes file bytes until the room is used up and returns the encoded length: 0 at the end of the
// file, -1 on a failed read. used counts the bytes taken from the file, which progress is measured
// in; prefixes and repeats make the two numbers differ.
long KermitEngine::FillData(uint8_t* out, std::size_t room, uint64_t& used) {
    std::size_t produced = 0;
    used = 0;
    while (produced < room) {
        // Refills while fewer than two longest runs are left, so that a run of equal bytes isn't
        // cut short by the edge of the buffer. At the end of the file, what is left is encoded as
        // it is.
        if (!m_readEof && m_readLen - m_readPos < 2 * kermit::kMaxRun) {
            if (!FillReadBuffer()) return -1;
        }
        if (m_readPos == m_readLen) break;
        std::size_t consumed = 0;
        produced += kermit::EncodeData(m_prefix, m_readBuf.data() + m_readPos, m_readLen - m_readPos, m_readEof,
                                       out + produced, room - produced, consumed);
        // Nothing was taken, so another round would get no further; the packet ends here and the
        // bytes wait for the next one.
        if (consumed == 0) break;
        m_readPos += consumed;
        used += consumed;
    }
    return static_cast<long>(produced);
}

// Encodes the packet after the one just sent into the spare buffer while the
// peer works on the one it has: D with the next data, or Z at the end.
bool KermitEngine::PrepareNext() {
    long n = FillData(m_nextBuf.get() + kermit::kHeaderRoom, DataRoom(), m_nextConsumed);
    if (n < 0) return false;
    m_nextType = n == 0 ? 'Z' : 'D';
    // Framed under the number after m_seq, which OnDataAck makes current when it swaps the
    // buffers.
    FrameInto(m_nextBuf.get(), (m_seq + 1) % 64, m_nextType, static_cast<std::size_t>(n), m_nextStart, m_nextLength);
    m_nextReady = true;
    return true;
}

// Takes the ACK to F and, in stop and wait, the ACK to each data packet. Every such ACK lets one
// prepared packet out, and the one after it is encoded while the partner is busy.
int KermitEngine::OnDataAck(const Packet&) {
    m_retry = 0;
    if (!m_headerAcked && (m_window > 1 || m_streaming)) {
        // The file header is in: its data goes out under the window or streamed.
        m_headerAcked = true;
        m_dataPhase = true;
        m_winBase = (m_seq + 1) % 64;
        m_winCount = 0;
        m_fileEnded = false;
        return DataPhaseStep();
    }
    m_headerAcked = true;
    // Still 0 after the file header, so that ACK adds nothing to the progress; after a data packet
    // it is the number of file bytes in it.
    m_fileDone += m_lastConsumed;
    m_allDone += m_lastConsumed;
    m_lastConsumed = 0;
    m_ctx.observer->ShowProgress(m_fileDone, m_allDone);
    // After the file header no packet is prepared yet, so the first one is encoded here.
    if (!m_nextReady && !PrepareNext()) return Fail(kFailed, true, false);
    // The prepared packet becomes the last one sent.
    std::swap(m_sendBuf, m_nextBuf);
    m_lastStart = m_nextStart;
    m_lastLength = m_nextLength;
    m_lastConsumed = m_nextConsumed;
    m_nextReady = false;
    m_seq = (m_seq + 1) % 64;
    char line[48];
    std::snprintf(line, sizeof line, "Send Packet no. %d ...", m_seq);
    m_ctx.observer->ShowStatusText(line);
    // The file can close before Z is acknowledged, because a repeat of Z comes from m_sendBuf. The
    // next state is the one whose ACK opens the next file.
    if (m_nextType == 'Z') {
        const bool closed = m_inFile->Close();
        m_inFile.reset();
        if (!closed && m_ctx.messages) m_ctx.messages->ShowStringMessage(MessageId::TransferCloseFailed);
        if (!Resend()) return Fail("Cannot send packet", false, false);
        m_state = State::SenderInitOrEof;
        return 0;
    }
    if (!Resend()) return Fail("Cannot send packet", false, false);
    if (!PrepareNext()) return Fail(kFailed, true, false);
    return 0;
}

// ---- Windows and streaming, sending ----

// One step of a file's data: the answers that came in, then new packets as
// far as the window (or, streaming, a step's share of the line) allows.
int KermitEngine::DataPhaseStep() {
    m_busy = false;
    for (int round = 0; round < kMaxPacketsPerStep; ++round) {
        Packet p;
        const char type = ReadPacketLine(p);
        if (!type) break;
        const int result = TakeDataReply(type, p);
        if (result != 0) return result;
    }
    std::size_t written = 0;
    char line[48];
    // Without ACKs the partner can't slow a streaming sender down, so the output queue does: at
    // 256 KB waiting, no data packet is added in this step.
    m_outputFull = m_streaming && !m_fileEnded && m_ctx.output->QueuedOutput() >= kStreamQueueBytes;
    while (!m_fileEnded && !m_outputFull && (m_streaming ? written < kStreamBytesPerStep : m_winCount < m_window)) {
        // The number after the last packet out: a base of 62 with 3 packets out gives (62 + 3) %
        // 64 = 1.
        const int seq = (m_winBase + m_winCount) % 64;
        SentPacket& slot = m_sent[Slot(seq)];
        if (!slot.buffer) slot.buffer.reset(new uint8_t[kermit::kBufferSize]);
        uint64_t used = 0;
        const long n = FillData(slot.buffer.get() + kermit::kHeaderRoom, DataRoom(), used);
        if (n < 0) return Fail(kFailed, true, false);
        if (n == 0) {
            m_fileEnded = true;
            break;
        }
        FrameInto(slot.buffer.get(), seq, 'D', static_cast<std::size_t>(n), slot.start, slot.length);
        slot.consumed = used;
        slot.acked = false;
        m_seq = seq;
        std::snprintf(line, sizeof line, "Send Packet no. %d ...", seq);
        m_ctx.observer->ShowStatusText(line);
        if (!SendWindowSlot(seq)) return Fail("Cannot send packet", false, false);
        written += slot.length;
        if (m_streaming) {
            // Nothing comes back for it: it counts as done once it is out.
            m_fileDone += used;
            m_allDone += used;
            // The base moves along while m_winCount stays 0, so the next round gets the next
            // number, and the end of the file can finish at once.
            m_winBase = (seq + 1) % 64;
            m_ctx.observer->ShowProgress(m_fileDone, m_allDone);
        } else {
            ++m_winCount;
        }
    }
    // The last packets may still be unacknowledged when the file has been read to its end; Z waits
    // until the window is empty.
    if (m_fileEnded && m_winCount == 0) return FinishData();
    // True when a streaming step used up its share of the line, so that the next step follows at
    // once instead of waiting for input.
    m_busy = !m_fileEnded && !m_outputFull && (m_streaming || m_winCount < m_window);
    return 0;
}

// Applies one answer to the packets in the window and returns nonzero to end the transfer. ACKs
// may come in any order: each marks its packet, but the window moves just when the oldest one is
// acknowledged.
int KermitEngine::TakeDataReply(char type, const Packet& p) {
    char line[64];
    if (type == 'E') {
        m_event = 'E';
        return OnSenderError(p);
    }
    if (m_streaming) {
        // Nothing is acknowledged while streaming, and a refusal cannot be mended.
        if (type == 'N') return Fail(kCorrupted, true, false);
        return 0;
    }
    if (type == 'T' || type == 'Q') {
        // Nothing (or nothing whole) came back: the oldest packet goes again.
        if (m_winCount == 0) return 0;
        if (++m_retry > kMaxRetry) {
            SendError(kTimeOut);
            return Fail(kTimeOut, false, false);
        }
        SendWindowSlot(m_winBase);
        std::snprintf(line, sizeof line, "Retry send packet no. %d in times %d ...", m_winBase, m_retry);
        m_ctx.observer->ShowStatusText(line);
        return 0;
    }
    // The distance from the oldest packet still out. With a base of 60 and three packets out,
    // offsets 0 to 2 are those packets, and a NAK for 63 has offset 3, so it confirms all three.
    const int offset = (p.seq - m_winBase + 64) % 64;
    if (type == 'Y' && offset < m_winCount) {
        m_sent[Slot(p.seq)].acked = true;
        if (offset == 0) SlideWindow();
    } else if (type == 'N' && offset < m_winCount) {
        // A late NAK for a packet that has since been acknowledged needs no repeat and costs no
        // try.
        if (m_sent[Slot(p.seq)].acked) return 0;
        if (++m_retry > kMaxRetry) {
            SendError(kTimeOut);
            return Fail(kTimeOut, false, false);
        }
        SendWindowSlot(p.seq);
        std::snprintf(line, sizeof line, "Retry send packet no. %d in times %d ...", p.seq, m_retry);
        m_ctx.observer->ShowStatusText(line);
    } else if (type == 'N' && offset == m_winCount) {
        // A NAK for the packet after the last one sent: all before it arrived.
        for (int k = 0; k < m_winCount; ++k) m_sent[Slot((m_winBase + k) % 64)].acked = true;
        SlideWindow();
    }
    return 0;
}

bool KermitEngine::SendWindowSlot(int seq) {
    const SentPacket& slot = m_sent[Slot(seq)];
    return Emit(slot.buffer.get() + slot.start, slot.length);
}

// Moves the base over every acknowledged packet at the front. With 10 as the base and 11 and 12
// acknowledged early, the ACK for 10 moves it to 13 in one go. Progress is counted here, so it
// covers just the data that arrived without a gap.
void KermitEngine::SlideWindow() {
    bool moved = false;
    while (m_winCount > 0 && m_sent[Slot(m_winBase)].acked) {
        SentPacket& slot = m_sent[Slot(m_winBase)];
        m_fileDone += slot.consumed;
        m_allDone += slot.consumed;
        slot.acked = false;
        m_winBase = (m_winBase + 1) % 64;
        --m_winCount;
        moved = true;
    }
    if (!moved) return;
    m_retry = 0;
    m_ctx.observer->ShowProgress(m_fileDone, m_allDone);
}

// Every data packet is in: the file closes and Z goes, answered as usual.
int KermitEngine::FinishData() {
    m_dataPhase = false;
    m_busy = false;
    const bool closed = m_inFile->Close();
    m_inFile.reset();
    if (!closed && m_ctx.messages) m_ctx.messages->ShowStringMessage(MessageId::TransferCloseFailed);
    // The base is by now the number after the last data packet, so Z continues the sequence. An
    // empty file gets Z right after its header.
    m_seq = m_winBase;
    m_retry = 0;
    if (!SendPacket('Z', 0)) return Fail("Cannot send packet", false, false);
    m_state = State::SenderInitOrEof;
    return 0;
}

int KermitEngine::OnEndAck(const Packet&) {
    Show(kCompleted);
    return 1;
}

int KermitEngine::OnSenderError(const Packet& p) {
    m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    return Fail(kFailed, true, false);
}

int KermitEngine::OnSenderCorrupted(const Packet&) { return Fail(kCorrupted, false, false); }

int KermitEngine::OnSenderTimeOut(const Packet&) {
    // The error packet went out when the tries ran out.
    return Fail(kTimeOut, false, false);
}

// ---- Receiving ----

int KermitEngine::KermitReceiveStep(KermitStartMode mode, const std::string& argument) {
    if (!m_started) {
        m_sending = false;
        m_state = State::Start;
        m_mode = mode;
        m_argument = argument;
        // Stays set after this transfer, so later sends announce attribute packets as well.
        m_everReceived = true;
        Reset();
        // The mode's own value serves as an event: the first KermitInput returns it, and it
        // selects one of the Start rows of the table.
        m_pendingStart = static_cast<char>(mode);
        // Asking a server: give it time to be ready for the next exchange.
        if (mode != KermitStartMode::Wait) HoldOpeningAfterExchange();
    } else if (m_ctx.userBreak) {
        return Ended(Fail(kUserBreak, true, true));
    }
    if (m_pendingStart && OpeningHeld()) return 0;
    m_busy = false;
    m_gather = true;
    int result = 0;
    int round = 0;
    for (; round < kMaxPacketsPerStep && result == 0; ++round) {
        Packet p;
        const char event = KermitInput(p);
        if (!event) break;
        if (event == kNothing) continue;
        if ((event == 'T' || event == 'Q' || event == 'N') && m_retry <= kMaxRetry) continue;
        result = Dispatch(kReceiverTable, std::size(kReceiverTable), event, p);
    }
    // Has to run whatever the result is, since an error packet from a failed action is among the
    // gathered bytes too.
    FlushGathered();
    m_busy = result == 0 && round == kMaxPacketsPerStep;
    return Ended(result);
}

int KermitEngine::OnStartWait(const Packet&) {
    m_state = State::ReceiverInit;
    return 0;
}

int KermitEngine::OnStartServer(const Packet&) {
    SendPacket('I', BuildParameters(SendData(), false));
    m_state = State::ReceiverServerInit;
    return 0;
}

int KermitEngine::OnSendInit(const Packet& p) {
    m_retry = 0;
    // The order matters: the answer is built from the partner's parameters, and its ACK must still
    // carry the old check, so the new check type is set after it is sent.
    ReadParameters(p.data, p.length);
    SendAck(BuildParameters(SendData(), true));
    m_checkType = m_peerCheck;
    m_state = State::ReceiverFile;
    return 0;
}

int KermitEngine::OnInitFailed(const Packet& p) {
    const char event = m_event;
    if (event == 'E') m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    // After a time-out no error packet goes out here, because one was sent when the tries ran out.
    return Fail(FailureText(event), event != 'T', false);
}

// Decodes the name, makes a path in the download folder and creates the file, all before the ACK.
// A failure thus reaches the partner as an error packet, before it has sent any data.
int KermitEngine::OnFileHeader(const Packet& p) {
    m_retry = 0;
    m_decoded.clear();
    kermit::Prefixing names = m_prefix;
    names.text = false;
    if (!kermit::DecodeData(names, p.data, p.length, m_decoded)) return Fail("Error in decode Packet...", true, false);
    auto name = ReceivedFileName(std::string(m_decoded.begin(), m_decoded.end()));
    if (!name) return Fail("Cannot write to file...", true, false);
    m_outPath = JoinTransferPath(m_ctx.settings.downloadDir, *name);
    // Runs before the file is created, as the name may change here; the name shown below comes
    // from m_outPath.
    MakeUniqueName(m_outPath, m_ctx.settings.renameOnCollision, *m_ctx.files);
    m_outFile = m_ctx.files->Create(m_outPath);
    if (!m_outFile) return Fail("Cannot write to file...", true, false);
    SendAck();
    ++m_fileNumber;
    m_fileDone = 0;
    m_fileSize = 0;
    m_textReply = false;
    std::size_t slash = m_outPath.find_last_of('/');
    m_ctx.observer->ShowFile(slash == std::string::npos ? m_outPath : m_outPath.substr(slash + 1), 0, m_fileNumber);
    m_state = State::ReceiverFirstData;
    return 0;
}

int KermitEngine::OnTextHeader(const Packet&) {
    m_retry = 0;
    m_textReply = true;
    SendAck();
    m_state = State::ReceiverFirstData;
    return 0;
}

// Unlike OnTextHeader it goes straight to ReceiverData, a state with no row for attribute packets.
int KermitEngine::OnTextReplyHeader(const Packet&) {
    m_retry = 0;
    m_textReply = true;
    SendAck();
    m_state = State::ReceiverData;
    return 0;
}

int KermitEngine::OnBreak(const Packet&) {
    SendAck();
    Show(kCompleted);
    return 1;
}

int KermitEngine::OnHeaderFailed(const Packet& p) {
    if (m_event == 'E') m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    const char event = m_event;
    return Fail(FailureText(event), event != 'T', true);
}

// Decodes a data field and passes it to the observer for a text reply, otherwise to the open file.
// It returns false for data that can't be decoded and for a short write alike, and progress counts
// the decoded bytes.
bool KermitEngine::WriteDecoded(const Packet& p) {
    m_decoded.clear();
    if (!kermit::DecodeData(m_prefix, p.data, p.length, m_decoded)) return false;
    if (m_textReply) {
        m_ctx.observer->TextReply(std::string_view(reinterpret_cast<const char*>(m_decoded.data()), m_decoded.size()));
    } else if (m_outFile) {
        if (m_outFile->Write(m_decoded.data(), m_decoded.size()) != m_decoded.size()) return false;
    }
    m_fileDone += m_decoded.size();
    m_allDone += m_decoded.size();
    m_ctx.observer->ShowProgress(m_fileDone, m_allDone);
    return true;
}

int KermitEngine::OnData(const Packet& p) {
    m_retry = 0;
    // Written before it is acknowledged, so that an ACK never goes out for data the file refused.
    // On failure the partial file is removed.
    if (!WriteDecoded(p)) return Fail("Error in decode Packet...", true, true);
    SendAck();
    return 0;
}

int KermitEngine::OnFirstData(const Packet& p) {
    int result = OnData(p);
    // The first data packet ends the state in which attributes are accepted.
    if (result == 0) m_state = State::ReceiverData;
    return result;
}

int KermitEngine::OnEndOfFile(const Packet&) {
    m_retry = 0;
    if (m_outFile) {
        // Closed before the ACK, so that a failed close can still be reported to the partner. A
        // text reply has no file and goes straight to the ACK.
        const bool closed = m_outFile->Close();
        m_outFile.reset();
        if (!closed) {
            // Removed directly, since m_outFile is already reset and Fail would find nothing to
            // remove.
            m_ctx.files->Remove(m_outPath);
            return Fail("Can not Close File...", true, false);
        }
    }
    SendAck();
    m_state = State::ReceiverFile;
    return 0;
}

int KermitEngine::OnDataFailed(const Packet& p) {
    if (m_event == 'E') m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    const char event = m_event;
    // No error packet is sent: 'E' came from the partner, and for 'T' and 'Q' one went out before
    // the event got here.
    return Fail(FailureText(event), false, true);
}

int KermitEngine::OnServerAnswer(const Packet& p) {
    m_retry = 0;
    if (m_event == 'Y') ReadParameters(p.data, p.length);
    const bool command = m_mode == KermitStartMode::Command;
    std::size_t consumed = 0;
    kermit::Prefixing plain = m_prefix;
    plain.text = false;
    std::size_t n = kermit::EncodeData(plain, reinterpret_cast<const uint8_t*>(m_argument.data()), m_argument.size(),
                                       true, SendData(), TextRoom(), consumed);
    // The whole argument must fit in one packet, because a shortened name or command would ask for
    // something else.
    if (consumed != m_argument.size() || !SendPacket(command ? 'C' : 'R', n))
        return Fail("Error, Can't Send Command", false, false);
    m_requestSent = !command;
    // A requested file comes with the server's own S packet, while a command may be answered by S,
    // X or Y, which have their rows under ReceiverCommand.
    m_state = command ? State::ReceiverCommand : State::ReceiverInit;
    return 0;
}

int KermitEngine::OnServerFailed(const Packet& p) { return Fail(FailureText(m_event), m_event != 'T', true); }

// Here the answer travels inside the ACK itself, so its data is shown as text and nothing is sent
// back.
int KermitEngine::OnShortReply(const Packet& p) {
    m_textReply = true;
    if (!WriteDecoded(p)) return Fail("Error in decode Packet...", false, false);
    // The server answered in full; that is a finished exchange.
    return 1;
}

int KermitEngine::OnReplyFailed(const Packet& p) {
    if (m_event == 'E') m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    const char event = m_event;
    return Fail(FailureText(event), false, event != 'E');
}

// Walks through items made of a tag, a length character and a value, looking for the file size.
// Tag '!' gives it in units of 1024 bytes and '1' in bytes, so "!" with the value 2 and "1" with
// the value 2048 both mean 2048. If both are there, the later one counts, and other tags are
// skipped by their length.
int KermitEngine::OnAttributes(const Packet& p) {
    m_retry = 0;
    std::size_t i = 0;
    uint64_t size = 0;
    bool known = false;
    while (i + 1 < p.length) {
        const uint8_t tag = p.data[i];
        const int len = UnChar(p.data[i + 1]);
        i += 2;
        // Stops at a length that reaches past the end of the packet, before any of the value is
        // read.
        if (len < 0 || i + static_cast<std::size_t>(len) > p.length) break;
        if (tag == '!' || tag == '1') {
            uint64_t value = 0;
            bool digits = len > 0;
            for (int k = 0; k < len; ++k) {
                const uint8_t c = p.data[i + static_cast<std::size_t>(k)];
                if (c < '0' || c > '9' || value > (UINT64_MAX / 20)) {
                    digits = false;
                    break;
                }
                value = value * 10 + (c - '0');
            }
            if (digits) {
                size = tag == '!' ? value * 1024 : value;
                known = true;
            }
        }
        i += static_cast<std::size_t>(len);
    }
    // Sent before the space check and moves m_seq on, so an error packet for a full disk goes out
    // under the next number.
    SendAck();
    if (known) {
        m_fileSize = size;
        std::size_t slash = m_outPath.find_last_of('/');
        m_ctx.observer->ShowFile(slash == std::string::npos ? m_outPath : m_outPath.substr(slash + 1), size,
                                 m_fileNumber);
        const std::string folder = slash == std::string::npos ? "." : m_outPath.substr(0, slash + 1);
        auto free = m_ctx.files->FreeSpace(folder);
        // When the free space can't be found out, the transfer goes on without the check.
        if (free && size > *free) return Fail("Disk space not enough to receive file(s)...", true, true);
    }
    return 0;
}

}  // namespace lv
