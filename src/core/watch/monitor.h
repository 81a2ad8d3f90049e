#pragma once

#include "core/watch/admission.h"
#include "core/watch/monitor_settings.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/queue_journal.h"
#include "platform/write_watch.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ActionWorker;
class ActivityLog;
class DirectoryScanner;
class FolderPresence;
class HandledFiles;
class LogMemo;
class MailOutbox;
class ScanThread;
class ServiceWatchdog;
class TShellNOTIFICATION;
class WriteWait;
class WrittenFiles;

// The one source of time of a run; tests give a fake one.
class MonitorClock {
public:
    virtual ~MonitorClock() = default;
    // Milliseconds of a clock that never goes back.
    virtual std::int64_t steadyMilliseconds() const = 0;
    // The wall-clock time, for log lines and the start stamp.
    virtual QDateTime now() const = 0;
};

// The system's clocks.
MonitorClock& systemClock();

// What a run tells whoever shows it: the window, or the program without one.
// Every call comes on the monitor's thread.
class MonitorView {
public:
    virtual ~MonitorView() = default;
    // Monitoring went on or off; the state has changed already.
    virtual void monitoringChanged(bool on) = 0;
    // The summary of the run for the status line: how many folders, watched
    // by what, how many files wait.
    virtual void statusChanged(const std::string& summary) = 0;
    // An error that ended one step; the run goes on. The view shows it to
    // someone or logs it.
    virtual void showError(const std::string& text) = 0;
    // The run's first tick.
    virtual void firstTick() { }
    // A notification mail is being sent, its progress and mail log lines.
    virtual void mailStarted() { }
    virtual void mailStatus(const std::string&) { }
    virtual void mailProgress(std::int64_t, std::int64_t) { }
    virtual void mailEnded() { }
};

// Owns a monitoring run: the queue and its journal, the scanner, the shell
// component, the write-wait, folder presence, handled files, the worker
// that runs action lists, and the timers of the tick, acting at once and the
// watchdog. Scan passes list on a thread of their own, one at a time, and
// action lists run one at a time on the worker's thread, so detection and
// the window go on while a pass lists or a list waits on a pause or a peer.
// Every arrival, whoever saw it, is queued through one door (offer), which
// asks admit() whether it goes in.
class Monitor : public QObject {
public:
    // `memo` keeps the log's lines (the window's memo, or memory), `store`
    // the queue's entries; both outlive the monitor. Files live under
    // `applicationDirectory`, which ends in "/".
    Monitor(MonitorHost& host, MonitorView& view, LogMemo& memo, QueueStore& store, std::string applicationDirectory,
        MonitorClock& clock = systemClock(), QObject* parent = nullptr);
    ~Monitor() override;

    enum class StartResult { Started, NothingToMonitor };
    // Start Monitor, after the save question: refuses a run without a
    // monitored directory; otherwise takes the settings, attaches the queue's
    // journal, logs "Kirvo2 Monitor started" and queues again what the
    // journal kept of the folders monitored now.
    StartResult start();
    // StopMonitor: the state changes first (timers, shell component, the
    // running list cancelled, which keeps its file queued), the log line
    // "Kirvo2 Monitor stopped" comes last. Without the line (the tray's "Exit
    // Kirvo2"), the journal still records the clean stop.
    enum class StopLine { Logged, None };
    void stop(StopLine line = StopLine::Logged);
    bool monitoring() const { return monitoring_; }

    // Timer1's tick: folder presence, the first-tick step, the queue step,
    // the scan pass, the status.
    void tick();
    // Servicetimer's tick: one watchdog pass.
    void serviceTick();
    // Whether `path`'s name is one files are written under before they are
    // renamed to their final name (the TemporaryNames option, and our own
    // copies' names): such a file is never queued.
    bool isTemporary(const std::string& path) const;

    // A scan of every monitored folder, now unless a pass runs, else right
    // after it.
    void requestScan();
    // One whole scan pass, waited for (after the one that runs, if any),
    // with everything it found offered to the queue before it returns.
    void ScanPass();
    // Scan passes started since the monitor was made.
    std::size_t scanPasses() const { return passCount_; }
    // From a pass's start until what it found has been offered to the queue.
    bool scanning() const;

    // The one way into the activity log. A log that cannot be written is
    // reported once, and logging picks up again by itself.
    void addToLog(const std::string& message);
    // Writes the log lines not yet in the file now (they are written at the
    // end of the event loop's pass anyway).
    void flushLog();

    // True while an action list runs.
    bool actionsRunning() const;
    // The file whose list runs now; empty when none.
    std::string runningFile() const;
    // The end of the program: stops monitoring when it runs (as stop(), but
    // what the cancelled list still tells within `waitMs`, its last lines,
    // rows and end, comes before the stop line and the journal's stop
    // marker); true when no list runs any more.
    bool end(StopLine line, int waitMs);
    // Per-reply time of mail sends.
    void setMailTimeoutMs(int ms);
    // Mails the relay could not take yet ("Config/Outbox/"), read when the
    // monitor is made; they are sent again once a run has started.
    MailOutbox& outbox() { return *outbox_; }
    // The watchdog gave up on `service`: a mail says so when mail is set up.
    void giveUpAlert(const std::string& service, const std::string& reason);

    // The shell component's handlers.
    void fileCreated(const std::string& path);
    void fileDeleted(const std::string& path);
    void directoryCreated(const std::string& path);
    void itemRenamed(const std::string& path1, const std::string& path2);
    void folderUpdated(const std::string& path);
    void serverDisconnected(const std::string& path);

    NewFileQueue& queue() { return *queue_; }
    // Only while no pass runs.
    DirectoryScanner& scanner();
    TShellNOTIFICATION& shell() { return *shell_; }
    ActivityLog& activityLog() { return *log_; }
    QTimer& tickTimer() { return tickTimer_; }
    QTimer& serviceTimer() { return serviceTimer_; }
    const MonitorSettings& settings() const { return settings_; }
    const std::string& journalPath() const { return journalPath_; }
    // The status summary as it is now.
    std::string statusSummary() const;

private:
    class Facts;
    // Runs `piece`; an error that escapes it is shown and the run goes on.
    void guarded(const std::function<void()>& piece);
    void refreshSettings();
    void restoreJournal();
    void recheckQueued();
    void logDropped(const std::map<Admission, std::size_t>& dropped, const std::string& which);
    void removeUnfinishedCopies();
    // Lets the first scan also take the files written since `since`
    // (seconds since the epoch), with a line that says why.
    void catchUpSince(std::int64_t since, const std::string& why);
    void checkWatchedFolders();
    // Hands the first complete queued file to the worker, and the one after
    // it as well when working through the queue or acting at once; false
    // when none.
    bool dispatchNext();
    // True while `path`'s list runs or waits on the worker.
    bool isRunning(const std::string& path) const;
    void logFailed(const std::string& error);
    void giveBackFreedMemory();
    void actAtOnce();
    void scheduleActAtOnce();
    void startPass();
    // Offers to the queue a slice of what the running pass found.
    void takeScanned();
    void takeAllScanned();
    void passEnded(const std::string& error);
    void onActionsFinished(const std::string& path, bool completed, const std::string& error);
    void onRowsDone(const std::string& path, int nextRow);
    // The row `path`'s list starts at (after the rows a cut run finished,
    // when the list is the same), with a line that says so.
    int resumePoint(const std::string& path);
    void keepStopMarkerLast();
    // The two halves of stop(): nothing more is detected, queued or
    // started; then the stop is recorded and told.
    void stopDetecting();
    void recordStop(StopLine line);
    void journalWritten(const std::string& error);
    // What the kernel reports of the files of every monitored folder: a file
    // closed after writing or moved in is queued at once (with the scanner
    // on), a queued file that is renamed takes its new name.
    void folderReported(const WriteWatch::Report& report);
    // The one way into the queue: `path` arrived as `source` saw it, and is
    // queued as message;path;extra when admit() says so.
    Admission offer(ArrivalSource source, const std::string& message, const std::string& path, const std::string& extra,
        const std::string& renamedFrom = {});
    // `from` was renamed to `to`: a queued entry follows the file, or leaves
    // the queue when the new name is not acted on; with `queueNew`, a file
    // whose old name was never queued is queued like a new file.
    void followRename(
        const std::string& from, const std::string& to, bool queueNew, const std::string& message, bool folderExtra);
    // Whether the shell component queues the files created where `path` is.
    bool shellQueues(const std::string& path) const;
    // True (and logged, the first time) for a file that a copy or move row
    // of this run wrote and that has not changed since.
    bool writtenByThisRun(const std::string& path);
    void reportStatus();

    MonitorHost& host_;
    MonitorView& view_;
    MonitorClock& clock_;
    LogMemo& memo_;
    std::string applicationDirectory_;
    std::string journalPath_;
    MonitorSettings settings_;
    std::unique_ptr<ActivityLog> log_;
    std::unique_ptr<NewFileQueue> queue_;
    std::unique_ptr<WriteWait> writeWait_;
    std::unique_ptr<FolderPresence> folderPresence_;
    std::unique_ptr<HandledFiles> handledFiles_;
    std::shared_ptr<WrittenFiles> written_;
    // Monitored folders that did not exist at Start and have not appeared.
    std::unordered_set<std::string> notYetThere_;
    std::unique_ptr<ScanThread> scan_;
    TShellNOTIFICATION* shell_;
    ActionWorker* worker_;
    ServiceWatchdog* watchdog_;
    QTimer tickTimer_;
    QTimer serviceTimer_;
    QTimer atOnceTimer_;
    // Writes the log lines of one pass of the event loop to the file at once.
    QTimer logFlushTimer_;
    std::int64_t atOnceWaitStart_ = -1;
    // The files given to the worker whose lists have not told their end,
    // in the order given: the running one first, then the one waiting.
    std::deque<NewFileQueue::Taken> running_;
    // Files whose action list ended while a pass was listing: what the pass
    // listed before is stale for them, so it does not queue them again.
    std::unordered_set<std::string> endedDuringPass_;
    // Names the files whose lists run were renamed to meanwhile, with the
    // name each was given to the worker under.
    std::unordered_map<std::string, std::string> runningAliases_;
    struct Cut {
        int row = 0;
        std::string listKey;
    };
    // Queued files whose lists were cut, with the row each goes on from.
    std::unordered_map<std::string, Cut> resumeAt_;
    // The lists on the worker: the row after the last one that ran, and the
    // key of the list.
    std::unordered_map<std::string, Cut> runningJobs_;
    // Files whose lists the last run finished, while its catch-up runs.
    std::unordered_map<std::string, std::int64_t> lastRunFinished_;
    bool monitoring_ = false;
    bool firstTickDone_ = false;
    bool scanRequested_ = false;
    bool shellDisconnected_ = false;
    bool folderMissing_ = false;
    bool journalFailing_ = false;
    // Memory a burst freed waits to be handed back on the tick.
    bool burstSinceGiveBack_ = false;
    std::int64_t lastGiveBack_ = -1;
    std::size_t queuedAtGiveBack_ = 0;
    // The first scan of the run takes files from an earlier moment than the
    // start; the start stamp holds again after it.
    bool catchUpPending_ = false;
    std::int64_t startNs_ = 0;
    std::size_t queuedCount_ = 0;
    // Passes run back to back (one asked for while another ran), and what
    // was queued before the first of them.
    std::size_t passesInRow_ = 0;
    std::size_t queuedBeforePasses_ = 0;
    std::size_t passCount_ = 0;
    // When the last run of this program stopped cleanly; -1 when none did.
    std::int64_t stoppedAt_ = -1;
    int mailTimeoutMs_ = 15000;
    // Reports of the outbox's thread reach the log through this, until the
    // monitor goes.
    struct OutboxReports;
    std::shared_ptr<OutboxReports> outboxReports_;
    // Last, so it goes first: its thread ends before anything it reports to.
    std::shared_ptr<MailOutbox> outbox_;
};
