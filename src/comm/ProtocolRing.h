// The ring between received data and the transfer protocols. It starts at
// 2048 bytes and grows rather than overwrite bytes the reader has not taken.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv {

class ProtocolRing {
public:
    static constexpr std::size_t kInitialSize = 2048;
    static_assert((kInitialSize & (kInitialSize - 1)) == 0, "it grows by doubling and wraps by a mask");

    ProtocolRing() : m_bytes(kInitialSize) {}

    void Put(const uint8_t* bytes, std::size_t count);
    bool HasData() const { return ringCount > 0; }
    // Only when HasData(); the protocols never wait.
    uint8_t GetByte() {
        if (ringCount == 0) return 0;
        const uint8_t b = m_bytes[ringTail];
        ringTail = (ringTail + 1) & (m_bytes.size() - 1);  // the size is a power of two
        --ringCount;
        return b;
    }
    // Takes up to max bytes in order; returns the count.
    std::size_t Take(uint8_t* out, std::size_t max) {
        std::size_t n = 0;
        while (n < max && ringCount > 0) {
            const std::size_t run = std::min({max - n, ringCount, m_bytes.size() - ringTail});
            std::copy(m_bytes.begin() + static_cast<std::ptrdiff_t>(ringTail),
                      m_bytes.begin() + static_cast<std::ptrdiff_t>(ringTail + run), out + n);
            n += run;
            ringTail = (ringTail + run) & (m_bytes.size() - 1);
            ringCount -= run;
        }
        return n;
    }
    void Clear() { ringHead = ringTail = ringCount = 0; }
    std::size_t Capacity() const { return m_bytes.size(); }

    std::size_t ringHead = 0;  // next write index
    std::size_t ringTail = 0;  // next read index
    std::size_t ringCount = 0;

private:
    void Grow(std::size_t needed);
    std::vector<uint8_t> m_bytes;
};

}  // namespace lv
