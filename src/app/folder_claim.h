#pragma once

#include "platform/folder_lock.h"

#include <string>

// One program per settings folder, at start-up: both programs take their
// Config folder's lock before they read a setting or write a line, and a
// second one ends without touching the log, the journal or the settings.

// The exit status of a program whose settings folder another one holds.
inline constexpr int FolderInUseStatus = 3;

// Takes the lock of the Config folder in `dataDirectory` (which ends in "/"),
// making the folder when it is missing. `program` is the name a second
// program reads: "kirvo2" or "kirvo2d".
FolderLock::Result claimSettingsFolder(FolderLock& lock, const std::string& dataDirectory, const char* program);

// Why this program does not start: the folder and who holds it.
std::string folderInUseText(const FolderLock& lock, const std::string& dataDirectory);

// Why the folder could not be locked; the program runs on without the lock.
std::string folderNotLockedText(const FolderLock& lock, const std::string& dataDirectory);
