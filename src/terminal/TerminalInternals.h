// Records private to the terminal engine's sources: a saved host screen and
// the reader of a picture stream.
#pragma once

#include "terminal/Terminal.h"

#include <cstdint>
#include <vector>

namespace lv {

struct SavedScreen {
    ScreenBuffer screen;  // planes of rows lines, no history
    uint16_t rendition = kDefaultRendition;
    uint8_t terminalSettings[6] = {};  // terminalId .. thaiInputCheck
    uint8_t screenWidth = 0;
    uint8_t statusLine = 0;
    bool statusActive = false;
    bool hold = false;
    uint32_t charset = 0;
    bool insert = false;
};

struct Terminal::PictureReader {
    enum class Phase { Head, Header, Data, Skip };
    Phase phase = Phase::Head;
    bool escaped = false;
    uint8_t head[22] = {};  // x, y, the file header, the bitmap header's size
    int headCount = 0;
    uint32_t fileSize = 0;
    uint32_t bitsOffset = 0;  // from the start of the file
    uint32_t headerSize = 0;
    std::vector<uint8_t> data;  // bitmap header onwards
    std::size_t dataCount = 0;
    uint64_t skipLeft = 0;  // bytes still to consume without keeping them
    Picture picture;
};

}  // namespace lv
