// Print buffer, print modes and the open printer.
#include "print/PrintEngine.h"

#include "comm/LineSettings.h"
#include "config/ConfigRecord.h"
#include "config/Messages.h"

#include <algorithm>

namespace lv {

// Queues outgoing bytes, each with a flag for the code it is in, runs them through the selected
// converter and writes what the converter hands back to the open sink. ApplyPrinterSettings picks
// converter and sink from the printer port; TimerCheck flushes the queue and falls back to Normal
// mode when that fails or the device is gone. Bytes are accepted only between StartPrintEngine and
// StopPrintEngine. The buffered and the direct path share m_flushing, which keeps one Convert call
// from starting inside another.
int PrinterIdOf(int printerPort) {
    switch (printerPort) {
    case 0: return kPrinterLpt1;
    case 1: return kPrinterLpt2;
    case 2: return kPrinterCom1;
    case 3: return kPrinterCom2;
    case 4: return kPrinterFile;
    default: return kPrinterNone;
    }
}

PrintEngine::PrintEngine(ConfigRecord& config, MessageSink& messages, PrinterDevices& devices, PrintFileReader& files,
                         PrintEngineHost& host)
    : m_config(config),
      m_messages(messages),
      m_fileMessages(messages),
      m_devices(devices),
      m_files(files),
      m_host(host) {}

// Stopping comes first because its flush still writes to m_sink; with the sink already closed,
// WritePrinterByte would accept those bytes and drop them.
PrintEngine::~PrintEngine() {
    StopPrintEngine();
    ClosePrinter();
}

void PrintEngine::StartPrintEngine() {
    if (m_started) return;
    m_started = true;
    m_buffer = std::make_unique<std::array<uint8_t, kPrintBufferSize>>();
    m_bufferHost = std::make_unique<std::array<bool, kPrintBufferSize>>();
    m_count = 0;
    m_initText = ReadInitText(m_files);
    for (int i = 0; i < kPrinterEntries; ++i) {
        auto& p = m_printers[static_cast<std::size_t>(i)];
        p = std::make_unique<ThaiPrinter>();
        p->SetInitText(m_initText);
        p->Load(m_config, i, m_files, m_fileMessages);
    }
    // A port past the five entries selects no converter; Convert then reports success and the
    // bytes go nowhere.
    m_selected = m_config.printerPort < kPrinterEntries ? m_printers[m_config.printerPort].get() : nullptr;
}

void PrintEngine::StopPrintEngine() {
    if (!m_started) return;
    // The buffer flush needs m_started still set, and FlushPending needs the converter that is
    // destroyed below. The buffer goes first because converting it can add to what the converter
    // holds.
    PrintBufferFlush();
    if (m_selected) m_selected->FlushPending(*this);
    m_started = false;
    m_selected = nullptr;
    for (auto& p : m_printers) p.reset();
    m_buffer.reset();
    m_bufferHost.reset();
    m_count = 0;
}

const ThaiPrinter* PrintEngine::printer(int entry) const {
    return entry >= 0 && entry < kPrinterEntries ? m_printers[static_cast<std::size_t>(entry)].get() : nullptr;
}

void PrintEngine::ClosePrinter() {
    m_sink.reset();
    m_openId = kPrinterNone;
    m_openFile.clear();
}

bool PrintEngine::ApplyPrinterSettings(int mode, int printerPort) {
    if (m_mode == kPrintController) m_host.LeavePrinterController();
    // What auto print or the printer controller queued goes out before the
    // mode changes: a wait may hold off the next tick for a long time.
    if (m_started && mode != m_mode && (m_mode == kPrintAuto || m_mode == kPrintController)) PrintBufferFlush();

    const int id = PrinterIdOf(printerPort);
    const std::string fileName = FieldText(m_config.printFile);
    bool opened = true;
    // The same printer stays open, which matters for the print file: opening it again would
    // truncate it. After a failed open m_openId is kPrinterNone, so asking for the same printer
    // once more makes a new attempt.
    if (id != m_openId || (id == kPrinterFile && fileName != m_openFile)) {
        // What the old printer still holds goes to it before it closes.
        if (m_started && m_openId != kPrinterNone) {
            PrintBufferFlush();
            if (m_selected) m_selected->FlushPending(*this);
        }
        ClosePrinter();
        if (IsPortPrinter(id)) {
            // IsPortPrinter limits printerPort to 0-3 here. A speed index outside the baud table
            // becomes 4, the same fallback BaudIndexOf uses.
            const int speed = m_config.printSpeed[printerPort] < kBaudRateCount ? m_config.printSpeed[printerPort] : 4;
            const bool serial = id == kPrinterCom1 || id == kPrinterCom2;
            m_sink = m_devices.OpenPort(id, serial ? kBaudRateTable[speed] : 0, m_messages);
            opened = m_sink != nullptr;
        } else if (id == kPrinterFile) {
            m_sink = fileName.empty() ? nullptr : m_devices.OpenFile(fileName);
            opened = m_sink != nullptr;
            if (!opened) m_messages.ShowStringMessage(MessageId::PrintFileOpenFailed);
        }
        if (!opened) {
            if (mode == kPrintController) m_host.LeavePrinterController();
            mode = kPrintNormal;
            m_config.printMode = kPrintNormal;
            m_host.RefreshStatusBar();
        }
        m_errorReported = false;
    }

    // An id other than NONE means printerPort is 0-4, so the index fits m_printers. The converter
    // is loaded again even when the printer stayed open, so that it follows the present
    // configuration.
    if (id != kPrinterNone && m_started) {
        m_selected = m_printers[static_cast<std::size_t>(printerPort)].get();
        m_selected->Load(m_config, printerPort, m_files, m_fileMessages);
    } else if (id == kPrinterNone) {
        m_selected = nullptr;
    }

    m_mode = mode;
    if (m_mode == kPrintController) m_host.EnterPrinterController();

    if (opened) {
        m_openId = id;
        m_openFile = id == kPrinterFile ? fileName : std::string();
    } else {
        ClosePrinter();
    }
    return opened;
}

bool PrintEngine::PrintBufferAdd(uint8_t byte, PrintByteCode code) {
    if (!m_started || !m_buffer) return false;
    bool ok = true;
    if (m_count >= kPrintBufferSize) {
        // Refused when a flush is already under way (a Retry box is open).
        if (m_flushing) return false;
        // The 1025th byte triggers this flush. The new byte is stored even when the flush fails,
        // so false from here does not mean that it was refused.
        ok = PrintBufferFlush();
    }
    (*m_buffer)[static_cast<std::size_t>(m_count)] = byte;
    (*m_bufferHost)[static_cast<std::size_t>(m_count)] = code == PrintByteCode::Host;
    ++m_count;
    return ok;
}

bool PrintEngine::PrintBufferFlush() {
    if (!m_started || m_flushing || m_count == 0) return true;
    // Taken out first: bytes added while a Retry box is open start a new buffer.
    const int n = m_count;
    std::array<uint8_t, kPrintBufferSize> bytes;
    std::array<bool, kPrintBufferSize> host;
    std::copy_n(m_buffer->begin(), n, bytes.begin());
    std::copy_n(m_bufferHost->begin(), n, host.begin());
    m_count = 0;
    m_flushing = true;
    bool ok = true;
    // Conversion stops at the first failure and the rest of the copy is dropped: if byte 4 of 10
    // fails, the last six are not printed later.
    for (int i = 0; i < n && ok; ++i)
        ok = Convert(bytes[static_cast<std::size_t>(i)], host[static_cast<std::size_t>(i)]);
    m_flushing = false;
    return ok;
}

bool PrintEngine::PrintDirect(uint8_t byte, PrintByteCode code) {
    if (!m_started) return false;
    if (m_flushing) return false;
    // The queued bytes go first to keep the print order; if they fail, this byte is not tried.
    if (!PrintBufferFlush()) return false;
    m_flushing = true;
    const bool ok = Convert(byte, code == PrintByteCode::Host);
    m_flushing = false;
    return ok;
}

bool PrintEngine::Convert(uint8_t byte, bool hostCode) {
    if (!m_selected) return true;  // NONE: nothing to print on
    return m_selected->Convert(byte, hostCode, *this);
}

bool PrintEngine::WritePrinterByte(uint8_t byte) {
    if (!m_sink) return true;
    std::string text;
    for (;;) {
        const PrinterSink::Result r = m_sink->PutByte(byte, text);
        if (r == PrinterSink::Result::Written) {
            m_errorReported = false;
            return true;
        }
        if (m_openId == kPrinterFile) {
            if (!m_errorReported) m_messages.ShowStringMessage(MessageId::PrintFileWriteFailed);
            m_errorReported = true;
            return false;
        }
        // After Cancel, later bytes are still offered to the sink, but a failure returns false
        // without another box. The first byte that is written clears the flag, so a new fault asks
        // again.
        if (m_errorReported) return false;
        if (m_host.AskRetry(kPrinterErrorTitle, text)) continue;
        m_errorReported = true;
        m_sink->DiscardPending();
        return false;
    }
}

void PrintEngine::DropToNormal() {
    m_config.printMode = kPrintNormal;
    // With an unchanged port the open printer is kept and only mode and converter are set again;
    // after ClosePrinter this call opens the device anew.
    ApplyPrinterSettings(kPrintNormal, m_config.printerPort);
    m_host.RefreshStatusBar();
}

TimerCheckResult PrintEngine::TimerCheck() {
    // A tick that arrives while an earlier one still waits in a Retry box ends here.
    if (!m_started || m_inTimer) return TimerCheckResult::Idle;
    m_inTimer = true;
    TimerCheckResult result = TimerCheckResult::Idle;
    // Read before the flush, which sets m_count to zero.
    const bool hadBytes = m_count > 0;
    if (!PrintBufferFlush()) {
        result = TimerCheckResult::FlushFailed;
        DropToNormal();
    } else if (m_sink && m_sink->Gone()) {
        // Closed so that setting the printer up again opens the device afresh.
        result = TimerCheckResult::PrinterGone;
        ClosePrinter();
        DropToNormal();
    } else if (hadBytes) {
        result = TimerCheckResult::Printed;
    }
    m_inTimer = false;
    return result;
}

// Unselected converters are reset too, as each keeps its own spacing.
void PrintEngine::ResetSpacing() {
    for (auto& p : m_printers)
        if (p) p->ResetSpacing();
}

}  // namespace lv
