// How engines report user-facing failures: numbered string-table messages and
// titled message boxes. The UI shows them as message boxes, the CLI on stderr.
#pragma once

#include <string>

namespace lv {

enum class MessageIcon { Stop, Exclamation, Question, Information };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A string-table text in a box titled "Message" with the stop icon.
    virtual void ShowStringMessage(int id) = 0;
    // Any other box: "Error Message", "Message", ...
    virtual void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
};

// The string table; null for an unknown id.
const char* StringTableText(int id);

// Swallows everything, for callers that have nobody to tell.
class NullMessageSink final : public MessageSink {
public:
    void ShowStringMessage(int) override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
};

}  // namespace lv
