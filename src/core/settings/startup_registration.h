#pragma once

#include <string>
#include <vector>

// Start-at-login through an XDG autostart desktop entry named
// `valueName` + ".desktop".

// What SetStartupEntry did, for the user to read.
struct StartupEntryChange {
    // Mode 1: the entry written; empty when no autostart folder could be
    // used.
    std::string written;
    // Mode 0: the entries removed, and those that stay, each as its path, ": "
    // and the system's reason.
    std::vector<std::string> removed;
    std::vector<std::string> notRemoved;
};

// Mode 1 writes the entry (atomically, readable by everyone) with `data` as
// its command into the user's own autostart folder, made when missing. Mode
// 0 removes the program's entries from every folder it may have used: the
// user's own and the machine-wide one (a missing entry is no error). Any
// other mode does nothing. When no folder can be used for writing, nothing
// is written and `written` stays empty. A write that fails after the folder
// was opened raises EFCreateError naming the entry and the system's reason.
StartupEntryChange SetStartupEntry(int mode, const std::string& valueName, const std::string& data);

// One line that tells the user what SetStartupEntry did in `mode`.
std::string describeStartupChange(int mode, const StartupEntryChange& change);

// One argument of a desktop entry's Exec key, before the key's value is
// escaped as a string: in double quotes, with " ` $ \ escaped by a
// backslash and % doubled, so that the desktop passes it on as it stands.
std::string desktopExecArgument(const std::string& argument);

// The command that starts the program at login in monitoring mode: the
// quoted executable path and " Monitor".
std::string startupCommandLine(const std::string& executablePath);

// The whole desktop entry for `command` (an Exec value before escaping).
std::string startupDesktopEntry(const std::string& valueName, const std::string& command);
