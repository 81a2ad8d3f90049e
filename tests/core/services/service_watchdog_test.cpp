#include "core/services/Services.h"
#include "core/services/service_watchdog.h"
#include "support/poll.h"
#include "support/private_system_bus.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace std::chrono_literals;

const char* const Units = R"([
  {"name": "cron.service", "description": "Cron", "start_ms": 50},
  {"name": "atd.service", "description": "At", "active": "failed", "start_ms": 50},
  {"name": "ssh.service", "description": "SSH", "active": "active"},
  {"name": "stopping.service", "description": "Stopping", "active": "deactivating"},
  {"name": "starting.service", "description": "Starting", "active": "activating"},
  {"name": "paused.service", "description": "Paused", "active": "active", "freezer": "frozen"},
  {"name": "pausing.service", "description": "Pausing", "active": "active", "freezer": "freezing"},
  {"name": "odd.service", "description": "Odd", "active": "maintenance"},
  {"name": "locked.service", "description": "Refused", "start": "refuse",
   "refuse_error": "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
   "refuse_message": "Interactive authentication required."},
  {"name": "broken.service", "description": "Fails", "start": "fail", "exit_status": 3, "start_ms": 20},
  {"name": "stuck.service", "description": "Hangs", "start": "hang"}
])";

const std::string LockedReason = "The service manager refused the start: Interactive authentication required. "
                                 "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)";
const std::string BrokenReason = "The service failed to start: its program ended with exit status 3";

class ServiceWatchdogTest : public ::testing::Test {
protected:
    ServiceWatchdogTest()
    {
        QObject::connect(watchdog.get(), &ServiceWatchdog::passFinished, [this] { ++finished; });
        watchdog->setGiveUpAlert([this](const std::string& service, const std::string& reason) {
            alerts.push_back(service + ": " + reason);
        });
    }

    // The back-off's clock runs `skipped` ahead of the steady clock, so a
    // test can let minutes pass between passes.
    ServiceWatchdogOptions options()
    {
        ServiceWatchdogOptions o;
        o.callTimeoutMs = 3000;
        o.now = [skipped = skipped] { return std::chrono::steady_clock::now() + skipped->load(); };
        return o;
    }

    // One pass, waited for to its end; the lines it logged.
    std::vector<std::string> pass(const std::vector<std::string>& watched)
    {
        const std::size_t from = log.size();
        const int before = finished;
        watchdog->pass(watched);
        EXPECT_TRUE(pollUntil([&] { return finished > before; }, 15000));
        return { log.begin() + static_cast<std::ptrdiff_t>(from), log.end() };
    }

    // Passes every 5 s of the back-off's clock, from where it stands until
    // `until` has passed.
    void passEveryFiveSecondsFor(std::chrono::seconds until, const std::vector<std::string>& watched)
    {
        for (std::chrono::seconds s { 0 }; s < until; s += 5s) {
            pass(watched);
            *skipped = skipped->load() + 5s;
        }
    }

    int startsOf(const std::string& service)
    {
        const std::vector<std::string> calls = bus.calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "StartUnit " + service + " replace"));
    }

    int linesLike(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }

    std::string stateOf(const std::string& service)
    {
        TNTServerServices manager;
        manager.QueryService(service);
        return manager.Info.Status;
    }

    PrivateSystemBus bus { Units };
    std::shared_ptr<std::atomic<std::chrono::milliseconds>> skipped
        = std::make_shared<std::atomic<std::chrono::milliseconds>>(0ms);
    std::vector<std::string> log;
    std::vector<std::string> alerts;
    int finished = 0;
    std::unique_ptr<ServiceWatchdog> watchdog
        = std::make_unique<ServiceWatchdog>([this](const std::string& line) { log.push_back(line); }, options());
};

TEST_F(ServiceWatchdogTest, StartsStoppedServicesAndLogsWhatItSees)
{
    const std::vector<std::string> lines = pass({ "cron.service", "ssh.service", "stopping.service", "starting.service",
        "paused.service", "pausing.service", "odd.service", "unknown.service", "not a unit", "atd.service" });
    const std::vector<std::string> expected {
        "Service cron.service --> Stopped. Now starting",
        "Service stopping.service --> Service Registered as Stopping.",
        "Service starting.service --> Service is Starting/Pending.",
        "Service atd.service --> Stopped. Now starting",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(startsOf("cron.service"), 1);
    EXPECT_EQ(startsOf("atd.service"), 1);
    EXPECT_EQ(stateOf("cron.service"), "RUNNING");
    EXPECT_EQ(stateOf("atd.service"), "RUNNING");
    EXPECT_TRUE(alerts.empty());
}

// A service whose start the manager refuses and one that fails at every
// start, watched for 45 s and then for minutes: each is tried at most five
// times, its reason is logged once, and it is given up once, with an alert.
TEST_F(ServiceWatchdogTest, RefusedAndFailingServicesAreGivenUpAfterFiveStarts)
{
    const std::vector<std::string> watched { "locked.service", "broken.service" };
    passEveryFiveSecondsFor(45s, watched);
    EXPECT_LE(startsOf("locked.service"), 5);
    EXPECT_LE(startsOf("broken.service"), 5);
    EXPECT_LT(linesLike("Service locked.service --> Stopped. Now starting"), 9) << "the next tries wait longer";

    passEveryFiveSecondsFor(10min, watched);
    EXPECT_EQ(startsOf("locked.service"), 5);
    EXPECT_EQ(startsOf("broken.service"), 5);
    EXPECT_EQ(linesLike("Service locked.service --> Stopped. Now starting"), 5);
    EXPECT_EQ(linesLike("  " + LockedReason), 1) << "a reason is told once, not every try";
    EXPECT_EQ(linesLike("  " + BrokenReason), 1);
    EXPECT_EQ(linesLike("Service locked.service --> Not started again: 5 starts failed within an hour"), 1);
    EXPECT_EQ(linesLike("Service broken.service --> Not started again: 5 starts failed within an hour"), 1);
    EXPECT_EQ(
        alerts, (std::vector<std::string> { "locked.service: " + LockedReason, "broken.service: " + BrokenReason }));
    // The reason comes right under the first try's line.
    const auto first = std::find(log.begin(), log.end(), "Service locked.service --> Stopped. Now starting");
    ASSERT_NE(first, log.end());
    EXPECT_EQ(*(first + 1), "  " + LockedReason);

    // A new monitoring run tries again.
    watchdog->reset();
    pass(watched);
    EXPECT_EQ(startsOf("locked.service"), 6);
    EXPECT_EQ(startsOf("broken.service"), 6);
}

TEST_F(ServiceWatchdogTest, AServiceThatComesUpStartsAfresh)
{
    const std::vector<std::string> watched { "broken.service" };
    passEveryFiveSecondsFor(10s, watched);
    EXPECT_EQ(startsOf("broken.service"), 2);
    bus.setUnit(R"({"name": "broken.service", "start": "succeed"})");
    passEveryFiveSecondsFor(15s, watched);
    EXPECT_EQ(startsOf("broken.service"), 3);
    EXPECT_EQ(stateOf("broken.service"), "RUNNING");

    // It fails again: the first try is at once, the reason is told again,
    // and it takes five more failures to give it up.
    bus.setUnit(R"({"name": "broken.service", "active": "failed", "start": "fail"})");
    EXPECT_EQ(pass(watched),
        (std::vector<std::string> { "Service broken.service --> Stopped. Now starting", "  " + BrokenReason }));
    passEveryFiveSecondsFor(10min, watched);
    EXPECT_EQ(startsOf("broken.service"), 3 + 5);
    EXPECT_EQ(alerts.size(), 1u);
}

// The caller's event loop runs on while a start hangs in "activating":
// pass() returns at once, the passes asked for meanwhile are dropped, and
// stop() ends the wait with no line after it. A 10 ms timer measures the
// loop; a start waited for on the caller's thread would stall it for the
// whole second observed, so the bound leaves room for a loaded machine
// (bench_service_refresh measures the figure).
TEST_F(ServiceWatchdogTest, PassReturnsAtOnceWhileAStartHangs)
{
    QElapsedTimer sinceTick;
    qint64 worstGapMs = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, sinceTick.restart()); });
    QTimer passes;
    QObject::connect(&passes, &QTimer::timeout, [&] { watchdog->pass({ "stuck.service", "cron.service" }); });

    sinceTick.start();
    ticks.start(10);
    passes.start(100);
    watchdog->pass({ "stuck.service", "cron.service" });
    // Only the watchdog talks to the manager while the loop is measured.
    EXPECT_TRUE(pollUntil([&] { return !log.empty(); }, 10000));
    QElapsedTimer observed;
    observed.start();
    pollUntil([&] { return observed.elapsed() > 1000; }, 2000);
    ticks.stop();
    passes.stop();

    RecordProperty("worst_gap_ms", static_cast<int>(worstGapMs));
    EXPECT_LT(worstGapMs, 500);
    EXPECT_TRUE(watchdog->busy());
    EXPECT_EQ(stateOf("stuck.service"), "STARTING");
    EXPECT_EQ(startsOf("stuck.service"), 1) << "passes do not overlap";
    EXPECT_EQ(startsOf("cron.service"), 0) << "the pass waits for the start before it goes on";
    EXPECT_EQ(log, (std::vector<std::string> { "Service stuck.service --> Stopped. Now starting" }));

    watchdog->stop();
    EXPECT_TRUE(pollUntil([&] { return !watchdog->busy(); }, 5000));
    watchdog->pass({ "cron.service" });
    EXPECT_FALSE(watchdog->busy()) << "no pass after stop";
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(startsOf("cron.service"), 0);
    EXPECT_EQ(finished, 0);
}

TEST_F(ServiceWatchdogTest, AStartThatNeverEndsIsGivenUpAtTheBound)
{
    ServiceWatchdogOptions o = options();
    o.startWaitMs = 300;
    watchdog = std::make_unique<ServiceWatchdog>([this](const std::string& line) { log.push_back(line); }, o);
    QObject::connect(watchdog.get(), &ServiceWatchdog::passFinished, [this] { ++finished; });
    EXPECT_EQ(pass({ "stuck.service", "cron.service" }),
        (std::vector<std::string> { "Service stuck.service --> Stopped. Now starting",
            "  The service was still starting after 1 s", "Service cron.service --> Stopped. Now starting" }));
    EXPECT_EQ(pass({ "stuck.service" }),
        (std::vector<std::string> { "Service stuck.service --> Service is Starting/Pending." }));
}

TEST_F(ServiceWatchdogTest, AnEmptyOrBlankListAsksNothing)
{
    bus.clearCalls();
    for (const std::vector<std::string>& watched :
        { std::vector<std::string> {}, std::vector<std::string> { "", "  ", "\t" } }) {
        EXPECT_TRUE(pass(watched).empty());
    }
    EXPECT_TRUE(bus.calls().empty());
}

TEST(ServiceWatchdogWithoutManagerTest, PassesEndQuietlyAndFindTheManagerWhenItComes)
{
    std::vector<std::string> log;
    int finished = 0;
    ServiceWatchdogOptions o;
    o.callTimeoutMs = 500;
    PrivateSystemBus lonelyBus("[]", false);
    ServiceWatchdog watchdog([&log](const std::string& line) { log.push_back(line); }, o);
    QObject::connect(&watchdog, &ServiceWatchdog::passFinished, [&finished] { ++finished; });
    watchdog.pass({ "cron.service" });
    EXPECT_TRUE(pollUntil([&] { return finished == 1; }, 10000));
    EXPECT_TRUE(log.empty());
    {
        PrivateSystemBus bus(Units);
        watchdog.pass({ "cron.service" });
        EXPECT_TRUE(pollUntil([&] { return finished == 2; }, 10000));
        EXPECT_EQ(log, (std::vector<std::string> { "Service cron.service --> Stopped. Now starting" }));
        watchdog.stop();
    }
}

} // namespace
