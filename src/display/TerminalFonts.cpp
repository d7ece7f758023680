// Terminal fonts made on first use and kept until exit.
#include "display/TerminalFonts.h"

#include "display/BoxDrawing.h"
#include "display/FontSets.h"
#include "terminal/ScreenText.h"
#include "terminal/ThaiText.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QSettings>

#include <cmath>

namespace lv {

namespace {

// Turns cell bytes into code points and glyphs, and keeps for each font set its font, cell metrics
// and glyph cache. Set() builds a set's record on first use; the metric, font and glyph getters go
// through it, so the first getter call for a set pays for loading the font. GlyphOf() gets the
// character from CodePointOfCell(), then keeps either a drawn cell shape or an index into the raw
// font. SetPixelSize() drops the records, so references handed out before a size change must not
// be kept.
char32_t DecodeUtf8(const std::string& s) {
    if (s.empty()) return U' ';
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) < 0x80) return b(0);
    if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // Three bytes carry 4 + 6 + 6 bits: E0 B8 81 gives 0x38 << 6 | 0x01 = U+0E01, a Thai letter.
    if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3)
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (s.size() >= 4)
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return U'?';
}

}  // namespace

// Decodes the first character of the text appended for the cell; a cell that appends nothing
// counts as a space.
char32_t CodePointOfCell(uint8_t byte, uint8_t charset) {
    std::string utf8;
    AppendCellUtf8(utf8, byte, charset);
    return DecodeUtf8(utf8);
}

// The environment variable wins over the ini setting, and a wanted family that is not installed is
// silently passed over.
QString ChooseTerminalFamily() {
    QString wanted = qEnvironmentVariable("KOVAX_FONT_FAMILY");
    if (wanted.isEmpty()) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Lanvista", "kovax");
        wanted = settings.value("display/fontFamily").toString();
    }
    const QStringList families = QFontDatabase::families();
    if (!wanted.isEmpty() && families.contains(wanted, Qt::CaseInsensitive)) return wanted;
    if (families.contains("Tlwg Mono")) return "Tlwg Mono";
    for (const QString& f : QFontDatabase::families(QFontDatabase::Thai))
        if (QFontDatabase::isFixedPitch(f)) return f;
    QStringList thai = QFontDatabase::families(QFontDatabase::Thai);
    if (!thai.isEmpty()) return thai.first();
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// known[i] tells whether glyphs[i] is worked out; 256 and up are for charset 1.
struct TerminalFonts::SetFonts {
    QFont font;
    QRawFont raw;
    int cellWidth = 8;
    int cellHeight = 16;
    int ascent = 12;
    std::array<Glyph, 512> glyphs;
    std::array<bool, 512> known{};
};

TerminalFonts::TerminalFonts(const QString& family) : m_family(family) {}
TerminalFonts::~TerminalFonts() = default;

// A set number out of range falls back to set 0. A positive m_pixelSize replaces the size of every
// set.
TerminalFonts::SetFonts& TerminalFonts::Set(int set) {
    if (set < 0 || set >= kFontSetCount) set = 0;
    std::unique_ptr<SetFonts>& slot = m_sets[set];
    if (!slot) {
        slot = std::make_unique<SetFonts>();
        slot->font = QFont(m_family);
        slot->font.setPixelSize(m_pixelSize > 0 ? m_pixelSize : FontPixelSize(set));
        slot->font.setStyleHint(QFont::TypeWriter);
        slot->font.setKerning(false);
        slot->font.setHintingPreference(QFont::PreferFullHinting);
        QFontMetrics metrics(slot->font);
        slot->cellWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
        slot->cellHeight = std::max(1, metrics.height());
        slot->ascent = metrics.ascent();
        slot->raw = QRawFont::fromFont(slot->font);
    }
    return *slot;
}

void TerminalFonts::SetPixelSize(int pixelSize) {
    if (pixelSize == m_pixelSize) return;
    m_pixelSize = pixelSize;
    for (auto& slot : m_sets) slot.reset();
}

// Measures a size without touching the sets. The font settings must stay the same as in Set(), or
// the measured cell would differ from the one drawn.
std::pair<int, int> TerminalFonts::CellAt(int pixelSize) {
    auto it = m_cellAt.find(pixelSize);
    if (it != m_cellAt.end()) return it->second;
    QFont font(m_family);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    QFontMetrics metrics(font);
    std::pair<int, int> cell{std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height())};
    m_cellAt.emplace(pixelSize, cell);
    return cell;
}

int TerminalFonts::CellWidth(int set) { return Set(set).cellWidth; }
int TerminalFonts::CellHeight(int set) { return Set(set).cellHeight; }
int TerminalFonts::Ascent(int set) { return Set(set).ascent; }
const QFont& TerminalFonts::Font(int set) { return Set(set).font; }
const QRawFont& TerminalFonts::RawFont(int set) { return Set(set).raw; }

const TerminalFonts::Glyph& TerminalFonts::GlyphOf(int set, uint8_t byte, uint8_t charset) {
    SetFonts& s = Set(set);
    int key = byte + (charset == 1 ? 256 : 0);
    if (s.known[key]) return s.glyphs[key];
    // Marked before the early return below, so drawn shapes are cached too.
    s.known[key] = true;
    Glyph& g = s.glyphs[key];
    g.codePoint = CodePointOfCell(byte, charset);
    CellShape shape;
    g.shape = CellShapeOf(g.codePoint, s.cellWidth, s.cellHeight, shape);
    if (g.shape) return g;
    char32_t cp = g.codePoint;
    QString text = QString::fromUcs4(&cp, 1);
    QList<quint32> indexes = s.raw.isValid() ? s.raw.glyphIndexesForString(text) : QList<quint32>{};
    g.index = indexes.isEmpty() ? 0 : indexes.first();
    if (g.index && kThaiAdvance[byte] == 0 && charset == 0) {
        // Place a mark by its outline: fonts differ in drawing it left or
        // right of the pen, so put its box over the base cell.
        QRectF box = s.raw.boundingRect(g.index);
        // A box centred left of the pen hangs back over the previous cell, so the pen starts at
        // the right edge: with width 8, a box from -6 to -1 lands on 2 to 7. The left clamp comes
        // last, so a box too wide starts at the cell's left edge.
        qreal pen = box.center().x() < 0 ? s.cellWidth : 0;
        if (pen + box.right() > s.cellWidth) pen = s.cellWidth - box.right();
        if (pen + box.left() < 0) pen = -box.left();
        g.markOffset = pen;
    }
    return g;
}

}  // namespace lv
