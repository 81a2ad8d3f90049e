#pragma once

#include "core/actions/exception_filter.h"
#include "core/settings/settings_table.h"
#include "platform/mail_transport.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// One file's action list with everything it reads, taken before the list
// starts: the rows, the filter, the mail page and, for a mail that sends the
// log, the log's lines as they are now.
struct ActionJob {
    std::string path;
    std::vector<std::string> rows;
    ExceptionFilterSettings filter;
    MailPageValues mail;
    MailSecurity mailSecurity = MailSecurity::None;
    std::string mailCaFile;
    // The log as it stood when the list began, when a mail of the list
    // carries it; empty otherwise.
    std::vector<std::string> logLines;
    // The row to start at, after the rows a cut run of this list finished.
    int firstRow = 0;
};

class MailOutbox;

// What the worker tells its owner, always on the owner's thread and in the
// order it happened.
struct ActionWorkerEvents {
    std::function<void(const std::string& message)> addToLog;
    // The list of `path` ended: `completed` is false when it was cancelled
    // before its last row. `error` is what ended it early, or empty.
    std::function<void(const std::string& path, bool completed, const std::string& error)> finished;
    // The rows of `path`'s list before `nextRow` have run.
    std::function<void(const std::string& path, int nextRow)> rowsDone;
    std::function<void()> mailStarted;
    std::function<void(const std::string& text)> mailStatus;
    std::function<void(std::int64_t count, std::int64_t total)> mailProgress;
    std::function<void()> mailEnded;
};

// Runs action lists on a thread of its own, one file at a time, rows in
// order, so that a pause, a slow relay or a peer that never answers holds
// nothing else. One more list may wait behind the running one, so that the
// owner prepares the next file while this one runs. Made and used on one
// thread (the owner's), which also joins the worker's thread: none outlives
// the worker.
class WrittenFiles;

class ActionWorker : public QObject {
public:
    using SteadyClock = std::function<std::int64_t()>;
    using WallClock = std::function<QDateTime()>;

    // `mailLogDirectory` is where the mail log is written. Mails the relay
    // cannot take now go into `outbox` when there is one; the worker's
    // thread holds it as long as it runs.
    ActionWorker(ActionWorkerEvents events, std::string mailLogDirectory, SteadyClock steady, WallClock wall,
        std::shared_ptr<MailOutbox> outbox = nullptr, QObject* parent = nullptr);
    // Cancels what runs and joins the thread; events not yet delivered are
    // dropped. A pause or a mail send ends at the cancel; any other step
    // (a copy, a net message) ends first, or at its own deadline. An owner
    // that cannot wait that long (the end of the program) waits with
    // waitUntilIdle() first.
    ~ActionWorker() override;

    // Starts the list of `job`, or queues it behind the running one; only
    // when canTake().
    void run(ActionJob job);
    // True from run() until the finished event of every list has been
    // delivered.
    bool busy() const { return outstanding_ > 0; }
    // True while a list may be given: none runs, or one runs and none waits.
    bool canTake() const { return outstanding_ < MaxLists; }
    static constexpr int MaxLists = 2;
    // Ends a pause at once and the running list before its next row. A list
    // that waits is dropped: it never starts and tells nothing; the count of
    // those is returned, latest last in the order they were given.
    int cancel();
    // Waits up to `ms` for the running list to end on the worker's thread,
    // without delivering its events; true when it ended.
    bool waitUntilIdle(int ms);
    // Delivers now, on the owner's thread, the events the worker has told
    // and the event loop has not run yet: at the end of the program, which
    // runs no event loop any more.
    void deliverTold();

    // Per-reply time of a mail send.
    void setMailTimeoutMs(int ms);
    // Where copy and move rows record the files they write, from the next
    // list on; shared with whoever asks about them.
    void setWrittenFiles(std::shared_ptr<WrittenFiles> written);

    // What the owner and the worker's thread share.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    ActionWorkerEvents events_;
    // Lists given and not yet told finished (or dropped).
    int outstanding_ = 0;
    std::thread thread_;
};
