// Figures: points, lines, rectangles, text, circles, sectors and bitmaps.
#include "display/FigurePainter.h"

#include "config/ConfigRecord.h"
#include "display/CellColours.h"
#include "terminal/Terminal.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace lv {
namespace {


// Table entries are stored blue, green, red. An index past the table, or an entry that would run
// past the data, gives black, so the rest of the picture can still be drawn.
QRgb PaletteEntryOf(const Picture& pic, uint32_t index) {
    if (index >= pic.colourEntries) return qRgb(0, 0, 0);
    std::size_t at = pic.colourTableOffset + static_cast<std::size_t>(index) * pic.colourEntrySize;
    if (at + 3 > pic.data.size()) return qRgb(0, 0, 0);
    return qRgb(pic.data[at + 2], pic.data[at + 1], pic.data[at]);
}

}  // namespace

// A null image comes back for a size of zero or less, for rows that would run past the data and
// for an unlisted bit depth; DrawFigure then draws nothing.
QImage PictureToImage(const Picture& pic) {
    if (pic.width <= 0 || pic.height <= 0) return {};
    if (pic.bitsOffset + static_cast<std::size_t>(pic.stride) * pic.height > pic.data.size()) return {};
    QImage image(pic.width, pic.height, QImage::Format_RGB32);
    for (int row = 0; row < pic.height; ++row) {
        // Rows are stored bottom row first unless topDown is set: at a height of 10, output row 0
        // reads stored row 9.
        int stored = pic.topDown ? row : pic.height - 1 - row;
        const uint8_t* bits = pic.data.data() + pic.bitsOffset + static_cast<std::size_t>(stored) * pic.stride;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < pic.width; ++x) {
            switch (pic.bitCount) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
            case 1: out[x] = PaletteEntryOf(pic, (bits[x / 8] >> (7 - x % 8)) & 1); break;
            case 4: out[x] = PaletteEntryOf(pic, (bits[x / 2] >> (x % 2 ? 0 : 4)) & 15); break;
            case 8: out[x] = PaletteEntryOf(pic, bits[x]); break;
            case 16: {
                uint16_t v = static_cast<uint16_t>(bits[2 * x] | (bits[2 * x + 1] << 8));
                // Five bits per channel are stretched to 0-255, so 31 becomes 255 and 16 becomes
                // 131. The top bit is ignored.
                out[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            case 24: out[x] = qRgb(bits[3 * x + 2], bits[3 * x + 1], bits[3 * x]); break;
            case 32: out[x] = qRgb(bits[4 * x + 2], bits[4 * x + 1], bits[4 * x]); break;
            default: return {};
            }
        }
    }
    return image;
}

// Lines from the anchor down to the top of the view; positive once the anchor has scrolled above
// the window.
int FigureLineOffset(const ScreenBuffer& s, int anchorLine) {
    return s.LinePosition(s.viewTop) - s.LinePosition(anchorLine);
}

QRect DrawFigure(QPainter& p, const Terminal& t, const PaintArea& a, const Figure& f, const QFont& font) {
    const ScreenBuffer& s = t.screen();
    QRect clip(0, a.textTop, a.cellWidth * s.winCols, a.cellHeight * s.winRows);
    int dx = -s.hScroll * a.cellWidth;
    // Figure coordinates count from the anchor line, so the figure moves with its text. With the
    // view 3 lines below the anchor and cells 16 pixels high, it is drawn 48 pixels higher.
    int dy = a.textTop - FigureLineOffset(s, f.anchorLine) * a.cellHeight;
    QColor colour = ToQColor(PaletteColour(t.config(), f.colour > 15 ? 7 : f.colour));
    auto X = [&](int x) { return x + dx; };
    auto Y = [&](int y) { return y + dy; };

    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colour, 1));
    p.setBrush(Qt::NoBrush);
    QRect touched;
    switch (f.type) {
    case FigureType::Point:
        p.drawPoint(X(f.x), Y(f.y));
        touched = QRect(X(f.x), Y(f.y), 1, 1);
        break;
    case FigureType::Line:
        p.drawLine(X(f.x), Y(f.y), X(f.x2), Y(f.y2));
        touched = QRect(QPoint(X(f.x), Y(f.y)), QPoint(X(f.x2), Y(f.y2))).normalized();
        break;
    case FigureType::Rectangle:
        // The second corner is exclusive, while QRect takes inclusive points: x = 10 and x2 = 20
        // cover pixels 10 to 19.
        touched = QRect(QPoint(X(f.x), Y(f.y)), QPoint(X(f.x2) - 1, Y(f.y2) - 1)).normalized();
        // A one-pixel outline reaches one pixel beyond the given size on the right and bottom, so
        // the size is cut by one to keep it inside touched.
        p.drawRect(touched.adjusted(0, 0, -1, -1));
        break;
    case FigureType::FilledRectangle:
        touched = QRect(QPoint(X(f.x), Y(f.y)), QPoint(X(f.x2) - 1, Y(f.y2) - 1)).normalized();
        p.fillRect(touched, colour);
        break;
    case FigureType::Text: {
        p.setFont(font);
        QFontMetrics metrics(font);
        QString text = QString::fromLatin1(f.text.data(), static_cast<int>(f.text.size()));
        // drawText takes the baseline, whereas the figure gives the top of the text, hence the
        // ascent.
        p.drawText(X(f.x), Y(f.y) + metrics.ascent(), text);
        touched = QRect(X(f.x), Y(f.y), metrics.horizontalAdvance(text), metrics.height());
        break;
    }
    case FigureType::Circle:
        touched = QRect(X(f.x - f.radius), Y(f.y - f.radius), 2 * f.radius, 2 * f.radius);
        p.drawEllipse(touched);
        break;
    case FigureType::FilledSector: {
        touched = QRect(X(f.x - f.radius), Y(f.y - f.radius), 2 * f.radius, 2 * f.radius);
        p.setBrush(colour);
        // Angles counter-clockwise from three o'clock, as the radial points say.
        int start = f.x2, end = f.y2;
        // Brings the sweep into 0-359 even across zero: 350 to 10 gives 20, passed to drawPie as
        // 320 sixteenths of a degree. Different angles that come out as 0, such as 0 and 360, mean
        // a full turn.
        int span = ((end - start) % 360 + 360) % 360;
        if (span == 0 && end != start) span = 360;
        p.drawPie(touched, start * 16, span * 16);
        break;
    }
    case FigureType::Picture: {
        QImage image = PictureToImage(f.picture);
        if (!image.isNull()) {
            p.drawImage(QPoint(X(f.x), Y(f.y)), image);
            touched = QRect(QPoint(X(f.x), Y(f.y)), image.size());
        }
        break;
    }
    }
    p.restore();
    // The result is in the painter's coordinates, cut to the text area, and empty when no picture
    // could be drawn.
    return touched.intersected(clip);
}

}  // namespace lv
