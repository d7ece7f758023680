// Figures: points, lines, rectangles, text, circles, sectors and bitmaps.
#include "display/ui/FigurePainter.h"

#include "config/ConfigRecord.h"
#include "display/CellColours.h"
#include "terminal/Terminal.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lv {
namespace {

// Turns stored figures into painter calls over the text area. DrawFigure first works out how far
// the view has scrolled from the figure's anchor line, shifts the coordinates in 64 bits, then
// holds or cuts them to a range that int arithmetic can take. Bitmaps go through PictureToImage,
// which decodes them row by row and looks up indexed pixels here, with black for an index or table
// entry out of reach. What was painted comes back as a rectangle cut to the text area.
QRgb PaletteEntryOf(const Picture& pic, uint32_t index) {
    if (index >= pic.colourEntries) return qRgb(0, 0, 0);
    std::size_t at = pic.colourTableOffset + static_cast<std::size_t>(index) * pic.colourEntrySize;
    if (at + 3 > pic.data.size()) return qRgb(0, 0, 0);
    // The table stores blue, green, red, so the bytes are taken in reverse.
    return qRgb(pic.data[at + 2], pic.data[at + 1], pic.data[at]);
}

}  // namespace

QImage PictureToImage(const Picture& pic) {
    if (pic.width <= 0 || pic.height <= 0) return {};
    const std::size_t bitsSize = static_cast<std::size_t>(pic.stride) * static_cast<std::size_t>(pic.height);
    // A bitmap whose rows run past the end of the data gives a null image, which DrawFigure skips.
    if (pic.bitsOffset + bitsSize > pic.data.size()) return {};
    QImage image(pic.width, pic.height, QImage::Format_RGB32);
    for (int row = 0; row < pic.height; ++row) {
        // Rows are stored bottom first unless topDown is set: in a picture 10 high, output row 0
        // then reads stored row 9.
        int stored = pic.topDown ? row : pic.height - 1 - row;
        const uint8_t* bits = pic.data.data() + pic.bitsOffset + static_cast<std::size_t>(stored) * pic.stride;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < pic.width; ++x) {
            switch (pic.bitCount) {
            // The highest bit is the leftmost pixel: x = 10 is in byte 1, shifted right by 5.
            case 1: out[x] = PaletteEntryOf(pic, (bits[x / 8] >> (7 - x % 8)) & 1); break;
            // The high half of a byte comes first: x = 2 is the upper four bits of byte 1, x = 3
            // the lower four.
            case 4: out[x] = PaletteEntryOf(pic, (bits[x / 2] >> (x % 2 ? 0 : 4)) & 15); break;
            case 8: out[x] = PaletteEntryOf(pic, bits[x]); break;
            case 16: {
                // Low byte first, five bits per component with red on top. Each is stretched from
                // 0-31 to 0-255, so 31 gives 255 and 16 gives 131.
                uint16_t v = static_cast<uint16_t>(bits[2 * x] | (bits[2 * x + 1] << 8));
                out[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            case 24: out[x] = qRgb(bits[3 * x + 2], bits[3 * x + 1], bits[3 * x]); break;
            // The fourth byte of the pixel is ignored.
            case 32: out[x] = qRgb(bits[4 * x + 2], bits[4 * x + 1], bits[4 * x]); break;
            default: return {};
            }
        }
    }
    return image;
}

int FigureLineOffset(const ScreenBuffer& s, int anchorLine) {
    // With viewTop at position 120 and the anchor at 100 the result is 20: the figure has moved 20
    // lines up since it was drawn. It is negative when the anchor lies below the top of the view.
    return s.LinePosition(s.viewTop) - s.LinePosition(anchorLine);
}

namespace {

// Host coordinates are any 32-bit values; they are placed in 64 bits and held
// to a range far outside any window, where nothing overflows (not even twice
// a radius inside a rectangle) and what lies beyond stays out of sight.
constexpr int64_t kCoordinateLimit = 1 << 20;

int Held(int64_t v) { return static_cast<int>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }

// A line is cut to the held range rather than having its ends moved, so the
// part in the window keeps its slope. False when nothing of it is left.
bool CutLine(int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
    const auto inside = [](int64_t v) { return v >= -kCoordinateLimit && v <= kCoordinateLimit; };
    // A line wholly within range is left exactly as it is, without a trip through rounding.
    if (inside(x1) && inside(y1) && inside(x2) && inside(y2)) return true;
    const double dx = double(x2 - x1), dy = double(y2 - y1);
    double t0 = 0, t1 = 1;
    const double lim = double(kCoordinateLimit);
    // Liang-Barsky clipping against left, right, top and bottom; t runs from 0 at the first end to
    // 1 at the second. From (0, 0) to (4194304, 400) the right edge gives t1 = 1048576 / 4194304 =
    // 0.25, so the line ends at (1048576, 100) with its slope kept.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(x1) + lim, lim - double(x1), double(y1) + lim, lim - double(y1)};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge and never crosses it, so it is either wholly outside
        // or not limited by it. This also avoids a division by zero.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the line enters across this edge and raises t0; a positive one means
        // it leaves and lowers t1. Once t0 passes t1 nothing is left.
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // The start is kept aside because x1 and y1 are overwritten before the second end is worked
    // out from it.
    const double ox = double(x1), oy = double(y1);
    x1 = std::llround(ox + t0 * dx);
    y1 = std::llround(oy + t0 * dy);
    x2 = std::llround(ox + t1 * dx);
    y2 = std::llround(oy + t1 * dy);
    return true;
}

}  // namespace

QRect DrawFigure(QPainter& p, const Terminal& t, const PaintArea& a, const Figure& f, const QFont& font) {
    const ScreenBuffer& s = t.screen();
    QRect clip(0, a.textTop, a.cellWidth * s.winCols, a.cellHeight * s.winRows);
    const int64_t dx = -int64_t(s.hScroll) * a.cellWidth;
    // With textTop 22, cells 16 high and an offset of 20 lines this is 22 - 320 = -298, so a
    // figure at y = 330 lands at 32.
    const int64_t dy = a.textTop - int64_t(FigureLineOffset(s, f.anchorLine)) * a.cellHeight;
    // A colour number above 15 falls back to entry 7.
    QColor colour = ToQColor(PaletteColour(t.config(), f.colour > 15 ? 7 : f.colour));
    auto X = [&](int64_t x) { return Held(x + dx); };
    auto Y = [&](int64_t y) { return Held(y + dy); };
    // The square around a centre, from (x - r, y - r) to (x + r, y + r).
    auto Square = [&] {
        const int64_t r = f.radius;
        const int left = X(int64_t(f.x) - r), top = Y(int64_t(f.y) - r);
        const int right = X(int64_t(f.x) + r), bottom = Y(int64_t(f.y) + r);
        return QRect(left, top, right - left, bottom - top);
    };

    p.save();
    // Intersecting keeps any clip the caller has already set on the painter.
    p.setClipRect(clip, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colour, 1));
    p.setBrush(Qt::NoBrush);
    // Stays empty when a case breaks off before drawing, so the caller learns that nothing was
    // touched.
    QRect touched;
    switch (f.type) {
    case FigureType::Point:
        p.drawPoint(X(f.x), Y(f.y));
        touched = QRect(X(f.x), Y(f.y), 1, 1);
        break;
    case FigureType::Line: {
        int64_t x1 = f.x + dx, y1 = f.y + dy, x2 = f.x2 + dx, y2 = f.y2 + dy;
        if (!CutLine(x1, y1, x2, y2)) break;
        const QPoint from(Held(x1), Held(y1)), to(Held(x2), Held(y2));
        p.drawLine(from, to);
        touched = QRect(from, to).normalized();
        break;
    }
    case FigureType::Rectangle:
        // The second corner is exclusive: (10, 10) to (20, 20) covers pixels 10 to 19 each way.
        // drawRect with a one-pixel pen paints one pixel beyond the given size, hence the
        // adjustment below.
        touched = QRect(QPoint(X(f.x), Y(f.y)), QPoint(X(f.x2) - 1, Y(f.y2) - 1)).normalized();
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
        // drawText wants the baseline; adding the ascent makes the figure's y the top of the text.
        p.drawText(X(f.x), Y(f.y) + metrics.ascent(), text);
        touched = QRect(X(f.x), Y(f.y), metrics.horizontalAdvance(text), metrics.height());
        break;
    }
    case FigureType::Circle:
        touched = Square();
        p.drawEllipse(touched);
        break;
    case FigureType::FilledSector: {
        touched = Square();
        p.setBrush(colour);
        // Angles counter-clockwise from three o'clock, as the radial points say.
        const int64_t start = f.x2, end = f.y2;
        // C++ keeps the sign in a remainder, so 360 is added to bring the span into 0-359: start
        // 270, end 90 gives 180.
        int64_t span = ((end - start) % 360 + 360) % 360;
        // 0 to 360 would come out as an empty sector; different angles with no remainder mean the
        // full circle.
        if (span == 0 && end != start) span = 360;
        // Qt counts angles in sixteenths of a degree. The start is reduced first, so 450 becomes
        // 90 and then 1440.
        p.drawPie(touched, static_cast<int>((start % 360) * 16), static_cast<int>(span * 16));
        break;
    }
    case FigureType::Picture: {
        QImage image = PictureToImage(f.picture);
        if (image.isNull()) break;
        // Placed exactly when any of it can show; then it lies within reach of int.
        const int64_t left = f.x + dx, top = f.y + dy;
        if (left + image.width() <= clip.left() || left > clip.right() || top + image.height() <= clip.top() ||
            top > clip.bottom())
            break;
        const QPoint at(static_cast<int>(left), static_cast<int>(top));
        p.drawImage(at, image);
        touched = QRect(at, image.size());
        break;
    }
    }
    p.restore();
    return touched.intersected(clip);
}

}  // namespace lv
