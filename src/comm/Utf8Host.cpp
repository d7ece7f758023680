// UTF-8 host decoding and encoding for the terminal's TIS-620 cells.
#include "comm/Utf8Host.h"
#include "config/Utf8.h"

#include <array>

namespace lv {
namespace {

// Frame bytes: 0x80 ┌ 0x81 ┐ 0x82 └ 0x83 ┘ 0x84 │ 0x85 ─ 0x86 ├ 0x87 ┤
// 0x88 ┴ 0x89 ┬ 0x8A ┼, then the same eleven doubled from 0x8B.
enum Frame : uint8_t { TL, TR, BL, BR, V, H, LT, RT, UT, DT, X };

struct BoxKind {
    uint8_t frame;  // Frame shape, or 0xFF for none
    bool doubled;
};

// U+2500-U+257F by shape; heavy, dashed and rounded forms draw as the light
// frame, mixed single/double forms as the double one.
constexpr std::array<BoxKind, 128> kBoxes = [] {
    std::array<BoxKind, 128> t{};
    for (auto& e : t) e = {0xFF, false};
    auto set = [&](int cp, Frame f, bool d = false) { t[static_cast<std::size_t>(cp - 0x2500)] = {f, d}; };
    for (int cp : {0x2500, 0x2501, 0x2504, 0x2505, 0x2508, 0x2509, 0x254C, 0x254D}) set(cp, H);
    for (int cp : {0x2502, 0x2503, 0x2506, 0x2507, 0x250A, 0x250B, 0x254E, 0x254F}) set(cp, V);
    for (int cp = 0x250C; cp <= 0x250F; ++cp) set(cp, TL);
    for (int cp = 0x2510; cp <= 0x2513; ++cp) set(cp, TR);
    for (int cp = 0x2514; cp <= 0x2517; ++cp) set(cp, BL);
    for (int cp = 0x2518; cp <= 0x251B; ++cp) set(cp, BR);
    for (int cp = 0x251C; cp <= 0x2523; ++cp) set(cp, LT);
    for (int cp = 0x2524; cp <= 0x252B; ++cp) set(cp, RT);
    for (int cp = 0x252C; cp <= 0x2533; ++cp) set(cp, DT);
    for (int cp = 0x2534; cp <= 0x253B; ++cp) set(cp, UT);
    for (int cp = 0x253C; cp <= 0x254B; ++cp) set(cp, X);
    set(0x2550, H, true);
    set(0x2551, V, true);
    for (int cp = 0x2552; cp <= 0x2554; ++cp) set(cp, TL, true);
    for (int cp = 0x2555; cp <= 0x2557; ++cp) set(cp, TR, true);
    for (int cp = 0x2558; cp <= 0x255A; ++cp) set(cp, BL, true);
    for (int cp = 0x255B; cp <= 0x255D; ++cp) set(cp, BR, true);
    for (int cp = 0x255E; cp <= 0x2560; ++cp) set(cp, LT, true);
    for (int cp = 0x2561; cp <= 0x2563; ++cp) set(cp, RT, true);
    for (int cp = 0x2564; cp <= 0x2566; ++cp) set(cp, DT, true);
    for (int cp = 0x2567; cp <= 0x2569; ++cp) set(cp, UT, true);
    for (int cp = 0x256A; cp <= 0x256C; ++cp) set(cp, X, true);
    set(0x256D, TL);
    set(0x256E, TR);
    set(0x256F, BR);
    set(0x2570, BL);
    // Half lines draw as the whole line.
    for (int cp : {0x2574, 0x2576, 0x2578, 0x257A, 0x257C, 0x257E}) set(cp, H);
    for (int cp : {0x2575, 0x2577, 0x2579, 0x257B, 0x257D, 0x257F}) set(cp, V);
    return t;
}();

}  // namespace

uint8_t CellByteOfCodePoint(char32_t cp, bool c1Controls) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    if (cp >= 0x0E01 && cp <= 0x0E5B) return static_cast<uint8_t>(0xA1 + (cp - 0x0E01));
    if (cp >= 0x2500 && cp <= 0x257F) {
        const BoxKind k = kBoxes[cp - 0x2500];
        if (k.frame != 0xFF) return static_cast<uint8_t>(0x80 + k.frame + (k.doubled ? 11 : 0));
        return kReplacementByte;
    }
    if (cp == 0xA0) return 0xA0;
    if (cp < 0xA0 && c1Controls) return static_cast<uint8_t>(cp);
    return kReplacementByte;
}

int Utf8HostDecoder::PushSlow(uint8_t b, uint8_t* out) {
    int n = 0;
    if (m_need > 0) {
        if (b >= m_low && b <= m_high) {
            m_cp = (m_cp << 6) | (b & 0x3F);
            m_low = 0x80;
            m_high = 0xBF;
            if (--m_need == 0) out[n++] = CellByteOfCodePoint(m_cp, m_c1);
            return n;
        }
        // The piece so far is one bad sequence; this byte starts afresh.
        m_need = 0;
        out[n++] = kReplacementByte;
        if (b < 0x80) {
            out[n++] = b;
            return n;
        }
    }
    m_low = 0x80;
    m_high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        m_need = 1;
        m_cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        m_need = 2;
        m_cp = b & 0x0F;
        if (b == 0xE0) m_low = 0xA0;   // no overlong forms
        if (b == 0xED) m_high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        m_need = 3;
        m_cp = b & 0x07;
        if (b == 0xF0) m_low = 0x90;
        if (b == 0xF4) m_high = 0x8F;  // nothing past U+10FFFF
    } else {
        out[n++] = kReplacementByte;  // a stray continuation or an impossible lead
    }
    return n;
}

std::size_t Utf8HostDecoder::Decode(const uint8_t* in, std::size_t count, uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count;) {
        int produced = 0;
        i += Step(in + i, count - i, out + n, produced);
        n += static_cast<std::size_t>(produced);
    }
    return n;
}

std::string TisToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0xA1 && b <= 0xFB)
            AppendUtf8(out, 0x0E01 + (b - 0xA1));
        else if (b == 0xA0)
            AppendUtf8(out, 0xA0);
        else
            out += c;
    }
    return out;
}

}  // namespace lv
