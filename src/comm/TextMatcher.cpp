// Text matching over a byte stream with a failure table, so that a false
// start never hides a later true one.
#include "comm/TextMatcher.h"

namespace lv {

TextMatcher::TextMatcher(std::string_view text) : m_text(text), m_fallback(text.size(), 0) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < m_text.size(); ++i) {
        while (k > 0 && m_text[i] != m_text[k]) k = m_fallback[k - 1];
        if (m_text[i] == m_text[k]) ++k;
        m_fallback[i] = k;
    }
}

bool TextMatcher::Feed(uint8_t byte) {
    if (m_text.empty()) return false;
    const char c = static_cast<char>(byte);
    while (m_matched > 0 && m_text[m_matched] != c) m_matched = m_fallback[m_matched - 1];
    if (m_text[m_matched] == c) ++m_matched;
    if (m_matched < m_text.size()) return false;
    m_matched = 0;
    return true;
}

}  // namespace lv
