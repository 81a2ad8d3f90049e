#include "core/watch/write_wait.h"

#include "core/actions/file_operations.h"
#include "core/watch/new_file_queue.h"
#include "platform/change_notifier.h"
#include "platform/fd_io.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace {

std::string bytes(std::size_t size, char seed)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + (static_cast<std::size_t>(seed) + i * 7 + i / 251) % 26);
    return content;
}

void append(const std::string& path, const std::string& content)
{
    UniqueFd fd = openFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_TRUE(fd) << path;
    ASSERT_EQ(writeAll(fd.get(), content), 0);
    ASSERT_EQ(closeFile(fd), 0);
}

// A folder on another file system than the temporary folder, where a move
// has to copy; "" when /dev/shm is missing or on the same one.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const TempDir& near)
    {
        std::string pattern = "/dev/shm/kirvo-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        struct stat a { };
        struct stat b { };
        if (::stat(near.path().c_str(), &a) == 0 && ::stat(pattern.c_str(), &b) == 0 && a.st_dev != b.st_dev)
            path_ = pattern;
        else
            std::filesystem::remove_all(pattern);
    }
    ~OtherFileSystemDir()
    {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A write-wait with a clock the test moves and a writers check the test
// sets per file (nobody writes the others).
struct WriteWaitFixture : ::testing::Test {
    TempDir dir;
    MemoryQueueStore store;
    NewFileQueue queue { store, [](const std::string&) {} };
    std::map<std::string, Writers> writers;
    std::int64_t now = 1000000;
    std::vector<std::string> log;
    WriteWait wait { [this](const std::string& path) {
                        const auto it = writers.find(path);
                        return it == writers.end() ? Writers::None : it->second;
                    },
        [this] { return now; } };

    std::optional<std::string> next()
    {
        return wait.nextReady(queue, [this](const std::string& line) { log.push_back(line); });
    }
    std::string add(const std::string& name, const std::string& content = "x")
    {
        const std::string path = dir.file(name);
        if (!fileExists(path))
            writeFile(path, content);
        queue.QueueNewFile("NEW FILE", path, path);
        return path;
    }
};

TEST_F(WriteWaitFixture, FileBeingWrittenMovesBehindTheOthersAndIsLoggedOnce)
{
    const std::string growing = add("growing");
    const std::string done = add("done");
    writers[growing] = Writers::Some;

    EXPECT_EQ(next(), done);
    EXPECT_EQ(queue.firstPath(), done);
    queue.removeFirst();
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_EQ(log, std::vector<std::string> { "File is still being written, waiting : " + growing });

    writers.clear();
    EXPECT_EQ(next(), growing);
}

TEST_F(WriteWaitFixture, FileStillOpenAfterTheLimitIsHandedOn)
{
    wait.setLimitMinutes(10);
    const std::string stuck = add("stuck");
    writers[stuck] = Writers::Some;
    EXPECT_EQ(next(), std::nullopt);
    now += 10 * 60000 - 1;
    EXPECT_EQ(next(), std::nullopt);
    now += 1;
    EXPECT_EQ(next(), stuck);
    EXPECT_EQ(log.size(), 1u);

    // A limit of zero never waits.
    wait.setLimitMinutes(0);
    queue.removeFirst();
    const std::string other = add("other");
    writers[other] = Writers::Some;
    EXPECT_EQ(next(), other);
}

TEST_F(WriteWaitFixture, ResetForgetsWaitsSoTheyAreLoggedAgain)
{
    writers[add("growing")] = Writers::Some;
    next();
    wait.reset();
    next();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(WriteWaitFixture, FileThatIsGoneIsReady)
{
    const std::string path = add("gone");
    writers[path] = Writers::Some;
    EXPECT_EQ(next(), std::nullopt);
    std::filesystem::remove(path);
    EXPECT_EQ(next(), path);
}

// Where nothing can tell whether someone writes (another user's file, the
// folder not watched), the file must stay the same for the unseen-writer
// time, counted again from every change.
TEST_F(WriteWaitFixture, UnseenWriterCountsOnlyOnceTheFileStaysUnchanged)
{
    const std::string path = add("theirs", "first");
    writers[path] = Writers::Unknown;
    EXPECT_FALSE(wait.firstIsReady(queue));
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_EQ(log, std::vector<std::string> { "Waiting until the file stays unchanged for 5 s : " + path });
    now += 4000;
    EXPECT_EQ(next(), std::nullopt);
    append(path, " and more");
    now += 1000;
    EXPECT_EQ(next(), std::nullopt);
    now += 4999;
    EXPECT_FALSE(wait.firstIsReady(queue));
    now += 1;
    EXPECT_TRUE(wait.firstIsReady(queue));
    EXPECT_EQ(next(), path);
    EXPECT_EQ(log.size(), 1u);

    // Zero takes such files at once.
    queue.removeFirst();
    wait.setUnseenWriterSeconds(0);
    add("theirs");
    EXPECT_EQ(next(), path);
}

// In a watched folder the kernel's reports tell when a writer that no lease
// or /proc check sees has finished: the file is handed on at its close,
// without the unseen-writer wait.
TEST_F(WriteWaitFixture, WatchedFolderTellsWhenAnUnseenWriterCloses)
{
    wait.setLimitMinutes(60);
    wait.setFolders({ dir.path() });
    const std::string path = dir.file("theirs");
    writers[path] = Writers::Unknown;
    UniqueFd writer = openFile(path, O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(writer);
    add("theirs");
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(writeAll(writer.get(), bytes(1000, static_cast<char>(i))), 0);
        now += 60000;
        EXPECT_FALSE(wait.firstIsReady(queue)) << i;
        EXPECT_EQ(next(), std::nullopt) << i;
    }
    EXPECT_EQ(log, std::vector<std::string> { "File is still being written, waiting : " + path });
    // Quiet for a long time, but still open: no report of a close came.
    now += 5 * 60000;
    EXPECT_EQ(next(), std::nullopt);
    ASSERT_EQ(closeFile(writer), 0);
    EXPECT_TRUE(wait.firstIsReady(queue));
    EXPECT_EQ(next(), path);
}

// A file changed without being opened (truncate(2)) gets no close report; a
// check that sees every writer ends its wait, and only such a check does.
TEST_F(WriteWaitFixture, CheckThatSeesNoWriterEndsAWaitNoCloseReportEnded)
{
    const std::string path = add("cut", "long content");
    wait.setFolders({ dir.path() });
    ASSERT_EQ(::truncate(path.c_str(), 4), 0);
    writers[path] = Writers::Unknown;
    EXPECT_EQ(next(), std::nullopt);
    now += 60000;
    EXPECT_EQ(next(), std::nullopt);
    writers[path] = Writers::None;
    EXPECT_EQ(next(), path);
}

// Reports that may have been lost leave nothing known: a file closed before
// then waits like one whose writer cannot be seen.
TEST_F(WriteWaitFixture, LostReportsMakeFilesUnseen)
{
    wait.setFolders({ dir.path() });
    const std::string path = dir.file("closed");
    append(path, "done");
    writers[path] = Writers::Unknown;
    add("closed");
    EXPECT_TRUE(wait.firstIsReady(queue));

    changeNotifierFaults().overflowOnNextRead = true;
    wait.readChanges();
    changeNotifierFaults() = {};
    EXPECT_EQ(next(), std::nullopt);
    now += 5000;
    EXPECT_EQ(next(), path);
}

// With the event loop reading the reports as they come, a close counts from
// when it happened, not from when the next tick asks.
TEST_F(WriteWaitFixture, ReportsReadAsTheyComeDateTheClose)
{
    wait.setSettleSeconds(3);
    wait.setFolders({ dir.path() });
    wait.readChangesAsTheyCome();
    const std::string early = dir.file("early");
    append(early, "x");
    QCoreApplication::processEvents();
    now += 3000;
    add("early");
    EXPECT_EQ(next(), early);
}

TEST_F(WriteWaitFixture, LimitAlsoEndsAWaitForAFileThatKeepsChanging)
{
    wait.setLimitMinutes(1);
    const std::string path = add("busy");
    writers[path] = Writers::Unknown;
    for (int second = 0; second < 60; ++second) {
        append(path, "x");
        EXPECT_EQ(next(), std::nullopt) << second;
        now += 1000;
    }
    EXPECT_EQ(next(), path);
}

// A writer that appends by opening and closing the file again, 20 times 0.2 s
// apart, with a move row taking the file: with a settle time the move takes
// the whole file once the writer is done; without one (settle time 0, the default) it takes
// the file at its first close, and the writer starts a new one.
TEST(WriteWaitSettleTest, ReopeningWriterLosesNothingThroughAMoveWithASettleTime)
{
    struct Case {
        int settleSeconds;
        std::size_t movedBytes;
    };
    for (const Case c : { Case { 3, 20 * 1024 }, Case { 0, 1024 } }) {
        SCOPED_TRACE(c.settleSeconds);
        TempDir in;
        TempDir near;
        OtherFileSystemDir other(in);
        const std::string target = other.path().empty() ? near.path() : other.path();
        MemoryQueueStore store;
        NewFileQueue queue { store, [](const std::string&) {} };
        std::int64_t now = 0;
        WriteWait wait(writersOf, [&] { return now; });
        wait.setSettleSeconds(c.settleSeconds);
        wait.setFolders({ in.path() });

        const std::string source = in.file("export.log");
        std::string written;
        int moves = 0;
        // The writer's 20 appends, then 6 s more for the move row.
        for (int step = 0; step < 20 + 30; ++step) {
            if (step < 20) {
                const std::string chunk = bytes(1024, static_cast<char>(step));
                append(source, chunk);
                written += chunk;
                if (step == 0)
                    queue.QueueNewFile("New File", source, in.path() + "/");
            }
            now += 200;
            if (const auto path = wait.nextReady(queue, [](const std::string&) {})) {
                queue.removeFirst();
                MoveFileTo(*path, target);
                ++moves;
            }
        }
        EXPECT_EQ(moves, 1);
        const std::string moved = readFile(target + "/export.log");
        EXPECT_EQ(moved.size(), c.movedBytes);
        EXPECT_EQ(moved, written.substr(0, c.movedBytes));
        EXPECT_EQ(fileExists(source), c.movedBytes < written.size());
    }
}

// As an ordinary user, another user's slow writer in a shared folder: the
// whole 10 MiB arrive through a move to another file system. Both run as
// users other than root, so that no lease and no /proc search can see the
// writer; only the kernel's close report tells.
TEST(WriteWaitOtherUserTest, AnotherUsersSlowWriterArrivesWhole)
{
    if (!canTakeOtherUserIds())
        GTEST_SKIP() << "only root can start a writer and a mover of two other users";
    TempDir shared;
    TempDir near;
    OtherFileSystemDir other(shared);
    ASSERT_EQ(::chmod(shared.path().c_str(), 0777), 0);
    // Without a second file system, an existing target makes the move copy.
    std::string target = other.path();
    if (target.empty()) {
        target = near.file("arrived");
        writeFile(target, "old");
        ASSERT_EQ(::chown(target.c_str(), ThirdUserId, ThirdGroupId), 0);
        ASSERT_EQ(::chmod(near.path().c_str(), 0777), 0);
    } else {
        ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    }
    const std::string source = shared.file("upload.bin");
    constexpr std::size_t chunk = 256 * 1024;
    constexpr int chunks = 40;

    ForkedChild mover(
        [&](const ForkedChild::Ready& ready) {
            MemoryQueueStore store;
            NewFileQueue queue { store, [](const std::string&) {} };
            WriteWait wait;
            wait.setFolders({ shared.path() });
            ready();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fileExists(source)) {
                if (std::chrono::steady_clock::now() > deadline)
                    return 2;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Detected at its creation, as the shell notification does.
            queue.QueueNewFile("New File", source, shared.path() + "/");
            while (!wait.nextReady(queue, [](const std::string&) {})) {
                if (std::chrono::steady_clock::now() > deadline)
                    return 3;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            MoveFileTo(source, target);
            return 0;
        },
        ThirdUserId, ThirdGroupId);
    ASSERT_TRUE(mover.waitReady());
    ForkedChild writer(
        [&](const ForkedChild::Ready&) {
            UniqueFd fd = openFile(source, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (!fd)
                return 1;
            for (int i = 0; i < chunks; ++i) {
                if (writeAll(fd.get(), bytes(chunk, static_cast<char>(i))) != 0)
                    return 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            return closeFile(fd) == 0 ? 0 : 1;
        },
        OtherUserId, OtherGroupId);
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(mover.wait(), 0);

    const std::string arrived = readFile(other.path().empty() ? target : target + "/upload.bin");
    ASSERT_EQ(arrived.size(), chunk * chunks);
    for (int i = 0; i < chunks; ++i)
        ASSERT_EQ(arrived.compare(static_cast<std::size_t>(i) * chunk, chunk, bytes(chunk, static_cast<char>(i))), 0)
            << "chunk " << i;
    EXPECT_FALSE(fileExists(source));
}

} // namespace
