// The print engine behind the session's printer calls.
#include "print/SessionPrinter.h"

#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"

#include <vector>

namespace lv {
namespace {

// Feeds the print engine from the terminal, the screen and the print server, and passes the
// engine's requests back to the terminal and the status bar. Most data goes into the engine's
// print buffer byte by byte and stops at the first refusal; the cursor line goes straight through
// the converter instead. The print mode lives in the shared configuration record, so a change
// there takes effect through ApplySettings. A terminal must be attached before a screen or cursor
// line can print.
std::unique_ptr<PrintFileReader> OwnReader(PrintFileReader* files) {
    return files ? nullptr : std::make_unique<PrinterDataFileReader>(DefaultPrinterDataFolders());
}

// Straight through the converter, for the current line.
class DirectOutput final : public PrinterOutput {
public:
    explicit DirectOutput(PrintEngine& engine) : m_engine(engine) {}
    bool PutByte(uint8_t byte) override { return m_engine.PrintDirect(byte, PrintByteCode::Tis); }
    void Flush() override {}

private:
    PrintEngine& m_engine;
};

PrintPacking PackingOf(const ConfigRecord& config, int columns) {
    PrintPacking p;
    p.columns = columns;
    p.charSet = config.charSet;
    p.compensateSpace = config.compensateSpace != 0;
    p.compensateFrame = config.compensateFrame != 0;
    p.spaceAmount = config.spaceAmount;
    return p;
}

// The row only points into the screen buffer, so it must be used before the screen changes.
PrintRow RowOf(const ScreenBuffer& s, int ringLine) {
    const auto n = static_cast<std::size_t>(s.RowBytes());
    return {std::span<const uint8_t>(s.Chars(ringLine), n), std::span<const uint8_t>(s.Charsets(ringLine), n)};
}

}  // namespace

// The engine keeps to whichever reader is chosen here. m_ownFiles is declared before m_engine, so
// an own reader exists before the engine is built and outlives it.
SessionPrinter::SessionPrinter(ConfigRecord& config, MessageSink& messages, PrinterDevices& devices,
                               PrintFileReader* files)
    : m_config(config),
      m_ownFiles(OwnReader(files)),
      m_engine(config, messages, devices, files ? *files : *m_ownFiles, *this) {}

SessionPrinter::~SessionPrinter() = default;

bool SessionPrinter::ApplySettings() { return m_engine.ApplyPrinterSettings(m_config.printMode, m_config.printerPort); }

void SessionPrinter::EnterPrinterController() {
    if (m_terminal) m_terminal->EnterPrinterController();
}

void SessionPrinter::LeavePrinterController() {
    if (m_terminal) m_terminal->LeavePrinterController();
}

// The mode is written first because ApplySettings reads it from the record.
void SessionPrinter::LeaveAutoMode() {
    m_config.printMode = kPrintNormal;
    ApplySettings();
    RefreshStatusBar();
}

// With auto print off the byte counts as accepted, so false means just one thing: this byte was
// refused and auto mode has ended.
bool SessionPrinter::AutoPrintByte(uint8_t byte) {
    if (!AutoPrintOn()) return true;
    if (m_engine.PrintBufferAdd(byte, PrintByteCode::Host)) return true;
    LeaveAutoMode();
    return false;
}

bool SessionPrinter::PrintBytes(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes)
        if (!m_engine.PrintBufferAdd(b, PrintByteCode::Tis)) return false;
    return true;
}

// Bytes ahead of the refused one have already been handed to the engine, so sending the whole
// block again would repeat them.
bool SessionPrinter::AddBytes(std::span<const uint8_t> bytes, PrintByteCode code) {
    for (uint8_t b : bytes)
        if (!m_engine.PrintBufferAdd(b, code)) return false;
    return true;
}

void SessionPrinter::PrintCursorLine() {
    if (!m_terminal || !m_engine.started()) return;
    const ScreenBuffer& s = m_terminal->screen();
    const PrintRow row = RowOf(s, s.LineIndex(s.cursorRow));
    DirectOutput out(m_engine);
    PrintScreenRows(std::span<const PrintRow>(&row, 1), PackingOf(m_config, s.columns), out);
}

bool SessionPrinter::PrintScreen() {
    if (!m_terminal || !m_engine.started()) return false;
    const uint8_t previous = m_config.printMode;
    m_config.printMode = kPrintAuto;
    if (!ApplySettings()) return false;  // the open failed: the mode is Normal now
    const ScreenBuffer& s = m_terminal->screen();
    std::vector<PrintRow> rows;
    for (int r = 0; r < s.rows; ++r) rows.push_back(RowOf(s, s.LineIndex(r)));
    // A failure left from an earlier print screen would make PutByte refuse the first byte of this
    // one.
    m_screenFailed = false;
    const bool ok = PrintScreenRows(rows, PackingOf(m_config, s.columns), *this);
    m_config.printMode = previous;
    ApplySettings();
    return ok;
}

bool SessionPrinter::PutByte(uint8_t byte) {
    if (m_screenFailed) return false;
    return m_engine.PrintBufferAdd(byte, PrintByteCode::Tis);
}

// Flush has no result to return, so the failure is kept in m_screenFailed and stops the printing
// at the next PutByte.
void SessionPrinter::Flush() {
    if (!m_engine.PrintBufferFlush()) m_screenFailed = true;
}

}  // namespace lv
