// The scroll-back as it fills: the memory of the ring after 0, 1,000, 10,000
// and 100,000 lines at each screen width, and the time to scroll them in.
#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Capacity is counted instead of size, so the figure is the memory held, spare room of the vectors
// included. The renditions are scaled by two bytes an element; the other four arrays count one
// byte an element.
std::size_t RingBytes(const lv::ScreenBuffer& s) {
    return s.chars.capacity() + s.charsets.capacity() + s.renditions.capacity() * sizeof(uint16_t) +
           s.lineAttrs.capacity() + s.lineHigh.capacity();
}

}  // namespace

int main() {
    std::printf("%-8s %-8s %10s %10s %12s %10s\n", "columns", "lines", "history", "ring", "memory KB", "ms");
    for (int width : {0, 1, 2}) {
        auto record = lv::NewConfigRecord();
        lv::SetConfigDefaults(*record);
        record->screenWidth = static_cast<uint8_t>(width);
        lv::NullTerminalHost host;
        lv::Terminal t(*record, host);
        if (!t.Start()) return 1;
        int written = 0;
        for (int lines : {0, 1000, 10000, 100000}) {
            std::string text;
            // The terminal lives on across the line counts, so text holds just the lines still
            // missing: the step to 10,000 feeds 9,000 lines, numbered 1000 to 9999. The ms column
            // is therefore the cost of that step, not of the whole fill, and building the text
            // stays outside it.
            for (int n = written; n < lines; ++n) text += "line " + std::to_string(n) + " of the scroll-back test\r\n";
            const auto start = std::chrono::steady_clock::now();
            t.InterpretBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            written = lines;
            const lv::ScreenBuffer& s = t.screen();
            std::printf("%-8d %-8d %10d %10d %12zu %10.1f\n", s.columns, lines, s.HistoryLines(), s.ringLines,
                        RingBytes(s) / 1024, ms);
        }
    }
    return 0;
}
