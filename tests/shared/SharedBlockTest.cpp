/*
 * Checks what sessions share between processes: the private runtime folder, the named memory
 * blocks, the lock and the test for a living process. Every test but the last starts with a
 * ScopedRuntimeDir, because folder, block and lock are all found through the environment variable
 * it sets. Where several processes matter, the test forks; the child reports through a pipe or its
 * exit status and the parent does the asserting. Children end by _exit or a kill, so the fixture's
 * destructor does not run in them and remove the parent's folder.
 */
#include "shared/SharedBlock.h"
#include "shared/RuntimeFixture.h"
#include <fcntl.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(RuntimeDirTest, HonoursOverrideAndIsPrivate) {
    ScopedRuntimeDir rt;
    // The fixture has already made the folder. It is removed so that RuntimeDir() has to create
    // it, with the right mode.
    fs::remove(rt.path());
    const std::string nested = rt.path();
    EXPECT_EQ(RuntimeDir(), nested);
    struct stat st {};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing folder of ours that others may read is closed again.
    ::chmod(nested.c_str(), 0755);
    // Called for its effect alone: the mode goes from 0755 back to 0700.
    RuntimeDir();
    ::stat(nested.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // One that others may write into is shared: refused, and its mode kept.
    for (mode_t shared : {mode_t(01777), mode_t(0775), mode_t(0703)}) {
        ::chmod(nested.c_str(), shared);
        // Write permission for the group (0775) or for others (0703) is enough to refuse, and the
        // sticky bit of 01777 does not excuse it.
        EXPECT_THROW(RuntimeDir(), std::runtime_error) << std::oct << shared;
        ::stat(nested.c_str(), &st);
        // Compared with 07777, so that the sticky bit counts as well.
        EXPECT_EQ(st.st_mode & 07777, shared) << std::oct << shared;
    }
    ::chmod(nested.c_str(), 0700);
}

TEST(RuntimeDirTest, FallsBackToXdgThenTmp) {
    ScopedRuntimeDir rt;
    ::unsetenv("KOVAX_RUNTIME_DIR");
    const char* oldXdg = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the pointer from getenv may no longer hold after the setenv below.
    std::string saved = oldXdg ? oldXdg : "";
    ::setenv("XDG_RUNTIME_DIR", rt.path().c_str(), 1);
    EXPECT_EQ(RuntimeDir(), rt.path() + "/lanvista");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeDir(), "/tmp/lanvista-" + std::to_string(::geteuid()));
    // If the variable was not set before, it is unset already and nothing needs restoring.
    if (oldXdg) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    ::setenv("KOVAX_RUNTIME_DIR", rt.path().c_str(), 1);
}

TEST(RuntimeDirTest, RefusesLinksAndForeignFolders) {
    ScopedRuntimeDir rt;
    const std::string link = rt.path() + "/link";
    // The link leads to a folder that would be accepted by itself, so only being a link can be the
    // reason for the refusal.
    fs::create_directory_symlink(rt.path(), link);
    ::setenv("KOVAX_RUNTIME_DIR", link.c_str(), 1);
    EXPECT_THROW(RuntimeDir(), std::runtime_error);

    const std::string file = rt.path() + "/plain";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ::setenv("KOVAX_RUNTIME_DIR", file.c_str(), 1);
    EXPECT_THROW(RuntimeDir(), std::runtime_error);
    // The blocks and locks on top of a refused folder fail without throwing.
    EXPECT_FALSE(SharedBlock::Open("TestMMF", 16, nullptr));
    EXPECT_NO_THROW(SharedBlock::Remove("TestMMF"));
    BlockLock lock("TestMutex");
    EXPECT_FALSE(lock.Lock(0));

    // /tmp itself belongs to root; as an ordinary user it is someone else's.
    if (::geteuid() != 0) {
        ::setenv("KOVAX_RUNTIME_DIR", "/tmp", 1);
        EXPECT_THROW(RuntimeDir(), std::runtime_error);
    }
    ::setenv("KOVAX_RUNTIME_DIR", rt.path().c_str(), 1);
}

TEST(SharedBlockTest, CreatedZeroedThenSharedBetweenOpeners) {
    ScopedRuntimeDir rt;
    bool created = false;
    auto a = SharedBlock::Open("TestMMF", 4024, &created);
    ASSERT_TRUE(a);
    EXPECT_TRUE(created);
    EXPECT_EQ(a->size(), 4024u);
    for (size_t i = 0; i < a->size(); ++i) ASSERT_EQ(a->data()[i], 0) << i;
    std::memcpy(a->data() + 4000, "hello", 5);

    // A second opener in another process sees the same bytes.
    pid_t child = ::fork();
    if (child == 0) {
        // Starts as true, so the check on c proves that the child found the parent's block.
        bool c = true;
        auto b = SharedBlock::Open("TestMMF", 4024, &c);
        bool ok = b && !c && std::memcmp(b->data() + 4000, "hello", 5) == 0;
        // Written by the child and read by the parent below, which shows that the bytes are shared
        // both ways and are not a copy made by the fork.
        if (b) b->data()[0] = 42;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(a->data()[0], 42);

    // Mode 0600 in /dev/shm.
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + SharedBlock::ShmName("TestMMF")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    a.reset();  // unmapping keeps the block
    auto again = SharedBlock::Open("TestMMF", 4024, &created);
    ASSERT_TRUE(again);
    EXPECT_FALSE(created);
    EXPECT_EQ(again->data()[0], 42);

    // Takes away the name while the block is still mapped here. The next Open therefore makes a
    // new block of zeros, without the 42.
    SharedBlock::Remove("TestMMF");
    again = SharedBlock::Open("TestMMF", 4024, &created);
    ASSERT_TRUE(again);
    EXPECT_TRUE(created);
    EXPECT_EQ(again->data()[0], 0);
    SharedBlock::Remove("TestMMF");
}

TEST(SharedBlockTest, RuntimeFoldersKeepTheirOwnBlocks) {
    ScopedRuntimeDir one;
    auto a = SharedBlock::Open("TestMMF", 96, nullptr);
    ASSERT_TRUE(a);
    a->data()[5] = 7;
    {
        ScopedRuntimeDir two;
        bool created = false;
        auto b = SharedBlock::Open("TestMMF", 96, &created);
        ASSERT_TRUE(b);
        EXPECT_TRUE(created);
        EXPECT_EQ(b->data()[5], 0);
        // Removes only the inner folder's block. Once "two" is destroyed the variable points to
        // the first folder again, so the same call below reaches the other block.
        SharedBlock::Remove("TestMMF");
    }
    SharedBlock::Remove("TestMMF");
}

TEST(SharedBlockTest, RejectsBadNamesAndSizes) {
    ScopedRuntimeDir rt;
    // An empty name, a slash in the name and a size of zero each give an empty result, not an
    // exception.
    EXPECT_FALSE(SharedBlock::Open("", 16, nullptr));
    EXPECT_FALSE(SharedBlock::Open("a/b", 16, nullptr));
    EXPECT_FALSE(SharedBlock::Open("Zero", 0, nullptr));
}

TEST(BlockLockTest, ExcludesOthersAndDiesWithItsHolder) {
    ScopedRuntimeDir rt;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        BlockLock lock("TestMutex");
        char ok = lock.Lock(1000) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    // Until this byte arrives the child may not have the lock yet, and the attempt below could
    // succeed by chance.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    BlockLock mine("TestMutex");
    EXPECT_FALSE(mine.Lock(30));
    EXPECT_FALSE(mine.held());

    // Killed without unlocking: the lock goes with it.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(mine.Lock(1000));
    EXPECT_TRUE(mine.held());
    EXPECT_TRUE(mine.Lock(0));  // already ours

    // Two locks in one process exclude each other too (threads use this).
    BlockLock other("TestMutex");
    // The lock belongs to the BlockLock object, not to the process, so a second object is turned
    // away.
    EXPECT_FALSE(other.Lock(0));
    mine.Unlock();
    {
        BlockLockGuard g(other, 100);
        EXPECT_TRUE(g.locked());
        EXPECT_FALSE(mine.Lock(0));
    }
    // Succeeds because the guard gave the lock back at the end of its scope.
    EXPECT_TRUE(mine.Lock(-1));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(ProcessAliveTest, LivingDeadAndNonsense) {
    EXPECT_TRUE(ProcessAlive(::getpid()));
    // Exited but not reaped: a zombie counts as gone.
    pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so it is surely a zombie during
    // the next check.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(ProcessAlive(zombie));
    ::waitpid(zombie, nullptr, 0);
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(ProcessAlive(child));
    // To kill(), 0 and -1 mean groups of processes rather than a single one, so neither may pass
    // for a living session.
    EXPECT_FALSE(ProcessAlive(0));
    EXPECT_FALSE(ProcessAlive(-1));
    if (::geteuid() != 0) {
        EXPECT_TRUE(ProcessAlive(1));  // not ours, still alive
    }
}
