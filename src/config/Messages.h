// How engines report user-facing failures: numbered string-table messages and
// titled message boxes. The UI shows them as message boxes, the CLI on stderr.
#pragma once

#include <string>

namespace lv {

enum class MessageIcon { Stop, Exclamation, Question, Information };

// The string table's messages by number; the numbers are the program's own
// and keep their gaps. Messages.cpp holds the text of each.
enum class MessageId : int {
    ConfigCreateFailed = 10001,  // configuration file
    ConfigWriteFailed = 10003,
    ConfigCloseFailed = 10004,
    ConfigInvalid = 10005,
    NoMemoryForConfig = 10006,  // start-up buffers
    NoMemoryForScreen = 10007,
    CaptureOpenFailed = 10010,  // capture (log) file
    CaptureCloseFailed = 10011,
    CaptureWriteFailed = 10012,
    KeymapOpenFailed = 10014,  // keyboard map file
    KeymapCloseFailed = 10015,
    KeymapWriteFailed = 10016,
    KeymapReadFailed = 10017,
    PrintFileOpenFailed = 10018,  // printing to a file
    PrintFileWriteFailed = 10020,
    TransferOpenFailed = 10021,  // file transfer
    TransferCloseFailed = 10022,
    TransferWriteFailed = 10023,
    NoFileToTransfer = 10025,
    NoMemoryForPacket = 10026,
    PasteFailed = 10027,  // clipboard
    NoMemoryForFont = 10029,
    MacroDirCreateFailed = 10031,  // macro directory file
    MacroDirWriteFailed = 10033,
    MacroDirCloseFailed = 10034,
    MacroDirInvalid = 10035,
    MacroKeyOpenFailed = 10036,  // macro key file
    MacroKeyWriteFailed = 10037,
    MacroKeyCloseFailed = 10038,
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A string-table text in a box titled "Message" with the stop icon.
    virtual void ShowStringMessage(MessageId id) = 0;
    // Any other box: "Error Message", "Message", ...
    virtual void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
};

// The string table; null for an unknown id.
const char* StringTableText(int id);
inline const char* StringTableText(MessageId id) { return StringTableText(static_cast<int>(id)); }

// Swallows everything, for callers that have nobody to tell.
class NullMessageSink final : public MessageSink {
public:
    void ShowStringMessage(MessageId) override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
};

}  // namespace lv
