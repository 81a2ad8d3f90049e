#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SystemdManager;

// What the service manager knows of one service, as words and texts.
struct TNTServerServiceInfo {
    std::string DisplayName;
    std::string Status; // "RUNNING", "STOPPED", ... (see ServiceStateWord)
    std::string StartType; // "AUTO", "MANUAL", "DISABLED" or "UNKNOWN"
    std::string ErrorControl; // "NORMAL", "SEVERE", "CRITICAL"
    std::string BinaryPath; // the first command line the service runs
    std::string StartAccount; // the user it runs as
    std::uint32_t ServiceType = 0;
    std::uint32_t ControlsAccepted = 0;
};

// The fields of a service line, in this order when selected.
enum TServiceListField : unsigned { slServiceName = 1, slDisplayName = 2, slState = 4 };

// The service control manager of this computer: systemd's .service units.
// A service's short name is its unit name ("ssh.service"), its display name
// the unit's Description. Every number and state becomes a fixed upper-case
// word so that callers compare and show texts only.
//
// Nothing here raises: without a manager, lists come back empty, Info stays
// empty and starts return false.
class TNTServerServices {
public:
    // Accepted controls: the service can be stopped, paused and continued.
    static constexpr std::uint32_t ControlStop = 0x1;
    static constexpr std::uint32_t ControlPauseContinue = 0x2;
    // The service type of every service here: one running in its own process.
    static constexpr std::uint32_t OwnProcessService = 0x10;

    // `machineName` empty is this computer, the only one reachable here.
    // `callTimeoutMs` bounds every call to the manager, `startWaitMs` the
    // wait for a started service to run.
    explicit TNTServerServices(const std::string& machineName = "", int callTimeoutMs = 5000, int startWaitMs = 30000);
    virtual ~TNTServerServices();
    TNTServerServices(const TNTServerServices&) = delete;
    TNTServerServices& operator=(const TNTServerServices&) = delete;

    // Empties `target` and fills it with one line per service: the selected
    // fields (`fields` a combination of TServiceListField; none counts as the
    // service name alone) joined by ";". `typeSelection` 1 (drivers) lists
    // nothing on this system, any other value the services; `stateSelection`
    // 0 lists active services, 1 stopped ones, any other value both.
    void GetServiceList(std::vector<std::string>& target, unsigned fields, int typeSelection, int stateSelection);

    // Fills Info for the named service; Info stays empty when there is no
    // such service or it cannot be read.
    void QueryService(const std::string& serviceName);

    // Starts a stopped service and waits while it starts, at most the start
    // wait; true only when it was seen running. False at once when the
    // service is not stopped or the start is refused.
    bool StartServiceAndWait(const std::string& serviceName);

    // Shows and hides the busy pointer around a start; the window sets it.
    std::function<void(bool busy)> OnBusy;

    std::unique_ptr<SystemdManager> ManagerHandle;
    bool ManagerOpen = false;
    TNTServerServiceInfo Info;

private:
    std::string currentStateWord(const std::string& objectPath, bool& jobPending);

    int startWaitMs_;
};

// The state word for a unit's ActiveState and FreezerState.
std::string ServiceStateWord(const std::string& activeState, const std::string& freezerState);
// The start-type word for a unit's UnitFileState.
std::string ServiceStartTypeWord(const std::string& unitFileState);
// The error-control word for a unit's FailureAction.
std::string ServiceErrorControlWord(const std::string& failureAction);
