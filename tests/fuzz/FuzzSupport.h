// Helpers for the fuzz targets: a file in a private folder that a target's
// input is written to (the file parsers read paths), a check that stops the
// run loudly, and a reader that takes the input apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace lv::fuzz {

// A violated invariant is a finding, in the fuzzer and in the replay alike.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A folder of this process's own, made once and removed at exit.
const std::string& PrivateFolder();

// Writes bytes to name in the private folder and returns its path.
std::string WriteInputFile(const std::string& name, const uint8_t* data, std::size_t size);

// Takes an input apart front to back; past the end it gives zeros.
class InputReader {
public:
    InputReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    // Up to count bytes.
    std::string_view Bytes(std::size_t count) {
        const std::size_t n = count < m_size - m_at ? count : m_size - m_at;
        std::string_view out(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return out;
    }
    std::string_view Rest() { return Bytes(m_size - m_at); }
    bool empty() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace lv::fuzz
