// Start-up and shut-down order, and the unwinding after a failed step.
#include "shell/Lifecycle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace lv;

namespace {

// Records every call; the steps named in `failing` return false.
class RecordingParts final : public ShellParts {
public:
    // The calls in the order they were made; the tests compare this list, so the order counts as
    // much as the content.
    std::vector<std::string> calls;
    std::set<std::string> failing;
    // The answers to ReplayWanted, AutoConnectWanted and RunAutoConnect. By default there is
    // nothing to replay or connect, and a connection attempt lets the program go on.
    bool replay = false, autoConnect = false, goOn = true;

    // Notes the call before it reports failure, so a failing step is itself in the list and marks
    // where the unwinding starts.
    bool Make(const char* name) {
        calls.push_back(name);
        return !failing.count(name);
    }
    void Note(const char* name) { calls.push_back(name); }

    // Steps that can fail go through Make, so a test can make them fail by name. Steps without a
    // result go through Note.
    bool NewConfigRecord() override { return Make("NewConfigRecord"); }
    void ReadConfiguration() override { Note("ReadConfiguration"); }
    bool CreateFontTable() override { return Make("CreateFontTable"); }
    void SetScreenGeometry() override { Note("SetScreenGeometry"); }
    bool AllocScreen() override { return Make("AllocScreen"); }
    bool CreateKeyboardMap() override { return Make("CreateKeyboardMap"); }
    bool StartPrinting() override { return Make("StartPrinting"); }
    bool OpenSharedBlocks() override { return Make("OpenSharedBlocks"); }
    void FreeConfigRecord() override { Note("FreeConfigRecord"); }
    void FreeFontTable() override { Note("FreeFontTable"); }
    void FreeScreen() override { Note("FreeScreen"); }
    void FreeKeyboardMap() override { Note("FreeKeyboardMap"); }
    void StopPrinting() override { Note("StopPrinting"); }
    void CloseSharedBlocks() override { Note("CloseSharedBlocks"); }
    void RegisterSession() override { Note("RegisterSession"); }
    void ClearSavedScreens() override { Note("ClearSavedScreens"); }
    void RebuildHostHistory() override { Note("RebuildHostHistory"); }
    void RememberAppliedSettings() override { Note("RememberAppliedSettings"); }
    void ShowSplash() override { Note("ShowSplash"); }
    void ApplyConfiguration() override { Note("ApplyConfiguration"); }
    // The two questions are answered without being recorded, so the expected lists contain actions
    // and no queries.
    bool ReplayWanted() override { return replay; }
    void ReplayAndForget() override { Note("Replay"); }
    bool AutoConnectWanted() override { return autoConnect; }
    void CloseConnectingWindow() override { Note("CloseConnectingWindow"); }
    bool RunAutoConnect() override {
        Note("AutoConnect");
        return goOn;
    }
    void RefreshLineStatus() override { Note("RefreshLineStatus"); }
    void FocusMainWindow() override { Note("Focus"); }
    void CloseCapture() override { Note("CloseCapture"); }
    void CloseChannel() override { Note("CloseChannel"); }
    void ClosePrintPort() override { Note("ClosePrintPort"); }
    void FreeHostBitmap() override { Note("FreeHostBitmap"); }
    void UnregisterSession() override { Note("UnregisterSession"); }
    void StopTimer() override { Note("StopTimer"); }
    void Quit() override { Note("Quit"); }
    // Messages go into the same list as the calls, so a test also sees whether a message came
    // before or after the releases.
    void ShowStringMessage(MessageId id) override {
        calls.push_back("message " + std::to_string(static_cast<int>(id)));
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(Lifecycle, WindowCreationInOrder) {
    RecordingParts parts;
    EXPECT_TRUE(RunWindowCreation(parts));
    EXPECT_EQ(parts.calls, (Calls{"NewConfigRecord", "ReadConfiguration", "CreateFontTable", "SetScreenGeometry",
                                  "AllocScreen", "CreateKeyboardMap", "StartPrinting", "OpenSharedBlocks"}));
}

TEST(Lifecycle, FailedStepReleasesWhatWasMadeInReverse) {
    // One row per failing step. The tail holds what must follow that step, with the message, if
    // there is one, before the first release.
    struct Case {
        const char* failing;
        Calls tail;  // after the failing step's own call
    } cases[] = {
        {"NewConfigRecord", {"message 10006"}},
        {"CreateFontTable", {"message 10029", "FreeConfigRecord"}},
        {"AllocScreen", {"message 10007", "FreeFontTable", "FreeConfigRecord"}},
        {"OpenSharedBlocks",
         {"StopPrinting", "FreeKeyboardMap", "FreeScreen", "FreeFontTable", "FreeConfigRecord"}},  // silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        RecordingParts parts;
        parts.failing = {c.failing};
        EXPECT_FALSE(RunWindowCreation(parts));
        // Finds the failing step's own entry. What precedes it is the normal order, checked in the
        // test above.
        auto at = std::find(parts.calls.begin(), parts.calls.end(), c.failing);
        // Has to stop the test here, since at + 1 below would step past the end of the list.
        ASSERT_NE(at, parts.calls.end());
        // For AllocScreen the tail is message 10007, FreeFontTable, FreeConfigRecord. FreeScreen
        // is absent because the step that failed made nothing to release.
        EXPECT_EQ(Calls(at + 1, parts.calls.end()), c.tail);
    }
}

// With autoConnect off the list has neither CloseConnectingWindow nor RefreshLineStatus: the
// replay is followed directly by the focus.
TEST(Lifecycle, FirstSizeStepsWithReplayAndNoAutoConnect) {
    RecordingParts parts;
    parts.replay = true;
    RunFirstSizeSteps(parts);
    EXPECT_EQ(parts.calls, (Calls{"RegisterSession", "ClearSavedScreens", "RebuildHostHistory",
                                  "RememberAppliedSettings", "ShowSplash", "ApplyConfiguration", "Replay", "Focus"}));
}

// What follows a failed connection is the session's decision (tested with
// the session); the steps only stop when it ended the program.
TEST(Lifecycle, AutoConnectOutcomes) {
    RecordingParts goesOn;
    goesOn.autoConnect = true;
    RunFirstSizeSteps(goesOn);
    // Skips the six steps from RegisterSession to ApplyConfiguration, which the test above pins.
    // No replay is wanted here, so entry 6 is the first one of the connection.
    EXPECT_EQ(Calls(goesOn.calls.begin() + 6, goesOn.calls.end()),
              (Calls{"CloseConnectingWindow", "AutoConnect", "RefreshLineStatus", "Focus"}));

    RecordingParts ends;
    ends.autoConnect = true;
    // A false result means the program is ending, so neither the line status nor the focus may be
    // touched afterwards.
    ends.goOn = false;
    RunFirstSizeSteps(ends);
    EXPECT_EQ(Calls(ends.calls.begin() + 6, ends.calls.end()), (Calls{"CloseConnectingWindow", "AutoConnect"}));
}

TEST(Lifecycle, ShutdownReleasesInReverseAndClosesCaptureBeforeTheRecord) {
    RecordingParts parts;
    // The order is pinned exactly. StopPrinting comes before CloseChannel and ClosePrintPort,
    // FreeKeyboardMap comes after FreeConfigRecord, and Quit is last, after the timer has stopped.
    RunShutdown(parts);
    EXPECT_EQ(parts.calls, (Calls{"CloseCapture", "StopPrinting", "CloseChannel", "ClosePrintPort", "FreeFontTable",
                                  "FreeScreen", "FreeConfigRecord", "FreeKeyboardMap", "FreeHostBitmap",
                                  "UnregisterSession", "CloseSharedBlocks", "StopTimer", "Quit"}));
}
