// The fixed order of start-up and shut-down.
#include "shell/Lifecycle.h"

#include <functional>
#include <optional>
#include <vector>

namespace lv {

// Runs the table from top to bottom and remembers each step that succeeded, so that a failure
// releases exactly those.
bool RunWindowCreation(ShellParts& parts) {
    struct Step {
        std::function<bool()> make;
        std::function<void()> release;            // undoes make
        std::optional<MessageId> failureMessage;  // none: fails silently
    };
    // Table order is both the build order and, reversed, the release order, so a new step belongs
    // after the parts it uses.
    const Step steps[] = {
        {[&] { return parts.NewConfigRecord(); }, [&] { parts.FreeConfigRecord(); }, MessageId::NoMemoryForConfig},
        {[&] {
             // A step without a result reports success, so it can't stop the creation, and its
             // null release is skipped when unwinding.
             parts.ReadConfiguration();
             return true;
         },
         nullptr, std::nullopt},
        {[&] { return parts.CreateFontTable(); }, [&] { parts.FreeFontTable(); }, MessageId::NoMemoryForFont},
        {[&] {
             parts.SetScreenGeometry();
             return true;
         },
         nullptr, std::nullopt},
        {[&] { return parts.AllocScreen(); }, [&] { parts.FreeScreen(); }, MessageId::NoMemoryForScreen},
        {[&] { return parts.CreateKeyboardMap(); }, [&] { parts.FreeKeyboardMap(); }, std::nullopt},
        {[&] { return parts.StartPrinting(); }, [&] { parts.StopPrinting(); }, std::nullopt},
        {[&] { return parts.OpenSharedBlocks(); }, [&] { parts.CloseSharedBlocks(); }, std::nullopt},
    };
    // Holds pointers into the table above, so both must stay local to this call.
    std::vector<const Step*> made;
    for (const Step& step : steps) {
        if (step.make()) {
            made.push_back(&step);
            continue;
        }
        // The failed step is not in the list, so its own release isn't called. If AllocScreen
        // fails, its message is shown first, then FreeFontTable and FreeConfigRecord run.
        if (step.failureMessage) parts.ShowStringMessage(*step.failureMessage);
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
        // The step may run after this function has returned and holds parts by reference, so parts
        // must live until then. Focus is left to that step, hence the return.
        parts.WhenShown([&parts] { RunStartupAutoConnect(parts); });
        return;
    }
    parts.FocusMainWindow();
}

void RunStartupAutoConnect(ShellParts& parts) {
    parts.CloseConnectingWindow();
    // False means the program is ending, so the status line and the focus are left alone.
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
    // The session's slot lies in the shared registry, so it has to be given up before the blocks
    // are closed.
    parts.UnregisterSession();
    parts.CloseSharedBlocks();
    parts.StopTimer();
    parts.Quit();
}

}  // namespace lv
