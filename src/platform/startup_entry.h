#pragma once

#include <string>
#include <vector>

// The autostart folders of the XDG autostart convention: a desktop entry in
// one of them makes the desktop start a program when the user logs in.
// Environment values that are empty or not absolute paths are ignored, as
// the XDG base directory rules say.

// The first folder of XDG_CONFIG_DIRS (default /etc/xdg) + "/autostart":
// the entries there count for every user of the machine.
std::string machineAutostartFolder();

// XDG_CONFIG_HOME (default $HOME/.config) + "/autostart": the user's own.
// Empty when no home folder is known.
std::string userAutostartFolder();

// Where the start-at-login entry goes: the user's own folder, also for root,
// because the settings the started program reads are the user's. With
// `create`, the folder and its parents are made when missing. Empty when the
// folder cannot be used. Nothing here raises.
std::string openAutostartFolder(bool create);

// Every folder an entry of the program may lie in: the user's own, then the
// machine-wide one, where earlier versions wrote it; each once.
std::vector<std::string> autostartFolders();

// Replaces the entry at `path` with `content` atomically and leaves it
// readable by everyone (0644) whatever the umask or the mode of the entry it
// replaces. Raises EFCreateError naming the file and the system's reason.
void writeAutostartEntry(const std::string& path, const std::string& content);

// Deletes the entry at `path`: 0, or the error number (ENOENT when there is
// none).
int removeAutostartEntry(const std::string& path);
