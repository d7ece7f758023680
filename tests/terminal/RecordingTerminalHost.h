// A TerminalHost that records every call, for the terminal tests.
#pragma once

#include "terminal/ScreenText.h"
#include "terminal/TerminalHost.h"

#include <set>
#include <string>
#include <vector>

namespace lv::test {

// Stands in for a real host so that a test can read back what a terminal asked for. Replies,
// printed bytes, bells and the remaining notifications go to separate stores, so their order
// relative to each other is not kept. The answers to queries come from fields the test sets
// beforehand, and queries leave no entry. Nothing is cleared here; a test that wants a fresh start
// empties the stores itself.
class RecordingTerminalHost final : public TerminalHost {
public:
    std::string replies;              // every reply, concatenated
    std::string printed;              // printer-controller bytes
    std::vector<std::string> events;  // other calls, in order
    int warningBells = 0;
    int marginBells = 0;
    int transferState = kTransferIdle;
    int printFailAfter = -1;  // bytes the printer takes before it fails; -1 never
    std::set<std::string> readableFiles;

    void SendReply(std::string_view bytes) override { replies.append(bytes); }
    bool PrintBytes(std::span<const uint8_t> bytes) override {
        for (uint8_t b : bytes) {
            // With printFailAfter 3 and five bytes, three are recorded, then the call returns
            // false; the counter stays at 0, so later bytes fail at once.
            if (printFailAfter == 0) return false;
            if (printFailAfter > 0) --printFailAfter;
            printed += static_cast<char>(b);
        }
        return true;
    }
    void PrintCursorLine() override { events.push_back("print-line"); }
    void ApplyPrintSettings() override { events.push_back("apply-print"); }
    void ApplyDisplaySettings() override { events.push_back("apply-display"); }
    void ScreenGeometryChanged() override { events.push_back("geometry"); }
    void IndicatorsChanged() override { events.push_back("indicators"); }
    // Every reason other than Warning counts as a margin bell.
    void RingBell(BellReason reason) override { ++(reason == BellReason::Warning ? warningBells : marginBells); }
    int TransferState() const override { return transferState; }
    void OpenReceiveWindow() override { events.push_back("open-receive"); }
    void SetSendFileText(const std::string& name) override { events.push_back("send-file " + EscapeBytes(name)); }
    void OpenSendWindow() override { events.push_back("open-send"); }
    void EndProgram() override { events.push_back("end-program"); }
    void SaveConfiguration() override { events.push_back("save-config"); }
    bool FileReadable(const std::string& name) override { return readableFiles.count(name) != 0; }
};

}  // namespace lv::test
