#pragma once

#include <functional>
#include <string>
#include <vector>

class TNTServerServices;

// One pass of the service watchdog over the watched services (short names,
// one per line, in order): a stopped service is logged and started, one
// that is stopping or starting is logged and left, any other state and a
// name the manager does not know are left alone. The lines are taken once,
// before the first start, so a list that changes during a start does not
// disturb the pass.
void ServiceWatchdogPass(const std::vector<std::string>& watchedServices, TNTServerServices& manager,
    const std::function<void(const std::string&)>& addToLog);
