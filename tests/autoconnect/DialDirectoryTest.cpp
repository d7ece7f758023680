// Dial-directory records and files: whole records only, bounded texts,
// name order, duplicates refused, and a file that round-trips byte for byte.
#include "autoconnect/DialDirectory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lv {
namespace {
using namespace lv::test;

std::vector<unsigned char> Record(const char* name, const char* description, const char* number, uint32_t calls,
                                  uint32_t when) {
    std::vector<unsigned char> r(kDialRecordSize, 0);
    std::memcpy(r.data(), name, std::strlen(name));
    std::memcpy(r.data() + 9, description, std::strlen(description));
    std::memcpy(r.data() + 30, number, std::strlen(number));
    for (int i = 0; i < 4; ++i) r[46 + i] = static_cast<unsigned char>(calls >> (8 * i));
    for (int i = 0; i < 4; ++i) r[50 + i] = static_cast<unsigned char>(when >> (8 * i));
    return r;
}

std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DialDirectoryFile, LoadsWholeRecordsInNameOrderAndIgnoresTheTail) {
    TempDir dir;
    auto bytes = Join({Record("BETA", "second", "222", 7, 1000), Record("ALPHA", "first", "111", 0x01020304, 2000)});
    bytes.insert(bytes.end(), {'G', 'A', 'M', 'M', 'A', 0, 1, 2});  // short tail
    WriteBytes(dir.file("Lanvista.dir"), bytes);
    const DialDirectory d = LoadDialDirectory(dir.file("Lanvista.dir"));
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].name, "ALPHA");
    EXPECT_EQ(d.entries[0].calls, 0x01020304u);
    EXPECT_EQ(d.entries[0].lastCall, 2000u);
    EXPECT_EQ(d.entries[1].description, "second");
    EXPECT_EQ(d.entries[1].number, "222");
    EXPECT_FALSE(d.changed);
}

TEST(DialDirectoryFile, MissingEmptyAndGarbageFiles) {
    TempDir dir;
    EXPECT_TRUE(LoadDialDirectory(dir.file("none.dir")).entries.empty());
    WriteBytes(dir.file("empty.dir"), {});
    EXPECT_TRUE(LoadDialDirectory(dir.file("empty.dir")).entries.empty());
    // Texts without their zero: bounded by the field; duplicates and empty names dropped.
    std::vector<unsigned char> garbage(kDialRecordSize * 3, 0xFF);
    garbage[kDialRecordSize * 2] = 0;  // third record: empty name
    WriteBytes(dir.file("garbage.dir"), garbage);
    const DialDirectory d = LoadDialDirectory(dir.file("garbage.dir"));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].name.size(), kDialNameMax);
    EXPECT_EQ(d.entries[0].description.size(), kDialDescriptionMax);
    EXPECT_EQ(d.entries[0].number.size(), kDialNumberMax);
    EXPECT_EQ(d.entries[0].calls, 0xFFFFFFFFu);
    // A directory cannot be opened as a file of records.
    EXPECT_TRUE(LoadDialDirectory(dir.path().string()).entries.empty());
}

TEST(DialDirectoryFile, SaveWritesRecordsInListOrderAndRoundTrips) {
    TempDir dir;
    const auto bytes = Join({Record("ALPHA", "first", "111", 3, 2000), Record("BETA", "second", "222", 7, 1000)});
    WriteBytes(dir.file("a.dir"), bytes);
    DialDirectory d = LoadDialDirectory(dir.file("a.dir"));
    d.changed = true;
    ASSERT_TRUE(SaveDialDirectory(d, dir.file("b.dir")));
    EXPECT_FALSE(d.changed);
    EXPECT_EQ(ReadBytes(dir.file("b.dir")), bytes);
    // A save that cannot be made leaves the list marked as changed.
    d.changed = true;
    EXPECT_FALSE(SaveDialDirectory(d, dir.file("missing/sub/c.dir")));
    EXPECT_TRUE(d.changed);
}

TEST(DialDirectoryList, AddReplaceRemove) {
    DialDirectory d;
    EXPECT_EQ(AddEntry(d, {"BETA", "b", "2"}), kEntryAdded);
    EXPECT_EQ(AddEntry(d, {"ALPHA", "a", "1"}), kEntryAdded);
    EXPECT_EQ(d.entries[0].name, "ALPHA");
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(AddEntry(d, {"ALPHA", "again", "3"}), kEntryDuplicate);
    EXPECT_EQ(AddEntry(d, {"", "none", "3"}), kEntryNoName);
    EXPECT_EQ(AddEntry(d, {"LONGERNAME", "x", "4"}), kEntryAdded);  // cut to 8
    EXPECT_EQ(d.entries[2].name, "LONGERNA");
    ASSERT_EQ(d.entries.size(), 3u);
    // Renaming onto another entry's name is refused and loses nothing.
    EXPECT_EQ(ReplaceEntry(d, {"BETA", "a2", "1"}, 0), kEntryDuplicate);
    EXPECT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries[0].description, "a");
    EXPECT_EQ(ReplaceEntry(d, {"ZULU", "z", "9"}, 0), kEntryAdded);
    EXPECT_EQ(d.entries.back().name, "ZULU");
    EXPECT_EQ(d.entries.front().name, "BETA");
    // Keeping the name while editing the rest is allowed.
    EXPECT_EQ(ReplaceEntry(d, {"ZULU", "z2", "99"}, 2), kEntryAdded);
    EXPECT_EQ(d.entries.back().number, "99");
    EXPECT_TRUE(RemoveEntry(d, 0));
    EXPECT_FALSE(RemoveEntry(d, 5));
    EXPECT_EQ(d.entries.size(), 2u);
}

TEST(DialDirectoryList, ListLinePadsTheFields) {
    DialEntry e{"HQ", "Head office", "5551234", 12, 0};
    const std::string line = DialListLine(e);
    const std::string want = std::string("HQ") + std::string(6, ' ') + "  " + "Head office" + std::string(9, ' ') + "  " +
                             "5551234" + std::string(8, ' ') + "  " + "   12";
    EXPECT_EQ(line.substr(0, want.size()), want);
    // "dd-Mon-yy hh:mm" follows after two blanks.
    EXPECT_EQ(line.size(), 8u + 2 + 20 + 2 + 15 + 2 + 5 + 2 + 15);
    EXPECT_EQ(line[line.size() - 13], '-');
}

}  // namespace
}  // namespace lv
