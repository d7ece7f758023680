// The keyboard map: default tables and the fixed-size file.
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "keyboard/KeyMap.h"
#include "keyboard/KeyText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

using test::ReadBytes;
using test::RecordingMessageSink;
using test::TempDir;
using test::WriteBytes;

// Gives the default map as a flat byte vector, so that a test can compare or alter a whole image
// at once. The range runs from Data() over kKeyMapSize bytes, the same length a saved file has.
std::vector<unsigned char> DefaultImage() {
    KeyMap map;
    DefaultKeyMapAll(map);
    return std::vector<unsigned char>(map.Data(), map.Data() + kKeyMapSize);
}

// Rows hold the key-text form so that control bytes stay readable. Entry 69 of table 3, for
// example, holds the single byte 0x7F, which EncodeKeyText turns into the four characters \177
// before the comparison.
TEST(KeyMapDefaults, SpotChecksOfEachTable) {
    KeyMap map{};
    DefaultKeyMapAll(map);
    struct Row {
        int table;
        int entry;
        const char* text;  // key-text form
    } rows[] = {
        {0, 0, "^[OP"},      {3, 0, "^[[M"},    {1, 12, "^[[23~"}, {3, 12, "^[[Y"},  {2, 22, ""},     {3, 22, "^[[i"},
        {4, 5, "^[[17~"},    {0, 24, ""},       {0, 58, "^M"},     {0, 60, "^[OQ"},  {3, 60, "/"},    {0, 64, "^[OP"},
        {3, 64, ""},         {0, 65, "^H"},     {3, 69, "\\177"},  {0, 69, "^[[3~"}, {3, 73, "^[[G"}, {0, 78, "Pause"},
        {3, 79, "Printscr"}, {0, 80, "^[[25~"}, {4, 81, "^[OA"},   {3, 84, "^[OD"},  {0, 85, "^[Op"}, {0, 94, "^[Oy"},
        {3, 95, "^[OM"},     {0, 96, "^[On"},   {0, 97, "^[Om"},   {4, 98, "^[Ol"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EncodeKeyText(map.Entry(r.table, r.entry)), r.text) << r.table << "/" << r.entry;
    // Tables 0, 1, 2 and 4 share one set of defaults, so a row above for one of them holds for the
    // other three. Table 3 is left out because its strings differ.
    for (int t : {0, 1, 2, 4})
        for (int e = 0; e < kKeyEntryCount; ++e) EXPECT_EQ(map.Entry(t, e), map.Entry(0, e));
}

// Both tables are edited before the reset, so a DefaultKeyMap call that reached beyond table 3
// would wipe the "y" in table 2.
TEST(KeyMapDefaults, OneTableAtATime) {
    KeyMap map{};
    DefaultKeyMapAll(map);
    map.SetEntry(3, 0, "x");
    map.SetEntry(2, 0, "y");
    DefaultKeyMap(map, 3);
    EXPECT_EQ(map.Entry(3, 0), "\x1b[M");
    EXPECT_EQ(map.Entry(2, 0), "y");
}

// An entry takes 30 bytes: up to 29 of text and a closing zero. Forty letters are therefore cut to
// 29, and byte 29 stays zero.
TEST(KeyMapEntry, KeepsAtMost29BytesUpToAZero) {
    KeyMap map{};
    map.SetEntry(0, 1, std::string(40, 'a'));
    EXPECT_EQ(map.Entry(0, 1), std::string(29, 'a'));
    EXPECT_EQ(map.bytes[0][1][29], 0);
    // The length is passed because the literal has a zero inside; built from the pointer alone,
    // the string would end after "ab". Byte 3 still held an 'a' from the step before, so the check
    // on it shows that SetEntry clears old text.
    map.SetEntry(0, 1, std::string("ab\0cd", 5));
    EXPECT_EQ(map.Entry(0, 1), "ab");
    EXPECT_EQ(map.bytes[0][1][3], 0) << "the rest of the entry is cleared";
    // A full 30-byte entry from a file still gives 29 bytes.
    std::memset(map.bytes[0][2], 'z', kKeyEntrySize);
    // With no zero in the entry, Entry has to stop by count; a plain C string read would run on
    // into entry 3.
    EXPECT_EQ(map.Entry(0, 2).size(), 29u);
}

TEST(KeyMapFile, SaveAndLoadRoundTrip) {
    TempDir dir;
    RecordingMessageSink messages;
    KeyMap map{};
    DefaultKeyMapAll(map);
    // The value ends in a byte above 0x7F, so the round trip also covers text that is not ASCII.
    map.SetEntry(4, 30, "\x1b[99~\xa1");
    const std::string path = dir.file(kKeyMapFileName);
    ASSERT_TRUE(SaveKeyMap(map, path, messages));
    EXPECT_EQ(ReadBytes(path).size(), kKeyMapSize);
    // The file is the raw map: four whole tables come first, then 30 entries of 30 bytes, so the
    // text starts 900 bytes into table 4.
    EXPECT_EQ(ReadBytes(path)[4 * kKeyTableSize + 30 * kKeyEntrySize], 0x1B);

    KeyMap loaded{};
    // The target starts from the defaults, so the edited entry can come from nowhere but the file.
    DefaultKeyMapAll(loaded);
    ASSERT_TRUE(LoadKeyMap(loaded, path, messages));
    EXPECT_EQ(loaded.Entry(4, 30), "\x1b[99~\xa1");
    EXPECT_TRUE(messages.ids.empty());
}

TEST(KeyMapFile, MissingFileKeepsDefaultsSilently) {
    TempDir dir;
    RecordingMessageSink messages;
    KeyMap map{};
    DefaultKeyMapAll(map);
    // A missing file counts as success, since the defaults already in the map are a usable result.
    EXPECT_TRUE(LoadKeyMap(map, dir.file("none.kbd"), messages));
    EXPECT_TRUE(messages.ids.empty());
    EXPECT_EQ(std::vector<unsigned char>(map.Data(), map.Data() + kKeyMapSize), DefaultImage());
}

// A short file is reported with false and a message, yet the bytes that were read stay in the map
// and the rest keeps its earlier content.
TEST(KeyMapFile, ShortFileReplacesTheStartOnly) {
    TempDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.file(kKeyMapFileName);
    std::vector<unsigned char> head(100, 'q');
    WriteBytes(path, head);
    KeyMap map{};
    DefaultKeyMapAll(map);
    EXPECT_FALSE(LoadKeyMap(map, path, messages));
    EXPECT_EQ(messages.ids, std::vector<int>{10017});
    const auto expected = [&] {
        auto image = DefaultImage();
        std::fill(image.begin(), image.begin() + 100, 'q');
        return image;
    }();
    EXPECT_EQ(std::vector<unsigned char>(map.Data(), map.Data() + kKeyMapSize), expected);
    // 100 bytes fill entries 0 to 2 (90 bytes) and the first ten bytes of entry 3. The default
    // text there is shorter than ten bytes, so a zero still follows the last q.
    EXPECT_EQ(map.Entry(0, 3), std::string(10, 'q')) << "entry 3 holds bytes 90-99";
}

// One byte too many is ignored without a message; unlike a short file, it does not make the load
// fail.
TEST(KeyMapFile, LongerFileReadsTheMapOnly) {
    TempDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.file(kKeyMapFileName);
    auto image = DefaultImage();
    image.push_back('!');
    WriteBytes(path, image);
    KeyMap map{};
    EXPECT_TRUE(LoadKeyMap(map, path, messages));
    EXPECT_TRUE(messages.ids.empty());
}

TEST(KeyMapFile, UnwritableFolderKeepsTheOldFile) {
    // The superuser passes permission checks, so the save would succeed and the test would mean
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    TempDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.file(kKeyMapFileName);
    WriteBytes(path, {'o', 'l', 'd'});
    ::chmod(dir.path().c_str(), 0500);
    KeyMap map{};
    DefaultKeyMapAll(map);
    // EXPECT goes on after a failure where ASSERT would return, so the folder gets its write
    // permission back either way.
    EXPECT_FALSE(SaveKeyMap(map, path, messages));
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(messages.ids, std::vector<int>{10014});
    EXPECT_EQ(ReadBytes(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

// The save gets as far as replacing the target and fails there, so its temporary file has to be
// removed on that path too.
TEST(KeyMapFile, FailedReplaceLeavesNoTemporaryFile) {
    TempDir dir;
    RecordingMessageSink messages;
    KeyMap map{};
    // A non-empty folder in the target's place cannot be renamed over.
    const std::string target = dir.file("busy");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((target + "/x").c_str(), 0700), 0);
    EXPECT_FALSE(SaveKeyMap(map, target, messages));
    EXPECT_EQ(messages.ids, std::vector<int>{10014});
    int entries = 0;
    // The iterator does not descend into subfolders, so "busy" counts as one entry and the "x"
    // inside it is not seen.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(KeyMapLabels, DialogLabels) {
    EXPECT_STREQ(KeyEntryLabel(48), "KEYPAD 0");
    EXPECT_STREQ(KeyEntryLabel(63), "KEYPAD +");
    EXPECT_STREQ(KeyEntryLabel(64), "NumLock");
    EXPECT_STREQ(KeyEntryLabel(79), "Print Scr");
    EXPECT_STREQ(KeyEntryLabel(80), "Scr Lock");
    // Entry 81 has no label, and the null pointer tells a caller so. EXPECT_STREQ compares text,
    // hence the plain comparison here.
    EXPECT_EQ(KeyEntryLabel(81), nullptr);
    // The owned entries are not one run: 36 and 39 are owned, but 37 between them is not.
    EXPECT_TRUE(KeyEntryApplicationOwned(36));
    EXPECT_TRUE(KeyEntryApplicationOwned(39));
    EXPECT_TRUE(KeyEntryApplicationOwned(43));
    EXPECT_TRUE(KeyEntryApplicationOwned(45));
    EXPECT_FALSE(KeyEntryApplicationOwned(37));
}

}  // namespace
}  // namespace lv
