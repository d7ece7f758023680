// The telnet filter: never more data out than bytes in, and reads split
// anywhere give the same data and the same answers as one read.
#include "FuzzSupport.h"

#include "comm/TelnetFilter.h"

#include <vector>

namespace {

// The input gives a step size, a name shorter than 48 bytes that both filters are reset with, and
// the stream itself. One filter takes the stream in a single call, the other in steps, and each
// has its own recorder, so data, answers and final state can be compared.
class Recorder final : public lv::TelnetSender {
public:
    std::vector<uint8_t> sent;
    int SendTelnet(const uint8_t* bytes, int count) override {
        sent.insert(sent.end(), bytes, bytes + count);
        return count;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t split = input.Byte();
    const std::string_view name = input.Bytes(input.Byte() % 48);
    const std::string_view rest = input.Rest();
    const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());

    Recorder wholeSent, piecesSent;
    lv::TelnetFilter whole(wholeSent), pieces(piecesSent);
    whole.Reset(name);
    pieces.Reset(name);
    // The extra byte keeps data() a real pointer when the stream is empty.
    std::vector<uint8_t> wholeOut(rest.size() + 1), piecesOut(rest.size() + 1);
    const std::size_t n = whole.Filter(bytes, rest.size(), wholeOut.data());
    FUZZ_CHECK(n <= rest.size());
    wholeOut.resize(n);

    std::size_t got = 0;
    // Steps run from 1 to 7 bytes: a split of 9 gives 3, so ten bytes go in as 3, 3, 3 and 1.
    const std::size_t step = 1 + split % 7;
    for (std::size_t at = 0; at < rest.size(); at += step) {
        const std::size_t count = std::min(step, rest.size() - at);
        got += pieces.Filter(bytes + at, count, piecesOut.data() + got);
    }
    piecesOut.resize(got);
    FUZZ_CHECK(piecesOut == wholeOut);
    FUZZ_CHECK(piecesSent.sent == wholeSent.sent);
    FUZZ_CHECK(whole.telnetState() == pieces.telnetState());
    return 0;
}
