// The interpreter must not allocate per byte: text, dense sequences, Thai and
// scrolling run with the allocator counted.
#include "config/ConfigRecord.h"
#include "support/ReplacedAllocator.h"
#include "terminal/Terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <span>
#include <string>

namespace {
// Counts each allocation that reaches the replaced allocator, then feeds a prepared stream to a
// running terminal and expects the count to stay at zero. The order matters: the scroll-back is
// filled and the stream built first, then the count is reset and the stream interpreted, once byte
// by byte and once in batches. The counter is atomic, so allocations from other threads would be
// counted without a race.
std::atomic<long> g_allocations{0};
}

namespace lv::test {
void* ReplacedAllocate(std::size_t n, std::size_t align) {
    ++g_allocations;
    return PlainAllocate(n, align);
}
}  // namespace lv::test

namespace {

TEST(NoAllocation, InterpretingTextSequencesAndThaiAllocatesNothing) {
    auto record = lv::NewConfigRecord();
    lv::SetConfigDefaults(*record);
    lv::NullTerminalHost host;
    lv::Terminal terminal(*record, host);
    ASSERT_TRUE(terminal.Start());
    // The scroll-back grows as lines scroll off: fill it first.
    for (int i = 0; i < lv::kMaxHistoryLines + 100; ++i) terminal.InterpretByte('\n');
    ASSERT_TRUE(terminal.screen().historyFull);
    std::string stream;
    for (int i = 0; i < 200; ++i) {
        stream += "plain text line " + std::to_string(i) + "\r\n";
        stream += "\x1b[1;31mred\x1b[0m \x1b[4;44mblue\x1b[m\x1b[5;10H\x1b[K\x1b[2@\x1b[3P\x1b[L\x1b[M\x1b[24;1H";
        stream += "\xa1\xd4\xe8\xa1\xd5\xe9  \xb9\xd1\xe9\xb9\x85\r\n";
        // The literal is split before 7 and 8 because a hex escape takes every hex digit that
        // follows: \x1b7 would be one number.
        stream +=
            "\x1b[5;20r\x1b[20;1H\n\n\x1bM\x1b[r\x1b(0lqk\x1b(B\x1b#6\x1b[?25l\x1b[?25h\x1b"
            "7\x1b"
            "8";
    }
    // Start-up, filling and building the string allocate too; only what follows counts.
    g_allocations = 0;
    for (char c : stream) terminal.InterpretByte(static_cast<uint8_t>(c));
    EXPECT_EQ(g_allocations.load(), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (std::size_t i = 0; i < stream.size(); i += 2048)
        terminal.InterpretBytes(std::span<const uint8_t>(bytes + i, std::min<std::size_t>(2048, stream.size() - i)));
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
