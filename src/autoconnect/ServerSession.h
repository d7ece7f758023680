// Switching between the sessions of a terminal server on one serial line:
// get the server's attention (key switch or break), wait for its prompt,
// resume session n, wait for its answer, then show that session's screen.
#pragma once

#include "config/ConfigRecord.h"

#include <cstdint>
#include <string_view>

namespace lv {

// The session as the switch uses it.
class ServerSessionLine {
public:
    virtual ~ServerSessionLine() = default;
    virtual void SetAsyncReception(bool on) = 0;
    virtual void Send(std::string_view bytes) = 0;
    virtual void SendBreak() = 0;
    virtual bool WaitForText(uint32_t ms, std::string_view text) = 0;
    // Saves the shown screen and shows screen n; false when memory ran short.
    virtual bool SwitchScreen(int n) = 0;
    // "Not enough memory for this new session..."
    virtual void ShowOutOfMemory() = 0;
};

inline constexpr uint32_t kServerPromptWaitMs = 5000;
inline constexpr uint32_t kResumeResponseWaitMs = 3000;
inline constexpr int kServerSessions = 8;

// n is 1-8. True when the server answered and screen n is shown (also when
// the screen could not be made: the host session did change).
bool SwitchServerSession(const ConfigRecord& config, ServerSessionLine& line, int n);

}  // namespace lv
