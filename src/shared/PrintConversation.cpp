// Frames of the print-server conversation. A body: type, then fields, each
// string or byte run as a 2-byte little-endian length and its bytes.
#include "shared/PrintConversation.h"

namespace lv {
namespace {

// Keeps the low 16 bits, low byte first: 300 (0x012C) is written as 2C 01.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// An empty run is written as two zero bytes with nothing after them; Parser::Run reads that back
// as an empty vector.
void PutRun(std::vector<uint8_t>& out, const uint8_t* p, std::size_t n) {
    PutU16(out, static_cast<uint32_t>(n));
    out.insert(out.end(), p, p + n);
}
void PutText(std::vector<uint8_t>& out, const std::string& s) {
    PutRun(out, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Reads fields front to back from a view it doesn't own, so the body must outlive it. Each read
// checks the remaining length first. A failed read may leave the cursor past a length field, which
// does no harm because ParseBody then refuses the whole body.
class Parser {
public:
    explicit Parser(std::span<const uint8_t> b) : m_b(b) {}
    bool U8(uint8_t& v) {
        if (m_at + 1 > m_b.size()) return false;
        v = m_b[m_at++];
        return true;
    }
    bool U32(uint32_t& v) {
        if (m_at + 4 > m_b.size()) return false;
        v = 0;
        for (std::size_t i = 0; i < 4; ++i) v |= uint32_t(m_b[m_at + i]) << (8 * i);
        m_at += 4;
        return true;
    }
    bool Run(std::vector<uint8_t>& v) {
        if (m_at + 2 > m_b.size()) return false;
        const std::size_t n = m_b[m_at] | std::size_t(m_b[m_at + 1]) << 8;
        m_at += 2;
        // n is at most 65535, so the sum can't wrap; a length reaching past the body is refused
        // before anything is copied.
        if (m_at + n > m_b.size()) return false;
        v.assign(m_b.begin() + static_cast<std::ptrdiff_t>(m_at), m_b.begin() + static_cast<std::ptrdiff_t>(m_at + n));
        m_at += n;
        return true;
    }
    bool Text(std::string& s) {
        std::vector<uint8_t> v;
        if (!Run(v)) return false;
        s.assign(v.begin(), v.end());
        return true;
    }
    bool AtEnd() const { return m_at == m_b.size(); }

private:
    std::span<const uint8_t> m_b;
    std::size_t m_at = 0;
};

// The field order of each case must match the same case in EncodeConv. A new message type needs a
// case in both switches, or its frames are refused here.
bool ParseBody(std::span<const uint8_t> body, ConvMessage& m) {
    Parser p(body);
    uint8_t type = 0, flag = 0;
    if (!p.U8(type)) return false;
    // The enum has a fixed underlying type, so an unknown byte may be cast; it ends in the default
    // case.
    m.type = static_cast<ConvType>(type);
    bool ok = false;
    switch (m.type) {
    case ConvType::Connect: ok = p.Text(m.item) && p.Text(m.text); break;
    case ConvType::ConnectReply: ok = p.U8(flag); break;
    case ConvType::AdviseStart:
    case ConvType::AdviseStop:
    case ConvType::Request: ok = p.Text(m.item); break;
    case ConvType::AdviseStartReply:
    case ConvType::AdviseDataReply: ok = p.Text(m.item) && p.U8(flag); break;
    case ConvType::AdviseData:
    case ConvType::RequestReply: ok = p.Text(m.item) && p.Run(m.data); break;
    case ConvType::WindowMessage: ok = p.U32(m.message) && p.U32(m.wParam) && p.U32(m.lParam); break;
    case ConvType::HostAddresses: ok = p.Text(m.item) && p.Text(m.text); break;
    default: return false;
    }
    m.flag = flag != 0;
    // Bytes left over after the last field also make the body invalid.
    return ok && p.AtEnd();
}

}  // namespace

// The body is built first because its length goes in front. A Request for item "7" has the body 08
// 01 00 37, so the frame is 04 00 00 00 08 01 00 37; the prefix doesn't count its own four bytes.
std::vector<uint8_t> EncodeConv(const ConvMessage& m) {
    std::vector<uint8_t> body;
    body.push_back(static_cast<uint8_t>(m.type));
    switch (m.type) {
    case ConvType::Connect:
        PutText(body, m.item);
        PutText(body, m.text);
        break;
    case ConvType::ConnectReply: body.push_back(m.flag ? 1 : 0); break;
    case ConvType::AdviseStart:
    case ConvType::AdviseStop:
    case ConvType::Request: PutText(body, m.item); break;
    case ConvType::AdviseStartReply:
    case ConvType::AdviseDataReply:
        PutText(body, m.item);
        body.push_back(m.flag ? 1 : 0);
        break;
    case ConvType::AdviseData:
    case ConvType::RequestReply:
        PutText(body, m.item);
        PutRun(body, m.data.data(), m.data.size());
        break;
    case ConvType::WindowMessage:
        PutU32(body, m.message);
        PutU32(body, m.wParam);
        PutU32(body, m.lParam);
        break;
    case ConvType::HostAddresses:
        PutText(body, m.item);
        PutText(body, m.text);
        break;
    }
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The bytes may hold part of a frame or several frames; after a failure they are dropped.
void ConvReader::Feed(std::span<const uint8_t> bytes) {
    if (m_failed) return;
    if (m_head > 0 && m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

// Call it repeatedly after each Feed until it gives nothing. An empty result means either that
// more bytes are needed or that the reader has failed; failed() tells which.
std::optional<ConvMessage> ConvReader::Next() {
    if (m_failed || m_bytes.size() - m_head < 4) return std::nullopt;
    const uint8_t* p = m_bytes.data() + m_head;
    const std::size_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // Checked before waiting for the body, so an oversized length can't make the buffer grow. Zero
    // is refused because a body holds at least its type byte.
    if (n == 0 || n > kMaxBody) {
        m_failed = true;
        return std::nullopt;
    }
    // The prefix is not consumed, so the next call reads the same length again.
    if (m_bytes.size() - m_head < 4 + n) return std::nullopt;
    ConvMessage m;
    if (!ParseBody(std::span<const uint8_t>(p + 4, n), m)) {
        m_failed = true;
        return std::nullopt;
    }
    m_head += 4 + n;
    // Compacts only when the consumed part is large and more than half of the buffer, so fewer
    // bytes move than are dropped: with 70000 of 100000 consumed, 30000 move.
    if (m_head > 65536 && m_head * 2 > m_bytes.size()) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return m;
}

std::string SessionItem(uint32_t sessionId) { return std::to_string(static_cast<unsigned long>(sessionId)); }

}  // namespace lv
