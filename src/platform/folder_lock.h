#pragma once

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <string>

// One program per settings folder: the first program to start takes an
// exclusive flock() on a lock file in the folder and keeps it for its whole
// life; the kernel lets go of it when the process ends, however it ends, so
// a lock is never left behind. The holder writes its process id and program
// name into the file, for a second program to name who holds the folder.
class FolderLock {
public:
    // The lock file's name inside the settings folder.
    static constexpr const char* FileName = "Kirvo2.lock";

    enum class Result {
        Taken, // this process holds the folder now
        Held, // another process holds it; holder() says which
        Failed, // the lock file cannot be opened or locked; error() says why
    };

    // Who holds the folder, as its lock file and /proc tell.
    struct Holder {
        pid_t pid = 0; // 0 when the file names nobody yet
        std::string program; // the name the holder wrote, e.g. "kirvo2d"
        // Whether /proc shows that process running under that name: false
        // for a holder in another PID namespace (a container) or one that
        // wrote nothing readable.
        bool confirmed = false;
        // "kirvo2d (process 1234)", or "another program" when unnamed.
        std::string describe() const;
    };

    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Opens `lockFile` (created owner-only when missing; never through a
    // symbolic link, and only a regular file) and tries to lock it without
    // waiting. `program` is the name written for a second program to read.
    // Nothing in the file is changed unless the lock is taken.
    Result take(const std::string& lockFile, const std::string& program);

    // Ends the hold (also done when the object goes).
    void release() { fd_.reset(); }

    bool held() const { return fd_.valid(); }
    // The errno value after Failed: ELOOP for a link, EINVAL for something
    // that is no regular file, EACCES or EROFS for a folder that cannot be
    // written and a file that is missing.
    int error() const { return error_; }
    // After Held: who holds the folder.
    const Holder& holder() const { return holder_; }

private:
    UniqueFd fd_;
    int error_ = 0;
    Holder holder_;
};
