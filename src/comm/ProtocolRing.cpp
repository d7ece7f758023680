// The protocol ring grows instead of overwriting bytes not yet read.
#include "comm/ProtocolRing.h"

#include <algorithm>

namespace lv {

void ProtocolRing::Put(const uint8_t* bytes, std::size_t count) {
    if (ringCount + count > m_bytes.size()) Grow(ringCount + count);
    for (std::size_t i = 0; i < count; ++i) {
        m_bytes[ringHead] = bytes[i];
        ringHead = (ringHead + 1) % m_bytes.size();
    }
    ringCount += count;
}

uint8_t ProtocolRing::GetByte() {
    if (ringCount == 0) return 0;
    uint8_t b = m_bytes[ringTail];
    ringTail = (ringTail + 1) % m_bytes.size();
    --ringCount;
    return b;
}

// Unread bytes move to the front of a larger ring, oldest first.
void ProtocolRing::Grow(std::size_t needed) {
    std::size_t size = m_bytes.size();
    while (size < needed) size *= 2;
    std::vector<uint8_t> bigger(size);
    for (std::size_t i = 0; i < ringCount; ++i) bigger[i] = m_bytes[(ringTail + i) % m_bytes.size()];
    m_bytes.swap(bigger);
    ringTail = 0;
    ringHead = ringCount % m_bytes.size();
}

}  // namespace lv
