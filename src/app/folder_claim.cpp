/*
 * Makes the Config folder before taking its lock, since the lock file lives inside it, and builds
 * the two start-up texts from that same lock: the holder it found, or the errno value it saved
 * when locking failed.
 */
#include "app/folder_claim.h"

#include "platform/file_system.h"

#include <cstring>

FolderLock::Result claimSettingsFolder(FolderLock& lock, const std::string& dataDirectory, const char* program)
{
    makeDirectory(dataDirectory + "Config");
    return lock.take(dataDirectory + "Config/" + FolderLock::FileName, program);
}

std::string folderInUseText(const FolderLock& lock, const std::string& dataDirectory)
{
    return "The settings folder \"" + dataDirectory + "Config\" is in use by " + lock.holder().describe()
        + ": one Kirvo 2 program at a time may use it.";
}

std::string folderNotLockedText(const FolderLock& lock, const std::string& dataDirectory)
{
    // lock.error() is an errno value, turned into its system text by std::strerror.
    return "The settings folder \"" + dataDirectory + "Config\" cannot be locked (" + FolderLock::FileName + ": "
        + std::strerror(lock.error()) + "); another Kirvo 2 program could use it at the same time.";
}
