/*
 * Builds and removes the XDG autostart entry that starts the program at login. Quoting happens in
 * two layers and in this order: desktopExecArgument quotes one Exec argument, then
 * escapeStringValue escapes the whole Name and Exec values as startupDesktopEntry writes them.
 * SetStartupEntry writes or removes the file and records the outcome in a StartupEntryChange,
 * which describeStartupChange turns into one line for the user.
 */
#include "core/settings/startup_registration.h"

#include "common/errors.h"
#include "platform/file_system.h"
#include "platform/startup_entry.h"

#include <cerrno>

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
        // Example: /opt/a$b becomes "/opt/a\$b". A backslash in the path becomes two here, and
        // escapeStringValue doubles those again, so it ends as four in the file.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A percent sign is doubled instead of being escaped with a backslash, so "50%" becomes
        // "50%%".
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

StartupEntryChange SetStartupEntry(int mode, const std::string& valueName, const std::string& data)
{
    StartupEntryChange change;
    // The same file name is tried in every folder that autostartFolders returns.
    const std::string fileName = "/" + valueName + ".desktop";
    if (mode == 0) {
        for (const std::string& folder : autostartFolders()) {
            const std::string path = folder + fileName;
            // ENOENT and ENOTDIR mean the entry or its folder is not there, which counts as
            // nothing to remove and not as a failure; any other error is kept with its text.
            if (const int error = removeAutostartEntry(path); error == 0)
                change.removed.push_back(path);
            else if (error != ENOENT && error != ENOTDIR)
                change.notRemoved.push_back(path + ": " + errorText(error));
        }
        return change;
    }
    if (mode != 1)
        return change;
    const std::string folder = openAutostartFolder(true);
    // An empty folder leaves written empty, which describeStartupChange reports as nothing added.
    if (folder.empty())
        return change;
    try {
        writeAutostartEntry(folder + fileName, startupDesktopEntry(valueName, data));
    } catch (const EStreamError& e) {
        throw EFCreateError("Failed to set data for '" + valueName + "': " + e.what());
    }
    change.written = folder + fileName;
    return change;
}

std::string describeStartupChange(int mode, const StartupEntryChange& change)
{
    const auto joined = [](const std::vector<std::string>& items) {
        std::string text;
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
        return text;
    };
    if (mode == 1)
        return change.written.empty() ? "Start at login: no autostart folder could be used; nothing was added"
                                      : "Start at login: added " + change.written;
    // Any mode other than 0 and 1 gives an empty text, matching SetStartupEntry, which does
    // nothing for such a mode.
    if (mode != 0)
        return {};
    std::string text;
    if (!change.removed.empty())
        text = "Start at login: removed " + joined(change.removed);
    if (!change.notRemoved.empty())
        text
            += (text.empty() ? "Start at login: could not remove " : "; could not remove ") + joined(change.notRemoved);
    return text.empty() ? "Start at login: there was no entry to remove" : text;
}
