#include "core/services/service_watchdog.h"

#include "common/text_helpers.h"
#include "core/services/Services.h"

void ServiceWatchdogPass(const std::vector<std::string>& watchedServices, TNTServerServices& manager,
    const std::function<void(const std::string&)>& addToLog)
{
    std::string text;
    for (const std::string& line : watchedServices)
        text += line + "\r\n";
    if (Trim(text).empty())
        return;
    for (const std::string& line : watchedServices) {
        manager.QueryService(line);
        const std::string state = UpperCase(manager.Info.Status);
        if (state == "STOPPING")
            addToLog("Service " + line + " --> Service Registered as Stopping.");
        else if (state == "STARTING")
            addToLog("Service " + line + " --> Service is Starting/Pending.");
        else if (state == "STOPPED") {
            addToLog("Service " + line + " --> Stopped. Now starting");
            manager.StartServiceAndWait(line);
        }
    }
}
