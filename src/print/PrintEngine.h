// The print engine of a session: the 1024-byte print buffer, the print
// modes, the open printer (a port, the print file or none) and one Thai
// converter per printer entry. No I/O of its own: printers are opened
// through PrinterDevices and written through PrinterSink.
#pragma once

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "print/PrintFiles.h"
#include "print/ThaiPrinter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace lv {

struct ConfigRecord;

// Printer identifiers: `PortId` for the ports, then FILE and NONE.
enum PrinterId : int {
    kPrinterCom1 = 0,
    kPrinterCom2 = 1,
    kPrinterLpt1 = 10,
    kPrinterLpt2 = 11,
    kPrinterFile = 20,
    kPrinterNone = 30,
};
// printerPort 0 "LPT1", 1 "LPT2", 2 "COM1", 3 "COM2", 4 "FILE", else NONE.
int PrinterIdOf(int printerPort);
inline bool IsPortPrinter(int id) {
    return id == kPrinterCom1 || id == kPrinterCom2 || id == kPrinterLpt1 || id == kPrinterLpt2;
}

inline constexpr int kPrintBufferSize = 1024;
inline constexpr int kPrinterEntries = 5;  // LPT1, LPT2, COM1, COM2, FILE
inline constexpr const char* kPrinterErrorTitle = "Printer error in during communication";

// Bytes to an open printer.
class PrinterSink {
public:
    virtual ~PrinterSink() = default;
    enum class Result { Written, Busy, Failed };
    // Busy: the output cannot take more now; Failed: the device refused the
    // byte. Either way text says why.
    virtual Result PutByte(uint8_t byte, std::string& text) = 0;
    // Cancel after an error: drop what waits for the device.
    virtual void DiscardPending() {}
    // The device has gone away (unplugged, the line hung up).
    virtual bool Gone() const { return false; }
};

// Opens printers; the runtime implements it on devices and files, tests on memory.
class PrinterDevices {
public:
    virtual ~PrinterDevices() = default;
    // A COM or LPT printer (`PortId`), COM at baud, LPT with 0. Null after
    // the implementation has shown why.
    virtual std::unique_ptr<PrinterSink> OpenPort(int portId, uint32_t baud, MessageSink& messages) = 0;
    // The print file for writing, created when missing; null when it cannot be opened.
    virtual std::unique_ptr<PrinterSink> OpenFile(const std::string& path) = 0;
};

// What the engine asks of the session around it.
class PrintEngineHost {
public:
    virtual ~PrintEngineHost() = default;
    virtual void EnterPrinterController() {}
    virtual void LeavePrinterController() {}
    virtual void RefreshStatusBar() {}
    // The port error box with Retry and Cancel; true for Retry. A session
    // without a window answers Cancel.
    virtual bool AskRetry(const std::string& title, const std::string& text) { return false; }
};

// Which code a byte is in: the host's (KU is translated by the composing
// converters) or TIS-620 already (the printer controller and the screen).
enum class PrintByteCode : uint8_t { Host, Tis };

enum class TimerCheckResult { Idle, Printed, FlushFailed, PrinterGone };

// Shows each distinct text once: the five printer entries mostly share one
// code file, and its problem is told once, not per entry.
class OnceMessageSink final : public MessageSink {
public:
    explicit OnceMessageSink(MessageSink& inner) : m_inner(inner) {}
    void ShowStringMessage(MessageId id) override { m_inner.ShowStringMessage(id); }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override {
        if (m_shown.insert(text).second) m_inner.ShowMessage(title, text, icon);
    }

private:
    MessageSink& m_inner;
    std::set<std::string> m_shown;
};

class PrintEngine final : private PrinterWriter {
public:
    PrintEngine(ConfigRecord& config, MessageSink& messages, PrinterDevices& devices, PrintFileReader& files,
                PrintEngineHost& host);
    ~PrintEngine() override;
    PrintEngine(const PrintEngine&) = delete;
    PrintEngine& operator=(const PrintEngine&) = delete;

    void StartPrintEngine();
    void StopPrintEngine();  // flushes the buffer and the composed lines
    bool started() const { return m_started; }

    // The printer follows printerPort and the print file; the mode is
    // recorded (Controller enters the terminal's controller state). A failed
    // open leaves printMode Normal and the printer NONE; false then.
    bool ApplyPrinterSettings(int mode, int printerPort);
    // Closes the open printer (shut-down, or before the print server takes over).
    void ClosePrinter();

    // False when the byte could not be taken or a flush failed.
    bool PrintBufferAdd(uint8_t byte, PrintByteCode code = PrintByteCode::Host);
    // False when a byte could not be printed; the buffer is empty afterwards.
    bool PrintBufferFlush();
    // A byte straight through the selected converter (the print buffer first).
    bool PrintDirect(uint8_t byte, PrintByteCode code);
    // The open printer, byte by byte; NONE takes everything.
    bool WritePrinterByte(uint8_t byte) override;

    // The one-second check: flush the buffer, see whether the printer is
    // still there. A failure or a lost printer leaves printMode Normal.
    TimerCheckResult TimerCheck();
    // Reset Terminal clears a spacing the host asked for.
    void ResetSpacing();

    int bufferCount() const { return m_count; }
    int openPrinter() const { return m_openId; }
    const std::string& openFileName() const { return m_openFile; }
    int modeInForce() const { return m_mode; }
    bool errorReported() const { return m_errorReported; }
    const std::string& initText() const { return m_initText; }
    // The converter of entry 0-4 (null before start).
    const ThaiPrinter* printer(int entry) const;
    const ThaiPrinter* selected() const { return m_selected; }

private:
    bool Convert(uint8_t byte, bool hostCode);
    void DropToNormal();

    ConfigRecord& m_config;
    MessageSink& m_messages;
    OnceMessageSink m_fileMessages;  // code-file problems
    PrinterDevices& m_devices;
    PrintFileReader& m_files;
    PrintEngineHost& m_host;

    bool m_started = false;
    std::unique_ptr<std::array<uint8_t, kPrintBufferSize>> m_buffer;
    std::unique_ptr<std::array<bool, kPrintBufferSize>> m_bufferHost;
    int m_count = 0;
    bool m_flushing = false;
    bool m_inTimer = false;

    std::array<std::unique_ptr<ThaiPrinter>, kPrinterEntries> m_printers;
    ThaiPrinter* m_selected = nullptr;
    std::string m_initText;

    int m_openId = kPrinterNone;
    std::string m_openFile;
    std::unique_ptr<PrinterSink> m_sink;
    int m_mode = kPrintNormal;
    bool m_errorReported = false;
};

}  // namespace lv
