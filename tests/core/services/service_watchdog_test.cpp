#include "core/services/Services.h"
#include "core/services/service_watchdog.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const Units = R"([
  {"name": "cron.service", "description": "Cron", "start_ms": 50},
  {"name": "atd.service", "description": "At", "active": "failed", "start_ms": 50},
  {"name": "ssh.service", "description": "SSH", "active": "active"},
  {"name": "stopping.service", "description": "Stopping", "active": "deactivating"},
  {"name": "starting.service", "description": "Starting", "active": "activating"},
  {"name": "paused.service", "description": "Paused", "active": "active", "freezer": "frozen"},
  {"name": "pausing.service", "description": "Pausing", "active": "active", "freezer": "freezing"},
  {"name": "odd.service", "description": "Odd", "active": "maintenance"}
])";

class ServiceWatchdogTest : public ::testing::Test {
protected:
    std::vector<std::string> pass(const std::vector<std::string>& watched)
    {
        std::vector<std::string> log;
        ServiceWatchdogPass(watched, manager, [&log](const std::string& line) { log.push_back(line); });
        return log;
    }

    std::vector<std::string> startCalls()
    {
        std::vector<std::string> starts;
        for (const std::string& c : bus.calls())
            if (c.rfind("StartUnit ", 0) == 0)
                starts.push_back(c);
        return starts;
    }

    PrivateSystemBus bus { Units };
    TNTServerServices manager;
};

TEST_F(ServiceWatchdogTest, StartsStoppedServicesAndLogsWhatItSees)
{
    const std::vector<std::string> log = pass({ "cron.service", "ssh.service", "stopping.service", "starting.service",
        "paused.service", "pausing.service", "odd.service", "unknown.service", "not a unit", "atd.service" });
    const std::vector<std::string> expected {
        "Service cron.service --> Stopped. Now starting",
        "Service stopping.service --> Service Registered as Stopping.",
        "Service starting.service --> Service is Starting/Pending.",
        "Service atd.service --> Stopped. Now starting",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(
        startCalls(), (std::vector<std::string> { "StartUnit cron.service replace", "StartUnit atd.service replace" }));
    for (const char* name : { "cron.service", "atd.service" }) {
        manager.QueryService(name);
        EXPECT_EQ(manager.Info.Status, "RUNNING") << name;
    }
}

TEST_F(ServiceWatchdogTest, AServiceThatStaysStoppedIsTriedEveryPass)
{
    bus.setUnit(R"({"name": "cron.service", "start": "fail"})");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(
            pass({ "cron.service" }), (std::vector<std::string> { "Service cron.service --> Stopped. Now starting" }));
    EXPECT_EQ(startCalls().size(), 2u);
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

} // namespace
