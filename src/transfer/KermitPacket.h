// Kermit packets on the line: block checks, the prefix encoding of data and
// the layout of normal and long packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::kermit {

constexpr uint8_t ToChar(int x) { return static_cast<uint8_t>(x + 32); }
constexpr int UnChar(uint8_t c) { return static_cast<int>(c) - 32; }
constexpr uint8_t Ctl(uint8_t c) { return c ^ 64; }

constexpr uint8_t kMark = 0x01;
constexpr uint8_t kOwnEol = 0x0D;
constexpr int kMaxLong = 94 * 95 + 94;  // the largest length two LENX characters carry: 9024
constexpr int kBasicSendSize = 2048;    // for a partner that says nothing of larger stores
constexpr std::size_t kHeaderRoom = 7;  // MARK LEN SEQ TYPE LENX1 LENX2 HCHECK
// Bytes kept from MARK on: a partner may overfill its packet by a few
// characters past the size it was given, so the store has room to spare.
constexpr std::size_t kMaxLine = kHeaderRoom + kMaxLong + 64;
constexpr std::size_t kBufferSize = kMaxLine + 4;  // one framed packet: check and EOL too
constexpr int kMaxRun = 94;

// Writes the 1, 2 or 3 check characters over the bytes; returns the count.
// A 7-bit line leaves the top bit of each byte out; on an 8-bit line with no
// parity every bit counts, as the peers on such a line count it.
std::size_t BlockCheck(int type, const uint8_t* bytes, std::size_t count, uint8_t* out, bool eightBit = false);
uint16_t KermitCrc16(const uint8_t* bytes, std::size_t count, bool eightBit = false);

// True for a character that may serve as a prefix (33-62 or 96-126).
constexpr bool IsPrefixChar(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// The prefixing both sides agreed on.
struct Prefixing {
    uint8_t qctlIn = '#';  // the peer's control prefix, for decoding
    bool eighthBit = false;
    uint8_t qbin = '&';
    bool repeat = false;
    uint8_t rept = '~';
    bool text = false;  // LF out as CR LF, CR dropped on receipt
};

// Encodes source bytes into at most room characters; an encoded group is
// never split. More input than is given may follow unless sourceEnd is set,
// so a run reaching the end of the source is left for the next call.
// Returns the characters written; consumed gets the source bytes used.
std::size_t EncodeData(const Prefixing& p, const uint8_t* source, std::size_t count, bool sourceEnd, uint8_t* out,
                       std::size_t room, std::size_t& consumed);

// Decodes a data field, appending to out; false for a malformed field.
bool DecodeData(const Prefixing& p, const uint8_t* data, std::size_t count, std::vector<uint8_t>& out);

// Lays out a packet whose data already sits at buffer + kHeaderRoom:
// header, check and eol. Returns the offset of the packet's first byte and
// sets length to its size on the line.
std::size_t FramePacket(uint8_t* buffer, int seq, char type, std::size_t dataLength, int checkType, uint8_t eol,
                        std::size_t& length, bool eightBit = false);

struct Packet {
    char type = 'Q';  // 'Q' when the packet failed its checks
    int seq = -1;
    const uint8_t* data = nullptr;
    std::size_t length = 0;
};

// Verifies a packet held from MARK up to (not including) its EOL.
Packet ParsePacket(const uint8_t* bytes, std::size_t count, int checkType, bool eightBit = false);

}  // namespace lv::kermit
