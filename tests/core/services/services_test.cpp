/*
 * Exercises TNTServerServices, the wrapper that asks the service manager over a private system bus
 * for the list of services, the state and settings of one service, and starts that it waits for on
 * the event loop. It also covers ServiceFailureText. The fixture bus holds units in each state the
 * wrapper must tell apart. The tests compare the lines, state words, setting words and start
 * results the wrapper produces, including when the manager is missing, hangs or is on another
 * machine. Calls recorded by the bus show whether a start was really asked for.
 */
#include "core/services/Services.h"
#include "support/poll.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// A few services in the states and with the settings the wrapper must tell
// apart, and units it must leave out: a socket, a template, a unit that is
// referenced but not installed, and an alias of a listed service.
const char* const Units = R"([
  {"name": "ssh.service", "description": "OpenBSD Secure Shell server", "active": "active", "sub": "running",
   "file_state": "enabled", "exec": ["/usr/sbin/sshd", "-D"], "aliases": ["sshd.service"], "can_freeze": true},
  {"name": "cron.service", "description": "Regular background program processing daemon",
   "file_state": "enabled", "exec": ["/usr/sbin/cron", "-f"], "queue_ms": 50, "start_ms": 100},
  {"name": "broken.service", "description": "Fails to start", "active": "failed", "start": "fail"},
  {"name": "locked.service", "description": "Start refused", "start": "refuse"},
  {"name": "stuck.service", "description": "Never gets there", "start": "hang"},
  {"name": "masked.service", "description": "Masked", "load": "masked", "file_state": "masked", "can_stop": false},
  {"name": "frozen.service", "description": "Frozen", "active": "active", "freezer": "frozen"},
  {"name": "stopping.service", "description": "Stopping", "active": "deactivating"},
  {"name": "web.service", "description": "Web; front end", "active": "active", "user": "www-data",
   "failure_action": "reboot", "exec": ["/usr/bin/web server", "--port", "80"]},
  {"name": "idle.service", "description": "Installed, never loaded", "listed": false, "file_state": "static"},
  {"name": "getty@.service", "description": "Template", "listed": false, "file_state": "static"},
  {"name": "ghost.service", "description": "", "load": "not-found", "has_file": false},
  {"name": "dbus.socket", "description": "D-Bus socket", "active": "active"}
])";

// With all three fields each line reads name;description;state word, as in ssh.service;OpenBSD
// Secure Shell server;RUNNING.
constexpr unsigned AllFields = slServiceName | slDisplayName | slState;

// Starts the service and runs the event loop until the start has ended.
TServiceStartResult startAndWait(TNTServerServices& manager, const std::string& name)
{
    // The context object and the callback carry the result back, and polling runs the event loop
    // until it comes. On a timeout, value_or hands back a default result, so the caller's checks
    // fail instead of the test throwing.
    QObject context;
    std::optional<TServiceStartResult> result;
    manager.StartServiceAndWait(name, &context, {}, [&result](const TServiceStartResult& r) { result = r; });
    EXPECT_TRUE(pollUntil([&] { return result.has_value(); }, 15000)) << name;
    return result.value_or(TServiceStartResult {});
}

class ServicesTest : public ::testing::Test {
protected:
    PrivateSystemBus bus { Units };

    bool started(const std::string& name)
    {
        const auto calls = bus.calls();
        // The bus records each start as the call name, the unit and the mode, so a start counts
        // only when it was asked with mode replace.
        return std::find(calls.begin(), calls.end(), "StartUnit " + name + " replace") != calls.end();
    }
};

TEST_F(ServicesTest, ListsEachInstalledServiceOnceWithItsStateWord)
{
    TNTServerServices manager;
    ASSERT_TRUE(manager.ManagerOpen);
    // The left-over line must be gone afterwards, so the list is cleared before it is filled.
    std::vector<std::string> lines { "left over" };
    manager.GetServiceList(lines, AllFields, 0, 2);
    // The socket, the template, the not-found unit and the sshd.service alias are left out.
    // idle.service, which the manager does not list, still appears as STOPPED.
    const std::vector<std::string> expected {
        "ssh.service;OpenBSD Secure Shell server;RUNNING",
        "cron.service;Regular background program processing daemon;STOPPED",
        "broken.service;Fails to start;STOPPED",
        "locked.service;Start refused;STOPPED",
        "stuck.service;Never gets there;STOPPED",
        "masked.service;Masked;STOPPED",
        "frozen.service;Frozen;PAUSED",
        "stopping.service;Stopping;STOPPING",
        "web.service;Web; front end;RUNNING",
        "idle.service;Installed, never loaded;STOPPED",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ServicesTest, FieldSetsAndSelections)
{
    struct Case {
        const char* what;
        unsigned fields;
        int type;
        int state;
        std::vector<std::string> lines;
    };
    // State 0 keeps the services that are not STOPPED, 1 keeps the STOPPED ones, and 2 keeps both.
    // With no field bits the lines hold only names. Type 0x13F lists the same as 0, while type 1
    // lists nothing.
    const Case cases[] = {
        { "no fields means names", 0, 0, 0, { "ssh.service", "frozen.service", "stopping.service", "web.service" } },
        { "state words of active services", slState, 0, 0, { "RUNNING", "PAUSED", "STOPPING", "RUNNING" } },
        { "names and states, any type value", slServiceName | slState, 0x13F, 0,
            { "ssh.service;RUNNING", "frozen.service;PAUSED", "stopping.service;STOPPING", "web.service;RUNNING" } },
        { "stopped services", slServiceName, 0, 1,
            { "cron.service", "broken.service", "locked.service", "stuck.service", "masked.service", "idle.service" } },
        { "drivers", AllFields, 1, 2, {} },
    };
    TNTServerServices manager;
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        manager.GetServiceList(lines, c.fields, c.type, c.state);
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST_F(ServicesTest, QueriesStatusAndConfiguration)
{
    struct Case {
        const char* name;
        TNTServerServiceInfo info;
    };
    // The alias sshd.service gives the same information as ssh.service. A unit without a user
    // shows root, and a failure action of reboot makes web.service CRITICAL. Its program path
    // contains a space and is quoted. The not-found unit, an unknown name, a name without
    // .service, the socket and the empty name all give default, empty information.
    const Case cases[] = {
        { "ssh.service",
            { "OpenBSD Secure Shell server", "RUNNING", "AUTO", "NORMAL", "/usr/sbin/sshd -D", "root", 0x10, 3 } },
        { "sshd.service",
            { "OpenBSD Secure Shell server", "RUNNING", "AUTO", "NORMAL", "/usr/sbin/sshd -D", "root", 0x10, 3 } },
        { "web.service",
            { "Web; front end", "RUNNING", "MANUAL", "CRITICAL", "\"/usr/bin/web server\" --port 80", "www-data", 0x10,
                1 } },
        { "masked.service", { "Masked", "STOPPED", "DISABLED", "NORMAL", "", "root", 0x10, 0 } },
        { "idle.service", { "Installed, never loaded", "STOPPED", "MANUAL", "NORMAL", "", "root", 0x10, 1 } },
        { "ghost.service", {} },
        { "nothing.service", {} },
        { "ssh", {} },
        { "dbus.socket", {} },
        { "", {} },
    };
    TNTServerServices manager;
    for (const Case& c : cases) {
        // Status is set to a stale word first, so an empty expected value proves each query
        // cleared what the previous one left.
        manager.Info.Status = "stale";
        manager.QueryService(c.name);
        const TNTServerServiceInfo& i = manager.Info;
        EXPECT_EQ(i.DisplayName, c.info.DisplayName) << c.name;
        EXPECT_EQ(i.Status, c.info.Status) << c.name;
        EXPECT_EQ(i.StartType, c.info.StartType) << c.name;
        EXPECT_EQ(i.ErrorControl, c.info.ErrorControl) << c.name;
        EXPECT_EQ(i.BinaryPath, c.info.BinaryPath) << c.name;
        EXPECT_EQ(i.StartAccount, c.info.StartAccount) << c.name;
        EXPECT_EQ(i.ServiceType, c.info.ServiceType) << c.name;
        EXPECT_EQ(i.ControlsAccepted, c.info.ControlsAccepted) << c.name;
    }
}

TEST_F(ServicesTest, StateAndSettingWordsFromTheManager)
{
    struct Case {
        const char* active;
        const char* freezer;
        const char* fileState;
        const char* failureAction;
        const char* status;
        const char* startType;
        const char* errorControl;
    };
    // Read across: active and reloading give RUNNING, inactive and failed give STOPPED, and the
    // freezer words frozen, freezing and thawing turn an active unit into PAUSED, PAUSING and
    // CONTINUING. Maintenance and refreshing give UNKNOWN. Enabled, enabled-runtime, linked and
    // alias files give AUTO, masked gives DISABLED, and an unknown word gives UNKNOWN. The actions
    // reboot-force, poweroff and exit give CRITICAL, and restart gives SEVERE.
    const Case cases[] = {
        { "active", "running", "enabled", "none", "RUNNING", "AUTO", "NORMAL" },
        { "reloading", "running", "enabled-runtime", "reboot-force", "RUNNING", "AUTO", "CRITICAL" },
        { "inactive", "running", "linked", "poweroff", "STOPPED", "AUTO", "CRITICAL" },
        { "failed", "running", "alias", "exit", "STOPPED", "AUTO", "CRITICAL" },
        { "activating", "running", "disabled", "restart", "STARTING", "MANUAL", "SEVERE" },
        { "deactivating", "running", "static", "none", "STOPPING", "MANUAL", "NORMAL" },
        { "active", "frozen", "indirect", "none", "PAUSED", "MANUAL", "NORMAL" },
        { "active", "freezing", "generated", "none", "PAUSING", "MANUAL", "NORMAL" },
        { "active", "thawing", "transient", "none", "CONTINUING", "MANUAL", "NORMAL" },
        { "maintenance", "running", "masked", "none", "UNKNOWN", "DISABLED", "NORMAL" },
        { "refreshing", "", "bad", "none", "UNKNOWN", "UNKNOWN", "NORMAL" },
    };
    TNTServerServices manager;
    for (const Case& c : cases) {
        // setUnit replaces probe.service for each case, so every query sees only that case's
        // words.
        bus.setUnit(std::string(R"({"name": "probe.service", "active": ")") + c.active + R"(", "freezer": ")"
            + c.freezer + R"(", "file_state": ")" + c.fileState + R"(", "failure_action": ")" + c.failureAction
            + R"("})");
        manager.QueryService("probe.service");
        EXPECT_EQ(manager.Info.Status, c.status) << c.active << " " << c.freezer;
        EXPECT_EQ(manager.Info.StartType, c.startType) << c.fileState;
        EXPECT_EQ(manager.Info.ErrorControl, c.errorControl) << c.failureAction;
    }
}

TEST_F(ServicesTest, StartWaitsUntilTheServiceRuns)
{
    TNTServerServices manager;
    // The unit stays inactive for a moment after the start is queued.
    const TServiceStartResult result = startAndWait(manager, "cron.service");
    // Started says the start was asked for, and Running says the unit then reached the running
    // state. cron does so only after its queue and start delays.
    EXPECT_TRUE(result.Started);
    EXPECT_TRUE(result.Running);
    EXPECT_EQ(result.Reason, "");
    manager.QueryService("cron.service");
    EXPECT_EQ(manager.Info.Status, "RUNNING");
}

TEST_F(ServicesTest, StartsThatCannotSucceedSayWhy)
{
    struct Case {
        const char* name;
        bool startAsked;
        const char* reason;
    };
    // broken.service has no exit status set here, and the reason reads 1. Refusals quote the
    // manager's message with the D-Bus error name in parentheses. Services that already run or are
    // stopping, unknown names and the socket are never sent a start and give no reason.
    const Case cases[] = {
        { "broken.service", true, "The service failed to start: its program ended with exit status 1" },
        { "locked.service", true,
            "The service manager refused the start: Access denied "
            "(org.freedesktop.DBus.Error.AccessDenied)" },
        { "masked.service", true,
            "The service manager refused the start: Unit masked.service is masked. "
            "(org.freedesktop.systemd1.UnitMasked)" },
        { "ssh.service", false, "" }, // already running
        { "stopping.service", false, "" },
        { "nothing.service", false, "" },
        { "dbus.socket", false, "" },
    };
    TNTServerServices manager;
    for (const Case& c : cases) {
        const TServiceStartResult result = startAndWait(manager, c.name);
        EXPECT_FALSE(result.Running) << c.name;
        EXPECT_EQ(result.Reason, c.reason) << c.name;
        EXPECT_EQ(started(c.name), c.startAsked) << c.name;
    }
}

TEST_F(ServicesTest, StartOfAServiceThatNeverRunsEndsAtTheBound)
{
    // The first argument names the machine and is empty here. The second bounds each manager call
    // and the third bounds the wait for a start, so stuck.service is given up after 300 ms while
    // still STARTING.
    TNTServerServices manager("", 2000, 300);
    const TServiceStartResult result = startAndWait(manager, "stuck.service");
    EXPECT_TRUE(result.Started);
    EXPECT_FALSE(result.Running);
    EXPECT_EQ(result.Reason, "The service was still starting after 1 s");
    manager.QueryService("stuck.service");
    EXPECT_EQ(manager.Info.Status, "STARTING");
}

// The wait is timer steps on the caller's event loop: the call returns with
// the start under way, and the wait ends when asked to.
TEST_F(ServicesTest, TheStartWaitIsSteppedAndCanBeCancelled)
{
    TNTServerServices manager;
    QObject context;
    bool cancel = false;
    int steps = 0;
    std::optional<TServiceStartResult> result;
    // The step callback runs on each timer step and ends the wait by returning true. The result
    // callback receives the outcome.
    manager.StartServiceAndWait(
        "stuck.service", &context,
        [&] {
            ++steps;
            return cancel;
        },
        [&result](const TServiceStartResult& r) { result = r; });
    // The call returns before any result, since the wait runs as timer steps on the event loop.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(pollUntil([&] { return steps >= 3; }, 5000));
    EXPECT_FALSE(result.has_value());
    // Setting cancel only after three steps shows the wait kept going until asked to stop. The
    // result it then gives is marked Cancelled and not Running.
    cancel = true;
    EXPECT_TRUE(pollUntil([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(result->Cancelled);
    EXPECT_FALSE(result->Running);
}

TEST(ServiceFailureTextTest, SaysHowTheStartEnded)
{
    struct Case {
        const char* result;
        int status;
        const char* text;
    };
    // Only exit-code, signal and core-dump use the status number. A result word with no text of
    // its own, like oom-kill, is put in parentheses. Success or an empty word mean the service
    // stopped right after it started.
    const Case cases[] = {
        { "exit-code", 203, "The service failed to start: its program ended with exit status 203" },
        { "signal", 9, "The service failed to start: its program was killed by signal 9" },
        { "core-dump", 11, "The service failed to start: its program was killed by signal 11" },
        { "timeout", 0, "The service failed to start: it did not finish starting in time" },
        { "start-limit-hit", 0, "The service failed to start: it was started too often (the manager's start limit)" },
        { "oom-kill", 0, "The service failed to start (oom-kill)" },
        { "success", 0, "The service stopped again right after its start" },
        { "", 0, "The service stopped again right after its start" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceFailureText(c.result, c.status), c.text) << c.result;
}

TEST(ServicesManyUnitsTest, ListsEveryServiceOfALongList)
{
    // Three hundred units check that a long list comes back whole. The names are zero-padded to
    // four digits, so after sorting the first and last are unit0000 and unit0299, and
    // adjacent_find finds no repeat.
    PrivateSystemBus bus(manyUnitsJson(300));
    TNTServerServices manager;
    std::vector<std::string> lines;
    manager.GetServiceList(lines, slServiceName, 0, 2);
    ASSERT_EQ(lines.size(), 300u);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines.front(), "unit0000.service");
    EXPECT_EQ(lines.back(), "unit0299.service");
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
}

TEST(ServicesWithoutManagerTest, EverythingIsEmptyOrFalse)
{
    struct Case {
        const char* what;
        bool bus;
        bool manager;
        const char* hang;
    };
    // Three ways to lack a manager: no bus at all, a bus where no manager answers, and a manager
    // whose Get calls hang. Each must leave the wrapper closed with an error, an emptied list, an
    // empty Status and a start that neither began nor ran.
    const Case cases[] = {
        { "no bus", false, false, "" },
        { "bus without a manager", true, false, "" },
        { "manager that does not answer", true, true, "Get" },
    };
    for (const Case& c : cases) {
        std::unique_ptr<PrivateSystemBus> bus;
        if (c.bus) {
            bus = std::make_unique<PrivateSystemBus>(Units, c.manager);
            if (*c.hang)
                bus->hang(c.hang);
        } else {
            // Points the system bus address at a path where no bus exists, so no connection can be
            // made.
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kirvo-test-bus");
        }
        // The 300 bound on calls keeps the hung Get case short.
        TNTServerServices manager("", 300);
        EXPECT_FALSE(manager.ManagerOpen) << c.what;
        EXPECT_FALSE(manager.Connected()) << c.what;
        EXPECT_NE(manager.LastError, "") << c.what;
        std::vector<std::string> lines { "left over" };
        manager.GetServiceList(lines, AllFields, 0, 2);
        EXPECT_TRUE(lines.empty()) << c.what;
        EXPECT_NE(manager.LastError, "") << c.what;
        manager.QueryService("ssh.service");
        EXPECT_EQ(manager.Info.Status, "") << c.what;
        const TServiceStartResult start = startAndWait(manager, "cron.service");
        EXPECT_FALSE(start.Started || start.Running) << c.what;
        // Unset again so later cases and tests use the default system bus.
        if (!c.bus)
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

TEST(ServicesTimeoutTest, AListThatNeverComesIsEmpty)
{
    PrivateSystemBus bus(Units);
    TNTServerServices manager("", 300);
    ASSERT_TRUE(manager.ManagerOpen);
    std::vector<std::string> lines;
    manager.GetServiceList(lines, AllFields, 0, 2);
    // The first list succeeds, so the empty list after the hang comes from the unanswered call.
    // The lines from the earlier call are cleared as well.
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(manager.LastError, "");
    bus.hang("ListUnits");
    manager.GetServiceList(lines, AllFields, 0, 2);
    EXPECT_TRUE(lines.empty());
    EXPECT_NE(manager.LastError.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << manager.LastError;
}

TEST(ServicesMachineTest, AnotherComputerIsNotReachable)
{
    PrivateSystemBus bus(Units);
    TNTServerServices manager("otherhost");
    // Only the local machine is reached: another host name leaves the manager closed, with an
    // error that names the host.
    EXPECT_FALSE(manager.ManagerOpen);
    EXPECT_NE(manager.LastError.find("otherhost"), std::string::npos);
}

} // namespace
