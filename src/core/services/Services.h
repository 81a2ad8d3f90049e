#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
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

// How a start asked by StartServiceAndWait ended.
struct TServiceStartResult {
    bool Started = false; // the manager took the start request
    bool Running = false; // the service was seen running
    bool Cancelled = false; // the wait was ended from outside
    // Why the service is not running after a start that was asked for: the
    // manager's refusal, how the start failed, or the time limit. Empty when
    // it runs, and when no start was asked (the service was not stopped,
    // or is unknown).
    std::string Reason;
};

// The fields of a service line, in this order when selected.
enum TServiceListField : unsigned { slServiceName = 1, slDisplayName = 2, slState = 4 };

// The service control manager of this computer: systemd's .service units.
// A service's short name is its unit name ("ssh.service"), its display name
// the unit's Description. Every number and state becomes a fixed upper-case
// word so that callers compare and show texts only.
//
// Nothing here raises: without a manager, lists come back empty, Info stays
// empty and starts end at once without running. Every call waits for the
// manager at most the call time-out, so an object belongs on a thread that
// may wait: never the window's.
class TNTServerServices {
public:
    // Accepted controls: the service can be stopped, paused and continued.
    static constexpr std::uint32_t ControlStop = 0x1;
    static constexpr std::uint32_t ControlPauseContinue = 0x2;
    // The service type of every service here: one running in its own process.
    static constexpr std::uint32_t OwnProcessService = 0x10;

    // `machineName` empty is this computer, the only one reachable here.
    // `callTimeoutMs` bounds every call to the manager, `startWaitMs` the
    // wait for a started service to run. Opening asks the manager for its
    // version once; LastError says why when that fails.
    explicit TNTServerServices(const std::string& machineName = "", int callTimeoutMs = 5000, int startWaitMs = 30000);
    virtual ~TNTServerServices();
    TNTServerServices(const TNTServerServices&) = delete;
    TNTServerServices& operator=(const TNTServerServices&) = delete;

    // Empties `target` and fills it with one line per service: the selected
    // fields (`fields` a combination of TServiceListField; none counts as the
    // service name alone) joined by ";". `typeSelection` 1 (drivers) lists
    // nothing on this system, any other value the services; `stateSelection`
    // 0 lists active services, 1 stopped ones, any other value both. When
    // the manager cannot give its list, LastError says why; a list that
    // came sets it empty.
    void GetServiceList(std::vector<std::string>& target, unsigned fields, int typeSelection, int stateSelection);

    // Fills Info for the named service; Info stays empty when there is no
    // such service or it cannot be read.
    void QueryService(const std::string& serviceName);

    // Starts a stopped service and follows its start without blocking the
    // thread: the request goes out now, then the service's state is looked
    // at every StartPollMs as a timer step on `context`'s thread (this
    // object's thread), at most the start wait. `done` gets the outcome
    // once, on that thread: running, or why not; when there is nothing to
    // wait for (the service is not stopped, or the start was refused), before
    // this returns. Before each step `cancelled` is asked; when it says yes,
    // the wait ends with a cancelled result. This object and `context` must
    // outlive the wait: deleting `context` drops the pending step and `done`
    // with it.
    void StartServiceAndWait(const std::string& serviceName, QObject* context, std::function<bool()> cancelled,
        std::function<void(const TServiceStartResult&)> done);

    // How often a starting service is looked at.
    static constexpr int StartPollMs = 100;

    std::unique_ptr<SystemdManager> ManagerHandle;
    bool ManagerOpen = false;
    TNTServerServiceInfo Info;
    // Why the manager could not be opened or give its list; empty otherwise.
    std::string LastError;

    // Whether the manager was opened and its connection still stands.
    bool Connected() const;

private:
    struct StartWait;
    void stepStart(std::shared_ptr<StartWait> wait);

    int startWaitMs_;
};

// The state word for a unit's ActiveState and FreezerState.
std::string ServiceStateWord(const std::string& activeState, const std::string& freezerState);
// The start-type word for a unit's UnitFileState.
std::string ServiceStartTypeWord(const std::string& unitFileState);
// The error-control word for a unit's FailureAction.
std::string ServiceErrorControlWord(const std::string& failureAction);
// Why a started service did not come up, from its Result ("exit-code", ...)
// and its main process's exit status or signal number.
std::string ServiceFailureText(const std::string& result, int execMainStatus);
