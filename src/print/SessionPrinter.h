// The session's printer: the print engine behind the calls the terminal,
// the data path, the keyboard's print screen, the print-server link and the
// one-second timer make.
//
// Wiring, for the session that owns one (devices from print/PrintPort.h):
//   SystemPrinterDevices devices;                       // or a shared-port opener
//   SessionPrinter printer(config, ui, devices);
//   printer.AttachTerminal(&terminal);
//   printer.refreshStatusBar = [&] { ui.RefreshStatusItem(3); };
//   printer.askRetry = [&](title, text) { return /* Retry/Cancel box */; };
//   printer.Start();                                    // start-up, step "print buffers"
//   ApplyConfiguration / after "PRINTDIALOG" OK:        printer.ApplySettings();
//   TerminalHost::ApplyPrintSettings  -> ApplySettings()
//   TerminalHost::PrintBytes          -> PrintBytes(bytes)      (printer controller)
//   TerminalHost::PrintCursorLine     -> PrintCursorLine()      (CSI ? 1 i)
//   DataPathClient::AutoPrintOn/Byte  -> AutoPrintOn() / AutoPrintByte(b)
//   KeyboardHost::PrintScreen         -> PrintScreen()
//   print-server advise data          -> AddBytes(block), ack once BufferEmpty()
//   TickStep::PrinterCheck            -> TimerCheck()
//   menu "Reset Terminal"             -> ResetTerminal() besides Terminal::ResetTerminal
//   shut-down                         -> Stop(), then the destructor closes the printer
#pragma once

#include "config/ConfigRecord.h"
#include "keyboard/PrintScreen.h"
#include "print/PrintEngine.h"
#include "print/PrintFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace lv {

class Terminal;

class SessionPrinter final : public PrinterOutput, private PrintEngineHost {
public:
    // files: where "Initprn.cmd" and the code files are read; null for the
    // program's own places (PrinterDataFileReader).
    SessionPrinter(ConfigRecord& config, MessageSink& messages, PrinterDevices& devices,
                   PrintFileReader* files = nullptr);
    ~SessionPrinter() override;

    // The terminal whose controller state and screen rows the printer uses.
    void AttachTerminal(Terminal* terminal) { m_terminal = terminal; }
    // Status item 3 (the print mode) must be redrawn.
    std::function<void()> refreshStatusBar;
    // "Printer error in during communication" with Retry and Cancel; true
    // for Retry. Unset: Cancel.
    std::function<bool(const std::string& title, const std::string& text)> askRetry;

    void Start() { m_engine.StartPrintEngine(); }
    void Stop() { m_engine.StopPrintEngine(); }
    // The printer and mode follow printMode, printerPort and the per-port settings.
    bool ApplySettings();

    bool AutoPrintOn() const { return m_engine.started() && m_config.printMode == kPrintAuto; }
    // A displayed byte in auto mode; a refused byte ends auto mode.
    bool AutoPrintByte(uint8_t byte);
    // Printer-controller data (already in TIS-620); false ends the mode.
    bool PrintBytes(std::span<const uint8_t> bytes);
    // The cursor's screen row and CR LF, straight through the converter.
    void PrintCursorLine();
    // "Printscr": the screen rows with the mode Auto for the duration.
    bool PrintScreen();
    // A block from the print server, in the host's code.
    bool AddBytes(std::span<const uint8_t> bytes, PrintByteCode code = PrintByteCode::Host);
    bool BufferEmpty() const { return m_engine.bufferCount() == 0; }
    TimerCheckResult TimerCheck() { return m_engine.TimerCheck(); }
    void ResetTerminal() { m_engine.ResetSpacing(); }

    // PrinterOutput (print screen): bytes into the print buffer.
    bool PutByte(uint8_t byte) override;
    void Flush() override;

    PrintEngine& engine() { return m_engine; }
    const PrintEngine& engine() const { return m_engine; }

private:
    // PrintEngineHost
    void EnterPrinterController() override;
    void LeavePrinterController() override;
    void RefreshStatusBar() override {
        if (refreshStatusBar) refreshStatusBar();
    }
    bool AskRetry(const std::string& title, const std::string& text) override {
        return askRetry && askRetry(title, text);
    }
    void LeaveAutoMode();

    ConfigRecord& m_config;
    std::unique_ptr<PrintFileReader> m_ownFiles;
    PrintEngine m_engine;
    Terminal* m_terminal = nullptr;
    bool m_screenFailed = false;
};

}  // namespace lv
