#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// systemd's service manager, org.freedesktop.systemd1 on the system bus, as
// the program's service control manager. The bus is the one that
// DBUS_SYSTEM_BUS_ADDRESS names, else the standard system bus socket.
//
// Every call waits at most the time-out given at construction; a call that
// fails, is refused or times out raises ServiceControlError with the bus's
// error name and message. Construction never raises.
//
// The D-Bus types stay inside service_control.cpp, so only this file and
// what links it need Qt's D-Bus module; an object is used on one thread at a
// time.

class ServiceControlError : public std::runtime_error {
public:
    ServiceControlError(const std::string& operation, const std::string& errorName, const std::string& message);
    const std::string& errorName() const { return errorName_; }
    // The bus's or the manager's own words, without the operation.
    const std::string& message() const { return message_; }

private:
    std::string errorName_;
    std::string message_;
};

// One row of the manager's list of loaded units.
struct ListedUnit {
    std::string name;
    std::string description;
    std::string loadState;
    std::string activeState;
    std::string objectPath;
};

// One installed unit file: the unit's name and its enablement state.
struct UnitFileEntry {
    std::string name;
    std::string state;
};

// The unit-level properties that describe a unit's state.
struct UnitState {
    std::string id;
    std::string description;
    std::string loadState;
    std::string activeState;
    std::string freezerState;
    std::string unitFileState;
    std::string failureAction;
    bool canStop = false;
    bool canFreeze = false;
    bool jobPending = false;
};

// The service-level properties of a .service unit.
struct ServiceSettings {
    std::vector<std::string> execStart; // the first ExecStart command: argv, program first
    std::string user;
    // How the latest run ended: "success", "exit-code", "signal", "timeout",
    // ...; and the main process's exit status, or the signal that ended it.
    std::string result;
    int execMainStatus = 0;
};

class SystemdManager {
public:
    static constexpr int DefaultTimeoutMs = 5000;

    explicit SystemdManager(int timeoutMs = DefaultTimeoutMs);
    ~SystemdManager();
    SystemdManager(const SystemdManager&) = delete;
    SystemdManager& operator=(const SystemdManager&) = delete;

    // Whether the bus was reached and the connection still stands.
    bool connected() const;
    // The manager's Version property; raises when the manager does not answer.
    std::string version();

    std::vector<ListedUnit> listUnits();
    std::vector<UnitFileEntry> listUnitFiles();

    // The object path of the named unit, loading it when needed; raises for
    // a name the manager does not accept.
    std::string loadUnit(const std::string& name);
    UnitState unitState(const std::string& objectPath);
    ServiceSettings serviceSettings(const std::string& objectPath);

    // For each name, its unit's object path and state, asked of the manager
    // many at a time; nullopt for a name that cannot be loaded or read.
    std::vector<std::optional<std::pair<std::string, UnitState>>> loadUnitStates(const std::vector<std::string>& names);
    // For each object path, the unit's FreezerState; empty where it cannot
    // be read (older managers do not have it).
    std::vector<std::string> freezerStates(const std::vector<std::string>& objectPaths);

    // Queues a start job for the unit in the given job mode ("replace", ...).
    void startUnit(const std::string& name, const std::string& mode);

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};
