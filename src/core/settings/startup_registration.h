#pragma once

#include <string>

// Start-at-login through an XDG autostart desktop entry named
// `valueName` + ".desktop" in the folder openAutostartFolder picks.
//
// Mode 1 writes the entry (atomically) with `data` as its command, mode 0
// removes it (a missing entry is no error); any other mode does nothing.
// When no autostart folder can be opened nothing happens and nothing is
// reported. A write that fails after the folder was opened raises
// EFCreateError naming the entry and the system's reason.
void SetStartupEntry(int mode, const std::string& valueName, const std::string& data);

// One argument of a desktop entry's Exec key, before the key's value is
// escaped as a string: in double quotes, with " ` $ \ escaped by a
// backslash and % doubled, so that the desktop passes it on as it stands.
std::string desktopExecArgument(const std::string& argument);

// The command that starts the program at login in monitoring mode: the
// quoted executable path and " Monitor".
std::string startupCommandLine(const std::string& executablePath);

// The whole desktop entry for `command` (an Exec value before escaping).
std::string startupDesktopEntry(const std::string& valueName, const std::string& command);
