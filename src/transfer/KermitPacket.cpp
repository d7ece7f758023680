// Kermit block checks, prefix encoding and packet framing.
#include "transfer/KermitPacket.h"

#include <cstring>

namespace lv::kermit {

namespace {

// The CCITT polynomial taken low bit first, a byte at a time.
struct CrcTable {
    uint16_t entry[256];
    constexpr CrcTable() : entry() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            // 0x8408 is 0x1021 with its bits reversed, which is why the register shifts right and
            // tests bit 0. As a check value, entry[1] comes out as 0x1189.
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
            entry[i] = static_cast<uint16_t>(crc);
        }
    }
};
constexpr CrcTable kCrcTable;

}  // namespace

// The register starts at zero and is not inverted at the end, so an empty range gives 0. With
// eightBit off, bytes that differ only in the top bit give the same CRC.
uint16_t KermitCrc16(const uint8_t* bytes, std::size_t count, bool eightBit) {
    const unsigned mask = eightBit ? 0xFF : 0x7F;
    unsigned crc = 0;
    for (std::size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ kCrcTable.entry[(crc ^ (bytes[i] & mask)) & 0xFF];
    return static_cast<uint16_t>(crc);
}

std::size_t BlockCheck(int type, const uint8_t* bytes, std::size_t count, uint8_t* out, bool eightBit) {
    if (type == 3) {
        // The 16 bits go out as 4, 6 and 6, high part first, so each stays printable. The single
        // byte 0x01 gives 0x1189, split into 1, 6 and 9 and sent as "!&)".
        unsigned crc = KermitCrc16(bytes, count, eightBit);
        out[0] = ToChar((crc >> 12) & 0x0F);
        out[1] = ToChar((crc >> 6) & 0x3F);
        out[2] = ToChar(crc & 0x3F);
        return 3;
    }
    const unsigned mask = eightBit ? 0xFF : 0x7F;
    unsigned s = 0;
    for (std::size_t i = 0; i < count; ++i) s += bytes[i] & mask;
    s &= 0x0FFF;
    if (type == 2) {
        out[0] = ToChar((s >> 6) & 0x3F);
        out[1] = ToChar(s & 0x3F);
        return 2;
    }
    // Bits 6 and 7 of the sum are folded into the low six, so they still affect the result. For s
    // = 200 that is (200 + 3) & 63 = 11, sent as '+'. Any type other than 2 or 3 ends here.
    out[0] = ToChar((s + ((s & 192) >> 6)) & 63);
    return 1;
}

namespace {

// One byte's prefixed form; returns its length (at most 4).
inline int EncodeByte(const Prefixing& p, uint8_t a, uint8_t* g) {
    int k = 0;
    // The eighth-bit prefix must come before the control prefix, because DecodeData looks for them
    // in that order. With qbin '&', 0x81 becomes "&#A". With eighth-bit prefixing off, the top bit
    // stays in the byte that is written.
    if (p.eighthBit && (a & 0x80)) {
        g[k++] = p.qbin;
        a &= 0x7F;
    }
    const uint8_t a7 = a & 0x7F;
    if (a7 < 32 || a7 == 127) {
        g[k++] = '#';
        g[k++] = Ctl(a);
        return k;
    }
    // A data byte that equals an active prefix is quoted as itself, without Ctl, so '#' becomes
    // "##". The repeat prefix needs quoting only while repeat counts are in use.
    if (a7 == '#' || (p.eighthBit && a7 == p.qbin) || (p.repeat && a7 == p.rept)) g[k++] = '#';
    g[k++] = a;
    return k;
}

// Every byte's prefixed form, built once for the prefixing in use.
struct EncodeTable {
    bool valid = false;
    bool eighthBit = false, repeat = false;
    uint8_t qbin = 0, rept = 0;
    uint8_t length[256];
    uint8_t code[256][4];

    void Prepare(const Prefixing& p) {
        // Only the fields EncodeByte reads are compared. The text and qctlIn fields do not affect
        // the table, so changing them does not force a rebuild.
        if (valid && eighthBit == p.eighthBit && repeat == p.repeat && qbin == p.qbin && rept == p.rept) return;
        for (int b = 0; b < 256; ++b) length[b] = static_cast<uint8_t>(EncodeByte(p, static_cast<uint8_t>(b), code[b]));
        eighthBit = p.eighthBit;
        repeat = p.repeat;
        qbin = p.qbin;
        rept = p.rept;
        valid = true;
    }
};

thread_local EncodeTable t_table;

}  // namespace

// Stopping early is normal: the caller resumes at source + consumed. Both results can be 0 while
// sourceEnd is false, for example when the source is one short run, so the caller must then supply
// more input or set sourceEnd.
std::size_t EncodeData(const Prefixing& p, const uint8_t* source, std::size_t count, bool sourceEnd, uint8_t* out,
                       std::size_t room, std::size_t& consumed) {
    EncodeTable& table = t_table;
    table.Prepare(p);
    std::size_t i = 0, n = 0;
    while (i < count) {
        const uint8_t a = source[i];
        if (p.text && a == '\n') {
            constexpr std::size_t kCr = 0x0D, kLf = 0x0A;
            // Room is checked for CR and LF together, so the pair never straddles two packets.
            // Line feeds skip the repeat logic below, even when several follow each other.
            const std::size_t need = table.length[kCr] + table.length[kLf];
            if (n + need > room) break;
            std::memcpy(out + n, table.code[kCr], table.length[kCr]);
            n += table.length[kCr];
            std::memcpy(out + n, table.code[kLf], table.length[kLf]);
            n += table.length[kLf];
            ++i;
            continue;
        }
        std::size_t run = 1;
        if (p.repeat && i + 1 < count && source[i + 1] == a) {
            // The count travels as one printable character, so a run stops at 94, which ToChar
            // turns into 126. A longer run continues as a new group.
            const std::size_t limit = count - i < kMaxRun ? count - i : kMaxRun;
            while (run < limit && source[i + run] == a) ++run;
            // A run cut by the end of what we hold may go on in the next piece.
            if (!sourceEnd && i + run == count && run < kMaxRun) break;
        } else if (p.repeat && !sourceEnd && i + 1 == count) {
            break;
        }
        const std::size_t len = table.length[a];
        // A repeat group costs two extra characters, so it starts at three: "AAAAA" becomes "~%A".
        // For a run of two, run drops back to 1 and the second byte is handled on the next pass.
        if (run >= 3) {
            if (n + 2 + len > room) break;
            out[n++] = p.rept;
            out[n++] = ToChar(static_cast<int>(run));
        } else {
            run = 1;
            if (n + len > room) break;
        }
        std::memcpy(out + n, table.code[a], len);
        n += len;
        i += run;
    }
    consumed = i;
    return n;
}

// Prefixes are taken off in the order repeat, eighth bit, control. On a false return, out keeps
// the bytes decoded before the fault, so a caller that rejects the field must discard them itself.
bool DecodeData(const Prefixing& p, const uint8_t* data, std::size_t count, std::vector<uint8_t>& out) {
    std::size_t i = 0;
    while (i < count) {
        uint8_t a = data[i++];
        int times = 1;
        if (p.repeat && a == p.rept) {
            if (i + 1 >= count) return false;
            times = UnChar(data[i++]);
            if (times < 0) return false;
            a = data[i++];
        }
        uint8_t high = 0;
        if (p.eighthBit && a == p.qbin) {
            if (i >= count) return false;
            high = 0x80;
            a = data[i++];
        }
        if (a == p.qctlIn) {
            if (i >= count) return false;
            a = data[i++];
            const uint8_t a7 = a & 0x7F;
            // Only 63 to 95 stand for control characters: "#A" gives 0x01 and "#?" gives 0x7F.
            // Anything else after the prefix is literal, which is how "##" yields '#'.
            if (a7 >= 63 && a7 <= 95) a = Ctl(a);
        }
        a |= high;
        if (p.text && a == '\r') continue;
        if (times == 1)
            out.push_back(a);
        else
            out.insert(out.end(), static_cast<std::size_t>(times), a);
    }
    return true;
}

std::size_t FramePacket(uint8_t* buffer, int seq, char type, std::size_t dataLength, int checkType, uint8_t eol,
                        std::size_t& length, bool eightBit) {
    const std::size_t checkLength = static_cast<std::size_t>(checkType);
    std::size_t start;
    // LEN counts SEQ, TYPE, data and check, and one character carries at most 94. With a
    // one-character check, 91 data bytes still fit the normal form and 92 need the long one.
    if (dataLength + checkLength + 2 > 94) {
        const std::size_t n = dataLength + checkLength;
        start = 0;
        buffer[0] = kMark;
        buffer[1] = ToChar(0);
        buffer[2] = ToChar(seq);
        buffer[3] = static_cast<uint8_t>(type);
        // The extended length counts data and check only. For 1000 data bytes and a
        // three-character check, 1003 = 10 * 95 + 53. The sum must not exceed kMaxLong, or the
        // first digit passes 94.
        buffer[4] = ToChar(static_cast<int>(n / 95));
        buffer[5] = ToChar(static_cast<int>(n % 95));
        BlockCheck(1, buffer + 1, 5, buffer + 6);
    } else {
        // The normal header is three bytes shorter, so it starts at offset 3 and ends right where
        // the data begins. The data never has to move.
        start = 3;
        buffer[3] = kMark;
        buffer[4] = ToChar(static_cast<int>(dataLength + checkLength + 2));
        buffer[5] = ToChar(seq);
        buffer[6] = static_cast<uint8_t>(type);
    }
    std::size_t end = kHeaderRoom + dataLength;
    end += BlockCheck(checkType, buffer + start + 1, end - start - 1, buffer + end, eightBit);
    buffer[end++] = eol;
    length = end - start;
    return start;
}

Packet ParsePacket(const uint8_t* bytes, std::size_t count, int checkType, bool eightBit) {
    Packet bad;
    const std::size_t checkLength = static_cast<std::size_t>(checkType);
    if (count < 4 || bytes[0] != kMark) return bad;
    const int len = UnChar(bytes[1]);
    const int seq = UnChar(bytes[2]);
    if (seq < 0 || seq > 63 || len < 0) return bad;
    std::size_t dataStart, dataLength;
    if (len == 0) {
        if (count < 7) return bad;
        uint8_t hcheck;
        BlockCheck(1, bytes + 1, 5, &hcheck);
        // The header check is tested before the extended length is used, so a damaged length is
        // not taken for the packet's size.
        if (hcheck != bytes[6]) return bad;
        const int x1 = UnChar(bytes[4]), x2 = UnChar(bytes[5]);
        if (x1 < 0 || x2 < 0 || x2 > 94) return bad;
        const std::size_t n = static_cast<std::size_t>(x1) * 95 + static_cast<std::size_t>(x2);
        if (n < checkLength || 7 + n > count) return bad;
        dataStart = 7;
        dataLength = n - checkLength;
    } else {
        if (len < 2 + checkType || static_cast<std::size_t>(len) + 2 > count) return bad;
        dataStart = 4;
        dataLength = static_cast<std::size_t>(len) - 2 - checkLength;
    }
    uint8_t check[3];
    BlockCheck(checkType, bytes + 1, dataStart + dataLength - 1, check, eightBit);
    if (std::memcmp(check, bytes + dataStart + dataLength, checkLength) != 0) return bad;
    Packet p;
    p.type = static_cast<char>(bytes[3]);
    p.seq = seq;
    // The packet points into the caller's bytes, so it is valid only while that buffer stays
    // unchanged.
    p.data = bytes + dataStart;
    p.length = dataLength;
    return p;
}

}  // namespace lv::kermit
