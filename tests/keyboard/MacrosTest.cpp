// Macros: the directory file, key files, recording and playback in pieces.
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "keyboard/Macros.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Exercises the macro table, its directory file and the key file of each slot inside a temporary
// directory. SetMacroEntry changes the table in memory and SaveMacroTable writes it out, so a
// second Macros object on the same directory shows what really reached the disk. Playback and
// recording work on the key files instead. Message ids pile up in the fixture's sink until it is
// cleared, so later checks in a test see earlier ids too.
MacroEntry Entry(uint32_t key, uint32_t modifier, const char* description) {
    MacroEntry e{};
    e.virtualKey = key;
    e.modifier = modifier;
    // The entry starts zeroed and the copy stops one byte short of the field, so the description
    // stays terminated even when the text is too long.
    std::strncpy(e.description, description, sizeof e.description - 1);
    return e;
}

class MacrosFixture : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay declared after dir, because members are built in declaration order and this
    // initializer reads the directory's path.
    Macros macros{dir.path().string()};
    RecordingMessageSink messages;
};

TEST_F(MacrosFixture, FileNames) {
    EXPECT_EQ(macros.DirectoryPath(), dir.file("Lanvista.mac"));
    // Slots count from 0 but file names count from 1, so slot 8 is Macro.9.
    EXPECT_EQ(macros.KeyFilePath(0), dir.file("Macro.1"));
    EXPECT_EQ(macros.KeyFilePath(8), dir.file("Macro.9"));
}

TEST_F(MacrosFixture, MissingOrEmptyDirectoryIsCreated) {
    // The first pass has no file and the second a file of zero length; both must end as a
    // complete, blank directory without any message.
    for (bool empty : {false, true}) {
        if (empty)
            WriteBytes(macros.DirectoryPath(), {});
        else
            ::unlink(macros.DirectoryPath().c_str());
        ASSERT_TRUE(macros.LoadMacroTable(messages));
        const auto bytes = ReadBytes(macros.DirectoryPath());
        ASSERT_EQ(bytes.size(), kMacroFileSize);
        // The explicit length keeps the terminating zero in the comparison: 16 characters plus the
        // zero make the 17-byte header.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), std::string("KOVAX MACRO V1.0\0", 17));
        EXPECT_TRUE(std::all_of(bytes.begin() + 17, bytes.end(), [](unsigned char b) { return b == 0; }));
    }
    EXPECT_TRUE(messages.ids.empty());
}

TEST_F(MacrosFixture, SaveAndLoadLittleEndianRecords) {
    macros.SetMacroEntry(2, Entry(112, kMacroCtrl, "login"));
    ASSERT_TRUE(macros.SaveMacroTable(messages));
    const auto bytes = ReadBytes(macros.DirectoryPath());
    ASSERT_EQ(bytes.size(), 449u);
    // A 17-byte header is followed by nine records of 48 bytes, 449 in all, so slot 2 starts at 17
    // + 96 = 113. Within a record the key is at 0, the modifier at 4 and the description at 8.
    const std::size_t at = 17 + 2 * 48;
    EXPECT_EQ(bytes[at], 112);
    EXPECT_EQ(bytes[at + 4], 2);
    EXPECT_EQ(std::string(bytes.begin() + at + 8, bytes.begin() + at + 13), "login");

    Macros other(dir.path().string());
    ASSERT_TRUE(other.LoadMacroTable(messages));
    EXPECT_EQ(other.FindMacro(112, kMacroCtrl), 2);
    EXPECT_FALSE(other.FindMacro(112, kMacroNone));
    EXPECT_STREQ(other.MacroEntryAt(2).description, "login");
}

TEST_F(MacrosFixture, StartupReadCreatesNothing) {
    ASSERT_TRUE(macros.ReadMacroTableAtStartup(messages));
    // Unlike LoadMacroTable, the startup read accepts a missing directory file without creating
    // it.
    EXPECT_FALSE(std::filesystem::exists(macros.DirectoryPath()));
    macros.SetMacroEntry(6, Entry(113, kMacroShift, "f2"));
    ASSERT_TRUE(macros.SaveMacroTable(messages));
    Macros next(dir.path().string());
    ASSERT_TRUE(next.ReadMacroTableAtStartup(messages));
    EXPECT_EQ(next.FindMacro(113, kMacroShift), 6);
    EXPECT_TRUE(messages.ids.empty());
}

TEST_F(MacrosFixture, ShortDirectoryIsInvalid) {
    // One byte less than the full 449 is enough to make the file invalid.
    std::vector<unsigned char> bytes(448, 0);
    WriteBytes(macros.DirectoryPath(), bytes);
    macros.SetMacroEntry(0, Entry(65, 0, "kept"));
    EXPECT_FALSE(macros.LoadMacroTable(messages));
    EXPECT_EQ(messages.ids, std::vector<int>{10035});
    EXPECT_EQ(macros.FindMacro(65, 0), 0) << "the table in memory stays";
}

TEST_F(MacrosFixture, HeaderIsNotExamined) {
    std::vector<unsigned char> bytes(449, 0);
    std::memset(bytes.data(), 'Z', 17);
    // First byte after the header, which is the low byte of the key in slot 0.
    bytes[17] = 70;
    WriteBytes(macros.DirectoryPath(), bytes);
    ASSERT_TRUE(macros.LoadMacroTable(messages));
    EXPECT_EQ(macros.FindMacro(70, 0), 0);
}

TEST_F(MacrosFixture, UncreatableDirectory) {
    Macros nowhere(dir.file("missing-folder"));
    EXPECT_FALSE(nowhere.LoadMacroTable(messages));
    EXPECT_EQ(messages.ids, std::vector<int>{10031});
    messages.clear();
    EXPECT_FALSE(nowhere.SaveMacroTable(messages));
    EXPECT_EQ(messages.ids, std::vector<int>{10031});
    EXPECT_FALSE(nowhere.StartRecording(0, messages));
    // The sink was not cleared after the save, so 10031 is still there and the failed start adds
    // 10036.
    EXPECT_EQ(messages.ids, (std::vector<int>{10031, 10036}));
    EXPECT_FALSE(nowhere.Recording());
}

TEST_F(MacrosFixture, FindMacroTakesTheFirstAssignedSlot) {
    macros.SetMacroEntry(5, Entry(70, kMacroShift, ""));
    macros.SetMacroEntry(7, Entry(70, kMacroShift, ""));
    // Slot 1 comes before the others and has the same modifier, but its key of 0 marks it as
    // unassigned.
    macros.SetMacroEntry(1, Entry(0, kMacroShift, ""));
    EXPECT_EQ(macros.FindMacro(70, kMacroShift), 5);
    EXPECT_FALSE(macros.FindMacro(0, kMacroShift)) << "key 0 is never a macro";
}

struct PieceCase {
    std::size_t length;
    std::vector<std::size_t> pieces;
};

class PlaybackPieces : public MacrosFixture, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PlaybackPieces, AtMostNineBytes) {
    // The slot has to be assigned first; for an unassigned slot PlayMacro succeeds without reading
    // the key file, and no pieces would arrive.
    macros.SetMacroEntry(4, Entry(65, 0, ""));
    std::vector<unsigned char> bytes;
    // The letters run in sequence, so a lost, repeated or swapped piece shows up in the joined
    // text, which the sizes alone would not reveal.
    for (std::size_t i = 0; i < GetParam().length; ++i) bytes.push_back(static_cast<unsigned char>('a' + i % 26));
    WriteBytes(macros.KeyFilePath(4), bytes);
    std::vector<std::size_t> sizes;
    std::string joined;
    ASSERT_TRUE(macros.PlayMacro(4, [&](std::string_view piece) {
        sizes.push_back(piece.size());
        joined += piece;
    }));
    // A length of 20 arrives as 9, 9 and 2. An exact multiple such as 18 must not end with an
    // empty piece, and an empty file gives no call at all.
    EXPECT_EQ(sizes, GetParam().pieces);
    EXPECT_EQ(joined, std::string(bytes.begin(), bytes.end()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlaybackPieces,
                         ::testing::Values(PieceCase{3, {3}}, PieceCase{20, {9, 9, 2}}, PieceCase{9, {9}},
                                           PieceCase{18, {9, 9}}, PieceCase{0, {}}));

TEST_F(MacrosFixture, PlaybackOfNothing) {
    int calls = 0;
    auto count = [&](std::string_view) { ++calls; };
    EXPECT_TRUE(macros.PlayMacro(0, count)) << "unassigned slot";
    EXPECT_TRUE(macros.PlayMacro(9, count)) << "no such slot";
    EXPECT_TRUE(macros.PlayMacro(-1, count));
    macros.SetMacroEntry(0, Entry(65, 0, ""));
    // An assigned slot without its key file is a failure, while unassigned and out-of-range slots
    // count as success. None of these cases reports a message.
    EXPECT_FALSE(macros.PlayMacro(0, count)) << "missing key file";
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(messages.ids.empty());
}

TEST_F(MacrosFixture, RecordingStartsEmptyAndAppends) {
    // Old content shows that starting a recording empties the file, while each RecordString after
    // that appends.
    WriteBytes(macros.KeyFilePath(1), {'o', 'l', 'd'});
    ASSERT_TRUE(macros.StartRecording(1, messages));
    EXPECT_TRUE(macros.Recording());
    EXPECT_TRUE(macros.RecordString("ls", messages));
    EXPECT_TRUE(macros.RecordString("\r", messages));
    macros.StopRecording(messages);
    EXPECT_FALSE(macros.Recording());
    EXPECT_EQ(ReadBytes(macros.KeyFilePath(1)), (std::vector<unsigned char>{'l', 's', '\r'}));
    struct stat st {};
    ASSERT_EQ(::stat(macros.KeyFilePath(1).c_str(), &st), 0);
    // The key file existed before recording began, so the owner-only mode has to hold for a reused
    // file as well as a new one.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "what was typed stays the user's own";
    EXPECT_FALSE(macros.RecordString("x", messages)) << "not recording";
    EXPECT_TRUE(messages.ids.empty());
}

TEST_F(MacrosFixture, ClearMacroEmptiesSlotAndFile) {
    macros.SetMacroEntry(4, Entry(70, kMacroCtrl, "five"));
    WriteBytes(macros.KeyFilePath(4), {'a', 'b'});
    // Clears the slot in memory and empties its key file in one call, so no old keystrokes are
    // left for a later assignment of the slot.
    macros.ClearMacro(4);
    EXPECT_EQ(macros.MacroEntryAt(4).virtualKey, 0u);
    EXPECT_EQ(macros.MacroEntryAt(4).description[0], '\0');
    EXPECT_TRUE(ReadBytes(macros.KeyFilePath(4)).empty());
    EXPECT_EQ(MacroListLine(4, macros.MacroEntryAt(4)), "No.   5       None        None     " + std::string(39, ' '));
}

TEST(MacroListLine, Layout) {
    // The slot is shown counted from 1, and the description is padded to 39 columns: 5 letters and
    // 34 blanks here.
    EXPECT_EQ(MacroListLine(2, Entry(112, kMacroCtrl, "login")),
              "No.   3       112         Ctrl     login" + std::string(34, ' '));
    EXPECT_EQ(MacroListLine(0, Entry(9, kMacroShift, "")),
              "No.   1         9         Shift     " + std::string(39, ' '));
}

}  // namespace
}  // namespace lv
