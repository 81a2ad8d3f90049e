/*
 * Reads and starts systemd services through SystemdManager. TNTServerServices opens the manager
 * once in its constructor; ManagerOpen gates every later call, and LastError keeps the reason a
 * call failed. GetServiceList formats the rows that listServices gathers, and QueryService fills
 * Info for one unit. StartServiceAndWait starts a stopped unit, then stepStart polls its state on
 * a Qt timer until it runs, stops, is cancelled or the wait runs out; each of these endings calls
 * done once. The Word functions map systemd's state strings onto the fixed words the callers
 * compare.
 */
#include "core/services/Services.h"

#include "platform/service_control.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <set>

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A service unit that can exist on its own: templates ("getty@.service")
// only describe instances.
bool isServiceName(const std::string& name)
{
    return endsWith(name, ".service") && !endsWith(name, "@.service");
}

bool isStopped(const std::string& word)
{
    return word == "STOPPED";
}

// A command line as one text: arguments with blanks in them are quoted.
std::string commandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty())
            line += ' ';
        // An empty argument is written as "" so that it still counts as an argument: {"/bin/sh",
        // "-c", "echo hi"} becomes /bin/sh -c "echo hi".
        if (a.empty() || a.find_first_of(" \t") != std::string::npos)
            line += '"' + a + '"';
        else
            line += a;
    }
    return line;
}

struct ServiceRow {
    std::string name;
    std::string description;
    std::string word;
};

// The manager's or the bus's words for a failed call, with the error's
// name when there is one.
std::string reasonOf(const ServiceControlError& error)
{
    if (error.errorName().empty())
        return error.message();
    return error.message() + " (" + error.errorName() + ")";
}

bool isNoAnswer(const ServiceControlError& error)
{
    // These three bus errors mean that the call got no answer, as opposed to a refusal;
    // StartServiceAndWait picks its message by this test.
    return error.errorName() == "org.freedesktop.DBus.Error.NoReply"
        || error.errorName() == "org.freedesktop.DBus.Error.Timeout"
        || error.errorName() == "org.freedesktop.DBus.Error.Disconnected";
}

// The services the manager knows, loaded ones first, each unit once.
std::vector<ServiceRow> listServices(SystemdManager& manager)
{
    std::vector<ServiceRow> rows;
    std::set<std::string> seen;
    std::vector<std::size_t> running;
    std::vector<std::string> runningPaths;
    for (const ListedUnit& u : manager.listUnits()) {
        // Units that are not found are skipped, and seen keeps a unit listed twice to its first
        // row.
        if (!isServiceName(u.name) || u.loadState == "not-found" || !seen.insert(u.name).second)
            continue;
        if (u.activeState == "active" || u.activeState == "reloading") {
            // The row index is kept so that the freezer answers can be written back, since
            // freezer[k] is taken as the state of runningPaths[k].
            running.push_back(rows.size());
            runningPaths.push_back(u.objectPath);
        }
        // Each row first gets a word with no freezer state; only the running rows are rewritten
        // below.
        rows.push_back({ u.name, u.description, ServiceStateWord(u.activeState, "") });
    }
    // The list does not tell frozen units from running ones.
    const std::vector<std::string> freezer = manager.freezerStates(runningPaths);
    for (std::size_t k = 0; k < running.size(); ++k)
        rows[running[k]].word = ServiceStateWord("active", freezer[k]);

    // Installed services that are not loaded; an alias names a unit that
    // is already listed under its own name.
    std::vector<std::string> installed;
    // When the unit files cannot be listed, the loaded units are still returned. An error from
    // listUnits or freezerStates goes up to the caller.
    try {
        for (const UnitFileEntry& f : manager.listUnitFiles())
            if (isServiceName(f.name) && seen.insert(f.name).second)
                installed.push_back(f.name);
    } catch (const ServiceControlError&) {
        return rows;
    }
    // seen already holds the unit file names, so a separate set of row names is needed to test the
    // ids the manager resolves.
    std::set<std::string> listed;
    for (const ServiceRow& r : rows)
        listed.insert(r.name);
    // Entries that could not be loaded are empty and are skipped.
    for (const auto& loaded : manager.loadUnitStates(installed)) {
        if (!loaded)
            continue;
        const UnitState& s = loaded->second;
        // s.id is the unit's own name: an alias resolves to a unit that is already listed and is
        // dropped here.
        if (s.loadState != "not-found" && !s.id.empty() && listed.insert(s.id).second)
            rows.push_back({ s.id, s.description, ServiceStateWord(s.activeState, s.freezerState) });
    }
    return rows;
}

} // namespace

std::string ServiceStateWord(const std::string& activeState, const std::string& freezerState)
{
    // The freezer state is tested first because a frozen unit still reports itself as active:
    // ("active", "frozen") gives PAUSED.
    if (freezerState == "frozen")
        return "PAUSED";
    if (freezerState == "freezing")
        return "PAUSING";
    if (freezerState == "thawing")
        return "CONTINUING";
    if (activeState == "active" || activeState == "reloading")
        return "RUNNING";
    if (activeState == "inactive" || activeState == "failed")
        return "STOPPED";
    if (activeState == "activating")
        return "STARTING";
    if (activeState == "deactivating")
        return "STOPPING";
    return "UNKNOWN";
}

std::string ServiceStartTypeWord(const std::string& unitFileState)
{
    // Any unit file state not named in either list gives UNKNOWN.
    for (const char* s : { "enabled", "enabled-runtime", "linked", "alias" })
        if (unitFileState == s)
            return "AUTO";
    for (const char* s : { "disabled", "static", "indirect", "generated", "transient" })
        if (unitFileState == s)
            return "MANUAL";
    if (unitFileState == "masked")
        return "DISABLED";
    return "UNKNOWN";
}

std::string ServiceErrorControlWord(const std::string& failureAction)
{
    if (failureAction == "none")
        return "NORMAL";
    // Any failure action other than "none" that is not in this list, "restart" for example, falls
    // through to SEVERE.
    for (const char* s : { "reboot", "reboot-force", "reboot-immediate", "poweroff", "poweroff-force",
             "poweroff-immediate", "exit", "exit-force", "soft-reboot", "soft-reboot-force", "kexec", "kexec-force",
             "halt", "halt-force", "halt-immediate" })
        if (failureAction == s)
            return "CRITICAL";
    return "SEVERE";
}

std::string ServiceFailureText(const std::string& result, int execMainStatus)
{
    // execMainStatus holds an exit code or a signal number, depending on result.
    if (result == "exit-code")
        return "The service failed to start: its program ended with exit status " + std::to_string(execMainStatus);
    if (result == "signal" || result == "core-dump")
        return "The service failed to start: its program was killed by signal " + std::to_string(execMainStatus);
    if (result == "timeout")
        return "The service failed to start: it did not finish starting in time";
    if (result == "start-limit-hit")
        return "The service failed to start: it was started too often (the manager's start limit)";
    // An empty result is also what stepStart passes when the settings cannot be read.
    if (result.empty() || result == "success")
        return "The service stopped again right after its start";
    return "The service failed to start (" + result + ")";
}

TNTServerServices::TNTServerServices(const std::string& machineName, int callTimeoutMs, int startWaitMs)
    : startWaitMs_(startWaitMs)
{
    // systemd answers for this computer only.
    if (!machineName.empty()) {
        LastError = "only this computer's service manager can be reached, not \"" + machineName + "\"";
        return;
    }
    ManagerHandle = std::make_unique<SystemdManager>(callTimeoutMs);
    try {
        // version() serves as a probe: if it fails, the manager stays closed and the reason goes
        // to LastError.
        ManagerHandle->version();
        ManagerOpen = true;
    } catch (const ServiceControlError& e) {
        ManagerOpen = false;
        LastError = reasonOf(e);
    }
}

TNTServerServices::~TNTServerServices() = default;

void TNTServerServices::GetServiceList(
    std::vector<std::string>& target, unsigned fields, int typeSelection, int stateSelection)
{
    target.clear();
    // A typeSelection of 1 always yields an empty list.
    if (!ManagerOpen || typeSelection == 1)
        return;
    // When none of the three text fields is asked for, the name alone is given.
    if ((fields & (slServiceName | slDisplayName | slState)) == 0)
        fields = slServiceName;
    std::vector<ServiceRow> rows;
    try {
        rows = listServices(*ManagerHandle);
        LastError.clear();
    } catch (const ServiceControlError& e) {
        LastError = reasonOf(e);
        return;
    }
    for (const ServiceRow& r : rows) {
        // stateSelection 0 keeps the services that are not stopped, 1 keeps only the stopped ones,
        // and any other value keeps all. STOPPED covers both inactive and failed units.
        if ((stateSelection == 0 && isStopped(r.word)) || (stateSelection == 1 && !isStopped(r.word)))
            continue;
        std::string line;
        // Each field is prefixed with ";" and the first one is cut off below: name and state give
        // "cron.service;RUNNING".
        if (fields & slServiceName)
            line += ";" + r.name;
        if (fields & slDisplayName)
            line += ";" + r.description;
        if (fields & slState)
            line += ";" + r.word;
        target.push_back(line.substr(1));
    }
}

void TNTServerServices::QueryService(const std::string& serviceName)
{
    // Info is reset first, so an unknown name or a closed manager leaves it empty.
    Info = {};
    if (!ManagerOpen || !isServiceName(serviceName))
        return;
    try {
        const std::string path = ManagerHandle->loadUnit(serviceName);
        const UnitState s = ManagerHandle->unitState(path);
        if (s.loadState == "not-found")
            return;
        Info.Status = ServiceStateWord(s.activeState, s.freezerState);
        Info.ServiceType = OwnProcessService;
        Info.ControlsAccepted = (s.canStop ? ControlStop : 0) | (s.canFreeze ? ControlPauseContinue : 0);
        const ServiceSettings c = ManagerHandle->serviceSettings(path);
        Info.StartType = ServiceStartTypeWord(s.unitFileState);
        Info.ErrorControl = ServiceErrorControlWord(s.failureAction);
        Info.BinaryPath = commandLine(c.execStart);
        Info.DisplayName = s.description;
        // An empty User= setting means the service runs as root.
        Info.StartAccount = c.user.empty() ? "root" : c.user;
    } catch (const ServiceControlError&) {
        // What was read stays; the rest of Info stays empty.
    }
}

bool TNTServerServices::Connected() const
{
    // The short-circuit keeps a null ManagerHandle from being dereferenced.
    return ManagerOpen && ManagerHandle->connected();
}

struct TNTServerServices::StartWait {
    std::string path;
    QObject* context = nullptr;
    std::function<bool()> cancelled;
    std::function<void(const TServiceStartResult&)> done;
    std::chrono::steady_clock::time_point deadline;
};

void TNTServerServices::StartServiceAndWait(const std::string& serviceName, QObject* context,
    std::function<bool()> cancelled, std::function<void(const TServiceStartResult&)> done)
{
    TServiceStartResult result;
    if (!ManagerOpen || !isServiceName(serviceName)) {
        done(result);
        return;
    }
    // The wait is shared because each timer callback holds its own copy of it.
    auto wait = std::make_shared<StartWait>();
    wait->context = context;
    wait->cancelled = std::move(cancelled);
    try {
        wait->path = ManagerHandle->loadUnit(serviceName);
        const UnitState before = ManagerHandle->unitState(wait->path);
        // Only a stopped unit is started. A running, starting or paused unit, like an unknown one,
        // returns the default result.
        if (before.loadState == "not-found" || !isStopped(ServiceStateWord(before.activeState, before.freezerState))) {
            done(result);
            return;
        }
    } catch (const ServiceControlError&) {
        done(result);
        return;
    }
    try {
        // "replace" is the systemd job mode passed with the start.
        ManagerHandle->startUnit(serviceName, "replace");
    } catch (const ServiceControlError& e) {
        result.Reason = (isNoAnswer(e) ? "The service manager did not answer the start: "
                                       : "The service manager refused the start: ")
            + reasonOf(e);
        done(result);
        return;
    }
    // done is moved into the wait only after the start call succeeds; each earlier return calls it
    // directly.
    wait->done = std::move(done);
    // The deadline counts from the moment startUnit returned.
    wait->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startWaitMs_);
    stepStart(std::move(wait));
}

void TNTServerServices::stepStart(std::shared_ptr<StartWait> wait)
{
    TServiceStartResult result;
    result.Started = true;
    if (wait->cancelled && wait->cancelled()) {
        result.Cancelled = true;
        wait->done(result);
        return;
    }
    UnitState s;
    try {
        s = ManagerHandle->unitState(wait->path);
    } catch (const ServiceControlError& e) {
        result.Reason = "The service manager did not answer while the service started: " + reasonOf(e);
        wait->done(result);
        return;
    }
    const std::string word = ServiceStateWord(s.activeState, s.freezerState);
    if (word == "RUNNING") {
        result.Running = true;
        wait->done(result);
        return;
    }
    // A stopped unit without a start job has ended its start.
    if (isStopped(word) && !s.jobPending) {
        try {
            const ServiceSettings c = ManagerHandle->serviceSettings(wait->path);
            result.Reason = ServiceFailureText(c.result, c.execMainStatus);
        } catch (const ServiceControlError&) {
            result.Reason = ServiceFailureText("", 0);
        }
        wait->done(result);
        return;
    }
    if (std::chrono::steady_clock::now() >= wait->deadline) {
        // The wait is rounded up to whole seconds: 2500 ms shows as "3 s".
        result.Reason = "The service was still starting after " + std::to_string((startWaitMs_ + 999) / 1000) + " s";
        wait->done(result);
        return;
    }
    // The timer is bound to context: once context is destroyed, the callback never fires and done
    // is not called. this is captured as a raw pointer, so the object must outlive every pending
    // wait.
    QTimer::singleShot(StartPollMs, wait->context, [this, wait] { stepStart(wait); });
}
