// The switching dialogue with a terminal server, step by step on a recorded line.
#include "autoconnect/ServerSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

// Checks the terminal-server switching dialogue by comparing the whole call log with an expected
// list. RecordedLine stands in for the line: it notes each call as a short string and returns
// preset results, so no time passes in the waits. Config supplies the key, prompt and resume texts
// that turn up in those strings, and SwitchServerSession runs on the two together.
class RecordedLine final : public ServerSessionLine {
public:
    bool promptComes = true, responseComes = true, screenMade = true;
    std::vector<std::string> log;
    void SetAsyncReception(bool on) override { log.push_back(on ? "async on" : "async off"); }
    void Send(std::string_view bytes) override { log.push_back("send " + std::string(bytes)); }
    void SendBreak() override { log.push_back("break"); }
    bool WaitForText(uint32_t ms, std::string_view text) override {
        log.push_back("wait " + std::to_string(ms) + " " + std::string(text));
        // The two waits are told apart by their time alone: the prompt wait shows as 5000 in the
        // logs below, the response wait as 3000.
        return ms == kServerPromptWaitMs ? promptComes : responseComes;
    }
    bool SwitchScreen(int n) override {
        log.push_back("screen " + std::to_string(n));
        return screenMade;
    }
    void ShowOutOfMemory() override { log.push_back("no memory"); }
};

// keySwitch chooses between the "~s" key and a break. The commands are numbered from 1, so
// resumeCommands[2] holds "res 3", the one session 3 must send.
ConfigRecord Config(bool keySwitch) {
    ConfigRecord c{};
    SetConfigDefaults(c);
    c.localSwitch = keySwitch ? 1 : 0;
    SetFieldText(c.keySwitch, "~s");
    SetFieldText(c.termServerPrompt, "Local>");
    for (int i = 0; i < 8; ++i) SetFieldText(c.resumeCommands[i], "res " + std::to_string(i + 1));
    SetFieldText(c.resumeResponse, "^Mok\\041");  // decoded: CR "ok!"
    return c;
}

// Each later case changes one of the four inputs of the first, so a differing log points at that
// step. Every list ends in "async on": reception has to come back whatever the outcome.
TEST(ServerSessionSwitch, EachOutcomeOfTheDialogue) {
    struct Case {
        const char* what;
        bool keySwitch, prompt, response, screen;
        bool result;
        std::vector<std::string> log;
    } cases[] = {
        {"key switch, all answered",
         true,
         true,
         true,
         true,
         true,
         {"async off", "send ~s", "wait 5000 Local>", "send res 3\r", "wait 3000 \rok!", "screen 3", "async on"}},
        {"break instead of a key",
         false,
         true,
         true,
         true,
         true,
         {"async off", "break", "wait 5000 Local>", "send res 3\r", "wait 3000 \rok!", "screen 3", "async on"}},
        {"no prompt: nothing resumed",
         true,
         false,
         true,
         true,
         false,
         {"async off", "send ~s", "wait 5000 Local>", "async on"}},
        {"no response: a return to leave the prompt",
         true,
         true,
         false,
         true,
         false,
         {"async off", "send ~s", "wait 5000 Local>", "send res 3\r", "wait 3000 \rok!", "send \r", "async on"}},
        {"no memory for the screen: switched all the same",
         true,
         true,
         true,
         false,
         true,
         {"async off", "send ~s", "wait 5000 Local>", "send res 3\r", "wait 3000 \rok!", "screen 3", "no memory",
          "async on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRecord config = Config(c.keySwitch);
        RecordedLine line;
        line.promptComes = c.prompt;
        line.responseComes = c.response;
        line.screenMade = c.screen;
        EXPECT_EQ(SwitchServerSession(config, line, 3), c.result);
        EXPECT_EQ(line.log, c.log);
    }
}

TEST(ServerSessionSwitch, OnlySessionsOneToEight) {
    ConfigRecord config = Config(true);
    // 0 and 9 lie just outside the range. The empty log shows that the refusal comes before the
    // line is touched, even before reception is turned off.
    for (int n : {0, 9, -1}) {
        RecordedLine line;
        EXPECT_FALSE(SwitchServerSession(config, line, n));
        EXPECT_TRUE(line.log.empty());
    }
    RecordedLine line;
    EXPECT_TRUE(SwitchServerSession(config, line, 8));
    // Entry 3 follows "async off", the key and the prompt wait.
    EXPECT_EQ(line.log[3], "send res 8\r");
}

}  // namespace
}  // namespace lv
