#include "core/watch/monitor.h"

#include "common/dos_time.h"
#include "common/text_helpers.h"
#include "core/actions/action_row.h"
#include "core/actions/file_operations.h"
#include "core/services/service_watchdog.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/action_worker.h"
#include "core/watch/activity_log.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/folder_presence.h"
#include "core/watch/handled_files.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/time_stamp.h"
#include "core/watch/write_wait.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

#include <algorithm>
#include <chrono>

namespace {

class SystemClock : public MonitorClock {
public:
    std::int64_t steadyMilliseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// How long acting at once keeps looking at a file that is still open before
// the tick takes it over.
constexpr std::int64_t ActAtOnceWaitMs = 2000;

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

// What the scanner sees of the run: the folders of the settings taken, the
// event loop, and the queue, minus the files handled once already when the
// user asked for that.
class Monitor::ScannerHostImpl : public ScannerHost {
public:
    explicit ScannerHostImpl(Monitor& monitor)
        : monitor_(monitor)
    {
    }
    std::vector<std::string> monitoredDirectories() override { return monitor_.settings_.directories; }
    void processEvents() override { QCoreApplication::processEvents(); }
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override
    {
        if (monitor_.settings_.eachFileOnce && monitor_.handledFiles_->handledAndUnchanged(path))
            return;
        if (monitor_.running_ && monitor_.running_->path == path)
            return;
        if (monitor_.endedDuringPass_.contains(path))
            return;
        if (isTemporaryFileName(ExtractFileName(path)))
            return;
        monitor_.queue_->QueueNewFile(message, path, extra);
    }

private:
    Monitor& monitor_;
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
        ++queuedCount_;
        scheduleActAtOnce();
    });
    queue_->setOnJournalWrite([this](const std::string& error) {
        // Once per stretch of failures; files go on being handled.
        if (error.empty()) {
            journalFailing_ = false;
        } else if (!journalFailing_) {
            journalFailing_ = true;
            view_.showError(error);
        }
    });
    writeWait_ = std::make_unique<WriteWait>(writersOf, [this] { return clock_.steadyMilliseconds(); });
    // Write and close reports are read as they come, so a burst between two
    // ticks cannot overflow the kernel's queue.
    writeWait_->readChangesAsTheyCome();
    folderPresence_ = std::make_unique<FolderPresence>([](const std::string& folder) { return isDirectory(folder); });
    handledFiles_ = std::make_unique<HandledFiles>([](const std::string& path) { return fileIdentity(path); });
    scannerHost_ = std::make_unique<ScannerHostImpl>(*this);
    scanner_ = std::make_unique<DirectoryScanner>(*scannerHost_);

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

    ActionWorkerEvents events;
    events.addToLog = [this](const std::string& message) { addToLog(message); };
    events.finished = [this](const std::string& path, bool completed, const std::string& error) {
        onActionsFinished(path, completed, error);
    };
    events.mailStarted = [this] { view_.mailStarted(); };
    events.mailStatus = [this](const std::string& text) { view_.mailStatus(text); };
    events.mailProgress = [this](std::int64_t count, std::int64_t total) { view_.mailProgress(count, total); };
    events.mailEnded = [this] { view_.mailEnded(); };
    // The worker's thread may outlive the monitor by a list's last row: its
    // clocks hold the clock itself, nothing of the monitor.
    worker_ = new ActionWorker(
        std::move(events), applicationDirectory_, [c = &clock_] { return c->steadyMilliseconds(); },
        [c = &clock_] { return c->now(); }, this);

    watchdog_ = new ServiceWatchdog([this](const std::string& line) { addToLog(line); }, this);

    tickTimer_.setObjectName("Timer1");
    tickTimer_.setInterval(1000);
    serviceTimer_.setObjectName("Servicetimer");
    serviceTimer_.setInterval(5000);
    atOnceTimer_.setSingleShot(true);
    connect(&tickTimer_, &QTimer::timeout, this, [this] { tick(); });
    connect(&serviceTimer_, &QTimer::timeout, this, [this] { serviceTick(); });
    connect(&atOnceTimer_, &QTimer::timeout, this, [this] { actAtOnce(); });
}

Monitor::~Monitor() = default;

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
        logFailing_ = false;
    } catch (const std::exception& e) {
        // Once per stretch of failures: a full disk must not raise an error
        // for every line, nor keep a file from being handled.
        if (!logFailing_) {
            logFailing_ = true;
            view_.showError(e.what());
        }
    }
}

void Monitor::refreshSettings()
{
    settings_ = host_.monitorSettings();
    memo_.setLineLimit(static_cast<std::size_t>(settings_.logLines));
    writeWait_->setLimitMinutes(settings_.writeWaitMinutes);
    writeWait_->setSettleSeconds(settings_.settleSeconds);
    writeWait_->setUnseenWriterSeconds(settings_.unseenWriterSeconds);
}

Monitor::StartResult Monitor::start()
{
    refreshSettings();
    std::string joined;
    for (const std::string& directory : settings_.directories)
        joined += directory + "\n";
    if (Trim(joined).empty())
        return StartResult::NothingToMonitor;
    scanner_->resetLists();
    writeWait_->reset();
    folderPresence_->reset();
    handledFiles_->reset();
    scanRequested_ = false;
    shellDisconnected_ = false;
    folderMissing_ = false;
    firstTickDone_ = false;
    logFailing_ = false;
    shell_->setPath(settings_.directories.front());
    monitoring_ = true;
    tickTimer_.start();
    serviceTimer_.start();
    watchdog_->reset();
    guarded([this] {
        if (settings_.shellActivity)
            shell_->setActive(true);
    });
    // Taken before the line is logged: a log that cannot be written must
    // never leave the stamp of an older start, which would make every file
    // already in the folders new.
    // The write watch exists before the start time is taken, so no write
    // after the start goes unseen.
    writeWait_->setFolders(settings_.directories);
    startNs_ = fileTimeNow();
    scanner_->setMonitorStart(startNs_);
    removeUnfinishedCopies();
    catchUpPending_ = false;
    view_.monitoringChanged(true);
    restoreJournal();
    return StartResult::Started;
}

void Monitor::restoreJournal()
{
    // Only files of the folders monitored now: a list changed since must
    // never run over files it was not made for. The journal is written
    // before the start line, so a log that cannot be written cannot leave
    // the run without it.
    const RestoredJournal restored = OpenQueueJournal(*queue_, journalPath_,
        [this](const JournalEntry& entry) { return ShouldQueueCreatedFile(entry.path, settings_.directories); });
    addToLog("Kirvo2 Monitor started");
    if (!restored.openError.empty())
        view_.showError(restored.openError);
    // Files that came while the program was down, or that had arrived but
    // were not queued yet when it ended, are handled once; after a clean
    // Stop only when asked to.
    const QueueJournal::LastRun& last = queue_->journal()->lastRun();
    if (restored.opened && last.known && !last.stopped)
        catchUpSince(last.lastWrite, "The last run did not end with Stop; taking the files that arrived since ");
    else if (settings_.catchUpAfterStop) {
        const std::int64_t since = restored.opened ? (last.known ? last.lastWrite : -1) : stoppedAt_;
        if (since >= 0)
            catchUpSince(since, "Taking the files that arrived while monitoring was off, since ");
    }
    if (restored.refused > 0)
        addToLog("Queued files of the last run that lie outside the monitored directories were dropped : "
            + std::to_string(restored.refused));
    if (!restored.entries.empty())
        addToLog("Queued again from the last run : " + std::to_string(restored.entries.size()) + " files");
    for (const JournalEntry& entry : restored.entries)
        guarded([&] { queue_->QueueNewFile(entry.message, entry.path, entry.extra); });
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
    if (stamp <= 0 || stamp >= scanner_->MonitorStartStamp)
        return;
    scanner_->MonitorStartStamp = stamp;
    catchUpPending_ = true;
    scanRequested_ = true;
    addToLog(why + LogTimeStamp(QDateTime::fromSecsSinceEpoch(since)));
}

void Monitor::stop()
{
    monitoring_ = false;
    tickTimer_.stop();
    serviceTimer_.stop();
    watchdog_->stop();
    atOnceTimer_.stop();
    atOnceWaitStart_ = -1;
    guarded([this] { shell_->setActive(false); });
    worker_->cancel();
    if (catchUpPending_) {
        scanner_->setMonitorStart(startNs_);
        catchUpPending_ = false;
    }
    if (QueueJournal* journal = queue_->journal(); journal && journal->isOpen())
        journal->recordStopped();
    stoppedAt_ = clock_.now().toSecsSinceEpoch();
    view_.monitoringChanged(false);
    reportStatus();
    addToLog("Kirvo2 Monitor stopped");
}

void Monitor::tick()
{
    if (!monitoring_)
        return;
    guarded([this] { refreshSettings(); });
    guarded([this] { checkWatchedFolders(); });
    if (!firstTickDone_) {
        firstTickDone_ = true;
        guarded([this] { view_.firstTick(); });
    }
    guarded([this] { dispatchNext(); });
    if (!inScanner_ && (settings_.advancedChecker || scanRequested_))
        runScans();
    reportStatus();
}

void Monitor::runScans()
{
    if (inScanner_ || !monitoring_)
        return;
    inScanner_ = true;
    scanRequested_ = false;
    const std::size_t queuedBefore = queuedCount_;
    do {
        scanRequested_ = false;
        guarded([this] { passOnce(); });
    } while (scanRequested_ && monitoring_);
    inScanner_ = false;
    if (catchUpPending_ && monitoring_) {
        catchUpPending_ = false;
        scanner_->setMonitorStart(startNs_);
        addToLog("Files found by catching up : " + std::to_string(queuedCount_ - queuedBefore));
    }
}

void Monitor::requestScan()
{
    scanRequested_ = true;
    if (!inScanner_ && monitoring_)
        runScans();
}

void Monitor::passOnce()
{
    endedDuringPass_.clear();
    try {
        scanner_->ScanPass();
    } catch (...) {
        // A pass that failed is over: the next one may start.
        scanner_->ScanBusy = false;
        endedDuringPass_.clear();
        throw;
    }
    endedDuringPass_.clear();
}

void Monitor::ScanPass()
{
    if (inScanner_)
        return;
    const QScopedValueRollback<bool> inside(inScanner_, true);
    passOnce();
}

void Monitor::serviceTick()
{
    if (!monitoring_ || settings_.watchedServices.empty())
        return;
    // Returns at once: the manager's calls and a start's wait run on the
    // watchdog's own thread, and a pass never overlaps the last one.
    watchdog_->pass(settings_.watchedServices);
}

void Monitor::dispatchNext()
{
    if (!monitoring_ || worker_->busy() || queue_->empty())
        return;
    const auto path = writeWait_->nextReady(*queue_, [this](const std::string& line) { addToLog(line); });
    if (!path)
        return;
    const NewFileQueue::Taken taken = queue_->takeFirst();
    running_ = taken;
    handledFiles_->remember(taken.path);
    ActionJob job;
    job.path = taken.path;
    job.rows = settings_.actionRows;
    job.filter = settings_.filter;
    job.mail = settings_.mail;
    if (settings_.mail.logAsBody && containsMailRow(job.rows))
        job.logLines = memo_.lines();
    worker_->run(std::move(job));
}

void Monitor::onActionsFinished(const std::string& path, bool completed, const std::string& error)
{
    const std::optional<NewFileQueue::Taken> running = std::move(running_);
    running_.reset();
    if (inScanner_)
        endedDuringPass_.insert(path);
    if (completed)
        queue_->finished(path);
    else if (running)
        queue_->putBack(*running);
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
    if (settings_.actAtOnce && monitoring_ && !worker_->busy() && !atOnceTimer_.isActive())
        atOnceTimer_.start(0);
}

void Monitor::actAtOnce()
{
    if (!settings_.actAtOnce || !monitoring_ || worker_->busy() || queue_->empty()) {
        atOnceWaitStart_ = -1;
        return;
    }
    const std::int64_t now = clock_.steadyMilliseconds();
    if (!writeWait_->firstIsReady(*queue_)) {
        // The tick takes over a file that stays open longer.
        if (atOnceWaitStart_ < 0)
            atOnceWaitStart_ = now;
        if (now - atOnceWaitStart_ < ActAtOnceWaitMs)
            atOnceTimer_.start(5);
        return;
    }
    atOnceWaitStart_ = -1;
    guarded([this] { dispatchNext(); });
}

bool Monitor::actionsRunning() const
{
    return worker_->busy();
}

std::string Monitor::runningFile() const
{
    return running_ ? running_->path : std::string();
}

bool Monitor::waitForActions(int ms)
{
    return worker_->waitUntilIdle(ms);
}

void Monitor::setMailTimeoutMs(int ms)
{
    worker_->setMailTimeoutMs(ms);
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
        addToLog(FolderPresence::backLine(change.folder));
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
    // Only regular files (or links to them) go into the queue: a FIFO or a
    // device is nothing an action could copy.
    if (settings_.queueCreatedFiles && ShouldQueueCreatedFile(path, settings_.directories)
        && !isTemporaryFileName(ExtractFileName(path)) && isRegularFile(path))
        guarded([&] { queue_->QueueNewFile("New File", path, CreatedFileFolder(path)); });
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
}
