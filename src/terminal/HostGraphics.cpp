// Figures (CSI ? 97 h) and pictures (CSI ? 99 h) collected into records for
// the painter. Every length in a picture header is checked before it sizes
// anything; nothing is written past a buffer.
#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalInternals.h"

#include <cstring>
#include <new>

namespace lv {

namespace {
constexpr int kMaxPictureSide = 4096;
constexpr uint32_t kMaxHeaderSize = 124;  // the largest bitmap header in use
constexpr uint32_t kMaxTableGap = 4096;   // colour table and masks between header and bits
// File header, largest header, gap and 4 bytes for each pixel at the largest size. FinishPicture
// skips no more than this for a picture it will not keep.
constexpr uint64_t kMaxPictureFile = 14ull + kMaxHeaderSize + kMaxTableGap + 4ull * kMaxPictureSide * kMaxPictureSide;
// Figures wait for the painter; a host that draws faster than anyone looks
// must not grow memory without end.
constexpr std::size_t kMaxQueuedFigures = 256;
constexpr std::size_t kMaxQueuedPictureBytes = 96u << 20;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
bool ValidBitCount(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}
}  // namespace

// Takes ownership of the figure and drops the oldest ones while either limit is exceeded. The
// newest one stays whatever its size. Two pictures of 64 MiB make 128 MiB, so the first of them
// goes.
void Terminal::QueueFigure(Figure&& figure) {
    m_figureBytes += figure.picture.data.size();
    m_figures.push_back(std::move(figure));
    while (m_figures.size() > kMaxQueuedFigures || (m_figureBytes > kMaxQueuedPictureBytes && m_figures.size() > 1)) {
        // m_figureBytes must stay the sum of the queued data sizes, so the front's size is read
        // before it is popped.
        m_figureBytes -= m_figures.front().picture.data.size();
        m_figures.pop_front();
    }
    m_damage.figures = true;
}

// Hands the records over by move, oldest first, and resets the byte total and damage flag along
// with the queue.
std::vector<Figure> Terminal::TakeFigures() {
    std::vector<Figure> out(std::make_move_iterator(m_figures.begin()), std::make_move_iterator(m_figures.end()));
    m_figures.clear();
    m_figureBytes = 0;
    m_damage.figures = false;
    return out;
}

// CSI ? 97 ; t ; x ; y ; ... h: draw a figure.
void Terminal::FigureCommand() {
    if (m_paramCount < 2) return;
    // Counts include the leading 97 and the final colour: a line is 97, type, x, y, x2, y2,
    // colour, which makes 7. Entry 0 only fills the index, as types start at 1.
    static constexpr int kCounts[8] = {0, 5, 7, 7, 7, 5, 6, 8};  // exact parameter count per type
    const uint32_t type = m_params[1];
    // The range test comes first because it guards the index into kCounts. Type 8 is refused here;
    // pictures come through PictureCommand.
    if (type < 1 || type > 7 || m_paramCount != kCounts[type]) return;
    Figure f;
    f.type = static_cast<FigureType>(type);
    f.anchorLine = m_screen.topLine;
    f.x = static_cast<int32_t>(m_params[2]);
    f.y = static_cast<int32_t>(m_params[3]);
    auto p = [this](int i) { return static_cast<int32_t>(m_params[static_cast<std::size_t>(i)]); };
    switch (f.type) {
    case FigureType::Line:
    case FigureType::Rectangle:
    case FigureType::FilledRectangle:
        f.x2 = p(4);
        f.y2 = p(5);
        break;
    case FigureType::Circle: f.radius = p(4); break;
    case FigureType::FilledSector:
        f.radius = p(4);
        f.x2 = p(5);
        f.y2 = p(6);
        break;
    default: break;
    }
    // The colour is the last parameter whatever the type, so its index follows from the count.
    // Values above 15 become 7.
    const uint32_t colour = m_params[static_cast<std::size_t>(m_paramCount - 1)];
    f.colour = colour > 15 ? 7 : static_cast<int32_t>(colour);
    if (f.type != FigureType::Text) {
        QueueFigure(std::move(f));
        return;
    }
    // A text figure is not queued yet: it waits in m_figure while OnFigureText collects its
    // string.
    m_figure = std::move(f);
    m_hostCount = 0;
    m_hostEscSeen = false;
    m_stringActive = true;
    m_parseState = ParseState::FigureText;
}

void Terminal::OnFigureText(uint8_t b) {
    auto finish = [this](bool draw) {
        m_stringActive = false;
        m_parseState = ParseState::Ground;
        if (draw) {
            m_figure.text.assign(reinterpret_cast<const char*>(m_hostString.data()),
                                 static_cast<std::size_t>(m_hostCount));
            QueueFigure(std::move(m_figure));
        }
        m_figure = Figure{};
        m_hostCount = 0;
    };
    if (m_hostEscSeen) {
        m_hostEscSeen = false;
        finish(b == '\\');
        return;
    }
    if (b == 0x1B) {
        m_hostEscSeen = true;
        return;
    }
    if (b == 0x9C) {
        finish(true);
        return;
    }
    // Bytes beyond the buffer are dropped, but the string still runs to its terminator and is
    // drawn shortened.
    if (m_hostCount < kHostStringSize - 1) m_hostString[static_cast<std::size_t>(m_hostCount++)] = b;
}

// CSI ? 99 h: receive a picture.
void Terminal::PictureCommand() {
    if (m_paramCount != 1) return;
    m_pictureReader = std::make_unique<PictureReader>();
    m_figure = Figure{};
    // The anchor is taken when the command arrives, not when the last byte does, and is copied to
    // the finished figure.
    m_figure.anchorLine = m_screen.topLine;
    m_stringActive = true;
    m_parseState = ParseState::PictureStream;
}

// Also the normal end of a picture. It destroys the reader, so a caller holding a reference to it
// must return without touching it again.
void Terminal::AbandonPicture() {
    m_pictureReader.reset();
    m_stringActive = false;
    m_parseState = ParseState::Ground;
}

void Terminal::OnPictureStream(uint8_t b) {
    PictureReader& r = *m_pictureReader;
    // 0xEE 0x01 stands for 0xFF and 0xEE 0x02 for 0x0D; after 0xEE any other byte stands for
    // itself, so 0xEE 0xEE is one 0xEE. The counts below are of decoded bytes.
    if (r.escaped) {
        r.escaped = false;
        if (b == 0x01)
            b = 0xFF;
        else if (b == 0x02)
            b = 0x0D;
    } else if (b == 0xEE) {
        r.escaped = true;
        return;
    }
    switch (r.phase) {
    case PictureReader::Phase::Head:
        // The head holds x and y as 16-bit values, then the 14-byte file header, then the bitmap
        // header's size at offset 18. The 'B' is therefore the fifth byte.
        r.head[r.headCount++] = b;
        if ((r.headCount == 5 && b != 'B') || (r.headCount == 6 && b != 'M')) {
            AbandonPicture();  // not a bitmap file: nothing says how long it is
            return;
        }
        if (r.headCount == sizeof r.head && !PictureHeaderReady()) AbandonPicture();
        return;
    case PictureReader::Phase::Header:
        r.data[r.dataCount++] = b;
        if (r.dataCount == r.headerSize) FinishPicture();
        return;
    case PictureReader::Phase::Data:
        r.data[r.dataCount++] = b;
        // FinishPicture has sized data to the whole picture, so a full buffer marks the end.
        if (r.dataCount == r.data.size()) {
            Figure f;
            f.type = FigureType::Picture;
            f.x = U16(r.head);
            f.y = U16(r.head + 2);
            // The picture's fields move first; in the other order this assignment would overwrite
            // the data.
            f.picture = std::move(r.picture);
            f.picture.data = std::move(r.data);
            f.anchorLine = m_figure.anchorLine;
            QueueFigure(std::move(f));
            AbandonPicture();
        }
        return;
    case PictureReader::Phase::Skip:
        // FinishPicture sets skipLeft to at least 1, so the decrement cannot wrap.
        if (--r.skipLeft == 0) AbandonPicture();
        return;
    }
}

// The file header and the bitmap header's size have arrived.
bool Terminal::PictureHeaderReady() {
    PictureReader& r = *m_pictureReader;
    r.fileSize = U32(r.head + 4 + 2);
    r.bitsOffset = U32(r.head + 4 + 10);
    r.headerSize = U32(r.head + 18);
    // The size is bounded before it sizes the buffer.
    if (r.headerSize != 12 && (r.headerSize < 40 || r.headerSize > kMaxHeaderSize)) return false;
    r.data.assign(r.headerSize, 0);
    // The size field is itself the first 4 bytes of the bitmap header. With it put back,
    // FinishPicture can use offsets from the header's start.
    std::memcpy(r.data.data(), r.head + 18, 4);
    r.dataCount = 4;
    r.phase = PictureReader::Phase::Header;
    return true;
}

// The bitmap header has arrived: check it, then keep or skip the rest.
void Terminal::FinishPicture() {
    PictureReader& r = *m_pictureReader;
    const uint8_t* h = r.data.data();
    const bool core = r.headerSize == 12;
    // The core header has unsigned 16-bit sides, the info header signed 32-bit ones. Holding them
    // in 64 bits lets the most negative height be negated without overflow.
    const int64_t width = core ? U16(h + 4) : static_cast<int32_t>(U32(h + 4));
    const int64_t rawHeight = core ? U16(h + 6) : static_cast<int32_t>(U32(h + 8));
    const uint32_t bits = core ? U16(h + 10) : U16(h + 14);
    const uint32_t compression = core ? 0 : U32(h + 16);
    const uint32_t used = (!core && r.headerSize >= 36) ? U32(h + 32) : 0;
    // The file counts this offset from its own start, data from after the 14-byte header: 54
    // becomes 40. An offset below 14 becomes 0 and fails the check below.
    const uint64_t bitsStart = r.bitsOffset >= 14 ? r.bitsOffset - 14ull : 0;
    const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;

    bool usable = width >= 1 && width <= kMaxPictureSide && height >= 1 && height <= kMaxPictureSide &&
                  ValidBitCount(bits) && bitsStart >= r.headerSize && bitsStart <= r.headerSize + kMaxTableGap &&
                  (r.fileSize == 0 || r.bitsOffset <= r.fileSize) &&
                  (rawHeight > 0 || compression == 0 || compression == 3);
    uint64_t stride = 0, total = 0;
    if (usable) {
        // Bits are rounded up to bytes, then to a multiple of 4: 5 pixels of 24 bits are 15 bytes,
        // stored as 16.
        stride = ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 7) / 8 + 3) & ~3ull;
        total = bitsStart + stride * static_cast<uint64_t>(height);
        try {
            std::vector<uint8_t> whole(static_cast<std::size_t>(total), 0);
            std::memcpy(whole.data(), r.data.data(), r.headerSize);
            // The header stays at the front and dataCount is unchanged, so the next byte lands
            // right after it. h points into the old buffer and must not be used from here on.
            r.data.swap(whole);
        } catch (const std::bad_alloc&) {
            usable = false;
        }
    }
    if (!usable) {
        // Consumed as its header says, not drawn; a size nothing can check ends it now.
        const uint64_t consumed = 14ull + r.headerSize;
        // total is set only if the header passed and the allocation failed; otherwise the file's
        // own size has to serve. A size of 0 ends the picture at once.
        const uint64_t size = total != 0 ? total + 14 : r.fileSize;
        if (size <= consumed || size > kMaxPictureFile) {
            AbandonPicture();
            return;
        }
        r.skipLeft = size - consumed;
        r.data = {};
        r.phase = PictureReader::Phase::Skip;
        return;
    }
    Picture& p = r.picture;
    p.width = static_cast<int32_t>(width);
    p.height = static_cast<int32_t>(height);
    p.topDown = rawHeight < 0;
    p.bitCount = static_cast<uint16_t>(bits);
    p.compression = compression;
    p.headerSize = r.headerSize;
    p.colourTableOffset = r.headerSize;
    p.colourEntrySize = core ? 3 : 4;
    // A count of 0 means the full table, such as 256 for 8 bits. It is then cut to what fits
    // before the bits: with a 40-byte header and bitsStart 104, 64 / 4 leaves 16 entries.
    uint64_t entries = bits <= 8 ? (used != 0 ? used : (1ull << bits)) : 0;
    const uint64_t room = (bitsStart - r.headerSize) / p.colourEntrySize;
    if (entries > room) entries = room;
    p.colourEntries = static_cast<uint32_t>(entries);
    p.bitsOffset = static_cast<uint32_t>(bitsStart);
    p.stride = static_cast<uint32_t>(stride);
    r.phase = PictureReader::Phase::Data;  // at least one byte follows: bits start after the header
}

}  // namespace lv
