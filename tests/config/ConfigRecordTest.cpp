// The configuration record: defaults, scrambling and the file.
#include "config/ConfigRecord.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lv;
using lv::test::ReadBytes;
using lv::test::RecordingMessageSink;
using lv::test::TempDir;
using lv::test::WriteBytes;

namespace {

// SetConfigDefaults does not touch the scramble key or reserved2181, so in this record those bytes
// are as NewConfigRecord left them.
std::unique_ptr<ConfigRecord> Defaults() {
    auto r = NewConfigRecord();
    SetConfigDefaults(*r);
    return r;
}

// Compares raw memory, the scramble key and the reserved bytes included. Two records with equal
// settings but different keys are therefore not the same here.
bool SameBytes(const ConfigRecord& a, const ConfigRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A scrambled image of a record, as it would be on disk.
std::vector<unsigned char> FileImage(ConfigRecord r, uint8_t k0 = 1, uint8_t k1 = 2) {
    // The record was passed by value, so only the copy is scrambled and the caller's stays
    // readable. ScrambleImage also stores both key bytes in the image, which is what lets a reader
    // undo it.
    ScrambleImage(r, k0, k1);
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    return std::vector<unsigned char>(b, b + sizeof r);
}

}  // namespace

// A sample of fields across the record. A changed default must be changed here too, and in the CLI
// tests that look for the printed values.
TEST(ConfigDefaults, ChosenFieldsHaveTheirDefaults) {
    auto r = Defaults();
    EXPECT_EQ(FieldText(r->tag), "User");
    EXPECT_EQ(r->formatNumber, 64u);
    EXPECT_EQ(r->baudIndex, 4);
    EXPECT_EQ(r->kermitSendPacket, 1000u);
    EXPECT_EQ(FieldText(r->downloadDir), ".");
    EXPECT_EQ(r->tabWidth, 8);
    EXPECT_EQ(r->printerPort, 5);
    EXPECT_EQ(FieldText(r->printFile), "Lanvista.prn");
    EXPECT_EQ(FieldText(r->hangupString), "```+++```ATH");
    EXPECT_EQ(r->online, 1);
    EXPECT_EQ(FieldText(r->captureFile), "Lanvista.log");
    // 7-Light Gray is red 192, green 192, blue 192; 9-Blue is (0,0,185) stored blue first.
    EXPECT_EQ(r->palette[9].blue, 185);
    // Palette entry 9 has blue 185 and red 0, while entry 2 has red 255. Checking both ends of the
    // triple catches a swap of blue and red.
    EXPECT_EQ(r->palette[9].red, 0);
    EXPECT_EQ(r->palette[2].red, 255);
    EXPECT_EQ(r->attrColors[4].foreground, 0u);
    EXPECT_EQ(r->attrColors[4].background, 7u);
    EXPECT_EQ(r->attrColors[15].background, 5u);
    // The tag is "User" and then zeros, all 100 bytes.
    for (int i = 4; i < 100; ++i) EXPECT_EQ(r->tag[i], 0) << i;
}

// The fill value 0xAB tells a byte that was left alone from one that was written. The key and
// reserved bytes must still hold it, while hostHistoryCount must have become 0.
TEST(ConfigDefaults, TrailerIsKept) {
    auto r = NewConfigRecord();
    std::memset(r.get(), 0xAB, sizeof(ConfigRecord));
    SetConfigDefaults(*r);
    EXPECT_EQ(r->scrambleKey[0], 0xAB);
    EXPECT_EQ(r->scrambleKey[1], 0xAB);
    EXPECT_EQ(r->reserved2181[0], 0xAB);
    EXPECT_EQ(r->reserved2181[1], 0xAB);
    EXPECT_EQ(uint32_t{r->hostHistoryCount}, 0u);  // packed: compared as a copy
}

TEST(ConfigScramble, RoundTripsEveryByteAndHidesText) {
    auto r = Defaults();
    // Nonzero reserved bytes make the round trip cover the trailer with values that a cleared
    // field could not match.
    r->reserved2181[0] = 0x5A;
    r->reserved2181[1] = 0xC3;
    ConfigRecord image = *r;
    ScrambleImage(image, 0x12, 0x34);
    EXPECT_EQ(image.scrambleKey[0], 0x12);
    EXPECT_EQ(image.scrambleKey[1], 0x34);
    EXPECT_NE(std::memcmp(image.tag, "User", 4), 0);
    UnscrambleImage(image);
    // UnscrambleImage leaves the key in the image. The expected record needs the same key bytes,
    // or the comparison of all bytes would fail on them alone.
    r->scrambleKey[0] = 0x12;
    r->scrambleKey[1] = 0x34;
    EXPECT_TRUE(SameBytes(image, *r));
}

TEST(ConfigFile, WriteThenReadGivesTheSameRecordTrailerIncluded) {
    TempDir dir;
    RecordingMessageSink messages;
    auto saved = Defaults();
    SetFieldText(saved->tcpHost, "host.example:2323");
    saved->palette[3] = {1, 2, 3};
    saved->reserved2181[1] = 0x77;
    ASSERT_TRUE(WriteConfigFile(*saved, dir.file("a.ini"), messages));
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.ini")), kConfigRecordSize);

    auto loaded = NewConfigRecord();
    ASSERT_TRUE(ReadConfigFile(*loaded, dir.file("a.ini"), messages));
    // This comparison includes the key bytes, so a successful write must also leave the key it
    // used in the caller's record. Code that writes a record should expect those two bytes to
    // change.
    EXPECT_TRUE(SameBytes(*loaded, *saved));
    EXPECT_TRUE(messages.ids.empty());
}

TEST(ConfigFile, IsOwnerOnlyAndReplacesTheOldFile) {
    TempDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.file("p.ini");
    // The old file is longer than a record and, after the chmod below, readable by everyone.
    // Writing over it in place would keep its mode, and without truncation its extra length too.
    WriteBytes(path, std::vector<unsigned char>(5000, 'x'));
    ::chmod(path.c_str(), 0644);
    auto r = Defaults();
    ASSERT_TRUE(WriteConfigFile(*r, path, messages));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write the new file, whatever the mode of the one it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kConfigRecordSize));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A missing file counts as success: the call returns true, reports nothing and fills the record
// with defaults. The comparison covers all bytes, so the trailer must match a fresh record as
// well.
TEST(ConfigFile, MissingFileGivesDefaultsWithoutMessage) {
    TempDir dir;
    RecordingMessageSink messages;
    auto r = NewConfigRecord();
    ASSERT_TRUE(ReadConfigFile(*r, dir.file("new.ini"), messages));
    EXPECT_TRUE(messages.ids.empty());
    auto d = Defaults();
    EXPECT_TRUE(SameBytes(*r, *d));
}

// Each damaged file is rejected with 10005.
TEST(ConfigFile, DamagedFilesAreRejected) {
    // The spoil function changes the plain record before it is scrambled, so the file unscrambles
    // properly and only its content is wrong. The size then cuts the finished image.
    struct Case {
        const char* what;
        void (*spoil)(ConfigRecord&);
        std::size_t size;
    };
    // The tag must match in full and in case: "Users" fails although it starts with "User". The
    // format number is compared as a whole, so 64 << 8, which is 16384, fails even though one of
    // its bytes is 64.
    const Case cases[] = {
        {"short file", [](ConfigRecord&) {}, kConfigRecordSize - 1},
        {"empty file", [](ConfigRecord&) {}, 0},
        {"lower-case tag", [](ConfigRecord& r) { SetFieldText(r.tag, "user"); }, kConfigRecordSize},
        {"longer tag", [](ConfigRecord& r) { SetFieldText(r.tag, "Users"); }, kConfigRecordSize},
        {"empty tag", [](ConfigRecord& r) { SetFieldText(r.tag, ""); }, kConfigRecordSize},
        {"format 63", [](ConfigRecord& r) { r.formatNumber = 63; }, kConfigRecordSize},
        {"format 64 << 8", [](ConfigRecord& r) { r.formatNumber = 64u << 8; }, kConfigRecordSize},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RecordingMessageSink messages;
        auto r = Defaults();
        c.spoil(*r);
        auto image = FileImage(*r);
        image.resize(c.size);
        WriteBytes(dir.file("bad.ini"), image);
        auto loaded = NewConfigRecord();
        EXPECT_FALSE(ReadConfigFile(*loaded, dir.file("bad.ini"), messages)) << c.what;
        // Exactly one message is expected, so a file must not be reported twice.
        EXPECT_EQ(messages.ids, std::vector<int>{10005}) << c.what;
    }
}

TEST(ConfigFile, TagBytesAfterTheNulAreIgnored) {
    TempDir dir;
    RecordingMessageSink messages;
    auto r = Defaults();
    // The tag's NUL is at index 4, so the junk at 5 to 8 lies behind it and the text still reads
    // "User". This is the accepted counterpart of the longer tag above.
    std::memcpy(r->tag + 5, "junk", 4);
    WriteBytes(dir.file("t.ini"), FileImage(*r));
    auto loaded = NewConfigRecord();
    EXPECT_TRUE(ReadConfigFile(*loaded, dir.file("t.ini"), messages));
}

TEST(ConfigFile, LongerFileIsReadByItsFirstRecord) {
    TempDir dir;
    RecordingMessageSink messages;
    auto r = Defaults();
    r->tabWidth = 4;
    auto image = FileImage(*r, 9, 8);
    // Only a file that is too short is rejected. The 300 added bytes must be ignored.
    image.insert(image.end(), 300, 0xEE);
    WriteBytes(dir.file("long.ini"), image);
    auto loaded = NewConfigRecord();
    ASSERT_TRUE(ReadConfigFile(*loaded, dir.file("long.ini"), messages));
    EXPECT_EQ(loaded->tabWidth, 4);
    // The key has to be taken from its place inside the record. Read from the end of the file, it
    // would be 0xEE and the tag would not unscramble.
    EXPECT_EQ(loaded->scrambleKey[0], 9);
}

TEST(ConfigFile, SavesInDifferentSecondsDiffer) {
    // The key comes from the clock; two keys give two different images.
    auto r = Defaults();
    // Each comparison changes one key byte and keeps the other, so both bytes have to count.
    EXPECT_NE(FileImage(*r, 0x10, 0x00), FileImage(*r, 0x11, 0x00));
    EXPECT_NE(FileImage(*r, 0x10, 0x00), FileImage(*r, 0x10, 0x01));
}

TEST(ConfigFile, SavesInDifferentSecondsDifferOnDisk) {
    TempDir dir;
    RecordingMessageSink messages;
    auto r = Defaults();
    ASSERT_TRUE(WriteConfigFile(*r, dir.file("1.ini"), messages));
    const auto first = ReadBytes(dir.file("1.ini"));
    // The start is taken after the first save, so once the clock moves past it the second save
    // falls in a later second and gets another key. The wait lasts about a second at most.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) ::usleep(20000);
    ASSERT_TRUE(WriteConfigFile(*r, dir.file("2.ini"), messages));
    EXPECT_NE(first, ReadBytes(dir.file("2.ini")));
}

TEST(ConfigFile, FailedWriteKeepsTheOldFileAndTheRecord) {
    TempDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.file("keep.ini");
    auto r = Defaults();
    ASSERT_TRUE(WriteConfigFile(*r, path, messages));
    const auto before = ReadBytes(path);

    // A folder that cannot take new files: the temporary file cannot be created.
    ::chmod(dir.path().c_str(), 0500);
    auto changed = Defaults();
    changed->tabWidth = 3;
    // A successful write changes the key bytes in the record, so this copy is needed to show that
    // a failed one changes nothing.
    const ConfigRecord copy = *changed;
    const bool ok = WriteConfigFile(*changed, path, messages);
    ::chmod(dir.path().c_str(), 0700);
    // Root is not bound by the folder's mode, so the write would succeed and the checks below
    // would not apply. The skip comes after the mode is restored, which lets the folder be removed
    // in either case.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages.ids, std::vector<int>{10001});
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(SameBytes(*changed, copy));
}

TEST(ConfigFile, ShortWriteReportsAndKeepsTheOldFile) {
    // A file-size limit below the record makes the write come up short, as a
    // full disk would; root is bound by it too.
    TempDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.file("full.ini");
    auto r = Defaults();
    ASSERT_TRUE(WriteConfigFile(*r, path, messages));
    const auto before = ReadBytes(path);

    auto changed = Defaults();
    changed->tabWidth = 5;
    const ConfigRecord copy = *changed;
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that WriteConfigFile can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so it covers this one call and is lifted before any
    // check can print or write a report.
    const bool ok = WriteConfigFile(*changed, path, messages);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    // 10003 reports a file that was created but could not be written in full, while 10001 reports
    // one that could not be created.
    EXPECT_EQ(messages.ids, std::vector<int>{10003});
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(SameBytes(*changed, copy));
    // One entry in the folder means that the partly written temporary file was removed and only
    // full.ini remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Missing parent folders are not created. The write fails with the same message as a folder that
// takes no new files.
TEST(ConfigFile, UncreatableFileReports10001) {
    TempDir dir;
    RecordingMessageSink messages;
    auto r = Defaults();
    EXPECT_FALSE(WriteConfigFile(*r, dir.file("no/such/folder.ini"), messages));
    EXPECT_EQ(messages.ids, std::vector<int>{10001});
}
