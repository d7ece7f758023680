// Dial-directory records and files: whole records only, bounded texts,
// name order, duplicates refused, and a file that round-trips byte for byte.
#include "autoconnect/DialDirectory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace lv {
namespace {
using namespace lv::test;

std::vector<unsigned char> Record(const char* name, const char* description, const char* number, uint32_t calls,
                                  uint32_t when) {
    std::vector<unsigned char> r(kDialRecordSize, 0);
    std::memcpy(r.data(), name, std::strlen(name));
    std::memcpy(r.data() + 9, description, std::strlen(description));
    std::memcpy(r.data() + 30, number, std::strlen(number));
    for (std::size_t i = 0; i < 4; ++i) r[46 + i] = static_cast<unsigned char>(calls >> (8 * i));
    for (std::size_t i = 0; i < 4; ++i) r[50 + i] = static_cast<unsigned char>(when >> (8 * i));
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
    // Texts without their zero: bounded by the field.
    std::vector<unsigned char> garbage(kDialRecordSize * 2, 0xFF);
    WriteBytes(dir.file("garbage.dir"), garbage);
    const DialDirectory d = LoadDialDirectory(dir.file("garbage.dir"));
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].name.size(), kDialNameMax);
    EXPECT_EQ(d.entries[0].description.size(), kDialDescriptionMax);
    EXPECT_EQ(d.entries[0].number.size(), kDialNumberMax);
    EXPECT_EQ(d.entries[0].calls, 0xFFFFFFFFu);
    // A directory cannot be opened as a file of records.
    EXPECT_TRUE(LoadDialDirectory(dir.path().string()).entries.empty());
}

TEST(DialDirectoryFile, FifosAndDevicesAreNotOpened) {
    TempDir dir;
    const std::string fifo = dir.file("phones.dir");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening it would block until a writer came; it is refused at once.
    EXPECT_TRUE(LoadDialDirectory(fifo).entries.empty());
    EXPECT_TRUE(LoadDialDirectory("/dev/null").entries.empty());
    EXPECT_TRUE(LoadDialDirectory("/dev/zero").entries.empty());
}

// A file holds what it holds: no limit on the count, and records with an
// empty or a repeated name are written back as they were read.
TEST(DialDirectoryFile, EveryRecordSurvivesASave) {
    TempDir dir;
    std::vector<unsigned char> bytes;
    const std::size_t many = 70000;
    bytes.reserve(many * kDialRecordSize);
    for (std::size_t i = 0; i < many; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "N%07zu", i);
        const auto r = Record(name, "", "1", static_cast<uint32_t>(i), 0);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    for (const auto& r :
         {Record("", "no name", "5", 1, 0), Record("TWIN", "first", "6", 2, 0), Record("TWIN", "second", "7", 3, 0)})
        bytes.insert(bytes.end(), r.begin(), r.end());
    WriteBytes(dir.file("big.dir"), bytes);
    DialDirectory d = LoadDialDirectory(dir.file("big.dir"));
    ASSERT_EQ(d.entries.size(), many + 3);
    EXPECT_EQ(d.entries.front().description, "no name");  // the empty name sorts first
    EXPECT_EQ(d.entries[many + 1].description, "first");  // twins keep their file order
    EXPECT_EQ(d.entries[many + 2].description, "second");
    // Editing a twin without renaming it is allowed; renaming onto a taken name is not.
    EXPECT_EQ(ReplaceEntry(d, {"TWIN", "first, edited", "6"}, many + 1), kEntryAdded);
    EXPECT_EQ(ReplaceEntry(d, {"TWIN", "x", "8"}, 1), kEntryDuplicate);
    ASSERT_TRUE(SaveDialDirectory(d, dir.file("big.dir")));
    const DialDirectory again = LoadDialDirectory(dir.file("big.dir"));
    ASSERT_EQ(again.entries.size(), many + 3);
    EXPECT_EQ(again.entries[many].calls, static_cast<uint32_t>(many - 1));
    EXPECT_EQ(again.entries[many + 1].description, "first, edited");
    EXPECT_EQ(again.entries[many + 2].description, "second");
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
    const std::string want = std::string("HQ") + std::string(6, ' ') + "  " + "Head office" + std::string(9, ' ') +
                             "  " + "5551234" + std::string(8, ' ') + "  " + "   12";
    EXPECT_EQ(line.substr(0, want.size()), want);
    // "dd-Mon-yy hh:mm" follows after two blanks.
    EXPECT_EQ(line.size(), 8u + 2 + 20 + 2 + 15 + 2 + 5 + 2 + 15);
    EXPECT_EQ(line[line.size() - 13], '-');
}

}  // namespace
}  // namespace lv
