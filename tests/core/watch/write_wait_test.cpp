#include "core/watch/write_wait.h"

#include "core/watch/new_file_queue.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct WriteWaitFixture : ::testing::Test {
    MemoryQueueStore store;
    NewFileQueue queue { store, [](const std::string&) {} };
    std::set<std::string> writing;
    std::int64_t now = 0;
    std::vector<std::string> log;
    WriteWait wait { [this](const std::string& path) { return writing.contains(path); }, [this] { return now; } };

    std::optional<std::string> next()
    {
        return wait.nextReady(queue, [this](const std::string& line) { log.push_back(line); });
    }
    void add(const std::string& path) { queue.QueueNewFile("NEW FILE", path, path); }
};

TEST_F(WriteWaitFixture, FileBeingWrittenMovesBehindTheOthersAndIsLoggedOnce)
{
    add("/in/growing");
    add("/in/done");
    writing.insert("/in/growing");

    EXPECT_EQ(next(), "/in/done");
    EXPECT_EQ(queue.firstPath(), "/in/done");
    queue.removeFirst();
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_EQ(log, std::vector<std::string> { "File is still being written, waiting : /in/growing" });

    writing.clear();
    EXPECT_EQ(next(), "/in/growing");
}

TEST_F(WriteWaitFixture, FileStillOpenAfterTheLimitIsHandedOn)
{
    wait.setLimitMinutes(10);
    add("/in/stuck");
    writing.insert("/in/stuck");
    EXPECT_EQ(next(), std::nullopt);
    now += 10 * 60000 - 1;
    EXPECT_EQ(next(), std::nullopt);
    now += 1;
    EXPECT_EQ(next(), "/in/stuck");
    EXPECT_EQ(log.size(), 1u);

    // A limit of zero never waits.
    wait.setLimitMinutes(0);
    add("/in/other");
    writing.insert("/in/other");
    queue.removeFirst();
    EXPECT_EQ(next(), "/in/other");
}

TEST_F(WriteWaitFixture, ResetForgetsWaitsSoTheyAreLoggedAgain)
{
    add("/in/growing");
    writing.insert("/in/growing");
    next();
    wait.reset();
    next();
    EXPECT_EQ(log.size(), 2u);
}

} // namespace
