#include "core/actions/process_operations.h"

#include "common/text_helpers.h"
#include "platform/process_control.h"
#include "platform/process_table.h"

#include <unistd.h>

#include <cstring>

std::string ExecuteCommand(const std::string& commandLine)
{
    const auto words = splitCommandLine(commandLine);
    if (!words)
        return "Cannot start \"" + commandLine + "\": a quote is not closed";
    if (words->empty())
        return "Cannot start an empty command line";
    if (const int error = startDetached(*words))
        return "Cannot start \"" + words->front() + "\": " + std::strerror(error);
    return {};
}

bool StopProcessByName(const std::string& name, const std::function<void(pid_t)>& skippedOwnProcess)
{
    const std::string wanted = UpperCase(name);
    const pid_t self = ::getpid();
    bool stopped = false;
    for (const ProcessInfo& process : listProcesses()) {
        if (process.executable.empty())
            continue;
        if (UpperCase(ExtractFileName(process.executable)) != wanted && UpperCase(process.executable) != wanted)
            continue;
        if (process.pid == self) {
            if (skippedOwnProcess)
                skippedOwnProcess(self);
            continue;
        }
        stopped = killProcess(process.pid) == 0;
    }
    return stopped;
}
