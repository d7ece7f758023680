// Kermit packets off the line: a packet that passes its checks lies inside
// what was received; any data field decodes or is refused; and any bytes,
// encoded under any agreed prefixing, decode back to themselves.
#include "FuzzSupport.h"

#include "transfer/KermitPacket.h"

#include <vector>

using namespace lv::kermit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t flags = input.Byte();
    Prefixing p;
    const uint8_t qctl = input.Byte();
    p.qctlIn = IsPrefixChar(qctl) ? qctl : '#';
    p.eighthBit = flags & 1;
    p.repeat = flags & 2;
    p.qbin = '&';
    p.rept = '~';
    const std::string_view rest = input.Rest();
    const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());

    for (int check = 1; check <= 3; ++check) {
        const Packet packet = ParsePacket(bytes, rest.size(), check);
        if (packet.type == 'Q') continue;
        FUZZ_CHECK(packet.seq >= 0 && packet.seq < 64);
        FUZZ_CHECK(packet.length == 0 || (packet.data >= bytes && packet.data + packet.length <= bytes + rest.size()));
        std::vector<uint8_t> decoded;
        DecodeData(p, packet.data, packet.length, decoded);
    }
    std::vector<uint8_t> decoded;
    DecodeData(p, bytes, rest.size(), decoded);

    // Encode in packet-sized pieces, as a sender does, and decode again.
    Prefixing sender = p;
    sender.qctlIn = '#';
    std::vector<uint8_t> back;
    std::size_t at = 0;
    const std::size_t room = 10 + static_cast<std::size_t>(flags >> 2) * 8;
    uint8_t field[kBufferSize];
    while (at < rest.size()) {
        std::size_t consumed = 0;
        const std::size_t n = EncodeData(sender, bytes + at, rest.size() - at, true, field, room, consumed);
        FUZZ_CHECK(n <= room);
        FUZZ_CHECK(consumed > 0);
        FUZZ_CHECK(DecodeData(sender, field, n, back));
        at += consumed;
    }
    FUZZ_CHECK(back == std::vector<uint8_t>(bytes, bytes + rest.size()));
    return 0;
}
