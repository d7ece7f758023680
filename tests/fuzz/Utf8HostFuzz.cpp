// The UTF-8 host decoder: a host's bytes split anywhere decode the same as
// in one piece and byte by byte, only cell bytes come out, an ASCII byte is
// never held back, and typed text comes back from its UTF-8 form.
#include "FuzzSupport.h"

#include "comm/Utf8Host.h"

#include <span>
#include <string>
#include <vector>

namespace {

bool IsCellByte(uint8_t b, bool c1) {
    return b < 0x80 || (b >= 0x80 && b <= 0x95) || (c1 && b <= 0x9F) || (b >= 0xA0 && b <= 0xFB) ||
           b == lv::kReplacementByte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t control = input.Byte();
    const bool c1 = control & 1;
    const std::size_t step = 1 + (control >> 1) % 7;
    const std::string_view rest = input.Rest();
    const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
    const std::span<const uint8_t> restBytes(bytes, rest.size());

    lv::Utf8HostDecoder whole, pieces, single;
    whole.SetC1Controls(c1);
    pieces.SetC1Controls(c1);
    single.SetC1Controls(c1);
    std::vector<uint8_t> wholeOut(2 * rest.size() + 2), piecesOut(2 * rest.size() + 2);
    const std::size_t n = whole.Decode(bytes, rest.size(), wholeOut.data());
    FUZZ_CHECK(n <= 2 * rest.size());
    wholeOut.resize(n);
    std::size_t got = 0;
    for (std::size_t at = 0; at < rest.size(); at += step)
        got += pieces.Decode(bytes + at, std::min(step, rest.size() - at), piecesOut.data() + got);
    piecesOut.resize(got);
    FUZZ_CHECK(piecesOut == wholeOut);
    std::vector<uint8_t> singleOut;
    for (uint8_t b : restBytes) {
        uint8_t cells[2];
        const int k = single.Push(b, cells);
        singleOut.insert(singleOut.end(), cells, cells + k);
    }
    FUZZ_CHECK(singleOut == wholeOut);
    for (uint8_t b : wholeOut) FUZZ_CHECK(IsCellByte(b, c1));

    // Never stalls: an ASCII byte after anything comes out at once.
    uint8_t cells[2];
    const int k = whole.Push('x', cells);
    FUZZ_CHECK(k >= 1 && cells[k - 1] == 'x' && !whole.Pending());

    // Typed text (ASCII and Thai) survives the way out and back.
    std::string typed;
    for (uint8_t b : restBytes)
        if ((b >= 0x20 && b < 0x7F) || (b >= 0xA0 && b <= 0xFB)) typed += static_cast<char>(b);
    const std::string utf8 = lv::TisToUtf8(typed);
    lv::Utf8HostDecoder back;
    std::vector<uint8_t> backOut(2 * utf8.size() + 2);
    backOut.resize(back.Decode(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), backOut.data()));
    FUZZ_CHECK(std::string(backOut.begin(), backOut.end()) == typed);
    return 0;
}
