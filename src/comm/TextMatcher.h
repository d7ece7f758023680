// Finding a text in a byte stream wherever it starts, also after a false
// start: "oogin:" contains "ogin:". Fed one byte at a time by the waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class TextMatcher {
public:
    TextMatcher() = default;
    explicit TextMatcher(std::string_view text);

    // True when this byte completes the text. An empty text never matches.
    bool Feed(uint8_t byte);
    void Reset() { m_matched = 0; }
    std::size_t Matched() const { return m_matched; }

private:
    std::string m_text;
    std::vector<std::size_t> m_fallback;  // longest proper border of each prefix
    std::size_t m_matched = 0;
};

}  // namespace lv
