// The painter's row walk, two passes per line: backgrounds first, so that a
// glyph that overhangs its cell (SARA AM's ring) is not covered by the next
// cell's background; then glyphs grouped by font and colour.
#include "display/ui/TerminalPainter.h"

#include "config/ConfigRecord.h"
#include "display/BoxDrawing.h"
#include "display/CellColours.h"
#include "display/ui/FigurePainter.h"
#include "display/FontSets.h"
#include "terminal/Terminal.h"

#include <QGlyphRun>
#include <QPainter>

#include <vector>

namespace lv {

// Paints the terminal's cells, caret and status line with QPainter. PaintRows turns window rows
// into ring lines and PaintRingLine takes a ring line directly; both, like PaintStatusLine, hand
// the stored bytes to PaintLine, which does the cell drawing. Positions come from the PaintArea
// passed in, whose cell size should be that of the set for charset 0. PaintCaret works on top of
// finished rows by inverting them, and RenderScreenImage runs the same painting into an image.
QColor ToQColor(uint32_t c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

namespace {

// A glyph run has one font and is drawn with one pen, so glyphs are collected per font set and
// colour. An ascent of -1 means it has not been looked up yet.
struct GlyphBatch {
    int set;
    ColourRef colour;
    int ascent = -1;
    QList<quint32> indexes;
    QList<QPointF> positions;
};

// The returned reference points into the vector and may dangle after the next call that adds a
// batch, so use it at once.
GlyphBatch& BatchFor(std::vector<GlyphBatch>& batches, int set, ColourRef colour, std::size_t cells) {
    for (GlyphBatch& b : batches)
        if (b.set == set && b.colour == colour) return b;
    GlyphBatch& b = batches.emplace_back();
    b.set = set;
    b.colour = colour;
    b.indexes.reserve(static_cast<qsizetype>(cells));
    b.positions.reserve(static_cast<qsizetype>(cells));
    return b;
}

// In Qt a higher Dense number is a sparser pattern, so shade 1 is the lightest and 3 the heaviest;
// any other value fills solid.
Qt::BrushStyle ShadePattern(int shade) {
    switch (shade) {
    case 1: return Qt::Dense6Pattern;
    case 2: return Qt::Dense4Pattern;
    case 3: return Qt::Dense2Pattern;
    default: return Qt::SolidPattern;
    }
}

// The end points are inclusive, hence the + 1, and may come in either order. A stroke 3 wide
// starts one pixel before its centre line, one 2 wide starts on it. A line that is not horizontal
// is drawn as a vertical one.
void DrawShape(QPainter& p, const CellShape& shape, int x, int y, const QColor& colour) {
    int lw = shape.lineWidth;
    for (const CellLine& l : shape.lines) {
        int x0 = std::min(l.x0, l.x1), y0 = std::min(l.y0, l.y1);
        int w = std::abs(l.x1 - l.x0) + 1, h = std::abs(l.y1 - l.y0) + 1;
        // Thick strokes grow around the centre line, still reaching the edges.
        if (l.y0 == l.y1)
            p.fillRect(x + x0, y + y0 - (lw - 1) / 2, w, lw, colour);
        else
            p.fillRect(x + x0 - (lw - 1) / 2, y + y0, lw, h, colour);
    }
    for (const CellBlock& b : shape.blocks)
        p.fillRect(QRect(x + b.x, y + b.y, b.width, b.height), QBrush(colour, ShadePattern(b.shade)));
}

}  // namespace

int TerminalPainter::FontSetFor(const Terminal& t, int charset) const {
    return FontSetIndex(charset, WidthChoiceOfColumns(t.screen().columns), t.config().charSet, m_largeScreen);
}

// The cell size is taken from the set for charset 0, and the other charsets are drawn on that same
// grid.
int TerminalPainter::CellWidth(const Terminal& t) { return m_fonts.CellWidth(FontSetFor(t, 0)); }
int TerminalPainter::CellHeight(const Terminal& t) { return m_fonts.CellHeight(FontSetFor(t, 0)); }

// Fills the line with the blank background, collects the visible cells, paints differing
// backgrounds, then draws shapes and underlines directly and glyphs in batches. The three arrays
// run in parallel, one entry per stored byte, so a base and its marks each have their own charset
// and rendition. A negative ringLine means the line cannot be selected.
void TerminalPainter::PaintLine(QPainter& p, const Terminal& t, const PaintArea& a, const uint8_t* chars,
                                const uint8_t* charsets, const uint16_t* renditions, uint8_t attr, int y,
                                int ringLine) {
    const ScreenBuffer& s = t.screen();
    const ConfigRecord& config = t.config();
    const int cw = a.cellWidth, ch = a.cellHeight;
    const int scale = attr ? 2 : 1;
    const int winCols = s.winCols;

    // Lines of double size are drawn in cell units and stretched; single
    // lines are drawn in place, without the cost of a transform.
    const bool stretched = attr != kSingleWidth;
    int top = y;
    if (stretched) {
        // The clip is set before the transform, so it is given in unstretched coordinates; the
        // restore at the end undoes both.
        p.save();
        // Double height shows one half of the line; double width is cut only
        // at the sides, so that marks stacked over a vowel may rise above the
        // row as they do on single lines.
        if (attr == kDoubleWidth)
            p.setClipRect(QRect(0, y - ch, a.textRight, 2 * ch), Qt::IntersectClip);
        else
            p.setClipRect(QRect(0, y, a.textRight, ch), Qt::IntersectClip);
        // The line is drawn at y = 0 in cell units and moved into place by the transform. For a
        // lower half with ch = 16 and y = 32, the stretched line covers 16 to 48 and the clip
        // keeps 32 to 48.
        QTransform transform;
        if (attr == kDoubleWidth)
            transform = QTransform(2, 0, 0, 1, 0, y);
        else if (attr == kDoubleHeightUpper)
            transform = QTransform(2, 0, 0, 2, 0, y);
        else
            transform = QTransform(2, 0, 0, 2, 0, y - ch);
        p.setTransform(transform, true);
        top = 0;
    }

    CellColourPair blank = CellColours(kBlankRendition, config);
    // The width is rounded up when halved, so that an odd textRight leaves no unpainted column:
    // 641 becomes 321, which covers 642 pixels.
    p.fillRect(QRect(0, top, (a.textRight + scale - 1) / scale, ch), ToQColor(blank.background));

    // An empty range, so no cell is flipped unless the highlight callback supplies one.
    std::pair<int, int> selected{0, 0};  // [first, end) display columns
    if (highlight && ringLine >= 0) selected = highlight(ringLine);
    // Flipping the bit rather than setting it makes a cell that is already reversed stand out in
    // the selection too.
    auto look = [&](int column, uint16_t rendition) {
        bool flip = column >= selected.first && column < selected.second;
        return static_cast<uint16_t>(flip ? rendition ^ kReverse : rendition);
    };
    struct Cell {
        int x;
        DisplayCell cell;
        CellColourPair colours;
        uint16_t rendition;
    };
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(winCols) + 1);
    RowCells walk(chars, s.RowBytes(), t.packingRules(), s.hScroll);
    DisplayCell cell;
    while (walk.Next(cell)) {
        // Window columns count from the horizontal scroll position; cells to the left of it are
        // skipped.
        int c = cell.column - s.hScroll;
        if (c < 0) continue;
        // Only cells that fit whole are drawn. With cw = 8, a scale of 2 and textRight = 640,
        // column 39 ends exactly at 640 and column 40 ends the walk.
        if (c >= winCols || (c + 1) * cw * scale > a.textRight) break;
        uint16_t rendition = look(cell.column, renditions[cell.base]);
        cells.push_back({c * cw, cell, CellColours(rendition, config), rendition});
    }

    // Backgrounds, merged into runs of one colour.
    for (std::size_t i = 0; i < cells.size();) {
        // Starting at i + 1 makes each run at least one cell long, so the loop advances. A gap in
        // x also ends a run, so that no colour is spread over columns without a cell.
        std::size_t j = i + 1;
        while (j < cells.size() && cells[j].colours.background == cells[i].colours.background &&
               cells[j].x == cells[j - 1].x + cw)
            ++j;
        int x0 = cells[i].x, x1 = cells[j - 1].x + cw;
        // The whole line already has the blank background, so runs in that colour need no fill.
        if (cells[i].colours.background != blank.background)
            p.fillRect(QRect(x0, top, x1 - x0, ch), ToQColor(cells[i].colours.background));
        i = j;
    }

    std::vector<GlyphBatch> batches;
    // The underline lies in the bottom pixel row of the cell, which belongs to the lower half of a
    // double-height line.
    const bool underlines = !config.mapToColor && attr != kDoubleHeightUpper;
    for (const Cell& c : cells) {
        if (c.cell.blank) continue;
        const uint16_t rendition = c.rendition;
        // k = 0 is the base byte and the marks are the bytes right after it.
        for (int k = 0; k <= c.cell.marks; ++k) {
            int i = c.cell.base + k;
            uint8_t charset = charsets[i];
            int set = FontSetFor(t, charset);
            // A mark takes the colour of its own byte, over the base's cell.
            ColourRef fg =
                k == 0 ? c.colours.foreground : CellColours(look(c.cell.column, renditions[i]), config).foreground;
            const TerminalFonts::Glyph& g = m_fonts.GlyphOf(set, chars[i], charset);
            if (g.shape) {
                CellShape shape;
                CellShapeOf(g.codePoint, cw, ch, shape);
                DrawShape(p, shape, c.x, top, ToQColor(fg));
            } else if (g.index) {
                GlyphBatch& b = BatchFor(batches, set, fg, cells.size());
                // Looked up once per batch, since all its glyphs share a font set.
                if (b.ascent < 0) b.ascent = m_fonts.Ascent(set);
                // A tone after an upper vowel of the same base stands above it.
                qreal raise = 0;
                // Only marks stored before the tone are searched, and the largest raise wins when
                // there are several upper vowels.
                if (k > 0 && charset == 0 && IsStackingTone(chars[i]))
                    for (int v = 1; v < k; ++v)
                        if (IsUpperVowel(chars[c.cell.base + v]))
                            raise = std::max(raise, m_fonts.StackRaise(set, chars[i], chars[c.cell.base + v]));
                b.indexes.push_back(g.index);
                // Each position is a point on the baseline; a raise moves it up because y grows
                // downwards.
                b.positions.push_back(QPointF(c.x + g.markOffset, top + b.ascent - raise));
            }
        }
        if (underlines && (rendition & kUnderline))
            p.fillRect(QRect(c.x, top + ch - 1, cw, 1), ToQColor(c.colours.foreground));
    }
    // Runs come after all the backgrounds and shapes, and each one needs its own pen colour and
    // raw font.
    for (GlyphBatch& b : batches) {
        QGlyphRun run;
        run.setRawFont(m_fonts.RawFont(b.set));
        run.setGlyphIndexes(b.indexes);
        run.setPositions(b.positions);
        p.setPen(ToQColor(b.colour));
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    if (stretched) p.restore();
}

// Rows outside the window are dropped from the range. yOffset shifts the rows while the clip stays
// on the text area, so shifted rows cannot spill over its edges.
void TerminalPainter::PaintRows(QPainter& p, const Terminal& t, const PaintArea& a, int first, int count, int yOffset) {
    const ScreenBuffer& s = t.screen();
    int last = std::min(first + count, s.winRows);
    p.save();
    p.setClipRect(QRect(0, a.textTop, a.textRight, a.cellHeight * s.winRows), Qt::IntersectClip);
    for (int r = std::max(0, first); r < last; ++r) {
        int line = (s.viewTop + r) % s.ringLines;
        PaintLine(p, t, a, s.Chars(line), s.Charsets(line), s.Renditions(line),
                  s.lineAttrs[static_cast<std::size_t>(line)], a.textTop + r * a.cellHeight + yOffset, line);
    }
    p.restore();
}

// A negative line stands for an empty row and gets only the blank background. No clip to the text
// area is set here, unlike in PaintRows.
void TerminalPainter::PaintRingLine(QPainter& p, const Terminal& t, const PaintArea& a, int line, int y) {
    const ScreenBuffer& s = t.screen();
    if (line < 0) {
        p.fillRect(QRect(0, y, a.textRight, a.cellHeight),
                   ToQColor(CellColours(kBlankRendition, t.config()).background));
        return;
    }
    PaintLine(p, t, a, s.Chars(line), s.Charsets(line), s.Renditions(line), s.lineAttrs[static_cast<std::size_t>(line)],
              y, line);
}

void TerminalPainter::PaintStatusLine(QPainter& p, const Terminal& t, const PaintArea& a) {
    if (!a.statusLineShown) return;
    const ScreenBuffer& s = t.screen();
    // Passing -1 keeps the selection highlight off the status line.
    PaintLine(p, t, a, s.statusChars.data(), s.statusCharsets.data(), s.statusRenditions.data(), s.statusLineAttr,
              a.textBottom, -1);
}

void TerminalPainter::PaintWindow(QPainter& p, const Terminal& t, const PaintArea& a, QSize size) {
    // Covers the margins that no row reaches, so it has to come before the rows.
    p.fillRect(QRect(QPoint(0, 0), size), ToQColor(CellColours(kBlankRendition, t.config()).background));
    PaintRows(p, t, a, 0, t.screen().winRows);
    PaintStatusLine(p, t, a);
}

// Returns an empty rectangle when the caret is hidden, outside the window or would not fit whole
// before textRight. On a double-size line both width and position double: with cells 8 wide,
// column 5 is at x = 80 and 16 wide.
QRect TerminalPainter::CaretRect(const Terminal& t, const PaintArea& a, CaretShape shape) const {
    if (shape == CaretShape::Hidden) return {};
    const ScreenBuffer& s = t.screen();
    int col, y;
    uint8_t attr;
    if (s.statusLineActive) {
        if (!a.statusLineShown) return {};
        col = s.statusCaretCol;
        y = a.textBottom;
        attr = s.statusLineAttr;
    } else {
        if (s.caretRow < 0 || s.caretRow >= s.winRows) return {};
        col = s.caretCol;
        y = a.textTop + s.caretRow * a.cellHeight;
        attr = s.lineAttrs[static_cast<std::size_t>(s.LineIndex(s.cursorRow))];
    }
    int w = a.cellWidth * (attr ? 2 : 1);
    int x = col * w;
    if (col < 0 || col >= s.winCols || x + w > a.textRight) return {};
    if (shape == CaretShape::Block) return QRect(x, y, w, a.cellHeight);
    // Two pixels high with one left free below: in a cell 16 high it takes rows 13 and 14, and row
    // 15 is the one PaintLine uses for underlines.
    return QRect(x, y + a.cellHeight - 3, w, 2);
}

void TerminalPainter::PaintCaret(QPainter& p, const Terminal& t, const PaintArea& a, CaretShape shape) {
    QRect r = CaretRect(t, a, shape);
    if (r.isEmpty()) return;
    p.save();
    // The difference with white inverts each colour channel, so the caret shows on most colours,
    // and painting it again at the same place restores what was there.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(r, Qt::white);
    p.restore();
}

}  // namespace lv

namespace lv {

// Builds its own PaintArea with no margins, so the image is exactly as large as the text and, if
// shown, the status line. The caret is not drawn.
QImage RenderScreenImage(const Terminal& t, TerminalFonts& fonts, bool largeScreen,
                         const std::vector<Figure>& figures) {
    TerminalPainter painter(fonts);
    painter.setLargeScreen(largeScreen);
    const ScreenBuffer& s = t.screen();
    PaintArea a;
    a.cellWidth = painter.CellWidth(t);
    a.cellHeight = painter.CellHeight(t);
    a.textTop = 0;
    a.textRight = a.cellWidth * s.winCols;
    a.textBottom = a.cellHeight * s.winRows;
    a.statusLineShown = t.config().terminalId != kTerminalAnsi && t.config().statusLine == 2;
    // 80 columns and 24 rows of 8 x 16 cells give 640 x 384, or 640 x 400 with the status line.
    QSize size(a.textRight, a.textBottom + (a.statusLineShown ? a.cellHeight : 0));
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    painter.PaintWindow(p, t, a, size);
    // Figures are drawn last and so lie over the text.
    for (const Figure& f : figures) DrawFigure(p, t, a, f, fonts.Font(painter.FontSetFor(t, 0)));
    return image;
}

}  // namespace lv
