// One printer entry's converter: bytes through the printer's code table, and
// for 3- and 4-level Thai printers the composition of each text line into
// physical lines (marks above, base, marks below) with fine line feeds.
#pragma once

#include "print/PrintFiles.h"
#include "print/PrintTables.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

struct ConfigRecord;
class MessageSink;

// Where a converter writes: the open printer.
class PrinterWriter {
public:
    virtual ~PrinterWriter() = default;
    virtual bool WritePrinterByte(uint8_t byte) = 0;  // false: the byte was not printed
};

class ThaiPrinter {
public:
    static constexpr int kLineBytes = 396;
    static constexpr int kLastColumn = kLineBytes - 1;  // composition stops here
    static constexpr int kNoCode = -1;

    ThaiPrinter();

    // LoadPrinterRecord: the entry's settings (0-4), and its code file when
    // the print code changed. A damaged code file is reported on messages.
    void Load(const ConfigRecord& config, int entry, PrintFileReader& files, MessageSink& messages);
    // The text that follows ESC @ on the first physical line ("Initprn.cmd").
    void SetInitText(std::string text) { m_initText = std::move(text); }

    // One byte by the print level. hostCode: the byte is in the host's code
    // (auto print, print server); false for bytes already in TIS-620 (the
    // printer controller and the screen, which the terminal has translated).
    // False when the printer write failed.
    bool Convert(uint8_t byte, bool hostCode, PrinterWriter& out);

    // FlushComposedLines: prints the composed lines (3 or 4 by the level).
    bool FlushComposedLines(bool lineFeed, bool formFeed, PrinterWriter& out);
    // Whatever is composed, without a line feed after the last line.
    bool FlushPending(PrinterWriter& out);
    // Reset Terminal: the configured spacings again.
    void ResetSpacing() { m_spacingScaled = false; }

    int column() const { return m_column; }
    int level() const { return m_level; }
    int printCommand() const { return m_command; }
    int codeIndex() const { return m_codeIndex; }
    int loadedCode() const { return m_loadedCode; }
    bool spacingScaled() const { return m_spacingScaled; }
    const CodeTable& codeTable() const { return m_table; }
    // Physical line i (0 = the first printed), columns 0 .. column().
    const uint8_t* line(int i) const { return m_lines[static_cast<std::size_t>(i)].data(); }

private:
    enum class EscState : uint8_t { Normal, Escape, Param, Direct, ImageHeader, ImageData };

    bool ConvertPlain(uint8_t b, bool thai, PrinterWriter& out);
    bool PassImageByte(uint8_t b, PrinterWriter& out);
    bool ConvertComposed(uint8_t b, bool hostCode, PrinterWriter& out);
    bool ClassifyEscP(uint8_t b, PrinterWriter& out, bool& handled);
    bool OnEscapeLetter(uint8_t b, PrinterWriter& out);
    void OnParam(uint8_t b);
    bool Compose(uint8_t b, bool hostCode, PrinterWriter& out);

    int LineCount() const { return m_level == kThai4Level ? 4 : 3; }
    int BaseLine() const { return m_level == kThai4Level ? 2 : 1; }
    int UpperLine() const { return BaseLine() - 1; }
    int LowerLine() const { return BaseLine() + 1; }
    uint8_t Code(uint8_t b) const { return b < 128 ? b : m_table[b - 128]; }
    uint8_t& At(int lineIndex, int col) {
        return m_lines[static_cast<std::size_t>(lineIndex)][static_cast<std::size_t>(col)];
    }

    bool Advance();        // a new column, blank on every line; false when full
    void EnsureColumn();   // column 0 when nothing is composed yet
    void Pass(uint8_t b);  // a control byte at a new column on every line
    // Within an ESC sequence: a new column, or, when the line is full, the
    // whole sequence taken back off the line (no line keeps a lone ESC).
    bool SequenceColumn();
    void SequencePass(uint8_t b);
    void PadTo(int columns);  // blanks until the next new column is `columns`
    void ClearComposition();

    // Spacings in 1/180 inch; scaled when the host asked for another height.
    int LineSpacing() const { return m_spacingScaled ? m_scaled[0] : m_line; }
    int UpperSpacing() const { return m_spacingScaled ? m_scaled[1] : m_upper; }
    int LowerSpacing() const { return m_spacingScaled ? m_scaled[2] : m_lower; }
    // The gap after physical line i, in 1/180 inch (or of a height given in 1/360).
    int GapAfter(int i, int height, bool in360) const;
    void SetHeight(int height360);
    bool SpacingCommand(int value, PrinterWriter& out) const;
    static bool Write(PrinterWriter& out, std::string_view bytes);

    // Settings
    int m_codeIndex = kNoCode;
    int m_loadedCode = kNoCode;
    int m_command = kEpson;
    int m_level = kThai3Level;
    int m_line = 19, m_upper = 20, m_lower = 20;
    uint8_t m_thaiCode = 0;
    bool m_compensateSpace = false;
    bool m_compensateFrame = false;
    int m_spaceAmount = 1;
    CodeTable m_table;
    std::string m_initText;

    // Composition
    std::array<std::array<uint8_t, kLineBytes>, 4> m_lines{};
    int m_column = -1;
    uint8_t m_prevUpper = 0;
    int m_received = 0;       // printable bytes of this line
    int m_passedColumns = 0;  // columns taken by control bytes
    int m_blankRun = 0;
    bool m_compensationArmed = false;
    bool m_languageInitSent = false;

    // Spacing asked for by the host
    bool m_spacingScaled = false;
    std::array<int, 3> m_scaled{};  // line, upper, lower
    int m_height360 = 0;            // the text-line height last asked for, in 1/360 inch
    bool m_heightIn360 = false;     // it came from ESC +

    // ESC/P classification (EPSON) and the bit image of the 1-level path
    EscState m_esc = EscState::Normal;
    uint8_t m_escLetter = 0;
    int m_escRemaining = 0;
    bool m_escStored = false;   // the sequence is on the line (it fitted so far)
    int m_escColumn = -1;       // where its ESC went
    int m_escPassedBefore = 0;  // m_passedColumns before it
    std::array<uint8_t, 3> m_imageHeader{};
    int m_imageHeaderCount = 0;
    long m_imageRemaining = 0;
};

}  // namespace lv
