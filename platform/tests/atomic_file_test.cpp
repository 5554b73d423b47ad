#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_lock.h"
#include "platform/read_file.h"
#include "platform/tests/read_back.h"
#include "platform/tests/temp_dir.h"

namespace platform {
namespace {

using testing::Slurp;

std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int WaitChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(AtomicFile, ReplacesContentsAndLeavesNoTemporary) {
    testing::TempDir dir;
    const auto file = dir / "data.bin";
    ASSERT_EQ(WriteFileAtomic(file, "first"), kErrorSuccess);
    ASSERT_EQ(WriteFileAtomic(file, "second, longer"), kErrorSuccess);
    EXPECT_EQ(Slurp(file), "second, longer");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"data.bin"});
}

TEST(AtomicFile, KeepsThePermissionsOfTheFileItReplaces) {
    testing::TempDir dir;
    const auto file = dir / "secret";
    ASSERT_EQ(WriteFileAtomic(file, "a", 0600), kErrorSuccess);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomic(file, "b"), kErrorSuccess);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFile, ANewFileGetsItsModeLessTheUmask) {
    testing::TempDir dir;
    struct Case {
        mode_t umask;
        mode_t asked;
        mode_t expected;
    };
    const Case cases[] = {{022, 0644, 0644}, {077, 0644, 0600}, {027, 0666, 0640}, {0, 0600, 0600}};
    for (const Case& c : cases) {
        const auto file = dir / ("f" + std::to_string(c.umask));
        const mode_t previous = ::umask(c.umask);
        const int written = WriteFileAtomic(file, "x", c.asked);
        ::umask(previous);
        ASSERT_EQ(written, kErrorSuccess);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.umask;
    }
}

TEST(AtomicFile, AbandonedWriteLeavesTheOldFile) {
    testing::TempDir dir;
    const auto file = dir / "doc.ini";
    ASSERT_EQ(WriteFileAtomic(file, "old"), kErrorSuccess);
    {
        AtomicFileWriter writer;
        ASSERT_EQ(writer.Open(file), kErrorSuccess);
        ASSERT_EQ(writer.Write("new"), kErrorSuccess);
        EXPECT_TRUE(std::filesystem::exists(writer.TemporaryPath()));
    }  // destroyed without Commit
    EXPECT_EQ(Slurp(file), "old");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"doc.ini"});
}

TEST(AtomicFile, MissingFolderFailsAndCreatesNothing) {
    testing::TempDir dir;
    const auto file = dir / "no-such-folder" / "x";
    EXPECT_EQ(WriteFileAtomic(file, "x"), kErrorFileNotFound);
    EXPECT_TRUE(Listing(dir.Path()).empty());
}

// A process killed in the middle of a write, after the new bytes went to disk but before the
// rename: the file keeps its old contents.
TEST(AtomicFile, WriterKilledBeforeRenameLeavesOldFileIntact) {
    testing::TempDir dir;
    const auto file = dir / "state.dat";
    ASSERT_EQ(WriteFileAtomic(file, "old contents"), kErrorSuccess);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AtomicFileWriter writer;
        if (writer.Open(file) != kErrorSuccess) ::_exit(1);
        if (writer.Write(std::string(100000, 'N')) != kErrorSuccess) ::_exit(2);
        ::raise(SIGKILL);
        ::_exit(3);
    }
    const int status = WaitChild(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(Slurp(file), "old contents");
    // The dead writer's temporary is still there, full of the new bytes: the write had really
    // started.
    const auto names = Listing(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    const auto leftover = dir / (names[0] == "state.dat" ? names[1] : names[0]);
    EXPECT_EQ(Slurp(leftover).size(), 100000u);

    ASSERT_EQ(WriteFileAtomic(file, "next"), kErrorSuccess);
    EXPECT_EQ(Slurp(file), "next");
}

TEST(FileLock, ExcludesAnotherProcessUntilReleased) {
    testing::TempDir dir;
    const auto lockFile = dir / "store.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileLock lock;
        if (lock.Lock(lockFile, 1000) != kErrorSuccess) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::usleep(400 * 1000);
        ::_exit(0);  // the lock goes with the process
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    FileLock lock;
    const std::uint64_t start = SteadyMs();
    EXPECT_EQ(lock.Lock(lockFile, 50), kWaitTimeout);
    EXPECT_FALSE(lock.Locked());
    EXPECT_LT(SteadyMs() - start, 1000u);
    EXPECT_EQ(lock.Lock(lockFile, 10000), kErrorSuccess);
    EXPECT_TRUE(lock.Locked());
    EXPECT_EQ(WaitChild(pid), 0);
}

TEST(FileLock, TwoHoldersInOneProcessExcludeEachOther) {
    testing::TempDir dir;
    FileLock first, second;
    ASSERT_EQ(first.Lock(dir / "l", 100), kErrorSuccess);
    EXPECT_EQ(second.Lock(dir / "l", 30), kWaitTimeout);
    FileLock moved = std::move(first);
    EXPECT_EQ(second.Lock(dir / "l", 30), kWaitTimeout);
    moved.Unlock();
    EXPECT_EQ(second.Lock(dir / "l", 100), kErrorSuccess);
}

}  // namespace
}  // namespace platform
