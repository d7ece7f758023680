// Whole-file replace and creating a received file: the mode follows the umask
// unless the file is owner-only, and a link standing at the name is replaced,
// never written through.
#include "config/FileReplace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using lv::test::ReadBytes;
using lv::test::TempDir;
using lv::test::WriteBytes;
namespace fs = std::filesystem;

namespace {

// Sets the process umask for one scope.
class Umask {
public:
    // umask(2) installs the new mask and returns the previous one in a single call, so the
    // constructor both sets the mask and captures what the destructor has to put back.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    // Runs on each way out of the scope, including the early return of a failed ASSERT, so one
    // failing case cannot pass its mask on to later tests. The mask belongs to the whole process,
    // not to one thread.
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// stat follows links, so for a link this reports the mode of its target. On failure the result is
// 01000000, a bit outside 07777, so a missing file can never compare equal to an expected mode.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

std::string Text(const std::string& path) {
    auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Only the named files are in the folder: no temporary file is left behind.
std::size_t EntryCount(const fs::path& folder) {
    std::size_t n = 0;
    // The iterator leaves out "." and ".." but reports other dot names, so a leftover temporary is
    // counted even if its name is hidden.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(FileReplace, ModeFollowsTheUmaskUnlessOwnerOnly) {
    struct Case {
        mode_t umask;
        unsigned mode;
        unsigned expected;
    };
    // Shared files get 0666 less the umask: 0666 with 027 gives 0640. Owner-only files get 0600
    // whatever the mask is. The last row separates the two rules, because plain masking with 0277
    // would turn 0600 into 0400.
    const Case cases[] = {
        {022, lv::kSharedMode, 0644},     {002, lv::kSharedMode, 0664},    {077, lv::kSharedMode, 0600},
        {027, lv::kSharedMode, 0640},     {022, lv::kOwnerOnlyMode, 0600}, {000, lv::kOwnerOnlyMode, 0600},
        {0277, lv::kOwnerOnlyMode, 0600},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string saved = dir.file("saved"), created = dir.file("created");
        // Declared after the TempDir on purpose. A folder made under 0277 would lack the owner's
        // write bit, and reverse destruction order restores the old mask before the folder is
        // cleaned up.
        Umask mask(c.umask);
        ASSERT_EQ(lv::ReplaceFile(saved, {"ab", "cd"}, c.mode), lv::WriteResult::Ok);
        EXPECT_EQ(Text(saved), "abcd");
        EXPECT_EQ(ModeOf(saved), c.expected) << std::oct << c.umask << " " << c.mode;
        // The caller owns the returned descriptor and closes it. The mode is read back afterwards
        // to hold this function to the same rule as ReplaceFile.
        const int fd = lv::CreateReplacingFile(created, c.mode);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(ModeOf(created), c.expected) << std::oct << c.umask << " " << c.mode;
        // The folder holds "saved" and "created" and nothing else, so neither call left a
        // temporary behind.
        EXPECT_EQ(EntryCount(dir.path()), 2u);
    }
}

TEST(FileReplace, ReplacingASavedFileThroughALinkReplacesTheLink) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    WriteBytes(dir.file("target"), {'o', 'l', 'd'});
    // A relative link target is resolved from the folder that holds the link, so in/keys points to
    // the "target" file one level up.
    fs::create_symlink("../target", dir.path() / "in" / "keys");
    ASSERT_EQ(lv::ReplaceFile(dir.file("in/keys"), {"new"}), lv::WriteResult::Ok);
    EXPECT_EQ(Text(dir.file("target")), "old");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "in" / "keys"));
    EXPECT_EQ(Text(dir.file("in/keys")), "new");
}

// A received name may land on anything a host or another user put in the
// download folder.
TEST(FileReplace, CreatingAReceivedFileNeverWritesThroughWhatStoodThere) {
    // DanglingLink matters because an open that creates files and follows links would make the
    // missing made-outside.txt. LinkToFolder checks that the link itself is replaced and nothing
    // is put into the folder behind it.
    enum class Before { Nothing, File, LinkOut, DanglingLink, LinkToFolder };
    for (Before before : {Before::Nothing, Before::File, Before::LinkOut, Before::DanglingLink, Before::LinkToFolder}) {
        TempDir dir;
        fs::create_directory(dir.path() / "in");
        fs::create_directory(dir.path() / "elsewhere");
        WriteBytes(dir.file("target.txt"), {'k', 'e', 'e', 'p'});
        const fs::path name = dir.path() / "in" / "plain.txt";
        switch (before) {
        case Before::Nothing: break;
        // These 11 bytes are longer than the 8 written below, so any old content that survived
        // would show up as a tail after "received".
        case Before::File: WriteBytes(name.string(), {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}); break;
        case Before::LinkOut: fs::create_symlink("../target.txt", name); break;
        case Before::DanglingLink: fs::create_symlink("../made-outside.txt", name); break;
        case Before::LinkToFolder: fs::create_symlink("../elsewhere", name); break;
        }
        const int fd = lv::CreateReplacingFile(name.string());
        ASSERT_GE(fd, 0) << static_cast<int>(before);
        ASSERT_TRUE(lv::WriteAll(fd, reinterpret_cast<const uint8_t*>("received"), 8));
        ::close(fd);
        EXPECT_FALSE(fs::is_symlink(name)) << static_cast<int>(before);
        EXPECT_EQ(Text(name.string()), "received") << static_cast<int>(before);
        EXPECT_EQ(Text(dir.file("target.txt")), "keep");
        EXPECT_FALSE(fs::exists(dir.path() / "made-outside.txt"));
        EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
        EXPECT_EQ(EntryCount(dir.path() / "in"), 1u);
    }
}

TEST(FileReplace, AFolderAtTheNameIsAFailureThatLeavesNothing) {
    TempDir dir;
    fs::create_directories(dir.path() / "in" / "taken");
    EXPECT_EQ(lv::CreateReplacingFile(dir.file("in/taken")), -1);
    EXPECT_TRUE(fs::is_directory(dir.path() / "in" / "taken"));
    EXPECT_EQ(EntryCount(dir.path() / "in"), 1u);
    // A missing parent folder is reported as -1 as well.
    EXPECT_EQ(lv::CreateReplacingFile(dir.file("no/such/folder/x")), -1);
}

// The form for a download that appears only when complete: nothing changes
// at the name until the commit, which then replaces a link there.
TEST(FileReplace, ATemporaryFileAppearsOnlyWhenCommittedAndReplacesALink) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    WriteBytes(dir.file("target.txt"), {'k', 'e', 'e', 'p'});
    const fs::path name = dir.path() / "in" / "file.bin";
    fs::create_symlink("../target.txt", name);
    // The discarded round has to come first. It leaves the link in place, so the second round
    // starts from the same state; a commit in the first round would remove the link that the "not
    // yet" check needs.
    for (bool keep : {false, true}) {
        std::string temporary;
        const int fd = lv::CreateTemporaryBeside(name.string(), temporary);
        ASSERT_GE(fd, 0);
        // Sharing the folder keeps the temporary on the same filesystem as the final name, which a
        // rename needs to replace that name in one step.
        EXPECT_EQ(fs::path(temporary).parent_path(), name.parent_path());
        ASSERT_TRUE(lv::WriteAll(fd, reinterpret_cast<const uint8_t*>("data"), 4));
        ::close(fd);
        EXPECT_TRUE(fs::is_symlink(name));  // not yet
        if (keep) {
            ASSERT_TRUE(lv::CommitTemporary(temporary, name.string()));
        } else {
            ::unlink(temporary.c_str());
        }
        EXPECT_EQ(fs::is_symlink(name), !keep);
        EXPECT_EQ(Text(dir.file("target.txt")), "keep");
        EXPECT_EQ(EntryCount(dir.path() / "in"), 1u);
    }
    EXPECT_EQ(Text(name.string()), "data");
}
