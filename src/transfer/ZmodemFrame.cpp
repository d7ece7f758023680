// ZMODEM check sums, frame encoding and the byte-at-a-time frame reader.
#include "transfer/ZmodemFrame.h"

#include <algorithm>
#include <array>

namespace lv::zmodem {
namespace {

// Turns ZMODEM headers and data subpackets into line bytes and back, and spots a host's own start
// in terminal output. Writer computes each check over the plain bytes and escapes binary frames on
// the way out; Reader undoes the escapes and compares the check once a frame is complete. Reader
// keeps its place between calls, so a frame may be split anywhere. After a header that brings data
// the caller must call ExpectData, or the data is passed over in the hunt for the next pad.
// StartDetector works apart from Reader and keeps its own progress from batch to batch.
constexpr uint8_t kXon = 0x11;

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        // High bit first: for i = 1 the bit reaches 0x8000 after seven shifts, and the eighth
        // brings in the polynomial, so t[1] is 0x1021.
        for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Low bit first, the mirror of the 16-bit table: for i = 0x80 seven shifts leave 1, and
        // the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

// Eight tables: the check of eight bytes at a time (slicing by 8).
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = MakeCrc32Table();
    // t[k][i] is the check of byte i with k zero bytes behind it, so eight lookups can be combined
    // by XOR in one step.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// What a data run cannot carry as it stands: ZDLE and the flow controls.
constexpr std::array<bool, 256> MakeSpecialTable() {
    // Must name exactly the bytes Decode does not return unchanged outside an escape. One missing
    // here would be copied into the data by the block Push instead of being dropped or starting an
    // escape.
    std::array<bool, 256> t{};
    for (uint8_t b : {kDle, kXon, uint8_t{0x13}, uint8_t{0x91}, uint8_t{0x93}}) t[b] = true;
    return t;
}

constexpr auto kCrc16 = MakeCrc16Table();
constexpr auto kCrc32 = MakeCrc32Slices();
constexpr auto kSpecial = MakeSpecialTable();

bool IsFlowControl(uint8_t b) { return b == 0x11 || b == 0x13 || b == 0x91 || b == 0x93; }

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void PutHex(std::vector<uint8_t>& out, uint8_t b) {
    static const char kDigits[] = "0123456789abcdef";
    out.push_back(static_cast<uint8_t>(kDigits[b >> 4]));
    out.push_back(static_cast<uint8_t>(kDigits[b & 15]));
}

}  // namespace

uint16_t Crc16(const uint8_t* bytes, std::size_t count, uint16_t crc) {
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

uint32_t Crc32Update(const uint8_t* bytes, std::size_t count, uint32_t crc) {
    std::size_t i = 0;
    // The first of eight bytes has seven behind it and so uses table 7, the last uses table 0. The
    // running value only touches the first four. A count of 20 takes two rounds here and leaves
    // four bytes to the loop below.
    for (; i + 8 <= count; i += 8) {
        const uint32_t lo = crc ^ (uint32_t{bytes[i]} | (uint32_t{bytes[i + 1]} << 8) | (uint32_t{bytes[i + 2]} << 16) |
                                   (uint32_t{bytes[i + 3]} << 24));
        crc = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^ kCrc32[4][lo >> 24] ^
              kCrc32[3][bytes[i + 4]] ^ kCrc32[2][bytes[i + 5]] ^ kCrc32[1][bytes[i + 6]] ^ kCrc32[0][bytes[i + 7]];
    }
    for (; i < count; ++i) crc = (crc >> 8) ^ kCrc32[0][(crc ^ bytes[i]) & 0xFF];
    return crc;
}

// ---- Writer ----

void Writer::SetEscapeAll(bool on) {
    // Only marks the table stale; the next Put rebuilds it, so the setting may change between
    // frames.
    m_escapeAll = on;
    m_tableReady = false;
}

void Writer::Put(std::vector<uint8_t>& out, uint8_t b) {
    if (!m_tableReady) {
        for (int c = 0; c < 256; ++c) {
            const bool always = c == kDle || c == 0x10 || c == 0x90 || IsFlowControl(static_cast<uint8_t>(c));
            // The mask 0x60 picks 0x00 to 0x1F and 0x80 to 0x9F, the controls with and without the
            // 8th bit.
            m_table[c] = always || (m_escapeAll && (c & 0x60) == 0);
        }
        m_tableReady = true;
    }
    // CR after "@" would look like a telnet or modem escape to some lines.
    if (m_table[b] || ((b & 0x7F) == 0x0D && (m_last & 0x7F) == '@')) {
        out.push_back(kDle);
        b ^= 0x40;
    }
    out.push_back(b);
    m_last = b;
}

void Writer::HexHeader(std::vector<uint8_t>& out, const Header& h) {
    uint8_t raw[5] = {h.type, h.b[0], h.b[1], h.b[2], h.b[3]};
    const uint16_t crc = Crc16(raw, 5);
    // Hex headers go around Put, since their digits and frame letters never need an escape. The
    // check is sent high byte first, as in the 16-bit binary form.
    out.insert(out.end(), {kPad, kPad, kDle, kHex});
    for (uint8_t b : raw) PutHex(out, b);
    PutHex(out, static_cast<uint8_t>(crc >> 8));
    PutHex(out, static_cast<uint8_t>(crc));
    out.push_back('\r');
    out.push_back(0x8A);
    m_last = 0x8A;
    // The receiver's read after these two may have been held by an XOFF.
    if (h.type != ZFIN && h.type != ZACK) {
        out.push_back(kXon);
        m_last = kXon;
    }
}

void Writer::BinaryHeader(std::vector<uint8_t>& out, const Header& h, bool crc32) {
    uint8_t raw[5] = {h.type, h.b[0], h.b[1], h.b[2], h.b[3]};
    out.insert(out.end(), {kPad, kDle, crc32 ? kBin32 : kBin16});
    m_last = crc32 ? kBin32 : kBin16;
    for (uint8_t b : raw) Put(out, b);
    if (crc32) {
        const uint32_t crc = ~Crc32Update(raw, 5, 0xFFFFFFFFu);
        // The 32-bit check goes low byte first, unlike the 16-bit one, and its bytes pass through
        // Put because they can take any value.
        for (int i = 0; i < 4; ++i) Put(out, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        const uint16_t crc = Crc16(raw, 5);
        Put(out, static_cast<uint8_t>(crc >> 8));
        Put(out, static_cast<uint8_t>(crc));
    }
}

void Writer::Subpacket(std::vector<uint8_t>& out, const uint8_t* data, std::size_t count, uint8_t end, bool crc32) {
    out.reserve(out.size() + count + count / 16 + 16);
    for (std::size_t i = 0; i < count; ++i) Put(out, data[i]);
    // The end mark follows a bare ZDLE and must not go through Put, as the reader knows it by its
    // letter after ZDLE. The check covers the data and the end mark but not the ZDLE, nor any
    // escapes.
    out.push_back(kDle);
    out.push_back(end);
    m_last = end;
    if (crc32) {
        const uint32_t crc = ~Crc32Update(&end, 1, Crc32Update(data, count, 0xFFFFFFFFu));
        for (int i = 0; i < 4; ++i) Put(out, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        const uint16_t crc = Crc16(&end, 1, Crc16(data, count));
        Put(out, static_cast<uint8_t>(crc >> 8));
        Put(out, static_cast<uint8_t>(crc));
    }
    if (end == ZCRCW) {
        out.push_back(kXon);
        m_last = kXon;
    }
}

// ---- Reader ----

void Reader::ExpectData() {
    // m_hexTail is left as it is: after a hex header the CR LF has yet to arrive, and the kData
    // state drops it by that count.
    m_state = kData;
    m_escape = false;
    m_rawCount = 0;
    m_data.clear();
}

void Reader::HuntHeader() {
    m_state = kHunt;
    m_escape = false;
}

int Reader::Decode(uint8_t b) {
    if (m_escape) {
        // The escape stays open here, so a flow control that slips in between ZDLE and its byte
        // does not spoil the pair.
        if (b == kDle || IsFlowControl(b)) return -1;  // a run of CANs is counted by Push
        m_escape = false;
        if (b >= ZCRCE && b <= ZCRCW) return 256 + b;
        if (b == 'l') return 0x7F;
        if (b == 'm') return 0xFF;
        // Accepts 0x40 to 0x5F and 0xC0 to 0xDF, the range an escaped control falls in: 0x51 comes
        // back as 0x11.
        if ((b & 0x60) == 0x40) return b ^ 0x40;
        return -2;
    }
    if (b == kDle) {
        m_escape = true;
        return -1;
    }
    if (IsFlowControl(b)) return -1;
    return b;
}

Event Reader::EndHeader(const uint8_t* raw, std::size_t n) {
    // The reader hunts again whether or not the check holds. m_header is only overwritten after a
    // good check, so a bad header leaves the previous one readable.
    m_state = kHunt;
    bool ok;
    if (n == 9) {
        const uint32_t crc = ~Crc32Update(raw, 5, 0xFFFFFFFFu);
        ok = crc == (uint32_t{raw[5]} | (uint32_t{raw[6]} << 8) | (uint32_t{raw[7]} << 16) | (uint32_t{raw[8]} << 24));
    } else {
        ok = Crc16(raw, 5) == ((raw[5] << 8) | raw[6]);
    }
    if (!ok) return Event::BadHeader;
    m_header.type = raw[0];
    for (int i = 0; i < 4; ++i) m_header.b[i] = raw[1 + i];
    return Event::Header;
}

Event Reader::EndData() {
    bool ok;
    // The format of the last header decides the check of its subpackets: 32-bit after a kBin32
    // header, 16-bit after a kBin16 or hex one.
    if (m_crc32) {
        const uint32_t crc = ~Crc32Update(&m_end, 1, Crc32Update(m_data.data(), m_data.size(), 0xFFFFFFFFu));
        ok = crc ==
             (uint32_t{m_raw[0]} | (uint32_t{m_raw[1]} << 8) | (uint32_t{m_raw[2]} << 16) | (uint32_t{m_raw[3]} << 24));
    } else {
        ok = Crc16(&m_end, 1, Crc16(m_data.data(), m_data.size())) == ((m_raw[0] << 8) | m_raw[1]);
    }
    if (!ok) {
        m_state = kHunt;
        return Event::BadData;
    }
    // E and W end the frame; a header comes next.
    m_state = (m_end == ZCRCE || m_end == ZCRCW) ? kHunt : kData;
    m_escape = false;
    return Event::Data;
}

Event Reader::Push(uint8_t b) {
    // Counted ahead of the state machine, so five CANs in a row cancel in any state, even inside
    // data. Any other byte starts the count again.
    if (b == kDle) {
        if (++m_cans >= 5) {
            m_cans = 0;
            m_state = kHunt;
            m_escape = false;
            return Event::Cancel;
        }
    } else {
        m_cans = 0;
    }
    switch (m_state) {
    case kHunt:
        if ((b & 0x7F) == kPad) m_state = kSawPad;
        return Event::None;
    case kSawPad:
        // Further pads keep this state, so one pad or many may come before the ZDLE.
        if ((b & 0x7F) != kPad) m_state = b == kDle ? kPadDle : kHunt;
        return Event::None;
    case kPadDle:
        switch (b & 0x7F) {
        case kBin16:
        case kBin32:
            m_crc32 = (b & 0x7F) == kBin32;
            m_state = kBinBody;
            m_rawCount = 0;
            m_escape = false;
            break;
        case kHex:
            m_crc32 = false;
            m_state = kHexBody;
            m_rawCount = 0;
            break;
        default:
            if (b != kDle) m_state = (b & 0x7F) == kPad ? kSawPad : kHunt;
        }
        return Event::None;
    case kHexBody: {
        const uint8_t c = b & 0x7F;
        if (IsFlowControl(c)) return Event::None;
        const int v = HexValue(c);
        if (v < 0) {
            m_state = (c == kPad) ? kSawPad : kHunt;
            return Event::BadHeader;
        }
        const std::size_t at = m_rawCount / 2;
        // The first digit of a pair overwrites the byte with the high half and the second adds the
        // low half. Fourteen digits make seven bytes: type, four header bytes and two check bytes.
        m_raw[at] = static_cast<uint8_t>(m_rawCount % 2 ? (m_raw[at] | v) : v << 4);
        if (++m_rawCount == 14) {
            m_hexTail = 2;
            return EndHeader(m_raw, 7);
        }
        return Event::None;
    }
    case kBinBody: {
        const int d = Decode(b);
        if (d == -1) return Event::None;
        if (d < 0 || d >= 256) {
            m_state = kHunt;
            return Event::BadHeader;
        }
        m_raw[m_rawCount++] = static_cast<uint8_t>(d);
        m_hexTail = 0;
        const std::size_t need = m_crc32 ? 9 : 7;
        if (m_rawCount == need) return EndHeader(m_raw, need);
        return Event::None;
    }
    case kData: {
        if (m_hexTail > 0 && m_data.empty() && ((b & 0x7F) == '\r' || (b & 0x7F) == '\n')) {
            --m_hexTail;
            return Event::None;
        }
        m_hexTail = 0;
        // 0xFFFF in m_rawCount marks data already reported. Clearing waits until the next byte so
        // that the caller can still read data() after the event.
        if (m_rawCount == 0xFFFF) {  // the subpacket before was handed out
            m_data.clear();
            m_rawCount = 0;
        }
        const int d = Decode(b);
        if (d == -1) return Event::None;
        // The limit applies to data bytes only, so a subpacket of exactly 8192 bytes can still
        // receive its end mark.
        if (d == -2 || (d < 256 && m_data.size() >= kMaxSubpacket)) {
            m_state = kHunt;
            return Event::BadData;
        }
        if (d >= 256) {
            m_end = static_cast<uint8_t>(d - 256);
            m_state = kDataCrc;
            m_rawCount = 0;
            return Event::None;
        }
        m_data.push_back(static_cast<uint8_t>(d));
        return Event::None;
    }
    case kDataCrc: {
        const int d = Decode(b);
        if (d == -1) return Event::None;
        if (d < 0 || d >= 256) {
            m_state = kHunt;
            return Event::BadData;
        }
        m_raw[m_rawCount++] = static_cast<uint8_t>(d);
        if (m_rawCount < (m_crc32 ? 4u : 2u)) return Event::None;
        const Event e = EndData();
        m_rawCount = 0xFFFF;  // clear the data when the next subpacket starts
        return e;
    }
    }
    return Event::None;
}

Event Reader::Push(const uint8_t* bytes, std::size_t count, std::size_t& used) {
    std::size_t i = 0;
    while (i < count) {
        // The fast path needs an open data state with no escape pending and no CR LF still to
        // skip; otherwise each byte goes through the single-byte Push.
        if (m_state == kData && !m_escape && m_hexTail == 0) {
            if (m_rawCount == 0xFFFF) {  // as in Push: the subpacket before was handed out
                m_data.clear();
                m_rawCount = 0;
            }
            // A run of bytes that stand for themselves, up to the subpacket's limit.
            const std::size_t room = kMaxSubpacket - std::min(m_data.size(), kMaxSubpacket);
            const std::size_t limit = std::min(count, i + room);
            std::size_t j = i;
            while (j < limit && !kSpecial[bytes[j]]) ++j;
            if (j > i) {
                m_data.insert(m_data.end(), bytes + i, bytes + j);
                m_cans = 0;
                i = j;
                continue;
            }
        }
        const Event e = Push(bytes[i++]);
        if (e != Event::None) {
            // Counts the byte that completed the event. The caller handles the event and then goes
            // on from this offset, as the bytes behind it are still unread.
            used = i;
            return e;
        }
    }
    used = count;
    return Event::None;
}

int StartDetector::Scan(const uint8_t* bytes, int count) {
    static const uint8_t kOpening[] = {kPad, kPad, kDle, kHex, '0'};
    constexpr int kOpeningLength = sizeof kOpening;
    constexpr int kInitLength = kOpeningLength + 13;  // "1", four flag bytes and the check in hex
    bool other = false;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        const int at = m_matched;
        if (at < kOpeningLength && b == kOpening[at]) {
            ++m_matched;
        } else if (at == kOpeningLength && b == '0') {
            m_matched = 0;
            m_kind = Kind::HostSends;
            m_length = 0;
            m_receiver.reset();
            // The opening is six bytes long: a last byte at index 8 gives start 3. If part of it
            // came in an earlier batch the result would be negative and becomes 0.
            return std::max(0, i + 1 - (kOpeningLength + 1));
        } else if (at == kOpeningLength && b == '1') {
            m_raw[0] = ZRINIT;
            ++m_matched;
        } else if (at > kOpeningLength && HexValue(b) >= 0) {
            const int digit = at - kOpeningLength - 1;  // of the ten after the type
            // Digits 0 to 11 fill m_raw[1] to m_raw[6], high half first; m_raw[0] already holds
            // the type, which the check covers too.
            uint8_t& raw = m_raw[1 + digit / 2];
            raw = static_cast<uint8_t>(digit % 2 ? (raw | HexValue(b)) : HexValue(b) << 4);
            if (++m_matched < kInitLength) continue;
            m_matched = 0;
            if (Crc16(m_raw, 5) != ((m_raw[5] << 8) | m_raw[6])) continue;
            Header h;
            h.type = ZRINIT;
            std::copy(m_raw + 1, m_raw + 5, h.b);
            m_receiver = h;
            m_kind = Kind::HostReceives;
            int end = i + 1;
            while (end < count && end < i + 4 && IsHeaderTail(bytes[end])) ++end;
            const int start = std::max(0, i + 1 - kInitLength);
            m_length = end - start;
            return start;
        } else if (b == kPad) {
            // "***" still ends in the two pads a header opens with.
            m_matched = at >= 1 && at <= 2 ? 2 : 1;
        } else {
            m_matched = 0;
            if (!IsHeaderTail(b)) other = true;
        }
    }
    // Reached only when no start completed in this batch. Tail bytes do not count as other output,
    // so a CR LF arriving late does not drop the waiting receiver.
    if (other) m_receiver.reset();
    return -1;
}

}  // namespace lv::zmodem
