// The UTF-8 host code: what a UTF-8 host sends becomes the TIS-620 and frame
// bytes the terminal stores, and what the user types goes out as UTF-8.
#pragma once

#include "config/ConfigRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

// One cell for a character that has no cell form, or a malformed sequence.
inline constexpr uint8_t kReplacementByte = 0xFF;

// The cell byte for a code point, or kReplacementByte. C1 controls
// (U+0080-U+009F) come back as their byte only with c1Controls.
uint8_t CellByteOfCodePoint(char32_t cp, bool c1Controls);

// A stream decoder: its state carries a character split between reads. Each
// maximal ill-formed piece gives one replacement byte, and no input byte is
// ever held back behind a bad one.
class Utf8HostDecoder {
public:
    // Output bytes for one input byte (0 to 2), written to out.
    int Push(uint8_t b, uint8_t* out) {
        if (m_need == 0 && b < 0x80) {
            out[0] = b;
            return 1;
        }
        return PushSlow(b, out);
    }
    // One character from in (avail bytes, at least 1): whole when it is
    // there, else byte by byte through Push. Returns the input bytes used;
    // produced counts the bytes written to out (0 to 2).
    std::size_t Step(const uint8_t* in, std::size_t avail, uint8_t* out, int& produced) {
        const uint8_t b = in[0];
        if (m_need == 0) {
            if (b < 0x80) {
                out[0] = b;
                produced = 1;
                return 1;
            }
            // Thai, the common case: E0 B8/B9 xx.
            if (b == 0xE0 && avail >= 3 && (in[1] == 0xB8 || in[1] == 0xB9) && (in[2] & 0xC0) == 0x80) {
                const unsigned cp = ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
                out[0] = cp >= 0x0E01 && cp <= 0x0E5B ? static_cast<uint8_t>(0xA1 + (cp - 0x0E01)) : kReplacementByte;
                produced = 1;
                return 3;
            }
        }
        produced = PushSlow(b, out);
        return 1;
    }
    // A whole piece; out holds at least 2 * count bytes. Returns the count written.
    std::size_t Decode(const uint8_t* in, std::size_t count, uint8_t* out);
    void Reset() { m_need = 0; }
    bool Pending() const { return m_need != 0; }
    void SetC1Controls(bool on) { m_c1 = on; }

private:
    int PushSlow(uint8_t b, uint8_t* out);

    char32_t m_cp = 0;
    int m_need = 0;        // continuation bytes still wanted
    uint8_t m_low = 0x80;  // bounds of the next continuation byte
    uint8_t m_high = 0xBF;
    bool m_c1 = false;
};

// Typed text in the stored form (ASCII, TIS-620 Thai, NBSP) as UTF-8. Bytes
// below 0xA0 and the undefined TIS codes go out as they are, so key texts
// that send 8-bit controls keep doing so.
std::string TisToUtf8(std::string_view bytes);

}  // namespace lv
