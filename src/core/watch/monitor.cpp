#include "core/watch/monitor.h"

#include "common/dos_time.h"
#include "common/text_helpers.h"
#include "core/actions/action_row.h"
#include "core/actions/file_operations.h"
#include "core/actions/written_files.h"
#include "core/notify/mail_outbox.h"
#include "core/services/service_start_policy.h"
#include "core/services/service_watchdog.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/action_worker.h"
#include "core/watch/activity_log.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/folder_presence.h"
#include "core/watch/handled_files.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/scan_thread.h"
#include "core/watch/time_stamp.h"
#include "core/watch/write_wait.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopedValueRollback>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace {

class SystemClock : public MonitorClock {
public:
    std::int64_t steadyMilliseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The local time. The offset from UTC is looked up at most once a
    // second: each lookup reads the time zone file's status, which at one
    // lookup per log line was a good part of a burst's cost. Offsets change
    // on whole seconds, so the cached one is never wrong.
    QDateTime now() const override
    {
        thread_local std::int64_t offsetSecond = -1;
        thread_local int offset = 0;
        const std::int64_t ms = QDateTime::currentMSecsSinceEpoch();
        const std::int64_t second = ms / 1000;
        if (second != offsetSecond) {
            offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
            offsetSecond = second;
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
    }
};

// How long acting at once keeps looking at a file that is still open before
// the tick takes it over.
constexpr std::int64_t ActAtOnceWaitMs = 2000;
// A scan pass over this many entries, or this many files queued, is a burst
// whose freed memory the tick hands back to the system.
constexpr std::size_t BurstEntries = 10000;
// At most this often: handing back walks the whole heap.
constexpr std::int64_t GiveBackIntervalMs = 2000;

bool containsMailRow(const std::vector<std::string>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("SENDMAIL"); });
}

} // namespace

MonitorClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

// What admit() asks about one arrival, looked up as it asks: the queue and
// the names first, the disk last, and the disk once.
class Monitor::Facts : public ArrivalFacts {
public:
    Facts(Monitor& monitor, ArrivalSource source, const std::string& path, const std::string& renamedFrom = {})
        : monitor_(monitor)
        , source_(source)
        , path_(path)
        , renamedFrom_(renamedFrom)
    {
    }
    // For an entry that is queued already and is asked whether it stays.
    Facts& staying()
    {
        staying_ = true;
        return *this;
    }
    bool inMonitoredFolder() const override { return ShouldQueueCreatedFile(path_, monitor_.settings_.directories); }
    bool temporaryName() const override { return monitor_.isTemporary(path_); }
    bool queued() const override { return !staying_ && monitor_.queue_->contains(path_); }
    bool running() const override
    {
        if (monitor_.isRunning(path_) || (!renamedFrom_.empty() && monitor_.isRunning(renamedFrom_)))
            return true;
        // What a pass listed before a list ended is stale for its file.
        return source_ == ArrivalSource::Listing && monitor_.endedDuringPass_.contains(path_);
    }
    // A listing took only regular files written after the start.
    bool regularFile() const override
    {
        if (source_ == ArrivalSource::Listing)
            return true;
        // Links to regular files count: an action reads through them.
        return isRegularFile(path_);
    }
    bool writtenAfterStart() const override
    {
        if (source_ == ArrivalSource::Listing)
            return true;
        const std::optional<FileIdentity>& written = identity();
        return written && monitor_.scan_->scanner().countsAsNew(written->modifiedNs);
    }
    bool handledAndUnchanged() const override
    {
        if (monitor_.settings_.eachFileOnce && monitor_.handledFiles_->handledAndUnchanged(path_))
            return true;
        // The catch-up after a crash leaves the files whose lists the last
        // run finished, unless they changed after.
        const auto finished = monitor_.lastRunFinished_.find(path_);
        if (finished == monitor_.lastRunFinished_.end())
            return false;
        const std::optional<FileIdentity>& now = identity();
        return now && now->modifiedNs <= finished->second;
    }
    bool writtenByThisRun() const override { return monitor_.writtenByThisRun(path_); }

private:
    const std::optional<FileIdentity>& identity() const
    {
        if (!looked_) {
            identity_ = fileIdentity(path_);
            looked_ = true;
        }
        return identity_;
    }

    Monitor& monitor_;
    ArrivalSource source_;
    const std::string& path_;
    const std::string& renamedFrom_;
    mutable std::optional<FileIdentity> identity_;
    mutable bool looked_ = false;
    bool staying_ = false;
};

struct Monitor::OutboxReports {
    std::mutex mutex;
    QPointer<Monitor> owner;
};

Monitor::Monitor(MonitorHost& host, MonitorView& view, LogMemo& memo, QueueStore& store,
    std::string applicationDirectory, MonitorClock& clock, QObject* parent)
    : QObject(parent)
    , host_(host)
    , view_(view)
    , clock_(clock)
    , memo_(memo)
    , applicationDirectory_(std::move(applicationDirectory))
    , journalPath_(applicationDirectory_ + "Config/" + QueueJournalFileName)
{
    log_ = std::make_unique<ActivityLog>(memo, applicationDirectory_ + "Kirvo2.log", [this] { return clock_.now(); });
    queue_ = std::make_unique<NewFileQueue>(store, [this](const std::string& line) { addToLog(line); });
    queue_->setOnQueued([this] {
        if (++queuedCount_ % BurstEntries == 0)
            burstSinceGiveBack_ = true;
        scheduleActAtOnce();
    });
    queue_->setOnJournalWrite([this](const std::string& error) { journalWritten(error); });
    writeWait_ = std::make_unique<WriteWait>(writersOf, [this] { return clock_.steadyMilliseconds(); });
    // Write and close reports are read as they come, so a burst between two
    // ticks cannot overflow the kernel's queue.
    writeWait_->readChangesAsTheyCome();
    folderPresence_ = std::make_unique<FolderPresence>([](const std::string& folder) { return isDirectory(folder); });
    writeWait_->setOnReport([this](const WriteWatch::Report& report) { folderReported(report); });
    handledFiles_ = std::make_unique<HandledFiles>([](const std::string& path) { return fileIdentity(path); });
    written_ = std::make_shared<WrittenFiles>();
    // Woken on the pass's thread; what it found is taken on this one.
    scan_ = std::make_unique<ScanThread>([this] {
        QMetaObject::invokeMethod(
            this, [this] { takeScanned(); }, Qt::QueuedConnection);
    });

    shell_ = new TShellNOTIFICATION(this);
    shell_->setObjectName("ShellNOTIFICATION1");
    shell_->setWatchSubTree(true);
    shell_->OnFILECreate = [this](QObject*, const std::string& path) { fileCreated(path); };
    shell_->OnFILEDelete = [this](QObject*, const std::string& path) { fileDeleted(path); };
    shell_->OnDirCreate = [this](QObject*, const std::string& path) { directoryCreated(path); };
    shell_->OnItemRename
        = [this](QObject*, const std::string& path1, const std::string& path2) { itemRenamed(path1, path2); };
    shell_->OnFolderUpdate = [this](QObject*, const std::string& path) { folderUpdated(path); };
    shell_->OnServerDisconnect = [this](QObject*, const std::string& path) { serverDisconnected(path); };
    shell_->OnWatchLimit = [this](const std::string& message) { addToLog(message); };
    shell_->OnRegisterFailure = [this](const std::string& message) { addToLog(message); };
    shell_->OnHandlerError = [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            view_.showError(e.what());
        } catch (...) {
            view_.showError("Unknown error");
        }
    };

    outboxReports_ = std::make_shared<OutboxReports>();
    outboxReports_->owner = this;
    outbox_ = std::make_shared<MailOutbox>(
        applicationDirectory_ + "Config/Outbox/", applicationDirectory_,
        [reports = outboxReports_](const std::string& line) {
            const std::lock_guard lock(reports->mutex);
            if (Monitor* owner = reports->owner.data())
                QMetaObject::invokeMethod(
                    owner, [owner, line] { owner->addToLog(line); }, Qt::QueuedConnection);
        },
        [c = &clock_] { return c->now(); });

    ActionWorkerEvents events;
    events.addToLog = [this](const std::string& message) { addToLog(message); };
    events.rowsDone = [this](const std::string& path, int nextRow) { onRowsDone(path, nextRow); };
    events.finished = [this](const std::string& path, bool completed, const std::string& error) {
        onActionsFinished(path, completed, error);
    };
    events.mailStarted = [this] { view_.mailStarted(); };
    events.mailStatus = [this](const std::string& text) { view_.mailStatus(text); };
    events.mailProgress = [this](std::int64_t count, std::int64_t total) { view_.mailProgress(count, total); };
    events.mailEnded = [this] { view_.mailEnded(); };
    // The worker's clocks hold the clock itself, nothing of the monitor.
    worker_ = new ActionWorker(
        std::move(events), applicationDirectory_, [c = &clock_] { return c->steadyMilliseconds(); },
        [c = &clock_] { return c->now(); }, outbox_, this);
    worker_->setWrittenFiles(written_);

    watchdog_ = new ServiceWatchdog([this](const std::string& line) { addToLog(line); }, this);
    watchdog_->setGiveUpAlert(
        [this](const std::string& service, const std::string& reason) { giveUpAlert(service, reason); });

    tickTimer_.setObjectName("Timer1");
    tickTimer_.setInterval(1000);
    serviceTimer_.setObjectName("Servicetimer");
    serviceTimer_.setInterval(5000);
    atOnceTimer_.setSingleShot(true);
    logFlushTimer_.setSingleShot(true);
    connect(&logFlushTimer_, &QTimer::timeout, this, [this] { flushLog(); });
    // A line after a quiet spell goes to the file at once; the lines of a
    // burst are written together at the end of the event loop's pass.
    log_->deferFileWrites([this] { logFlushTimer_.start(0); }, std::chrono::milliseconds(50));
    connect(&tickTimer_, &QTimer::timeout, this, [this] { tick(); });
    connect(&serviceTimer_, &QTimer::timeout, this, [this] { serviceTick(); });
    connect(&atOnceTimer_, &QTimer::timeout, this, [this] { actAtOnce(); });
}

Monitor::~Monitor()
{
    scan_->cancel();
    // Joins the worker's thread before anything its list reports to goes.
    delete worker_;
    flushLog();
    const std::lock_guard lock(outboxReports_->mutex);
    outboxReports_->owner = nullptr;
}

void Monitor::guarded(const std::function<void()>& piece)
{
    try {
        piece();
    } catch (const std::exception& e) {
        view_.showError(e.what());
    }
}

void Monitor::addToLog(const std::string& message)
{
    try {
        log_->addToLog(message);
    } catch (const std::exception& e) {
        logFailed(e.what());
    }
}

void Monitor::flushLog()
{
    logFlushTimer_.stop();
    if (!log_->hasKeptLines())
        return;
    try {
        log_->flush();
    } catch (const std::exception& e) {
        logFailed(e.what());
    }
}

void Monitor::logFailed(const std::string& error)
{
    // Once per stretch of failures: a full disk must not raise an error
    // for every line, nor keep a file from being handled.
    if (log_->takeFailureToReport())
        view_.showError(error);
}

void Monitor::refreshSettings()
{
    settings_ = host_.monitorSettings();
    memo_.setLineLimit(static_cast<std::size_t>(settings_.logLines));
    writeWait_->setLimitMinutes(settings_.writeWaitMinutes);
    writeWait_->setSettleSeconds(settings_.settleSeconds);
    writeWait_->setUnseenWriterSeconds(settings_.unseenWriterSeconds);
    MailOutbox::Settings outbox;
    outbox.relay = { settings_.mail.host, settings_.mailSecurity, settings_.mailCaFile };
    outbox.basePauseMs = settings_.mailRetrySeconds * 1000;
    outbox.timeoutMs = mailTimeoutMs_;
    outbox.digestMs = settings_.mailDigestMinutes * 60 * 1000;
    outbox_->setSettings(outbox);
}

Monitor::StartResult Monitor::start()
{
    refreshSettings();
    std::string joined;
    for (const std::string& directory : settings_.directories)
        joined += directory + "\n";
    if (Trim(joined).empty())
        return StartResult::NothingToMonitor;
    // A pass of an earlier run found files for that run's settings.
    scan_->cancel();
    scan_->scanner().resetLists();
    writeWait_->reset();
    folderPresence_->reset();
    handledFiles_->reset();
    written_->clear();
    written_->setFolders(settings_.directories);
    notYetThere_.clear();
    for (const std::string& directory : settings_.directories) {
        if (!Trim(directory).empty() && !isDirectory(directory)) {
            notYetThere_.insert(directory);
            folderPresence_->markMissing(directory);
        }
    }
    scanRequested_ = false;
    shellDisconnected_ = false;
    folderMissing_ = false;
    firstTickDone_ = false;
    shell_->setPath(settings_.directories.front());
    monitoring_ = true;
    tickTimer_.start();
    serviceTimer_.start();
    watchdog_->reset();
    guarded([this] {
        // A first folder that is not there yet is watched once it appears.
        if (settings_.shellActivity && !notYetThere_.contains(shell_->Path()))
            shell_->setActive(true);
    });
    // Taken before the line is logged: a log that cannot be written must
    // never leave the stamp of an older start, which would make every file
    // already in the folders new.
    // The write watch exists before the start time is taken, so no write
    // after the start goes unseen.
    {
        // Reports read meanwhile tell of what happened before this start.
        const QScopedValueRollback<bool> notYet(monitoring_, false);
        writeWait_->setFolders(settings_.directories);
    }
    startNs_ = fileTimeNow();
    scan_->scanner().setMonitorStart(startNs_);
    removeUnfinishedCopies();
    catchUpPending_ = false;
    view_.monitoringChanged(true);
    restoreJournal();
    for (const std::string& directory : settings_.directories)
        if (notYetThere_.contains(directory))
            addToLog(directory + " does not exist yet; watching for it");
    flushLog();
    return StartResult::Started;
}

void Monitor::restoreJournal()
{
    // Only files the settings of now would queue: a list changed since must
    // never run over files it was not made for. The journal is written
    // before the start line, so a log that cannot be written cannot leave
    // the run without it.
    std::map<Admission, std::size_t> refused;
    const RestoredJournal restored = OpenQueueJournal(*queue_, journalPath_, [&](const JournalEntry& entry) {
        const Admission admission = admit(ArrivalSource::Journal, Facts(*this, ArrivalSource::Journal, entry.path));
        if (admission == Admission::Queue)
            return true;
        ++refused[admission];
        return false;
    });
    addToLog("Kirvo2 Monitor started");
    if (!restored.openError.empty())
        view_.showError(restored.openError);
    // Files that came while the program was down, or that had arrived but
    // were not queued yet when it ended, are handled once; after a clean
    // Stop only when asked to.
    const QueueJournal::LastRun& last = queue_->journal()->lastRun();
    if (restored.opened && last.known && !last.stopped) {
        lastRunFinished_ = last.finished;
        catchUpSince(last.lastWrite, "The last run did not end with Stop; taking the files that arrived since ");
    } else if (settings_.catchUpAfterStop) {
        const std::int64_t since = restored.opened ? (last.known ? last.lastWrite : -1) : stoppedAt_;
        if (since >= 0)
            catchUpSince(since, "Taking the files that arrived while monitoring was off, since ");
    }
    if (!restored.opened) {
        recheckQueued();
        return;
    }
    logDropped(refused, "Queued files of the last run that ");
    if (!restored.entries.empty())
        addToLog("Queued again from the last run : " + std::to_string(restored.entries.size()) + " files");
    // Admitted above, as the journal was read.
    for (const JournalEntry& entry : restored.entries) {
        if (entry.resumeRow > 0)
            resumeAt_[entry.path] = { entry.resumeRow, entry.listKey };
        guarded([&] { queue_->QueueNewFile(entry.message, entry.path, entry.extra); });
    }
}

void Monitor::recheckQueued()
{
    // What an earlier run of this program left queued is taken like a
    // journal read at start: the folders or rows may have changed since.
    std::map<Admission, std::size_t> dropped;
    guarded([&] {
        queue_->removeWhere([&](const std::string& path) {
            const Admission admission
                = admit(ArrivalSource::Journal, Facts(*this, ArrivalSource::Journal, path).staying());
            if (admission == Admission::Queue)
                return false;
            ++dropped[admission];
            resumeAt_.erase(path);
            return true;
        });
    });
    logDropped(dropped, "Queued files that ");
}

void Monitor::logDropped(const std::map<Admission, std::size_t>& dropped, const std::string& which)
{
    for (const auto& [admission, count] : dropped) {
        std::string why;
        switch (admission) {
        case Admission::NotMonitored:
            why = "lie outside the monitored directories";
            break;
        case Admission::NotRegularFile:
            why = "are gone";
            break;
        default:
            why = "are not acted on now (" + std::string(admissionText(admission)) + ")";
            break;
        }
        addToLog(which + why + " were dropped : " + std::to_string(count));
    }
}

void Monitor::removeUnfinishedCopies()
{
    // A copy or move cut off by a kill leaves its hidden temporary file in
    // the target folder; nothing else will ever remove it.
    for (const std::string& line : settings_.actionRows) {
        guarded([&] {
            const ActionRow row = readActionRow(line);
            if (row.kind != "FILE" || (row.firstArgument != "FILECOPY" && row.firstArgument != "FILEMOVE"))
                return;
            for (const std::string& removed : RemoveUnfinishedCopies(row.secondArgument))
                addToLog("Removed an unfinished copy of the last run : " + removed);
        });
    }
}

void Monitor::catchUpSince(std::int64_t since, const std::string& why)
{
    // DOS stamps go in two-second steps and only later stamps count: two
    // steps earlier loses nothing written since.
    const std::int32_t stamp = DosStampFromTime(static_cast<std::time_t>(since - 4));
    DirectoryScanner& scanner = scan_->scanner();
    if (stamp <= 0 || stamp >= scanner.MonitorStartStamp)
        return;
    scanner.MonitorStartStamp = stamp;
    catchUpPending_ = true;
    scanRequested_ = true;
    addToLog(why + LogTimeStamp(QDateTime::fromSecsSinceEpoch(since)));
}

void Monitor::stop(StopLine line)
{
    stopDetecting();
    recordStop(line);
}

bool Monitor::end(StopLine line, int waitMs)
{
    const bool wasMonitoring = monitoring_;
    if (wasMonitoring)
        stopDetecting();
    const bool idle = worker_->waitUntilIdle(waitMs);
    worker_->deliverTold();
    if (wasMonitoring)
        recordStop(line);
    flushLog();
    return idle;
}

void Monitor::stopDetecting()
{
    monitoring_ = false;
    tickTimer_.stop();
    serviceTimer_.stop();
    watchdog_->stop();
    atOnceTimer_.stop();
    atOnceWaitStart_ = -1;
    guarded([this] { shell_->setActive(false); });
    // Lists that waited behind the running one never started: their files
    // go back to the head of the queue now, in their order; the running
    // one goes before them when it has told its end.
    for (int dropped = worker_->cancel(); dropped > 0 && !running_.empty(); --dropped) {
        queue_->putBack(running_.back());
        running_.pop_back();
    }
    // Nothing a pass found is queued after this: it ends at its next entry.
    scan_->cancel();
    scanRequested_ = false;
    endedDuringPass_.clear();
    runningAliases_.clear();
    if (catchUpPending_) {
        scan_->scanner().setMonitorStart(startNs_);
        catchUpPending_ = false;
    }
    lastRunFinished_.clear();
}

void Monitor::recordStop(StopLine line)
{
    if (QueueJournal* journal = queue_->journal(); journal && journal->isOpen())
        journal->recordStopped();
    stoppedAt_ = clock_.now().toSecsSinceEpoch();
    view_.monitoringChanged(false);
    reportStatus();
    if (line == StopLine::Logged)
        addToLog("Kirvo2 Monitor stopped");
    flushLog();
    memo_.flush();
}

void Monitor::tick()
{
    if (!monitoring_)
        return;
    if (log_->retryDue())
        flushLog(); // lines kept while the log failed go without waiting for the next
    guarded([this] { refreshSettings(); });
    guarded([this] { checkWatchedFolders(); });
    // Changes kept in memory while the journal could not be written reach
    // it once it can, without waiting for the next change.
    if (QueueJournal* journal = queue_->journal(); journal && journal->failing())
        journalWritten(journal->retryIfDue());
    if (!firstTickDone_) {
        firstTickDone_ = true;
        guarded([this] { view_.firstTick(); });
    }
    guarded([this] { dispatchNext(); });
    if (!scan_->busy() && (settings_.advancedChecker || scanRequested_))
        startPass();
    reportStatus();
    giveBackFreedMemory();
}

void Monitor::giveBackFreedMemory()
{
    // A burst (a scan of a full folder, a kernel queue read empty) leaves
    // its memory freed but kept by the allocator; the resident size would
    // stay at the burst's peak for good. Asking the allocator how much lies
    // free walks the heap as well, so only a burst leads to handing back.
    if (!burstSinceGiveBack_)
        return;
    const std::int64_t now = clock_.steadyMilliseconds();
    if (lastGiveBack_ >= 0 && now - lastGiveBack_ < GiveBackIntervalMs)
        return;
    // A burst that goes on after this hands back once more, after it ends;
    // a trickle of files after a burst does not keep the heap walked.
    burstSinceGiveBack_ = queuedCount_ - queuedAtGiveBack_ >= BurstEntries / 10;
    queuedAtGiveBack_ = queuedCount_;
    lastGiveBack_ = now;
    memo_.compact();
    ::malloc_trim(0);
}

void Monitor::startPass()
{
    if (scan_->busy() || !monitoring_)
        return;
    scanRequested_ = false;
    endedDuringPass_.clear();
    if (!passesInRow_)
        queuedBeforePasses_ = queuedCount_;
    ++passesInRow_;
    ++passCount_;
    scan_->start(settings_.directories);
}

DirectoryScanner& Monitor::scanner()
{
    return scan_->scanner();
}

bool Monitor::scanning() const
{
    return scan_->busy();
}

void Monitor::requestScan()
{
    scanRequested_ = true;
    startPass();
}

void Monitor::takeScanned()
{
    if (!scan_->busy())
        return;
    // A slice at a time, so that the window answers between slices of a
    // burst; the rest comes in the next pass of the event loop.
    constexpr std::size_t Slice = 512;
    const ScanThread::Taken taken = scan_->take(Slice);
    for (const std::string& path : taken.paths)
        offer(ArrivalSource::Listing, "NEW FILE", path, path);
    if (taken.ended)
        passEnded(taken.error);
    else if (taken.paths.size() == Slice)
        QMetaObject::invokeMethod(
            this, [this] { takeScanned(); }, Qt::QueuedConnection);
}

void Monitor::passEnded(const std::string& error)
{
    endedDuringPass_.clear();
    if (!error.empty())
        view_.showError(error);
    DirectoryScanner& scanner = scan_->scanner();
    if (scanner.knownCount() >= BurstEntries)
        burstSinceGiveBack_ = true;
    // Without the scanner on, a pass is a one-off after lost reports: what
    // it keeps for the next pass would only take room.
    if (!settings_.advancedChecker)
        scanner.releaseLeftovers();
    if (!monitoring_)
        return;
    if (scanRequested_) {
        startPass();
        return;
    }
    passesInRow_ = 0;
    if (catchUpPending_) {
        catchUpPending_ = false;
        lastRunFinished_.clear();
        scanner.setMonitorStart(startNs_);
        addToLog("Files found by catching up : " + std::to_string(queuedCount_ - queuedBeforePasses_));
    }
}

void Monitor::ScanPass()
{
    if (!monitoring_)
        return;
    // A pass that runs is seen to its end first; then one more, at once.
    if (scan_->busy()) {
        scan_->wait();
        takeAllScanned();
    }
    startPass();
    scan_->wait();
    takeAllScanned();
}

void Monitor::takeAllScanned()
{
    while (scan_->busy())
        takeScanned();
}

void Monitor::serviceTick()
{
    if (!monitoring_ || settings_.watchedServices.empty())
        return;
    // Returns at once: the manager's calls and a start's wait run on the
    // watchdog's own thread, and a pass never overlaps the last one.
    watchdog_->pass(settings_.watchedServices);
}

bool Monitor::dispatchNext()
{
    bool dispatched = false;
    // Working through the queue or acting at once, the next file's list is
    // given while this one runs, so that looking at it, taking it off the
    // queue and logging overlap with the copy. A list whose mail carries the
    // log must see the lines of the one before it: it waits its turn.
    const bool ahead = settings_.workThroughQueue || settings_.actAtOnce;
    const bool mailsTheLog = settings_.mail.logAsBody && containsMailRow(settings_.actionRows);
    while (monitoring_ && !queue_->empty() && worker_->canTake() && (!worker_->busy() || (ahead && !mailsTheLog))) {
        const auto path = writeWait_->nextReady(*queue_, [this](const std::string& line) { addToLog(line); });
        if (!path)
            break;
        const NewFileQueue::Taken taken = queue_->takeFirst();
        running_.push_back(taken);
        handledFiles_->remember(taken.path);
        const int firstRow = resumePoint(taken.path);
        ActionJob job;
        job.path = taken.path;
        job.rows = settings_.actionRows;
        job.filter = settings_.filter;
        job.mail = settings_.mail;
        job.mailSecurity = settings_.mailSecurity;
        job.mailCaFile = settings_.mailCaFile;
        if (mailsTheLog)
            job.logLines = memo_.lines();
        job.firstRow = firstRow;
        worker_->run(std::move(job));
        dispatched = true;
    }
    return dispatched;
}

bool Monitor::isRunning(const std::string& path) const
{
    return runningAliases_.contains(path)
        || std::any_of(
            running_.begin(), running_.end(), [&](const NewFileQueue::Taken& taken) { return taken.path == path; });
}

void Monitor::onActionsFinished(const std::string& path, bool completed, const std::string& error)
{
    std::optional<NewFileQueue::Taken> running;
    if (!running_.empty() && running_.front().path == path) {
        running = std::move(running_.front());
        running_.pop_front();
    }
    // The names the file was renamed to while its list ran are its own.
    for (auto it = runningAliases_.begin(); it != runningAliases_.end();) {
        if (it->second != path) {
            ++it;
            continue;
        }
        if (scan_->busy())
            endedDuringPass_.insert(it->first);
        it = runningAliases_.erase(it);
    }
    if (scan_->busy())
        endedDuringPass_.insert(path);
    const auto job = runningJobs_.find(path);
    if (completed) {
        queue_->finished(path);
        if (QueueJournal* journal = queue_->journal())
            journal->recordFinished(path, fileTimeNow());
    } else if (running) {
        // Cut off: the rows that ran do not run again.
        if (job != runningJobs_.end() && job->second.row > 0)
            resumeAt_[path] = job->second;
        queue_->putBack(*running);
    }
    if (job != runningJobs_.end())
        runningJobs_.erase(job);
    keepStopMarkerLast();
    if (!error.empty())
        view_.showError(error);
    if (!monitoring_ || !completed)
        return;
    if (settings_.workThroughQueue)
        guarded([this] { dispatchNext(); });
    else
        scheduleActAtOnce();
    reportStatus();
}

void Monitor::scheduleActAtOnce()
{
    // Restarted, not left running: a file that was queued or closed just
    // now must not wait for a slower look-again that is due later.
    if (settings_.actAtOnce && monitoring_ && worker_->canTake())
        atOnceTimer_.start(0);
}

void Monitor::actAtOnce()
{
    if (!settings_.actAtOnce || !monitoring_ || !worker_->canTake() || queue_->empty()) {
        atOnceWaitStart_ = -1;
        return;
    }
    // Every complete file goes at once, in queue order; files still being
    // written move behind it and wait as on a tick.
    bool dispatched = false;
    guarded([&] { dispatched = dispatchNext(); });
    if (dispatched || !monitoring_) {
        atOnceWaitStart_ = -1;
        return;
    }
    // None is complete yet. A close report or a newly queued file looks
    // again at once; meanwhile a file that settles without a report is
    // looked for shortly, then by the tick. Each look asks every waiting
    // file, so a long queue is asked less often.
    const std::int64_t now = clock_.steadyMilliseconds();
    if (atOnceWaitStart_ < 0)
        atOnceWaitStart_ = now;
    if (now - atOnceWaitStart_ < ActAtOnceWaitMs)
        atOnceTimer_.start(queue_->size() <= 64 ? 5 : 100);
}

bool Monitor::actionsRunning() const
{
    return worker_->busy();
}

std::string Monitor::runningFile() const
{
    return running_.empty() ? std::string() : running_.front().path;
}

void Monitor::setMailTimeoutMs(int ms)
{
    mailTimeoutMs_ = ms;
    worker_->setMailTimeoutMs(ms);
}

void Monitor::giveUpAlert(const std::string& service, const std::string& reason)
{
    const MailPageValues& page = settings_.mail;
    if (Trim(page.host).empty() || !recipientProblem(page.recipient).empty())
        return;
    MailParameters mail = addressedMail(page, settings_.mailSecurity, settings_.mailCaFile);
    mail.subject = "Kirvo2 : service " + service + " is not started any more";
    mail.body = "The service " + service + " failed to start " + std::to_string(ServiceStartPolicy::FailuresToGiveUp)
        + " times within an hour; the watchdog stopped trying it.\nLast reason: "
        + (reason.empty() ? std::string("none given") : reason)
        + "\nIt is watched again when it runs or when monitoring starts anew.";
    // Written and sent on the outbox's thread.
    outbox_->post(mail);
    addToLog("Service " + service + " --> A mail about it goes out");
}

void Monitor::checkWatchedFolders()
{
    const std::vector<std::string>& directories = settings_.directories;
    const std::string& shellFolder = shell_->Path();
    for (const FolderPresence::Change& change : folderPresence_->check(directories)) {
        if (!change.back) {
            addToLog(FolderPresence::goneLine(change.folder));
            continue;
        }
        addToLog(notYetThere_.erase(change.folder) != 0 ? FolderPresence::appearedLine(change.folder)
                                                        : FolderPresence::backLine(change.folder));
        writeWait_->setFolders(directories);
        if (ExcludeTrailingSlash(change.folder) == ExcludeTrailingSlash(shellFolder))
            shellDisconnected_ = true;
        scanRequested_ = true;
    }
    // The shell's folder may have gone and come back between two ticks (a
    // rename away and back): its watch is gone all the same.
    if (shellDisconnected_ && settings_.shellActivity && isDirectory(shellFolder)) {
        shellDisconnected_ = false;
        shell_->setActive(false);
        shell_->setActive(true);
        scanRequested_ = true;
    }
    folderMissing_ = std::any_of(directories.begin(), directories.end(),
        [this](const std::string& folder) { return folderPresence_->isMissing(folder); });
}

std::string Monitor::statusSummary() const
{
    const std::size_t waiting = queue_->size();
    const std::string files = std::to_string(waiting) + (waiting == 1 ? " file" : " files") + " waiting";
    if (!monitoring_)
        return "  |  Monitoring is off, " + files;
    const std::size_t folders = settings_.directories.size();
    const bool shell = shell_->Active();
    const bool scanner = settings_.advancedChecker;
    std::string by;
    if (shell && scanner)
        by = folders > 1 ? "shell notifications (first folder) and scanner" : "shell notifications and scanner";
    else if (shell)
        by = folders > 1 ? "shell notifications (first folder only)" : "shell notifications";
    else if (scanner)
        by = "scanner";
    else
        by = "nothing (shell notifications and scanner are off)";
    return "  |  Monitoring " + std::to_string(folders) + (folders == 1 ? " folder: " : " folders: ") + by + ", "
        + files + (folderMissing_ ? ", a monitored directory is missing" : "");
}

void Monitor::reportStatus()
{
    view_.statusChanged(statusSummary());
}

void Monitor::folderUpdated(const std::string& path)
{
    if (!monitoring_)
        return;
    addToLog("Change reports of " + path + " were lost; scanning the monitored directories");
    requestScan();
}

void Monitor::serverDisconnected(const std::string&)
{
    // The tick logs the folder's going and watches it again once it is back.
    shellDisconnected_ = true;
}

void Monitor::fileCreated(const std::string& path)
{
    if (!settings_.shellActivity)
        return;
    if (const auto line = FileCreatedLogLine(path))
        addToLog(*line);
    if (settings_.queueCreatedFiles)
        offer(ArrivalSource::Created, "New File", path, CreatedFileFolder(path));
}

void Monitor::fileDeleted(const std::string& path)
{
    if (!settings_.shellActivity)
        return;
    if (const auto line = FileDeletedLogLine(path))
        addToLog(*line);
}

void Monitor::directoryCreated(const std::string& path)
{
    if (!settings_.shellActivity)
        return;
    if (const auto line = DirectoryCreatedLogLine(path))
        addToLog(*line);
}

void Monitor::itemRenamed(const std::string& path1, const std::string& path2)
{
    if (!settings_.shellActivity)
        return;
    if (const auto line = RenameLogLine(path1, path2))
        addToLog(*line);
    followRename(path1, path2, settings_.queueCreatedFiles, "New File", true);
}

bool Monitor::isTemporary(const std::string& path) const
{
    return isTemporaryFileName(ExtractFileName(path), settings_.temporaryNames);
}

void Monitor::folderReported(const WriteWatch::Report& report)
{
    if (!monitoring_)
        return;
    // A queued file closed or moved in may be complete now: acting at once
    // looks at once, in every folder.
    if ((report.kind == WriteWatch::Kind::Closed || report.kind == WriteWatch::Kind::MovedIn) && !queue_->empty())
        scheduleActAtOnce();
    // The shell component queues the files of its folder itself, as they are
    // created; what it reports there is left to it.
    switch (report.kind) {
    case WriteWatch::Kind::Closed:
        if (settings_.advancedChecker && !shellQueues(report.path))
            offer(ArrivalSource::Closed, "NEW FILE", report.path, report.path);
        break;
    case WriteWatch::Kind::MovedIn:
        // A rename into the folder delivers a file whatever its time.
        if (settings_.advancedChecker && !shellQueues(report.path))
            offer(ArrivalSource::MovedIn, "NEW FILE", report.path, report.path);
        break;
    case WriteWatch::Kind::Renamed:
        // A queued file that moves into the shell's folder from another one
        // is seen only here.
        if (queue_->contains(report.path) || !shellQueues(report.newPath))
            followRename(report.path, report.newPath, settings_.advancedChecker, "NEW FILE", false);
        break;
    case WriteWatch::Kind::Written:
    case WriteWatch::Kind::Gone:
    case WriteWatch::Kind::Lost:
        // The tick's scan pass covers what these leave open.
        break;
    }
}

Admission Monitor::offer(ArrivalSource source, const std::string& message, const std::string& path,
    const std::string& extra, const std::string& renamedFrom)
{
    // After Stop nothing is queued until the next Start.
    if (!monitoring_)
        return Admission::NotMonitored;
    const Admission admission = admit(source, Facts(*this, source, path, renamedFrom));
    if (admission == Admission::Queue) {
        resumeAt_.erase(path);
        guarded([&] { queue_->QueueNewFile(message, path, extra); });
    }
    return admission;
}

int Monitor::resumePoint(const std::string& path)
{
    const std::string key = ActionListKey(settings_.actionRows);
    const auto cut = resumeAt_.find(path);
    int firstRow = 0;
    if (cut != resumeAt_.end()) {
        if (cut->second.listKey == key) {
            firstRow = cut->second.row;
            addToLog("The action list of " + path + " was cut; it goes on at row " + std::to_string(firstRow + 1)
                + " of " + std::to_string(settings_.actionRows.size()) + ", the rows before it ran already");
        } else {
            addToLog("The action list of " + path
                + " was cut, and the action list has changed since; it runs from its first row");
        }
        resumeAt_.erase(cut);
    }
    runningJobs_[path] = { firstRow, key };
    return firstRow;
}

void Monitor::onRowsDone(const std::string& path, int nextRow)
{
    const auto job = runningJobs_.find(path);
    if (job == runningJobs_.end())
        return;
    job->second.row = nextRow;
    if (QueueJournal* journal = queue_->journal())
        journalWritten(journal->recordRowsDone(path, nextRow, job->second.listKey));
    keepStopMarkerLast();
}

void Monitor::keepStopMarkerLast()
{
    // A list cut by Stop may still tell of rows or its end after the stop
    // marker; the marker goes last again, so the next start knows the stop
    // was clean.
    if (monitoring_)
        return;
    if (QueueJournal* journal = queue_->journal(); journal && journal->isOpen())
        journal->recordStopped();
}

void Monitor::journalWritten(const std::string& error)
{
    // Once per stretch of failures; files go on being handled.
    if (error.empty()) {
        journalFailing_ = false;
    } else if (!journalFailing_) {
        journalFailing_ = true;
        view_.showError(error);
    }
}

void Monitor::followRename(
    const std::string& from, const std::string& to, bool queueNew, const std::string& message, bool folderExtra)
{
    if (!monitoring_)
        return;
    handledFiles_->renamed(from, to);
    if (queue_->contains(from)) {
        guarded([&] {
            if (ShouldQueueCreatedFile(to, settings_.directories) && !isTemporary(to)) {
                if (auto cut = resumeAt_.extract(from); !cut.empty()) {
                    cut.key() = to;
                    resumeAt_.insert(std::move(cut));
                }
                if (queue_->followRename(from, to))
                    addToLog("Queued file renamed, its entry follows : " + from + " to " + to);
            } else if (resumeAt_.erase(from), queue_->remove(from)) {
                addToLog(
                    "Queued file renamed to a name that is not acted on, taken off the queue : " + from + " to " + to);
            }
        });
        reportStatus();
        return;
    }
    if (isRunning(from)) {
        // The running list's file under another name: no listing takes it
        // for a new one while the list runs.
        const auto alias = runningAliases_.find(from);
        runningAliases_[to] = alias != runningAliases_.end() ? alias->second : from;
        return;
    }
    if (queueNew)
        offer(ArrivalSource::Renamed, message, to, folderExtra ? CreatedFileFolder(to) : to, from);
}

bool Monitor::shellQueues(const std::string& path) const
{
    return settings_.shellActivity && settings_.queueCreatedFiles && shell_->Active()
        && ExcludeTrailingSlash(CreatedFileFolder(path)) == ExcludeTrailingSlash(shell_->Path());
}

bool Monitor::writtenByThisRun(const std::string& path)
{
    if (written_->empty())
        return false;
    const std::optional<FileIdentity> identity = fileIdentity(path);
    if (!identity)
        return false;
    switch (written_->seen(*identity)) {
    case WrittenFiles::Seen::No:
        return false;
    case WrittenFiles::Seen::First:
        addToLog("Written by an action of this run, not queued as new : " + path);
        return true;
    case WrittenFiles::Seen::Again:
        return true;
    }
    return false;
}
