// The terminal fonts: one scalable monospace family with Thai glyphs stands
// for the 24 sets' faces, each set at its pixel size; glyphs are looked up
// once per byte and kept.
#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>

#include <array>
#include <map>
#include <utility>
#include <memory>

namespace lv {

// The family the fonts use: $KOVAX_FONT_FAMILY, else the "display/fontFamily"
// setting of kovax's settings file, else "Tlwg Mono", else a fixed-pitch
// family with Thai glyphs, else the system's fixed font.
QString ChooseTerminalFamily();

class TerminalFonts {
public:
    // How one stored byte (with its charset) is drawn.
    struct Glyph {
        char32_t codePoint = U' ';
        quint32 index = 0;                // glyph index in the raw font, 0 when missing
        qreal markOffset = 0;             // pen x for a mark, relative to the base cell's left edge
        qreal inkTop = 0, inkBottom = 0;  // the outline's extent about the baseline (y down)
        bool shape = false;               // drawn as lines or blocks, not as a glyph
    };

    explicit TerminalFonts(const QString& family = ChooseTerminalFamily());
    ~TerminalFonts();

    QString family() const { return m_family; }

    // Every set at one pixel size (the window's fitted size); 0 puts back
    // the table's sizes. Glyphs and metrics are made again on next use.
    void SetPixelSize(int pixelSize);
    int pixelSize() const { return m_pixelSize; }
    // The cell of the family at a pixel size, without making a set.
    std::pair<int, int> CellAt(int pixelSize);

    // Cell metrics of a set: average width and height of its font.
    int CellWidth(int set);
    int CellHeight(int set);
    int Ascent(int set);
    const QFont& Font(int set);
    const QRawFont& RawFont(int set);

    // The glyph of a byte in a set (charset 1: DEC special graphics).
    const Glyph& GlyphOf(int set, uint8_t byte, uint8_t charset);
    // How far a tone mark drawn after an upper vowel on one base is moved up
    // so that it stands clear above the vowel (0 when they do not meet).
    qreal StackRaise(int set, uint8_t tone, uint8_t vowel);

private:
    struct SetFonts;
    SetFonts& Set(int set);

    QString m_family;
    int m_pixelSize = 0;
    std::map<int, std::pair<int, int>> m_cellAt;
    std::array<std::unique_ptr<SetFonts>, 24> m_sets;
};

// TIS-620 tone marks (and THANTHAKHAT) that stack over an upper vowel, and
// the upper vowels they stack over.
bool IsStackingTone(uint8_t byte);
bool IsUpperVowel(uint8_t byte);

// The code point a stored byte stands for on screen.
char32_t CodePointOfCell(uint8_t byte, uint8_t charset);

}  // namespace lv
