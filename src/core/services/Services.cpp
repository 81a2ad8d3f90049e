#include "core/services/Services.h"

#include "platform/service_control.h"

#include <QCoreApplication>

#include <chrono>
#include <set>
#include <thread>

namespace {

// How often a starting service is looked at again.
constexpr std::chrono::milliseconds StartPollInterval { 100 };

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

class BusyScope {
public:
    explicit BusyScope(const std::function<void(bool)>& onBusy)
        : onBusy_(onBusy)
    {
        if (onBusy_)
            onBusy_(true);
    }
    ~BusyScope()
    {
        if (onBusy_)
            onBusy_(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void(bool)>& onBusy_;
};

// The services the manager knows, loaded ones first, each unit once.
std::vector<ServiceRow> listServices(SystemdManager& manager)
{
    std::vector<ServiceRow> rows;
    std::set<std::string> seen;
    std::vector<std::size_t> running;
    std::vector<std::string> runningPaths;
    for (const ListedUnit& u : manager.listUnits()) {
        if (!isServiceName(u.name) || u.loadState == "not-found" || !seen.insert(u.name).second)
            continue;
        if (u.activeState == "active" || u.activeState == "reloading") {
            running.push_back(rows.size());
            runningPaths.push_back(u.objectPath);
        }
        rows.push_back({ u.name, u.description, ServiceStateWord(u.activeState, "") });
    }
    // The list does not tell frozen units from running ones.
    const std::vector<std::string> freezer = manager.freezerStates(runningPaths);
    for (std::size_t k = 0; k < running.size(); ++k)
        rows[running[k]].word = ServiceStateWord("active", freezer[k]);

    // Installed services that are not loaded; an alias names a unit that
    // is already listed under its own name.
    std::vector<std::string> installed;
    try {
        for (const UnitFileEntry& f : manager.listUnitFiles())
            if (isServiceName(f.name) && seen.insert(f.name).second)
                installed.push_back(f.name);
    } catch (const ServiceControlError&) {
        return rows;
    }
    std::set<std::string> listed;
    for (const ServiceRow& r : rows)
        listed.insert(r.name);
    for (const auto& loaded : manager.loadUnitStates(installed)) {
        if (!loaded)
            continue;
        const UnitState& s = loaded->second;
        if (s.loadState != "not-found" && !s.id.empty() && listed.insert(s.id).second)
            rows.push_back({ s.id, s.description, ServiceStateWord(s.activeState, s.freezerState) });
    }
    return rows;
}

} // namespace

std::string ServiceStateWord(const std::string& activeState, const std::string& freezerState)
{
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
    for (const char* s : { "reboot", "reboot-force", "reboot-immediate", "poweroff", "poweroff-force",
             "poweroff-immediate", "exit", "exit-force", "soft-reboot", "soft-reboot-force", "kexec", "kexec-force",
             "halt", "halt-force", "halt-immediate" })
        if (failureAction == s)
            return "CRITICAL";
    return "SEVERE";
}

TNTServerServices::TNTServerServices(const std::string& machineName, int callTimeoutMs, int startWaitMs)
    : startWaitMs_(startWaitMs)
{
    // systemd answers for this computer only.
    if (!machineName.empty())
        return;
    ManagerHandle = std::make_unique<SystemdManager>(callTimeoutMs);
    try {
        ManagerHandle->version();
        ManagerOpen = true;
    } catch (const ServiceControlError&) {
        ManagerOpen = false;
    }
}

TNTServerServices::~TNTServerServices() = default;

void TNTServerServices::GetServiceList(
    std::vector<std::string>& target, unsigned fields, int typeSelection, int stateSelection)
{
    target.clear();
    if (!ManagerOpen || typeSelection == 1)
        return;
    if ((fields & (slServiceName | slDisplayName | slState)) == 0)
        fields = slServiceName;
    std::vector<ServiceRow> rows;
    try {
        rows = listServices(*ManagerHandle);
    } catch (const ServiceControlError&) {
        return;
    }
    for (const ServiceRow& r : rows) {
        if ((stateSelection == 0 && isStopped(r.word)) || (stateSelection == 1 && !isStopped(r.word)))
            continue;
        std::string line;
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
        Info.StartAccount = c.user.empty() ? "root" : c.user;
    } catch (const ServiceControlError&) {
        // What was read stays; the rest of Info stays empty.
    }
}

std::string TNTServerServices::currentStateWord(const std::string& objectPath, bool& jobPending)
{
    const UnitState s = ManagerHandle->unitState(objectPath);
    jobPending = s.jobPending;
    return ServiceStateWord(s.activeState, s.freezerState);
}

bool TNTServerServices::StartServiceAndWait(const std::string& serviceName)
{
    BusyScope busy(OnBusy);
    // Lets the busy pointer show.
    QCoreApplication::processEvents();
    if (!ManagerOpen || !isServiceName(serviceName))
        return false;
    try {
        const std::string path = ManagerHandle->loadUnit(serviceName);
        const UnitState before = ManagerHandle->unitState(path);
        if (before.loadState == "not-found" || !isStopped(ServiceStateWord(before.activeState, before.freezerState)))
            return false;
        ManagerHandle->startUnit(serviceName, "replace");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startWaitMs_);
        bool jobPending = false;
        for (;;) {
            const std::string word = currentStateWord(path, jobPending);
            if (word == "RUNNING")
                return true;
            // A stopped unit without a start job has ended its start.
            if ((isStopped(word) && !jobPending) || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(StartPollInterval);
        }
    } catch (const ServiceControlError&) {
        return false;
    }
}
