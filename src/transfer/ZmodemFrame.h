// ZMODEM on the line: the check sums, headers and data subpackets as bytes,
// and a reader that takes the line one byte at a time and reports each
// complete header or subpacket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lv::zmodem {

constexpr uint8_t kPad = '*';
constexpr uint8_t kDle = 0x18;  // ZDLE, also CAN
constexpr uint8_t kBin16 = 'A';
constexpr uint8_t kHex = 'B';
constexpr uint8_t kBin32 = 'C';

// Frame types.
enum Type : uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

// How a data subpacket ends: E ends the frame, G goes on, Q goes on and
// wants a ZACK, W ends the frame and wants a ZACK.
enum End : uint8_t { ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k' };

// ZRINIT capabilities (ZF0) and ZSINIT flags.
constexpr uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANBRK = 0x04, CANFC32 = 0x20, ESCCTL = 0x40, ESC8 = 0x80;
constexpr uint8_t TESCCTL = 0x40;
constexpr uint8_t ZCBIN = 1;  // ZFILE ZF0: binary

// The largest subpacket accepted (8 KB senders exist).
constexpr std::size_t kMaxSubpacket = 8192;

uint16_t Crc16(const uint8_t* bytes, std::size_t count, uint16_t crc = 0);
// Running value (start 0xFFFFFFFF); the line carries its complement.
uint32_t Crc32Update(const uint8_t* bytes, std::size_t count, uint32_t crc);

struct Header {
    uint8_t type = 0;
    uint8_t b[4] = {0, 0, 0, 0};  // ZP0..ZP3; ZF0 is b[3], ZF1 b[2]
    uint32_t Position() const {
        return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    static Header At(uint8_t type, uint32_t pos) {
        Header h;
        h.type = type;
        for (int i = 0; i < 4; ++i) h.b[i] = static_cast<uint8_t>(pos >> (8 * i));
        return h;
    }
    static Header Flags(uint8_t type, uint8_t f0, uint8_t f1 = 0) {
        Header h;
        h.type = type;
        h.b[3] = f0;
        h.b[2] = f1;
        return h;
    }
};

// Appends frames to a byte buffer with the escaping the line needs.
class Writer {
public:
    // Controls beyond the usual few are escaped (the peer asked).
    void SetEscapeAll(bool on);
    bool escapeAll() const { return m_escapeAll; }

    void HexHeader(std::vector<uint8_t>& out, const Header& h);
    void BinaryHeader(std::vector<uint8_t>& out, const Header& h, bool crc32);
    void Subpacket(std::vector<uint8_t>& out, const uint8_t* data, std::size_t count, uint8_t end, bool crc32);

private:
    void Put(std::vector<uint8_t>& out, uint8_t b);
    bool m_escapeAll = false;
    bool m_table[256] = {};
    bool m_tableReady = false;
    uint8_t m_last = 0;
};

enum class Event { None, Header, BadHeader, Data, BadData, Cancel };

// Hunts headers; after a header that carries data, ExpectData() makes it
// read subpackets until one ends the frame or fails.
class Reader {
public:
    Reader() { m_data.reserve(kMaxSubpacket); }
    Event Push(uint8_t b);
    // Takes bytes until one completes an event (used counts it) or all are
    // taken (Event::None). Plain data bytes go over in runs.
    Event Push(const uint8_t* bytes, std::size_t count, std::size_t& used);
    void ExpectData();
    void HuntHeader();
    bool readingData() const { return m_state >= kData; }

    const Header& header() const { return m_header; }
    bool headerCrc32() const { return m_crc32; }
    const std::vector<uint8_t>& data() const { return m_data; }
    uint8_t end() const { return m_end; }

private:
    enum State { kHunt, kSawPad, kPadDle, kHexBody, kBinBody, kData, kDataCrc };
    // ZDLE decoding: -1 waits for more, -2 a bad escape, 256 + end for a
    // frame end, else the byte.
    int Decode(uint8_t b);
    Event EndHeader(const uint8_t* raw, std::size_t n);
    Event EndData();

    State m_state = kHunt;
    bool m_escape = false;
    int m_cans = 0;
    bool m_crc32 = false;
    int m_hexTail = 0;  // CR LF after a hex header, not data
    uint8_t m_raw[16] = {};
    std::size_t m_rawCount = 0;
    Header m_header;
    std::vector<uint8_t> m_data;
    uint8_t m_end = 0;
};

// Eight CANs end the peer's transfer (five are enough); the backspaces
// wipe them from a shell's input line.
inline constexpr uint8_t kCancelSequence[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                              0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

// What may follow a hex header: CR, LF (with or without its 8th bit), XON.
inline bool IsHeaderTail(uint8_t b) { return b == '\r' || b == '\n' || b == 0x8A || b == 0x11; }

// Finds a host's own ZMODEM start in terminal output: its sz's opening
// ZRQINIT ("**" ZDLE "B00"), or its rz's ZRINIT ("**" ZDLE "B01" and the rest
// of the hex header, with a good check), which asks this side for files.
class StartDetector {
public:
    enum class Kind { HostSends, HostReceives };

    // Where in the batch a start begins (0 when it began in an earlier
    // batch), or -1 when none is complete in it.
    int Scan(const uint8_t* bytes, int count);
    // The start found last, and how many bytes of the batch it takes from
    // where it begins (a ZRINIT with the CR LF and XON behind it).
    Kind kind() const { return m_kind; }
    int length() const { return m_length; }
    // A host's rz waiting with this ZRINIT: from its header until other
    // output comes (the rz gave up) or Forget.
    const std::optional<Header>& hostReceiver() const { return m_receiver; }
    void Forget() { m_receiver.reset(); }

private:
    int m_matched = 0;  // bytes of the header so far
    uint8_t m_raw[7] = {};
    Kind m_kind = Kind::HostSends;
    int m_length = 0;
    std::optional<Header> m_receiver;
};

}  // namespace lv::zmodem
