#pragma once

#include <string_view>

// Where an arrival was seen.
enum class ArrivalSource {
    // A scan pass listed it (the catch-up after a crash lists too).
    Listing,
    // The kernel reported it closed after writing.
    Closed,
    // The kernel reported it moved into a monitored folder.
    MovedIn,
    // The shell component reported it created.
    Created,
    // A file was renamed within the monitored folders and its old name was
    // not queued; the facts' running() asks about the old name as well.
    Renamed,
    // The journal of the last run, or what was queued before a new Start.
    Journal,
};

// What admit() decided, and why an arrival was turned away.
enum class Admission {
    Queue,
    NotMonitored, // not directly in a monitored folder
    TemporaryName, // a name files are written under before their final one
    AlreadyQueued,
    Running, // its list runs or waits on the worker, or ended during this listing
    NotRegularFile, // gone, a folder, a FIFO, a device, a dangling link
    Old, // written before monitoring started
    HandledOnce, // its list ran and it has not changed since ("each file once")
    WrittenByThisRun, // a copy or move row of this run wrote it and it has not changed
};

// What admit() asks about one arrival. Each question is asked at most once,
// and only when the answers before it let the file through, so the cheap
// ones (names, the queue) come before the ones that look at the disk.
class ArrivalFacts {
public:
    virtual ~ArrivalFacts() = default;
    virtual bool inMonitoredFolder() const = 0;
    virtual bool temporaryName() const = 0;
    virtual bool queued() const = 0;
    virtual bool running() const = 0;
    virtual bool regularFile() const = 0;
    virtual bool writtenAfterStart() const = 0;
    // False whenever "each file once" is off.
    virtual bool handledAndUnchanged() const = 0;
    virtual bool writtenByThisRun() const = 0;
};

// The one decision whether an arrival is queued; every detector and the
// journal go through it. A listing of a file whose list runs is stale, and
// so is a rename of it; a kernel report of a close, a move in or a creation
// is news of a new version and queues it again. Only listings and close
// reports ask for a time: a file moved or renamed into place, or created
// before the eyes of the shell component, arrives now whatever its stamp,
// and the journal's entries were admitted when they were first queued.
Admission admit(ArrivalSource source, const ArrivalFacts& facts);

// A short reason for log lines and tests.
std::string_view admissionText(Admission admission);
