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

constexpr int kStart = 0;
constexpr std::size_t kReadBufferSize = 16384;
constexpr std::size_t kMaxDataRoom = kermit::kBufferSize - kermit::kHeaderRoom - 4;
constexpr int kMaxAnnouncedReceive = 2000;  // what our 2048-byte packet store holds
constexpr int kDefaultLongSize = 500;
constexpr int kOpenFailed = 10021;
// A server drops what arrives while it goes back to its command wait after
// an exchange; an opening packet sent at once is lost and costs a time-out.
constexpr uint64_t kServerSettleMs = 300;

const char* const kUserBreak = "User break transfer...";
const char* const kCompleted = "Completed Transfer...";
const char* const kFailed = "Failed";
const char* const kCorrupted = "Corrupted Packet..";
const char* const kTimeOut = "Time Out to transfer...";

const char* FailureText(char event) {
    return event == 'E' ? kFailed : event == 'T' ? kTimeOut : kCorrupted;
}

}  // namespace

// Sender: states 1 (S or Z answered), 2 (F or D answered), 3 (B answered).
const KermitEngine::Transition KermitEngine::kSenderTable[] = {
    {1, 'Y', &KermitEngine::OnSendNextFile},
    {2, 'Y', &KermitEngine::OnDataAck},
    {3, 'Y', &KermitEngine::OnEndAck},
    {-1, 'E', &KermitEngine::OnSenderError},
    {-1, 'Q', &KermitEngine::OnSenderCorrupted},
    {-1, 'T', &KermitEngine::OnSenderTimeOut},
};

// Receiver: 0 start, 1 wait for S, 2 wait for F/X/B, 3 data, 4 I answered,
// 5 command answered, 6 first packet after the file header.
const KermitEngine::Transition KermitEngine::kReceiverTable[] = {
    {0, 'v', &KermitEngine::OnStartWait},
    {0, 'r', &KermitEngine::OnStartServer},
    {0, 'c', &KermitEngine::OnStartServer},
    {1, 'S', &KermitEngine::OnSendInit},
    {1, 'E', &KermitEngine::OnInitFailed},
    {1, 'Q', &KermitEngine::OnInitFailed},
    {1, 'T', &KermitEngine::OnInitFailed},
    {2, 'F', &KermitEngine::OnFileHeader},
    {2, 'X', &KermitEngine::OnTextHeader},
    {2, 'B', &KermitEngine::OnBreak},
    {2, 'E', &KermitEngine::OnHeaderFailed},
    {2, 'Q', &KermitEngine::OnHeaderFailed},
    {2, 'T', &KermitEngine::OnHeaderFailed},
    {3, 'D', &KermitEngine::OnData},
    {3, 'Z', &KermitEngine::OnEndOfFile},
    {3, 'E', &KermitEngine::OnDataFailed},
    {3, 'Q', &KermitEngine::OnDataFailed},
    {3, 'T', &KermitEngine::OnDataFailed},
    {4, 'E', &KermitEngine::OnServerAnswer},
    {4, 'Y', &KermitEngine::OnServerAnswer},
    {4, 'Q', &KermitEngine::OnServerFailed},
    {4, 'T', &KermitEngine::OnServerFailed},
    {5, 'S', &KermitEngine::OnSendInit},
    {5, 'X', &KermitEngine::OnTextReplyHeader},
    {5, 'Y', &KermitEngine::OnShortReply},
    {5, 'E', &KermitEngine::OnReplyFailed},
    {5, 'Q', &KermitEngine::OnReplyFailed},
    {5, 'T', &KermitEngine::OnReplyFailed},
    {6, 'A', &KermitEngine::OnAttributes},
    {6, 'D', &KermitEngine::OnFirstData},
    {6, 'Z', &KermitEngine::OnEndOfFile},
    {6, 'E', &KermitEngine::OnDataFailed},
    {6, 'Q', &KermitEngine::OnDataFailed},
    {6, 'T', &KermitEngine::OnDataFailed},
};

KermitEngine::KermitEngine(TransferContext& context) : m_ctx(context) {}

KermitEngine::~KermitEngine() = default;

void KermitEngine::Restart() {
    m_started = false;
}

void KermitEngine::Reset() {
    m_started = true;
    m_seq = 0;
    m_retry = 0;
    m_checkType = 1;
    m_sendSize = std::clamp<int>(static_cast<int>(std::min<uint32_t>(m_ctx.settings.kermitSendPacket, 4096)), 10,
                                 kermit::kMaxSendSize);
    m_timeoutSec = 8;
    m_npad = 0;
    m_padc = 0;
    m_peerEol = 13;
    m_paramsRead = false;
    m_peerQbinWilling = false;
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
    m_ctx.input->RingClear();
}

// ---- Parameters ----

std::size_t KermitEngine::BuildParameters(uint8_t* out, bool answering) const {
    const int receive = std::clamp<int>(
        static_cast<int>(std::min<uint32_t>(m_ctx.settings.kermitRecvPacket, 65535)), 10, kMaxAnnouncedReceive);
    std::size_t n = 0;
    out[n++] = ToChar(94);   // MAXL
    out[n++] = ToChar(8);    // TIME
    out[n++] = ToChar(0);    // NPAD
    out[n++] = Ctl(0);       // PADC
    out[n++] = ToChar(13);   // EOL
    out[n++] = '#';          // QCTL
    out[n++] = (!m_paramsRead || m_peerQbinWilling) ? '&' : 'Y';
    out[n++] = static_cast<uint8_t>('0' + (answering ? m_peerCheck : 3));
    out[n++] = m_prefix.repeat ? m_prefix.rept : '~';
    out[n++] = ToChar(2 + (m_everReceived ? 8 : 0));  // long packets, attributes
    out[n++] = ToChar(0);    // WINDO: no sliding windows
    out[n++] = ToChar(receive / 95);
    out[n++] = ToChar(receive % 95);
    return n;
}

void KermitEngine::ReadParameters(const uint8_t* d, std::size_t n) {
    m_paramsRead = true;
    int maxl = n > 0 ? UnChar(d[0]) : 0;
    m_sendSize = maxl < 10 ? 80 : std::min(maxl, 94);
    int time = n > 1 ? UnChar(d[1]) : -1;
    // A zero would time out every wait at once.
    m_timeoutSec = time < 1 ? 5 : time;
    m_npad = n > 2 ? std::clamp(UnChar(d[2]), 0, 94) : 0;
    m_padc = n > 3 ? Ctl(d[3]) : 0;
    int eol = n > 4 ? UnChar(d[4]) : 13;
    m_peerEol = static_cast<uint8_t>(eol >= 2 && eol <= 31 ? eol : 13);
    uint8_t qctl = n > 5 ? d[5] : '#';
    m_prefix.qctlIn = kermit::IsPrefixChar(qctl) ? qctl : '#';
    uint8_t qbin = n > 6 ? d[6] : 'N';
    m_peerQbinWilling = qbin == 'Y';
    if (qbin == 'Y') {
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
    m_prefix.repeat = kermit::IsPrefixChar(rept) && rept != '#' && rept != m_prefix.qctlIn &&
                      !(m_prefix.eighthBit && rept == m_prefix.qbin);
    if (m_prefix.repeat) m_prefix.rept = rept;
    m_attributes = false;
    if (n > 9) {
        std::size_t i = 9;
        const int capas = UnChar(d[i]);
        const bool longPackets = capas >= 0 && (capas & 2);
        m_attributes = capas >= 0 && (capas & 8) && m_everReceived;
        while (i < n && UnChar(d[i]) >= 0 && (UnChar(d[i]) & 1)) ++i;  // continuation bytes
        i += 2;  // last CAPAS byte, WINDO
        if (longPackets) {
            int size = kDefaultLongSize;
            if (i + 1 < n) {
                int x = UnChar(d[i]) * 95 + UnChar(d[i + 1]);
                if (x > 0) size = x;
            }
            m_sendSize = std::min(size, kermit::kMaxSendSize);
        }
    }
}

// ---- Packets out ----

std::size_t KermitEngine::EncodeText(const std::string& text) {
    std::size_t consumed = 0;
    kermit::Prefixing plain = m_prefix;
    plain.text = false;
    return kermit::EncodeData(plain, reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, SendData(),
                              TextRoom(), consumed);
}

std::size_t KermitEngine::DataRoom() const {
    // The largest encoded group is 5 characters; a smaller field could never move on.
    const int room = std::max(m_sendSize - (m_checkType + 3), 5);
    return std::min<std::size_t>(static_cast<std::size_t>(room), kMaxDataRoom);
}

std::size_t KermitEngine::TextRoom() const {
    // Before the exchange nobody agreed on long packets.
    return m_paramsRead ? DataRoom() : std::min<std::size_t>(DataRoom(), 80);
}

bool KermitEngine::SendPacket(char type, std::size_t dataLength) {
    m_lastStart = kermit::FramePacket(m_sendBuf.get(), m_seq, type, dataLength, m_checkType, m_peerEol, m_lastLength);
    if (m_sending) {
        char line[48];
        std::snprintf(line, sizeof line, "Send Packet no. %d ...", m_seq);
        m_ctx.observer->ShowStatusText(line);
    }
    return Resend();
}

bool KermitEngine::Resend() {
    if (m_lastLength == 0) return false;
    if (m_npad > 0) {
        uint8_t pad[94];
        std::memset(pad, m_padc, static_cast<std::size_t>(m_npad));
        m_ctx.output->SendRaw(pad, static_cast<std::size_t>(m_npad));
    }
    return m_ctx.output->SendRaw(m_sendBuf.get() + m_lastStart, m_lastLength) == m_lastLength;
}

bool KermitEngine::SendAck(std::size_t dataLength) {
    bool ok = SendPacket('Y', dataLength);
    m_seq = (m_seq + 1) % 64;
    return ok;
}

void KermitEngine::SendError(const std::string& text) {
    SendPacket('E', EncodeText(text));
}

void KermitEngine::Show(const std::string& text) {
    m_ctx.observer->TransferMessage(text);
}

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
    if (!m_waiting) {
        m_waiting = true;
        m_waitStart = now;
        m_recvCount = 0;
        m_inPacket = false;
    }
    uint8_t* buf = m_recvBuf.get();
    bool complete = false;
    while (!complete && m_ctx.input->RingHasData()) {
        const uint8_t b = m_ctx.input->RingGetByte();
        if (b == kermit::kMark) {
            // A fresh MARK starts the packet again: what came before was cut short.
            m_inPacket = true;
            buf[0] = b;
            m_recvCount = 1;
            continue;
        }
        if (!m_inPacket) continue;
        if (b == kermit::kOwnEol) {
            complete = true;
            break;
        }
        buf[m_recvCount++] = b;
        if (m_recvCount >= kermit::kMaxLine) complete = true;
    }
    if (!complete) {
        if (now - m_waitStart < static_cast<uint64_t>(m_timeoutSec) * 1000) return 0;
        if (m_recvCount == 0) {
            m_waiting = false;
            return 'T';
        }
    }
    m_waiting = false;
    packet = kermit::ParsePacket(buf, m_recvCount, m_checkType);
    return packet.type;
}

char KermitEngine::KermitInput(Packet& packet) {
    if (m_pendingStart) {
        char start = m_pendingStart;
        m_pendingStart = 0;
        packet = Packet{};
        return start;
    }
    char type = ReadPacketLine(packet);
    if (!type) return 0;
    if (m_requestSent && m_state == 1 && type == 'T') {
        m_requestSent = false;
        SendPacket('N', 0);
        return 'Y';
    }
    if (type != 'T') m_requestSent = false;
    const bool good = type != 'T' && type != 'Q';
    // An error packet ends the transfer whatever its number.
    if (good && type == 'E') return 'E';
    if (good && type != 'N' && packet.seq == m_seq) return type;
    if (type == 'N' && packet.seq == (m_seq + 1) % 64) return 'Y';
    return Retry(type);
}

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
    return (type == 'T' || type == 'Q' || type == 'N') ? type : 'Q';
}

int KermitEngine::Dispatch(const Transition* table, std::size_t count, char event, const Packet& p) {
    for (std::size_t i = 0; i < count; ++i) {
        if ((table[i].state == m_state || table[i].state == -1) && table[i].event == event)
        {
            m_event = event;
            return (this->*table[i].action)(p);
        }
    }
    // A packet the state has no use for counts as a failed try.
    char retried = Retry(event);
    if (retried == 'T') return Dispatch(table, count, 'T', p);
    return 0;
}

uint64_t KermitEngine::WakeAfterMs() {
    const uint64_t now = m_ctx.clock->NowMs();
    if (m_started && m_openAt > now) return m_openAt - now;
    if (!m_started || !m_waiting) return 0;
    const uint64_t due = m_waitStart + static_cast<uint64_t>(m_timeoutSec) * 1000;
    return due > now ? due - now : 0;
}

// ---- Sending ----

int KermitEngine::KermitSendStep(SendList& list) {
    if (!m_started) {
        m_sending = true;
        m_list = &list;
        Reset();
        list.Rewind();
        m_state = kStart;
        HoldOpeningAfterExchange();
    }
    if (m_state == kStart) {
        if (m_ctx.userBreak) return Ended(Fail(kUserBreak, false, false));
        if (OpeningHeld()) return 0;
        SendPacket('S', BuildParameters(SendData(), false));
        m_state = 1;
        return 0;
    }
    if (m_ctx.userBreak) return Ended(Fail(kUserBreak, true, false));
    Packet p;
    char event = KermitInput(p);
    if (!event) return 0;
    if ((event == 'T' || event == 'Q' || event == 'N') && m_retry <= kMaxRetry) return 0;
    return Ended(Dispatch(kSenderTable, std::size(kSenderTable), event, p));
}

void KermitEngine::HoldOpeningAfterExchange() {
    m_openAt = m_endedAt ? m_endedAt + kServerSettleMs : 0;
}

bool KermitEngine::OpeningHeld() {
    if (m_openAt == 0) return false;
    if (m_ctx.clock->NowMs() < m_openAt) return true;
    m_openAt = 0;
    return false;
}

int KermitEngine::Ended(int result) {
    if (result != 0) m_endedAt = std::max<uint64_t>(m_ctx.clock->NowMs(), 1);
    return result;
}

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
        m_state = 3;
        return 0;
    }
    m_inFile = m_ctx.files->OpenRead(entry->path);
    if (!m_inFile) {
        if (m_ctx.messages) m_ctx.messages->ShowStringMessage(kOpenFailed);
        SendError(StringTableText(kOpenFailed));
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
    m_state = 2;
    return 0;
}

bool KermitEngine::FillReadBuffer() {
    if (m_readBuf.size() != kReadBufferSize) m_readBuf.resize(kReadBufferSize);
    if (m_readPos > 0) {
        std::memmove(m_readBuf.data(), m_readBuf.data() + m_readPos, m_readLen - m_readPos);
        m_readLen -= m_readPos;
        m_readPos = 0;
    }
    while (!m_readEof && m_readLen < kReadBufferSize) {
        long got = m_inFile->Read(m_readBuf.data() + m_readLen, kReadBufferSize - m_readLen);
        if (got < 0) return false;
        if (got == 0) m_readEof = true;
        m_readLen += static_cast<std::size_t>(got);
    }
    return true;
}

long KermitEngine::FillData(uint8_t* out, std::size_t room, uint64_t& used) {
    std::size_t produced = 0;
    used = 0;
    while (produced < room) {
        if (!m_readEof && m_readLen - m_readPos < 2 * kermit::kMaxRun) {
            if (!FillReadBuffer()) return -1;
        }
        if (m_readPos == m_readLen) break;
        std::size_t consumed = 0;
        produced += kermit::EncodeData(m_prefix, m_readBuf.data() + m_readPos, m_readLen - m_readPos, m_readEof,
                                       out + produced, room - produced, consumed);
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
    m_nextStart = kermit::FramePacket(m_nextBuf.get(), (m_seq + 1) % 64, m_nextType, static_cast<std::size_t>(n),
                                      m_checkType, m_peerEol, m_nextLength);
    m_nextReady = true;
    return true;
}

int KermitEngine::OnDataAck(const Packet&) {
    m_retry = 0;
    m_fileDone += m_lastConsumed;
    m_allDone += m_lastConsumed;
    m_lastConsumed = 0;
    m_ctx.observer->ShowProgress(m_fileDone, m_allDone);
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
    if (m_nextType == 'Z') {
        const bool closed = m_inFile->Close();
        m_inFile.reset();
        if (!closed && m_ctx.messages) m_ctx.messages->ShowStringMessage(10022);
        if (!Resend()) return Fail("Cannot send packet", false, false);
        m_state = 1;
        return 0;
    }
    if (!Resend()) return Fail("Cannot send packet", false, false);
    if (!PrepareNext()) return Fail(kFailed, true, false);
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

int KermitEngine::OnSenderCorrupted(const Packet&) {
    return Fail(kCorrupted, false, false);
}

int KermitEngine::OnSenderTimeOut(const Packet&) {
    // The error packet went out when the tries ran out.
    return Fail(kTimeOut, false, false);
}

// ---- Receiving ----

int KermitEngine::KermitReceiveStep(KermitStartMode mode, const std::string& argument) {
    if (!m_started) {
        m_sending = false;
        m_state = kStart;
        m_mode = mode;
        m_argument = argument;
        m_everReceived = true;
        Reset();
        m_pendingStart = static_cast<char>(mode);
        // Asking a server: give it time to be ready for the next exchange.
        if (mode != KermitStartMode::Wait) HoldOpeningAfterExchange();
    } else if (m_ctx.userBreak) {
        return Ended(Fail(kUserBreak, true, true));
    }
    if (m_pendingStart && OpeningHeld()) return 0;
    Packet p;
    char event = KermitInput(p);
    if (!event) return 0;
    if ((event == 'T' || event == 'Q' || event == 'N') && m_retry <= kMaxRetry) return 0;
    return Ended(Dispatch(kReceiverTable, std::size(kReceiverTable), event, p));
}

int KermitEngine::OnStartWait(const Packet&) {
    m_state = 1;
    return 0;
}

int KermitEngine::OnStartServer(const Packet&) {
    SendPacket('I', BuildParameters(SendData(), false));
    m_state = 4;
    return 0;
}

int KermitEngine::OnSendInit(const Packet& p) {
    m_retry = 0;
    ReadParameters(p.data, p.length);
    SendAck(BuildParameters(SendData(), true));
    m_checkType = m_peerCheck;
    m_state = 2;
    return 0;
}

int KermitEngine::OnInitFailed(const Packet& p) {
    const char event = m_event;
    if (event == 'E') m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    return Fail(FailureText(event), event != 'T', false);
}

int KermitEngine::OnFileHeader(const Packet& p) {
    m_retry = 0;
    m_decoded.clear();
    kermit::Prefixing names = m_prefix;
    names.text = false;
    if (!kermit::DecodeData(names, p.data, p.length, m_decoded)) return Fail("Error in decode Packet...", true, false);
    auto name = ReceivedFileName(std::string(m_decoded.begin(), m_decoded.end()));
    if (!name) return Fail("Cannot write to file...", true, false);
    m_outPath = JoinTransferPath(m_ctx.settings.downloadDir, *name);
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
    m_state = 6;
    return 0;
}

int KermitEngine::OnTextHeader(const Packet&) {
    m_retry = 0;
    m_textReply = true;
    SendAck();
    m_state = 6;
    return 0;
}

int KermitEngine::OnTextReplyHeader(const Packet&) {
    m_retry = 0;
    m_textReply = true;
    SendAck();
    m_state = 3;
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
    if (!WriteDecoded(p)) return Fail("Error in decode Packet...", true, true);
    SendAck();
    return 0;
}

int KermitEngine::OnFirstData(const Packet& p) {
    int result = OnData(p);
    if (result == 0) m_state = 3;
    return result;
}

int KermitEngine::OnEndOfFile(const Packet&) {
    m_retry = 0;
    if (m_outFile) {
        const bool closed = m_outFile->Close();
        m_outFile.reset();
        if (!closed) {
            m_ctx.files->Remove(m_outPath);
            return Fail("Can not Close File...", true, false);
        }
    }
    SendAck();
    m_state = 2;
    return 0;
}

int KermitEngine::OnDataFailed(const Packet& p) {
    if (m_event == 'E') m_ctx.observer->PeerError(std::string_view(reinterpret_cast<const char*>(p.data), p.length));
    const char event = m_event;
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
    if (consumed != m_argument.size() || !SendPacket(command ? 'C' : 'R', n))
        return Fail("Error, Can't Send Command", false, false);
    m_requestSent = !command;
    m_state = command ? 5 : 1;
    return 0;
}

int KermitEngine::OnServerFailed(const Packet& p) {
    return Fail(FailureText(m_event), m_event != 'T', true);
}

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

int KermitEngine::OnAttributes(const Packet& p) {
    m_retry = 0;
    std::size_t i = 0;
    uint64_t size = 0;
    bool known = false;
    while (i + 1 < p.length) {
        const uint8_t tag = p.data[i];
        const int len = UnChar(p.data[i + 1]);
        i += 2;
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
    SendAck();
    if (known) {
        m_fileSize = size;
        std::size_t slash = m_outPath.find_last_of('/');
        m_ctx.observer->ShowFile(slash == std::string::npos ? m_outPath : m_outPath.substr(slash + 1), size,
                                 m_fileNumber);
        const std::string folder = slash == std::string::npos ? "." : m_outPath.substr(0, slash + 1);
        auto free = m_ctx.files->FreeSpace(folder);
        if (free && size > *free) return Fail("Disk space not enough to receive file(s)...", true, true);
    }
    return 0;
}

}  // namespace lv
