#pragma once

#include <string>

// The autostart folders of the XDG autostart convention: a desktop entry in
// one of them makes the desktop start a program when the user logs in.
// Environment values that are empty or not absolute paths are ignored, as
// the XDG base directory rules say.

// The first folder of XDG_CONFIG_DIRS (default /etc/xdg) + "/autostart":
// the entries there count for every user of the machine.
std::string machineAutostartFolder();

// XDG_CONFIG_HOME (default $HOME/.config) + "/autostart": the user's own.
std::string userAutostartFolder();

// Where the start-at-login entry goes: the machine-wide folder when it
// exists and may be written, otherwise the user's own folder, so that an
// ordinary user can still start the program at login. With `create`, the
// user's folder and its parents are made when missing. Empty when no folder
// can be used. Nothing here raises.
std::string openAutostartFolder(bool create);
