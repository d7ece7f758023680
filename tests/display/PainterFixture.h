// A terminal with the default record and the real fonts, rendered to images
// whose cells the tests sample.
#pragma once

#include "config/ConfigRecord.h"
#include "display/CellColours.h"
#include "display/ui/TerminalPainter.h"
#include "terminal/Terminal.h"

#include <QImage>
#include <QString>

#include <memory>
#include <string>

namespace lv::test {

// Feeds bytes to a terminal and paints its screen into an image that tests then sample by cell.
// Feed changes only the terminal; Render takes the picture and the cell size together, so the
// sampling calls must come after it and show the state of the last Render.
class PainterFixture {
public:
    PainterFixture() : m_config(NewConfigRecord()) {
        SetConfigDefaults(*m_config);
        Restart();
    }
    ConfigRecord& config() { return *m_config; }
    Terminal& terminal() { return *m_terminal; }
    TerminalFonts& fonts() { return m_fonts; }

    // A new terminal on the record as it is now.
    void Restart() {
        m_terminal = std::make_unique<Terminal>(*m_config, m_host);
        m_terminal->Start();
    }
    void Feed(const std::string& bytes) {
        m_terminal->InterpretBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
    QImage Render() {
        m_image = RenderScreenImage(*m_terminal, m_fonts, true, m_terminal->TakeFigures());
        TerminalPainter painter(m_fonts);
        m_cw = painter.CellWidth(*m_terminal);
        m_ch = painter.CellHeight(*m_terminal);
        return m_image;
    }
    int cw() const { return m_cw; }
    int ch() const { return m_ch; }
    const QImage& image() const { return m_image; }

    QRgb Palette(int index) const {
        ColourRef c = PaletteColour(*m_config, index);
        return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
    // Both sides of a comparison need the same alpha, so it is forced to opaque here as qRgb does
    // in Palette. On a double-width line pass scale 2: with cells 10 wide, column 1 is sampled at
    // x = 20 + 10 = 30.
    QRgb CellCentre(int col, int row, int scale = 1) const {
        return m_image.pixel(col * m_cw * scale + m_cw * scale / 2, row * m_ch + m_ch / 2) | 0xFF000000u;
    }
    // Pixels of a cell rectangle that differ from colour.
    int InkIn(int x0, int y0, int w, int h, QRgb background) const {
        // Counts pixels, not cells. The rectangle must lie inside the image, because pixel() gives
        // no usable value outside it.
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if ((m_image.pixel(x, y) | 0xFF000000u) != (background | 0xFF000000u)) ++n;
        return n;
    }
    void Save(const QString& name) const { m_image.save(QString(LANVISTA_BINARY_DIR) + "/" + name); }

private:
    std::unique_ptr<ConfigRecord> m_config;
    NullTerminalHost m_host;
    TerminalFonts m_fonts;
    // Declared after the record and the host it is built on, so it is destroyed before them.
    std::unique_ptr<Terminal> m_terminal;
    QImage m_image;
    int m_cw = 0, m_ch = 0;
};

}  // namespace lv::test
