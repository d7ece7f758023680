// Everything the terminal does to the world outside goes through this
// interface; the session implements it, the tests record it.
#pragma once

#include "config/TransferState.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lv {

enum class BellReason { Warning, Margin };  // BEL, right-margin bell

class TerminalHost {
public:
    virtual ~TerminalHost() = default;

    // A reply the host asked for; sent with the configured medium while online.
    virtual void SendReply(std::string_view bytes) = 0;
    // Printer-controller data; false when the printer failed (ends the mode).
    virtual bool PrintBytes(std::span<const uint8_t> bytes) = 0;
    // CSI ? 1 i: print the cursor's screen row.
    virtual void PrintCursorLine() = 0;
    // printMode or printerPort changed; the print engine follows them (and
    // calls Terminal::EnterPrinterController / LeavePrinterController).
    virtual void ApplyPrintSettings() = 0;
    // Display fields of the configuration changed (status line type, compensation).
    virtual void ApplyDisplaySettings() = 0;
    // The screen's columns or rows changed (host width modes, restored saved
    // screen): fonts and cell metrics follow, then SetWindowGeometry.
    virtual void ScreenGeometryChanged() = 0;
    // insertMode changed.
    virtual void IndicatorsChanged() = 0;
    virtual void RingBell(BellReason reason) = 0;

    // transferState: a TransferState (kTransferIdle when no transfer ran).
    virtual int TransferState() const = 0;
    virtual void OpenReceiveWindow() = 0;
    virtual void SetSendFileText(const std::string& name) = 0;
    virtual void OpenSendWindow() = 0;
    virtual void EndProgram() = 0;
    virtual void SaveConfiguration() = 0;
    // The file exists and can be opened for reading.
    virtual bool FileReadable(const std::string& name) = 0;
};

// Does nothing; the base for hosts that care about a few calls only.
class NullTerminalHost : public TerminalHost {
public:
    void SendReply(std::string_view) override {}
    bool PrintBytes(std::span<const uint8_t>) override { return true; }
    void PrintCursorLine() override {}
    void ApplyPrintSettings() override {}
    void ApplyDisplaySettings() override {}
    void ScreenGeometryChanged() override {}
    void IndicatorsChanged() override {}
    void RingBell(BellReason) override {}
    int TransferState() const override { return kTransferIdle; }
    void OpenReceiveWindow() override {}
    void SetSendFileText(const std::string&) override {}
    void OpenSendWindow() override {}
    void EndProgram() override {}
    void SaveConfiguration() override {}
    bool FileReadable(const std::string&) override { return false; }
};

}  // namespace lv
