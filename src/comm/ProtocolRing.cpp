// The protocol ring grows instead of overwriting bytes not yet read.
#include "comm/ProtocolRing.h"

#include <algorithm>

namespace lv {

void ProtocolRing::Put(const uint8_t* bytes, std::size_t count) {
    if (ringCount + count > m_bytes.size()) Grow(ringCount + count);
    // At most two copies: up to the end of the storage, then from its start.
    const std::size_t first = std::min(count, m_bytes.size() - ringHead);
    std::copy(bytes, bytes + first, m_bytes.begin() + static_cast<std::ptrdiff_t>(ringHead));
    std::copy(bytes + first, bytes + count, m_bytes.begin());
    ringHead = (ringHead + count) & (m_bytes.size() - 1);
    ringCount += count;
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
