// Terminal fonts made on first use and kept until exit.
#include "display/ui/TerminalFonts.h"

#include "display/BoxDrawing.h"
#include "display/FontSets.h"
#include "terminal/ScreenText.h"
#include "terminal/ThaiText.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QSettings>

#include <cmath>
#include <vector>

namespace lv {

namespace {

// Turns a stored byte and its charset into something drawable: a code point, then a glyph index
// with its pen offset, or a flag that the cell is drawn as a shape. Each font set is built on
// first use by Set, which also enlarges the cell for Thai marks, and its glyphs are filled in one
// by one by GlyphOf. StackRaise uses the ink extents kept there to lift a tone above a vowel. A
// change of pixel size drops all sets, so references handed out earlier are then dead.
char32_t DecodeUtf8(const std::string& s) {
    if (s.empty()) return U' ';
    auto b = [&](std::size_t i) { return char32_t{static_cast<unsigned char>(s[i])}; };
    if (b(0) < 0x80) return b(0);
    if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (s.size() >= 4) return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return U'?';
}

}  // namespace

// Goes through UTF-8 and back, so the mapping stays in AppendCellUtf8. The bytes E0 B8 81, for
// example, decode to U+0E01, and an empty result counts as a space.
char32_t CodePointOfCell(uint8_t byte, uint8_t charset) {
    std::string utf8;
    AppendCellUtf8(utf8, byte, charset);
    return DecodeUtf8(utf8);
}

// A wanted family that is not installed is passed over silently and the search goes on with the
// next choice. The environment variable hides the setting even when its family is missing.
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

bool IsStackingTone(uint8_t b) { return b >= 0xE8 && b <= 0xEC; }
bool IsUpperVowel(uint8_t b) { return b == 0xD1 || (b >= 0xD4 && b <= 0xD7) || b == 0xE7 || b == 0xED; }

namespace {

// The gap kept between a vowel and the tone stacked over it.
qreal StackGap(qreal pixelHeight) { return std::max<qreal>(2, std::round(pixelHeight / 16)); }

// Works in baseline coordinates with y growing downwards. A tone with its bottom at -10 over a
// vowel with its top at -14 and a gap of 2 is raised by -10 + 14 + 2 = 6, which puts its bottom at
// -16. A tone already clear of the vowel gives a negative sum and stays where it is.
qreal RaiseOver(const QRectF& tone, const QRectF& vowel, qreal gap) {
    return std::max<qreal>(0, std::ceil(tone.bottom() - vowel.top() + gap));  // whole pixels: no blur into the vowel
}

// Thai marks over and under their base are drawn inside the cell: where the
// font's outlines of them reach beyond its ascent or descent, the cell grows
// by that much (a stacked tone mark is then never cut by the row above).
struct MarkRoom {
    int above = 0, below = 0;
};

// Returns the extra pixels needed above the ascent and below the descent, both zero when the raw
// font is invalid. If a tone's top is at -16 and it is raised by 6, the highest ink is at -22;
// with an ascent of 18 the cell grows by 4 above.
MarkRoom RoomForMarks(const QRawFont& raw, int ascent, int descent) {
    MarkRoom room;
    if (!raw.isValid()) return room;
    static const char32_t kMarks[] = {0x0E31, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E38, 0x0E39, 0x0E3A,
                                      0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E4D, 0x0E4E};
    qreal top = 0, bottom = 0;
    std::vector<QRectF> uppers, tones;
    for (char32_t cp : kMarks) {
        const QList<quint32> index = raw.glyphIndexesForString(QString::fromUcs4(&cp, 1));
        // Index 0 is the font's missing-glyph box, whose size must not influence the cell.
        if (index.isEmpty() || index.first() == 0) continue;
        const QRectF box = raw.boundingRect(index.first());
        top = std::min(top, box.top());
        bottom = std::max(bottom, box.bottom());
        // Maps the code point back to its stored byte for the two tests below: U+0E48 gives 0x47 +
        // 0xA1 = 0xE8, the first stacking tone.
        const uint8_t byte = static_cast<uint8_t>(cp - 0x0E01 + 0xA1);
        if (IsUpperVowel(byte)) uppers.push_back(box);
        if (IsStackingTone(byte)) tones.push_back(box);
    }
    // A tone raised over the tallest upper vowel.
    const qreal gap = StackGap(raw.pixelSize());
    for (const QRectF& t : tones)
        for (const QRectF& v : uppers) top = std::min(top, t.top() - RaiseOver(t, v, gap));
    room.above = std::max(0, static_cast<int>(std::ceil(-top)) - ascent);
    room.below = std::max(0, static_cast<int>(std::ceil(bottom)) - descent);
    return room;
}

QFont TerminalFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

}  // namespace

// The glyph table has 256 entries for ordinary bytes followed by 256 for charset 1; known tells
// which have been worked out.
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

// A set number out of range falls back to set 0. The reference stays good until SetPixelSize
// changes the size.
TerminalFonts::SetFonts& TerminalFonts::Set(int set) {
    if (set < 0 || set >= kFontSetCount) set = 0;
    std::unique_ptr<SetFonts>& slot = m_sets[static_cast<std::size_t>(set)];
    if (!slot) {
        slot = std::make_unique<SetFonts>();
        slot->font = TerminalFont(m_family, m_pixelSize > 0 ? m_pixelSize : FontPixelSize(set));
        QFontMetrics metrics(slot->font);
        slot->raw = QRawFont::fromFont(slot->font);
        const MarkRoom room = RoomForMarks(slot->raw, metrics.ascent(), metrics.descent());
        slot->cellWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
        slot->cellHeight = std::max(1, metrics.height() + room.above + room.below);
        // The room above is added to the ascent as well as to the height, so the baseline moves
        // down and the raised marks fall inside the cell.
        slot->ascent = metrics.ascent() + room.above;
    }
    return *slot;
}

// The sizes kept in m_cellAt survive, because they depend only on the family and the pixel size
// they are stored under.
void TerminalFonts::SetPixelSize(int pixelSize) {
    if (pixelSize == m_pixelSize) return;
    m_pixelSize = pixelSize;
    for (auto& slot : m_sets) slot.reset();
}

// Must compute the cell just as Set does, or a size fitted with this would not match the cells
// later drawn.
std::pair<int, int> TerminalFonts::CellAt(int pixelSize) {
    auto it = m_cellAt.find(pixelSize);
    if (it != m_cellAt.end()) return it->second;
    const QFont font = TerminalFont(m_family, pixelSize);
    QFontMetrics metrics(font);
    const MarkRoom room = RoomForMarks(QRawFont::fromFont(font), metrics.ascent(), metrics.descent());
    std::pair<int, int> cell{std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))),
                             std::max(1, metrics.height() + room.above + room.below)};
    m_cellAt.emplace(pixelSize, cell);
    return cell;
}

int TerminalFonts::CellWidth(int set) { return Set(set).cellWidth; }
int TerminalFonts::CellHeight(int set) { return Set(set).cellHeight; }
int TerminalFonts::Ascent(int set) { return Set(set).ascent; }
const QFont& TerminalFonts::Font(int set) { return Set(set).font; }
const QRawFont& TerminalFonts::RawFont(int set) { return Set(set).raw; }

// Works out an entry once and returns the kept one afterwards. Byte 0x71 in charset 1 has the key
// 0x171. An index left at 0 means there is no glyph to draw.
const TerminalFonts::Glyph& TerminalFonts::GlyphOf(int set, uint8_t byte, uint8_t charset) {
    SetFonts& s = Set(set);
    const std::size_t key = byte + (charset == 1 ? 256u : 0u);
    if (s.known[key]) return s.glyphs[key];
    s.known[key] = true;
    Glyph& g = s.glyphs[key];
    g.codePoint = CodePointOfCell(byte, charset);
    CellShape shape;
    g.shape = CellShapeOf(g.codePoint, s.cellWidth, s.cellHeight, shape);
    // For a shape only the flag is kept; the caller computes the lines and blocks again for its
    // own cell size.
    if (g.shape) return g;
    char32_t cp = g.codePoint;
    QString text = QString::fromUcs4(&cp, 1);
    QList<quint32> indexes = s.raw.isValid() ? s.raw.glyphIndexesForString(text) : QList<quint32>{};
    g.index = indexes.isEmpty() ? 0 : indexes.first();
    if (g.index) {
        const QRectF ink = s.raw.boundingRect(g.index);
        g.inkTop = ink.top();
        g.inkBottom = ink.bottom();
    }
    if (g.index && kThaiAdvance[byte] == 0 && charset == 0) {
        // Place a mark by its outline: fonts differ in drawing it left or
        // right of the pen, so put its box over the base cell.
        QRectF box = s.raw.boundingRect(g.index);
        // An outline lying left of the pen starts from the cell's right edge: in a cell 10 wide, a
        // box from -7 to -2 lands at 3 to 8. A box from 2 to 12 would stick out on the right, so
        // its pen moves to -2. The left edge is checked last, so a mark wider than the cell starts
        // at the left edge and overhangs on the right.
        qreal pen = box.center().x() < 0 ? s.cellWidth : 0;
        if (pen + box.right() > s.cellWidth) pen = s.cellWidth - box.right();
        if (pen + box.left() < 0) pen = -box.left();
        g.markOffset = pen;
    }
    return g;
}

qreal TerminalFonts::StackRaise(int set, uint8_t tone, uint8_t vowel) {
    const Glyph& t = GlyphOf(set, tone, 0);
    const Glyph& v = GlyphOf(set, vowel, 0);
    if (!t.index || !v.index) return 0;
    // Only the vertical extents matter to RaiseOver, so the width of 1 is a filler.
    return RaiseOver(QRectF(0, t.inkTop, 1, t.inkBottom - t.inkTop), QRectF(0, v.inkTop, 1, v.inkBottom - v.inkTop),
                     StackGap(RawFont(set).pixelSize()));
}

}  // namespace lv
