// The fixed order of start-up and shut-down.
#include "shell/Lifecycle.h"

#include <functional>
#include <vector>

namespace lv {

bool RunWindowCreation(ShellParts& parts) {
    struct Step {
        std::function<bool()> make;
        std::function<void()> release;  // undoes make
        int failureMessage;             // 0: fails silently
    };
    const Step steps[] = {
        {[&] { return parts.NewConfigRecord(); }, [&] { parts.FreeConfigRecord(); }, 10006},
        {[&] { parts.ReadConfiguration(); return true; }, nullptr, 0},
        {[&] { return parts.CreateFontTable(); }, [&] { parts.FreeFontTable(); }, 10029},
        {[&] { parts.SetScreenGeometry(); return true; }, nullptr, 0},
        {[&] { return parts.AllocScreen(); }, [&] { parts.FreeScreen(); }, 10007},
        {[&] { return parts.CreateKeyboardMap(); }, [&] { parts.FreeKeyboardMap(); }, 0},
        {[&] { return parts.StartPrinting(); }, [&] { parts.StopPrinting(); }, 0},
        {[&] { return parts.OpenSharedBlocks(); }, [&] { parts.CloseSharedBlocks(); }, 0},
    };
    std::vector<const Step*> made;
    for (const Step& step : steps) {
        if (step.make()) {
            made.push_back(&step);
            continue;
        }
        if (step.failureMessage) parts.ShowStringMessage(step.failureMessage);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if ((*it)->release) (*it)->release();
        return false;
    }
    return true;
}

void RunFirstSizeSteps(ShellParts& parts) {
    parts.RegisterSession();
    parts.ClearSavedScreens();
    parts.RebuildHostHistory();
    parts.RememberAppliedSettings();
    parts.ShowSplash();
    parts.ApplyConfiguration();
    if (parts.ReplayWanted()) parts.ReplayAndForget();
    if (parts.AutoConnectWanted()) {
        parts.WhenShown([&parts] { RunStartupAutoConnect(parts); });
        return;
    }
    parts.FocusMainWindow();
}

void RunStartupAutoConnect(ShellParts& parts) {
    parts.CloseConnectingWindow();
    if (!parts.RunAutoConnect()) return;
    parts.RefreshLineStatus();
    parts.FocusMainWindow();
}

void RunShutdown(ShellParts& parts) {
    // The capture file goes before the record it is named in.
    parts.CloseCapture();
    parts.StopPrinting();
    parts.CloseChannel();
    parts.ClosePrintPort();
    parts.FreeFontTable();
    parts.FreeScreen();
    parts.FreeConfigRecord();
    parts.FreeKeyboardMap();
    parts.FreeHostBitmap();
    parts.UnregisterSession();
    parts.CloseSharedBlocks();
    parts.StopTimer();
    parts.Quit();
}

}  // namespace lv
