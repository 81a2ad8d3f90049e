#include "core/settings/startup_registration.h"

#include "common/errors.h"
#include "platform/atomic_file.h"
#include "platform/startup_entry.h"

#include <unistd.h>

namespace {

// The escapes of a desktop entry's string values; a line break in the value
// would otherwise end the line.
std::string escapeStringValue(const std::string& value)
{
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string desktopExecArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string startupCommandLine(const std::string& executablePath)
{
    return desktopExecArgument(executablePath) + " Monitor";
}

std::string startupDesktopEntry(const std::string& valueName, const std::string& command)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        + escapeStringValue(valueName) + "\nExec=" + escapeStringValue(command) + "\nTerminal=false\n";
}

void SetStartupEntry(int mode, const std::string& valueName, const std::string& data)
{
    if (mode != 0 && mode != 1)
        return;
    const std::string folder = openAutostartFolder(mode == 1);
    if (folder.empty())
        return;
    const std::string path = folder + "/" + valueName + ".desktop";
    if (mode == 0) {
        ::unlink(path.c_str());
        return;
    }
    try {
        writeFileAtomically(path, startupDesktopEntry(valueName, data));
    } catch (const EStreamError& e) {
        throw EFCreateError("Failed to set data for '" + valueName + "': " + e.what());
    }
}
