#include "core/watch/action_worker.h"

#include "core/actions/action_row.h"
#include "support/held_messenger.h"
#include "support/peers.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

class ActionWorkerTest : public ::testing::Test {
protected:
    std::unique_ptr<ActionWorker> makeWorker()
    {
        ActionWorkerEvents events;
        events.addToLog = [this](const std::string& line) { lines.push_back(line); };
        events.finished = [this](const std::string&, bool, const std::string&) { ++finished; };
        return std::make_unique<ActionWorker>(
            events, dir.path() + "/",
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            },
            [] { return QDateTime::currentDateTime(); });
    }
    static ActionJob job(std::vector<std::string> rows)
    {
        ActionJob job;
        job.path = "/in/a";
        job.rows = std::move(rows);
        return job;
    }
    bool logged(const std::string& start) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    }

    TempDir dir;
    std::vector<std::string> lines;
    int finished = 0;
};

// The worker's thread never outlives the worker: the destructor cancels and
// then joins, so a row in a blocking call with its own deadline has ended by
// the time it returns, and nothing the list told afterwards reaches the
// owner.
TEST_F(ActionWorkerTest, DestructionJoinsARowInABlockingCall)
{
    HeldMessenger transport(1000);
    auto worker = makeWorker();
    worker->run(job({ netSendRow("pc12", false).line(), pauseRow(1, false).line() }));
    ASSERT_TRUE(pollUntil([&] { return transport.entered(); }));

    worker.reset();
    EXPECT_TRUE(transport.returned()) << "the destructor returned while the row still ran";
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0) << "a list's end is not told after its worker is gone";
    EXPECT_FALSE(logged("Action --> PAUSE")) << "no row after the cancel";
}

// A pause ends at the cancel: destruction during a long pause does not sit
// it out, and cancel() followed by waitUntilIdle() sees the list end.
TEST_F(ActionWorkerTest, ACancelEndsAPauseAtOnce)
{
    auto worker = makeWorker();
    worker->run(job({ pauseRow(600, false).line() }));
    ASSERT_TRUE(pollUntil([&] { return logged("Action --> PAUSE"); }));
    EXPECT_EQ(worker->cancel(), 0);
    EXPECT_TRUE(worker->waitUntilIdle(5000));
    ASSERT_TRUE(pollUntil([&] { return finished == 1; }));
    EXPECT_FALSE(worker->busy());

    worker->run(job({ pauseRow(600, false).line() }));
    ASSERT_TRUE(pollUntil([&] { return lines.size() >= 8; })) << "the next list runs after a cancel";
    const auto before = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60)) << "the pause was not sat out";
}

// A mail row whose relay takes the connection and never answers ends at
// the cancel, long before its own time-out.
TEST_F(ActionWorkerTest, ACancelReachesAMailSendToASilentRelay)
{
    FakeMessengerPeer silent("silent");
    auto worker = makeWorker();
    worker->setMailTimeoutMs(60000);
    ActionJob mail = job({ sendMailRow("a@example.com", false).line() });
    mail.mail.host = "127.0.0.1:" + std::to_string(silent.port());
    mail.mail.recipient = "a@example.com";
    mail.mail.fromAddress = "kirvo2@example.com";
    worker->run(std::move(mail));
    ASSERT_TRUE(pollUntil([&] { return logged("Action --> SENDMAIL"); }));
    ASSERT_TRUE(
        pollUntil([&] { return readFile(dir.file("Kirvo2Mail.log")).find("Parameters") != std::string::npos; }));

    worker->cancel();
    EXPECT_TRUE(worker->waitUntilIdle(5000)) << "the cancel did not reach the send";
    EXPECT_TRUE(pollUntil([&] { return finished == 1; }));
}

} // namespace
