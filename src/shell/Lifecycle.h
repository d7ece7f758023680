// Start-up and shut-down of a session window as ordered steps over the parts
// they build, so the order and the unwinding after a failure hold in one place.
#pragma once

#include "config/Messages.h"

#include <functional>

namespace lv {

// The per-session parts, as the window builds and releases them.
class ShellParts {
public:
    virtual ~ShellParts() = default;

    // Window creation. A false result fails the creation.
    virtual bool NewConfigRecord() = 0;
    virtual void ReadConfiguration() = 0;  // the file, or the defaults
    virtual bool CreateFontTable() = 0;
    virtual void SetScreenGeometry() = 0;  // large screen, font set, cell, columns and rows
    virtual bool AllocScreen() = 0;
    virtual bool CreateKeyboardMap() = 0;  // reads the map file; a missing file is fine
    virtual bool StartPrinting() = 0;
    virtual bool OpenSharedBlocks() = 0;  // session registry, device sharing, print server

    virtual void FreeConfigRecord() = 0;
    virtual void FreeFontTable() = 0;
    virtual void FreeScreen() = 0;
    virtual void FreeKeyboardMap() = 0;
    virtual void StopPrinting() = 0;
    virtual void CloseSharedBlocks() = 0;

    // The first size notification.
    virtual void RegisterSession() = 0;
    virtual void ClearSavedScreens() = 0;
    virtual void RebuildHostHistory() = 0;
    virtual void RememberAppliedSettings() = 0;
    virtual void ShowSplash() = 0;
    virtual void ApplyConfiguration() = 0;
    virtual bool ReplayWanted() = 0;  // serial, and a replay file named
    virtual void ReplayAndForget() = 0;
    virtual bool AutoConnectWanted() = 0;
    virtual void CloseConnectingWindow() = 0;
    // The automatic connection, then the -s script (the session decides what
    // follows a failure); false when the program ends instead.
    virtual bool RunAutoConnect() = 0;
    virtual void RefreshLineStatus() = 0;  // status item 2
    virtual void FocusMainWindow() = 0;
    // Runs step once the window is on the screen (the automatic connection
    // must not run behind a window that is not mapped yet).
    virtual void WhenShown(std::function<void()> step) { step(); }

    // The window is destroyed.
    virtual void CloseCapture() = 0;
    virtual void CloseChannel() = 0;
    virtual void ClosePrintPort() = 0;
    virtual void FreeHostBitmap() = 0;
    virtual void UnregisterSession() = 0;
    virtual void StopTimer() = 0;
    virtual void Quit() = 0;

    virtual void ShowStringMessage(MessageId id) = 0;
};

// Creation of the window: true when every part was made; otherwise the parts
// already made are released in reverse order and the message (if any) shown.
bool RunWindowCreation(ShellParts& parts);

// The one-time steps of the first size notification; the automatic
// connection, when wanted, runs once the window is shown.
void RunFirstSizeSteps(ShellParts& parts);
void RunStartupAutoConnect(ShellParts& parts);

// The window is destroyed: everything released in the reverse order.
void RunShutdown(ShellParts& parts);

}  // namespace lv
