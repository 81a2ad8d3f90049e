#include "platform/folder_lock.h"

#include "platform/fd_io.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// The name /proc gives this test program, which a holder must write to be
// confirmed as running.
std::string ownProcessName()
{
    std::string name = readSmallFile("/proc/self/comm", 64);
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

class FolderLockTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string lockFile = dir.file(FolderLock::FileName);
};

TEST_F(FolderLockTest, TheSecondIsRefusedAndNamesTheFirstWithoutChangingTheFile)
{
    FolderLock first;
    ASSERT_EQ(first.take(lockFile, ownProcessName()), FolderLock::Result::Taken);
    EXPECT_TRUE(first.held());
    const std::string record = std::to_string(::getpid()) + " " + ownProcessName() + "\n";
    EXPECT_EQ(readFile(lockFile), record);
    struct stat st { };
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A lock taken through another open of the file conflicts even within
    // one process, as it does between two processes.
    FolderLock second;
    ASSERT_EQ(second.take(lockFile, "kirvo2d"), FolderLock::Result::Held);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holder().pid, ::getpid());
    EXPECT_EQ(second.holder().program, ownProcessName());
    EXPECT_TRUE(second.holder().confirmed);
    EXPECT_EQ(second.holder().describe(), ownProcessName() + " (process " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(readFile(lockFile), record) << "the refused one writes nothing";

    first.release();
    ASSERT_EQ(second.take(lockFile, "kirvo2d"), FolderLock::Result::Taken);
    EXPECT_EQ(readFile(lockFile), std::to_string(::getpid()) + " kirvo2d\n") << "a longer record is replaced whole";
}

TEST_F(FolderLockTest, AHolderThatIsNotRunningUnderItsNameIsNotConfirmed)
{
    // What a holder in another PID namespace, or a stale record, looks like.
    FolderLock first;
    ASSERT_EQ(first.take(lockFile, "not-this-program"), FolderLock::Result::Taken);
    FolderLock second;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(second.take(lockFile, "kirvo2"), FolderLock::Result::Held);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << "the wait for a name is bounded";
    EXPECT_EQ(second.holder().program, "not-this-program");
    EXPECT_FALSE(second.holder().confirmed);

    // An empty file names nobody.
    first.release();
    ASSERT_EQ(::truncate(lockFile.c_str(), 0), 0);
    auto holderFd = openFile(lockFile, O_RDONLY);
    ASSERT_TRUE(holderFd);
    ASSERT_EQ(::flock(holderFd.get(), LOCK_EX), 0);
    ASSERT_EQ(second.take(lockFile, "kirvo2"), FolderLock::Result::Held);
    EXPECT_EQ(second.holder().pid, 0);
    EXPECT_EQ(second.holder().describe(), "another program");
}

TEST_F(FolderLockTest, TheKernelLetsGoWhenTheHolderIsKilled)
{
    auto child = std::make_unique<ForkedChild>([this](const ForkedChild::Ready& ready) {
        FolderLock lock;
        if (lock.take(lockFile, ownProcessName()) != FolderLock::Result::Taken)
            return 1;
        ready();
        for (;;)
            ::pause();
    });
    ASSERT_TRUE(child->waitReady());
    FolderLock lock;
    ASSERT_EQ(lock.take(lockFile, "kirvo2"), FolderLock::Result::Held);
    EXPECT_NE(lock.holder().pid, ::getpid());
    EXPECT_GT(lock.holder().pid, 0);
    EXPECT_TRUE(lock.holder().confirmed);

    child.reset(); // SIGKILL: no destructor, no unlock of its own
    EXPECT_EQ(lock.take(lockFile, "kirvo2"), FolderLock::Result::Taken);
}

TEST_F(FolderLockTest, AProgramStartedByTheHolderDoesNotKeepTheLock)
{
    // The action list starts programs that may outlive the one that started
    // them; they must not keep the folder locked.
    FolderLock lock;
    ASSERT_EQ(lock.take(lockFile, "kirvo2"), FolderLock::Result::Taken);
    const pid_t started = ::fork();
    ASSERT_GE(started, 0);
    if (started == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The exec has happened once /proc shows the new program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readSmallFile("/proc/" + std::to_string(started) + "/comm") != "sleep\n"
        && std::chrono::steady_clock::now() < deadline)
        ::usleep(5000);
    lock.release();
    FolderLock next;
    EXPECT_EQ(next.take(lockFile, "kirvo2d"), FolderLock::Result::Taken);
    ::kill(started, SIGKILL);
    int status = 0;
    ::waitpid(started, &status, 0);
}

// What stands at the lock file's place is never followed, opened as a
// device or waited on; the thing there is left as it was.
TEST_F(FolderLockTest, OnlyARegularFileIsUsed)
{
    const std::string outside = dir.file("outside.txt");
    writeFile(outside, "keep");
    struct Case {
        const char* what;
        std::function<void()> make;
        int error;
    };
    const Case cases[] = {
        { "a link to a file", [&] { std::filesystem::create_symlink(outside, lockFile); }, ELOOP },
        { "a link to nothing", [&] { std::filesystem::create_symlink(dir.file("missing"), lockFile); }, ELOOP },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }, EINVAL },
        { "a folder", [&] { std::filesystem::create_directory(lockFile); }, EISDIR },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(lockFile);
        c.make();
        FolderLock lock;
        EXPECT_EQ(lock.take(lockFile, "kirvo2"), FolderLock::Result::Failed);
        EXPECT_EQ(lock.error(), c.error);
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(readFile(outside), "keep");
        EXPECT_FALSE(fileExists(dir.file("missing")));
    }
}

} // namespace
