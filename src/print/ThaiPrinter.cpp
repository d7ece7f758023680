// The converters of one printer entry: English, Thai 1-level, and the
// composed 3- and 4-level printing with its ESC/P classification.
#include "print/ThaiPrinter.h"

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "terminal/ThaiText.h"

#include <algorithm>

namespace lv {
namespace {

// Turns the bytes sent to a printer entry into printer output, either at once or by composing a
// text line in m_lines and printing it as three or four physical lines. Load sets level, command
// and code table, and Convert picks the path. With the EPSON command, ClassifyEscP sees composed
// bytes first and Compose gets what it leaves. Marks share the column of the character before
// them, so m_received and m_column drift apart until PadTo realigns them. FlushComposedLines
// prints the stored columns and clears them.
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kFf = '\f';
constexpr int kMaxSpacing = 180;

bool OneParameter(uint8_t letter) {
    // The literal is split after \x19 because a hex escape takes in every hex digit that follows:
    // joined, the 3 would become part of it.
    static constexpr std::string_view kLetters =
        "U\x19"
        "3+lQN\\DBJkpx!WSqR%tw ";
    return kLetters.find(static_cast<char>(letter)) != std::string_view::npos;
}

bool TwoParameters(uint8_t letter) {
    static constexpr std::string_view kLetters = "($X:c";
    return kLetters.find(static_cast<char>(letter)) != std::string_view::npos;
}

struct Split {
    int line, upper, lower;
};

// A text-line height shared out in the configured proportions.
Split SplitHeight(int height, int line, int upper, int lower) {
    // Both divisions round down and line takes the rest, so the shares always add up to height.
    // With 19, 20 and 20, a height of 40 gives 40 * 20 / 59 = 13 for upper and lower, and 14 for
    // line.
    const int sum = line + upper + lower;
    if (sum <= 0) return {height, 0, 0};
    const int u = height * upper / sum;
    const int l = height * lower / sum;
    return {height - u - l, u, l};
}

uint8_t ByteValue(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

ThaiPrinter::ThaiPrinter() : m_table(IdentityCodeTable()) {}

// An entry outside 0-4 leaves the current settings in force. Composed columns are not printed
// here, and FlushPending skips them once the level is English or 1-level, so flush before loading
// another level.
void ThaiPrinter::Load(const ConfigRecord& config, int entry, PrintFileReader& files, MessageSink& messages) {
    if (entry < 0 || entry > 4) return;
    const auto e = static_cast<std::size_t>(entry);
    const int level = config.printLevel[e] <= kThai4Level ? int{config.printLevel[e]} : int{kEnglish};
    // The plain and composed paths track escapes differently, so a half-read sequence is not
    // carried from one to the other.
    if (level != m_level) m_esc = EscState::Normal;
    m_level = level;
    m_command = config.printCommand[e] < kPrintCommandCount ? int{config.printCommand[e]} : int{kEpson};
    m_codeIndex = m_command == kHp ? kHpPrintCode : config.printCode[e];
    m_line = std::min<int>(config.lineSpacing[e], kMaxSpacing);
    m_upper = std::min<int>(config.upperVowelSpacing[e], kMaxSpacing);
    m_lower = std::min<int>(config.lowerVowelSpacing[e], kMaxSpacing);
    m_thaiCode = config.thaiCode;
    m_compensateSpace = config.compensateSpace != 0;
    m_compensateFrame = config.compensateFrame != 0;
    m_spaceAmount = config.spaceAmount;
    if (m_level != kEnglish && m_codeIndex != m_loadedCode) {
        std::string problem;
        LoadCodeTable(files, m_codeIndex, m_table, problem);
        // Tried once per code: a damaged file is reported, not read again and again.
        m_loadedCode = m_codeIndex;
        if (!problem.empty()) messages.ShowMessage("Error Message", problem, MessageIcon::Exclamation);
    }
}

bool ThaiPrinter::Write(PrinterWriter& out, std::string_view bytes) {
    for (char c : bytes)
        if (!out.WritePrinterByte(static_cast<uint8_t>(c))) return false;
    return true;
}

bool ThaiPrinter::Convert(uint8_t byte, bool hostCode, PrinterWriter& out) {
    switch (m_level) {
    case kEnglish: return ConvertPlain(byte, false, out);
    case kThai1Level: return ConvertPlain(byte, true, out);
    default: return ConvertComposed(byte, hostCode, out);
    }
}

// An ESC * bit image goes to the printer as it is: three header bytes give
// its length, then that many data bytes.
bool ThaiPrinter::PassImageByte(uint8_t b, PrinterWriter& out) {
    if (m_esc == EscState::ImageHeader) {
        m_imageHeader[static_cast<std::size_t>(m_imageHeaderCount++)] = b;
        if (m_imageHeaderCount == 3) {
            // The header is a mode and a column count, low byte first. Header 33, 10, 1 gives (10
            // + 256) * 3 = 798 data bytes. A zero length returns to Normal at once, or the next
            // text byte would be taken for image data.
            m_imageRemaining = (m_imageHeader[1] + 256L * m_imageHeader[2]) * (m_imageHeader[0] > 32 ? 3 : 1);
            m_esc = m_imageRemaining > 0 ? EscState::ImageData : EscState::Normal;
        }
    } else if (--m_imageRemaining <= 0) {
        m_esc = EscState::Normal;
    }
    return out.WritePrinterByte(b);
}

// ---- English and Thai 1-level -------------------------------------------------

bool ThaiPrinter::ConvertPlain(uint8_t b, bool thai, PrinterWriter& out) {
    switch (m_esc) {
    case EscState::ImageHeader:
    case EscState::ImageData: return PassImageByte(b, out);
    case EscState::Escape:
        m_esc = EscState::Normal;
        // Only * needs further states here, because image data may contain values that would
        // otherwise be translated or read as ESC or line feed.
        if (b == '*') {
            m_esc = EscState::ImageHeader;
            m_imageHeaderCount = 0;
        }
        return out.WritePrinterByte(b);
    default: break;
    }
    if (b == kEsc) {
        m_esc = EscState::Escape;
        return out.WritePrinterByte(b);
    }
    uint8_t printed = b;
    if (thai)
        printed = IsLineDrawing(b) ? Code(ThaiBoxCode(b)) : Code(b);
    else
        printed = EnglishBoxCode(b);
    if (!out.WritePrinterByte(printed)) return false;
    // Sent after the line feed, so it sets the height of the next one: 19 + 20 + 20 = 59 with the
    // default spacings, before scaling.
    if (thai && b == kLf) return SpacingCommand(LineSpacing() + UpperSpacing() + LowerSpacing(), out);
    return true;
}

// ---- composed printing ----------------------------------------------------------

bool ThaiPrinter::ConvertComposed(uint8_t b, bool hostCode, PrinterWriter& out) {
    if (m_command == kEpson) {
        bool handled = false;
        const bool ok = ClassifyEscP(b, out, handled);
        if (handled) return ok;
    }
    return Compose(b, hostCode, out);
}

bool ThaiPrinter::ClassifyEscP(uint8_t b, PrinterWriter& out, bool& handled) {
    handled = true;
    switch (m_esc) {
    case EscState::Normal:
        if (b != kEsc) {
            handled = false;
            return true;
        }
        // Column and count are noted before the ESC is stored, because SequenceColumn goes back to
        // them if the line fills up. Without m_escStored, SequencePass would store nothing.
        m_escColumn = m_column + 1;
        m_escPassedBefore = m_passedColumns;
        m_escStored = true;
        SequencePass(b);
        m_esc = EscState::Escape;
        return true;
    case EscState::Escape: m_esc = EscState::Normal; return OnEscapeLetter(b, out);
    case EscState::Param:
        OnParam(b);
        // OnParam may raise the count, as ESC C 0 does: its 2 becomes 1 here and one more
        // parameter is awaited.
        if (--m_escRemaining <= 0 && m_esc == EscState::Param) m_esc = EscState::Normal;
        return true;
    case EscState::Direct:
        if (--m_escRemaining <= 0) m_esc = EscState::Normal;
        return out.WritePrinterByte(b);
    case EscState::ImageHeader:
    case EscState::ImageData: return PassImageByte(b, out);
    }
    return true;
}

bool ThaiPrinter::OnEscapeLetter(uint8_t b, PrinterWriter& out) {
    auto expect = [this](uint8_t letter, int count) {
        m_esc = EscState::Param;
        m_escLetter = letter;
        m_escRemaining = count;
    };
    switch (b) {
    case '2':  // 1/6 inch
        SequencePass(b);
        SetHeight(60);
        m_heightIn360 = false;
        return true;
    case '0':  // 1/8 inch
        SequencePass(b);
        SetHeight(45);
        m_heightIn360 = false;
        return true;
    case '3':
    case '+':
    case '!':
    case '-':
        SequencePass(b);
        expect(b, 1);
        return true;
    case 'C':
        // OnParam has to put a line-height command before the page length and uses the stored ESC
        // for it, so storing C now would be too early.
        expect(b, 1);  // the letter is stored with its parameter
        return true;
    case '@': {
        // Printer reset on the first line only; the others get zero bytes.
        m_spacingScaled = false;
        m_heightIn360 = false;
        if (!SequenceColumn()) return true;
        // The ESC was stored on every line when it arrived. Left on the lower lines, it would take
        // the byte after it as its letter.
        for (int i = 1; i < LineCount(); ++i) At(i, m_escColumn) = 0;
        for (int i = 0; i < LineCount(); ++i) At(i, m_column) = i == 0 ? '@' : 0;
        ++m_passedColumns;
        for (char c : m_initText) {
            if (!SequenceColumn()) break;
            for (int i = 0; i < LineCount(); ++i) At(i, m_column) = i == 0 ? static_cast<uint8_t>(c) : 0;
            ++m_passedColumns;
        }
        return true;
    }
    case '*':
    case 'J':
    case 'j': {
        // The base line so far goes out now; the sequence goes straight to the printer.
        if (m_escStored) {
            --m_column;
            --m_passedColumns;
        }
        for (int c = 0; c <= m_column; ++c)
            if (!out.WritePrinterByte(At(BaseLine(), c))) return false;
        if (!out.WritePrinterByte(kEsc) || !out.WritePrinterByte(b)) return false;
        if (b == '*') {
            m_esc = EscState::ImageHeader;
            m_imageHeaderCount = 0;
        } else {
            m_esc = EscState::Direct;
            m_escRemaining = 1;
        }
        return true;
    }
    default:
        SequencePass(b);
        // Letter 0 leads to OnParam's default branch, which copies the parameters to every line.
        // After a letter in neither list, the next byte is ordinary text.
        if (OneParameter(b)) expect(0, 1);
        if (TwoParameters(b)) expect(0, 2);
        return true;
    }
}

void ThaiPrinter::OnParam(uint8_t n) {
    const int lines = LineCount();
    switch (m_escLetter) {
    case '3':
    case '+': {
        const bool in360 = m_escLetter == '+';
        // Must precede GapAfter, which for ESC 3 reads the spacings just scaled here. With 19, 20
        // and 20 at 3 levels, ESC 3 40 stores 13, 13 and 14 on the three lines. The height takes
        // effect even if the bytes no longer fit.
        SetHeight(in360 ? n : 2 * n);
        m_heightIn360 = in360;
        if (!SequenceColumn()) return;
        for (int i = 0; i < lines; ++i) At(i, m_column) = ByteValue(GapAfter(i, n, in360));
        ++m_passedColumns;
        return;
    }
    case 'C': {
        if (n == 0) {
            // ESC C 0 n: page length in inches, passed as it is.
            SequencePass('C');
            SequencePass(0);
            m_escLetter = 0;
            m_escRemaining = 2;  // counted down once for this byte
            return;
        }
        // Page length in lines: every physical line gets the full text-line
        // height first, so that the printer counts text lines.
        const int height = m_heightIn360 ? m_height360 : LineSpacing() + UpperSpacing() + LowerSpacing();
        // The ESC already stored introduces this height command, so C needs a fresh one. For
        // height 59 and n = 66 the first line holds ESC 3 59 ESC C 66, the others ESC 3 59 0 0 0.
        SequencePass(m_heightIn360 ? '+' : '3');
        SequencePass(ByteValue(height));
        for (uint8_t first : {kEsc, static_cast<uint8_t>('C'), n}) {
            if (!SequenceColumn()) return;
            for (int i = 0; i < lines; ++i) At(i, m_column) = i == 0 ? first : 0;
            ++m_passedColumns;
        }
        return;
    }
    case '!':  // no underline on the lines of marks
        if (!SequenceColumn()) return;
        // Bit 7 of this parameter is underline: 0x81 stays as it is on the base line and becomes
        // 0x01 on the others.
        for (int i = 0; i < lines; ++i) At(i, m_column) = i == BaseLine() ? n : static_cast<uint8_t>(n & 0x7F);
        ++m_passedColumns;
        return;
    case '-':  // underline on the base line only
        if (!SequenceColumn()) return;
        for (int i = 0; i < lines; ++i) At(i, m_column) = i == BaseLine() ? n : 0;
        ++m_passedColumns;
        return;
    default: SequencePass(n); return;
    }
}

bool ThaiPrinter::Compose(uint8_t b, bool hostCode, PrinterWriter& out) {
    // Comes first because the class and box lookups below expect the translated code.
    if (hostCode && m_thaiCode == 1 && b >= 0x80) b = kKuToTis[b - 0x80];
    if (b == kLf) return FlushComposedLines(true, false, out);
    if (b == kFf) return m_column < 0 ? out.WritePrinterByte(kFf) : FlushComposedLines(false, true, out);
    if (b == kCr && m_column < 0) return out.WritePrinterByte(kCr);
    if (b < 0x20) {
        // Control bytes act on every physical line alike.
        Pass(b);
        return true;
    }

    const bool frame = IsLineDrawing(b);
    if (b == ' ') {
        if (++m_blankRun >= m_spaceAmount) m_compensationArmed = true;
    } else {
        m_blankRun = 0;
        if ((m_compensationArmed && m_compensateSpace) || (frame && m_compensateFrame)) {
            // Back to the column of the host's byte count.
            PadTo(m_received + m_passedColumns);
            m_compensationArmed = false;
        }
    }
    ++m_received;

    const int base = BaseLine();
    if (frame) {
        if (!Advance()) return true;
        const uint8_t bar = Code(kThaiVerticalBar);
        At(base, m_column) = Code(ThaiBoxCode(b));
        // Vertical strokes are repeated on the mark lines, so that a box side is not broken above
        // or below the base line.
        for (int i = 0; i < base; ++i) At(i, m_column) = BoxStrokesUp(b) ? bar : ' ';
        At(LowerLine(), m_column) = BoxStrokesDown(b) ? bar : ' ';
        return true;
    }
    switch (ThaiLevelClass(b)) {
    case kClassTop:
    case kClassUpper: {
        // A mark goes into the current column, over the last base character. With nothing composed
        // m_column is -1, so a column must exist before upper is bound to it.
        EnsureColumn();
        uint8_t& upper = At(UpperLine(), m_column);
        if (m_level == kThai4Level) {
            // A tone mark over a vowel goes one line higher.
            if (ThaiLevelClass(b) == kClassTop && upper != ' ')
                At(0, m_column) = Code(b);
            else
                upper = Code(b);
        } else if (upper == ' ') {
            upper = Code(b);
        } else {
            // At 3 levels there is one line above the base, so two marks are merged into one
            // combined character. m_prevUpper keeps the untranslated byte because the cell already
            // holds the printer's code.
            const uint8_t combined = CombinedUpper(m_prevUpper, b);
            upper = combined ? Code(combined) : ' ';
        }
        m_prevUpper = b;
        return true;
    }
    case kClassBelow:
        EnsureColumn();
        At(LowerLine(), m_column) = Code(b);
        return true;
    case kClassBase:
        if (!Advance()) return true;
        // A tall vowel is printed in two pieces, its base and a stroke on the line above. If the
        // code table maps the stroke to a blank, the vowel goes whole on the base line.
        if (m_level == kThai3Level && IsTallLeadingVowel(b) && Code(TallStrokeOf(b)) != ' ') {
            At(base, m_column) = Code(kTallVowelBase);
            At(UpperLine(), m_column) = Code(TallStrokeOf(b));
        } else {
            At(base, m_column) = Code(b);
        }
        return true;
    }
    return true;
}

// On a full line callers drop the byte and still report success. All four lines are blanked even
// at 3 levels, so no byte of an earlier text line remains in the column.
bool ThaiPrinter::Advance() {
    if (m_column >= kLastColumn) return false;
    ++m_column;
    for (int i = 0; i < 4; ++i) At(i, m_column) = ' ';
    return true;
}

void ThaiPrinter::EnsureColumn() {
    if (m_column < 0) Advance();
}

void ThaiPrinter::Pass(uint8_t b) {
    if (!Advance()) return;
    for (int i = 0; i < 4; ++i) At(i, m_column) = b;
    ++m_passedColumns;
}

bool ThaiPrinter::SequenceColumn() {
    if (!m_escStored) return false;
    if (Advance()) return true;
    // No room for the rest: the sequence leaves the line altogether.
    m_column = m_escColumn - 1;
    m_passedColumns = m_escPassedBefore;
    m_escStored = false;
    return false;
}

void ThaiPrinter::SequencePass(uint8_t b) {
    if (!SequenceColumn()) return;
    for (int i = 0; i < 4; ++i) At(i, m_column) = b;
    ++m_passedColumns;
}

void ThaiPrinter::PadTo(int columns) {
    while (m_column + 1 < columns && Advance()) {
    }
}

void ThaiPrinter::ClearComposition() {
    m_column = -1;
    m_prevUpper = 0;
    m_received = 0;
    m_passedColumns = 0;
    m_blankRun = 0;
    m_compensationArmed = false;
}

int ThaiPrinter::GapAfter(int i, int height, bool in360) const {
    Split s{LineSpacing(), UpperSpacing(), LowerSpacing()};
    if (in360) s = SplitHeight(height, m_line, m_upper, m_lower);
    // In both layouts the gaps add up to one text-line height. At 4 levels the last is 0, so the
    // next text line's top marks print level with this one's marks below.
    if (m_level == kThai4Level) {
        const int gaps[4] = {s.line, s.upper, s.lower, 0};
        return gaps[i];
    }
    const int gaps[3] = {s.upper, s.lower, s.line};
    return gaps[i];
}

void ThaiPrinter::SetHeight(int height360) {
    m_height360 = height360;
    const int h = height360 / 2;
    if (h == m_line + m_upper + m_lower) {
        m_spacingScaled = false;
        return;
    }
    m_spacingScaled = true;
    const Split s = SplitHeight(h, m_line, m_upper, m_lower);
    m_scaled = {s.line, s.upper, s.lower};
}

bool ThaiPrinter::SpacingCommand(int value, PrinterWriter& out) const {
    const PrinterLanguage& lang = LanguageOf(m_command);
    const int scaled = value * lang.scaleNum / lang.scaleDen;
    switch (m_command) {
    case kHp: return Write(out, "\x1b&l" + std::to_string(std::max(scaled, 0)) + "C");
    case kCi300: return Write(out, "\x1b?!#");
    default: {
        const char command[3] = {'\x1b', '3', static_cast<char>(ByteValue(scaled))};
        // The length is passed explicitly because the array has no terminator and its last byte
        // may itself be zero.
        return Write(out, std::string_view(command, 3));
    }
    }
}

bool ThaiPrinter::FlushComposedLines(bool lineFeed, bool formFeed, PrinterWriter& out) {
    const int lines = LineCount();
    bool ok = true;
    auto put = [&](uint8_t c) { return ok && (ok = out.WritePrinterByte(c)); };
    if (!m_languageInitSent) {
        ok = Write(out, LanguageOf(m_command).init);
        // Set only on success, so a failed init is sent again with the next line.
        m_languageInitSent = ok;
    }
    for (int i = 0; i < lines && ok; ++i) {
        for (int c = 0; c <= m_column && ok; ++c) put(At(i, c));
        const bool skipGap = m_level == kThai4Level && i == 0 && LineSpacing() <= 0;
        if (ok && !skipGap) ok = SpacingCommand(GapAfter(i, 0, false), out);
        // When the host ends a line with CR LF, the CR is already stored in the last column of
        // every line and must not be doubled.
        if (!(m_column >= 0 && At(i, m_column) == kCr)) put(kCr);
        if (i < lines - 1 || lineFeed) put(kLf);
    }
    if (formFeed) put(kFf);
    if (ok) ok = Write(out, LanguageOf(m_command).restore);
    // A failed line is not printed again.
    ClearComposition();
    return ok;
}

bool ThaiPrinter::FlushPending(PrinterWriter& out) {
    if (m_column < 0 || m_level == kEnglish || m_level == kThai1Level) return true;
    return FlushComposedLines(false, false, out);
}

}  // namespace lv
