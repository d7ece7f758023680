// The conversation between a session and the print server on a local
// socket: connect, advise start and stop, advise data with its answer,
// request, and window messages (the acknowledgement request 1125, close).
// Every message is framed by its length, so print data may hold any byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lv {

inline constexpr const char* kPrintService = "PrintServer";
inline constexpr const char* kPrintTopic = "LocalPrint";
inline constexpr uint32_t kPrintAckMessage = 1125;
inline constexpr uint32_t kPrintCloseMessage = 0x0010;
inline constexpr int kPrintBlockSize = 2048;

enum class ConvType : uint8_t {
    Connect = 1,           // service, topic
    ConnectReply = 2,      // flag
    AdviseStart = 3,       // item
    AdviseStartReply = 4,  // item, flag
    AdviseStop = 5,        // item
    AdviseData = 6,        // item, data
    AdviseDataReply = 7,   // item, flag (true: processed)
    Request = 8,           // item
    RequestReply = 9,      // item, data
    WindowMessage = 10,    // message, wParam, lParam
    HostAddresses = 11,    // item, addresses one a line
};

struct ConvMessage {
    ConvType type = ConvType::Connect;
    std::string item;           // service for Connect; session id as "%lu" otherwise
    std::string text;           // topic for Connect; addresses for HostAddresses
    std::vector<uint8_t> data;  // AdviseData, RequestReply
    bool flag = false;          // the replies
    uint32_t message = 0, wParam = 0, lParam = 0;
};

// The bytes of one frame: 4-byte little-endian length, then the body.
std::vector<uint8_t> EncodeConv(const ConvMessage& m);

// Collects bytes and hands out whole messages. A length over the limit or a
// body that does not parse makes the reader fail for good (the peer is cut off).
class ConvReader {
public:
    static constexpr std::size_t kMaxBody = 8192;
    void Feed(std::span<const uint8_t> bytes);
    std::optional<ConvMessage> Next();
    bool failed() const { return m_failed; }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_head = 0;
    bool m_failed = false;
};

// The item of a session: its id as "%lu".
std::string SessionItem(uint32_t sessionId);

}  // namespace lv
