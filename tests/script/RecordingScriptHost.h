// A script host that writes down every call the interpreter makes, in order,
// as short texts ("send:...", "wait:10000:login:"), and answers from fields.
#pragma once

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "script/ScriptHost.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lv::test {

// Takes the place of the terminal for the interpreter: actions become texts in one list, in the
// order they arrive, and the answers come from fields that a test sets beforehand. It is also its
// own message sink, so error boxes stand in the same list and their order relative to the host
// calls can be compared. Plain queries, such as whether a transfer runs or a file is readable,
// leave no entry.
class RecordingScriptHost final : public ScriptHost, public MessageSink {
public:
    RecordingScriptHost() : m_config(NewConfigRecord()) { SetConfigDefaults(*m_config); }

    std::vector<std::string> calls;
    // One answer is used up per wait: {true, false} lets the first wait succeed and the second
    // fail.
    std::deque<bool> waitAnswers;  // answers to WaitForText; true once empty
    bool transferRunning = false;
    bool transferStarts = true;
    // Paths are compared as text and the disk isn't consulted, so a test can name files that don't
    // exist.
    std::set<std::string> readable;
    std::function<void()> duringWait;  // runs inside WaitForText

    ConfigRecord& Config() override { return *m_config; }
    MessageSink& Messages() override { return *this; }

    void ShowStringMessage(MessageId id) override { calls.push_back("string:" + std::to_string(static_cast<int>(id))); }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override {
        // An icon other than Exclamation adds a suffix, so an expected text without it checks the
        // icon as well.
        calls.push_back("box:" + title + ":" + text + (icon == MessageIcon::Exclamation ? "" : ":?icon"));
    }

    void SendText(std::string_view bytes) override { calls.push_back("send:" + std::string(bytes)); }
    void SendBreak() override { calls.push_back("break"); }
    bool WaitForText(uint32_t timeoutMs, std::string_view text) override {
        // Noted before the hook runs, so calls the hook causes come after the wait in the list.
        calls.push_back("wait:" + std::to_string(timeoutMs) + ":" + std::string(text));
        if (duringWait) duringWait();
        if (waitAnswers.empty()) return true;
        const bool answer = waitAnswers.front();
        waitAnswers.pop_front();
        return answer;
    }
    int WaitForAnyText(std::span<const ScriptTextChoice> choices, uint32_t timeoutMs) override {
        calls.push_back("waitany");
        // Takes the first choice without using up an entry of waitAnswers.
        return choices.empty() ? -1 : choices.front().code;
    }
    void Sleep(uint32_t ms) override { calls.push_back("sleep:" + std::to_string(ms)); }
    bool TransferRunning() override { return transferRunning; }
    bool FileReadable(const std::string& path) override { return readable.count(path) > 0; }
    bool StartTransfer(ScriptTransfer kind, const std::string& argument) override {
        // Indexed by the numeric value of the kind, so the names must keep the order of the
        // enumeration.
        static const char* const kNames[] = {"send", "receive", "rexec"};
        // Noted even if the start is then refused, which lets a test tell a refused start from one
        // that was not attempted.
        calls.push_back(std::string("transfer:") + kNames[static_cast<int>(kind)] + ":" + argument);
        return transferStarts;
    }
    void SetProgressMessages(bool on) override { calls.push_back(on ? "progress:on" : "progress:off"); }
    bool OpenChannel(int medium) override {
        calls.push_back("open:" + std::to_string(medium));
        return true;
    }
    bool BringSessionToFront(int index) override {
        calls.push_back("front:" + std::to_string(index));
        return false;
    }
    void EchoText(std::string_view text) override { calls.push_back("echo:" + std::string(text)); }
    void EndProgram() override { calls.push_back("end"); }

private:
    std::unique_ptr<ConfigRecord> m_config;
};

}  // namespace lv::test
