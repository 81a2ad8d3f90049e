// Detection seen from the main window: the queue list, the scan pass and the
// handlers of the shell notification component.
#include "gui/kirvoUnit1.h"

#include "common/text_helpers.h"
#include "core/settings/settings_table.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/folder_presence.h"
#include "core/watch/handled_files.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/write_wait.h"
#include "gui/settings/settings_controls.h"
#include "gui/watch/queue_list.h"
#include "gui/watch/scanner_host.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/qt_text.h"
#include "platform/file_system.h"

#include <QCoreApplication>

#include <algorithm>

void TForm1::createWatchComponents()
{
    queueList_ = std::make_unique<QueueList>(*ListBox2);
    queue_ = std::make_unique<NewFileQueue>(*queueList_, [this](const std::string& line) { AddToLog(line); });
    queue_->setOnQueued([this] {
        if (OptActAtOnce->isChecked() && Monitoring && !atOnceTimer_.isActive())
            atOnceTimer_.start(0);
    });
    folderPresence_ = std::make_unique<FolderPresence>([](const std::string& folder) { return isDirectory(folder); });
    writeWait_ = std::make_unique<WriteWait>([](const std::string& path) { return isOpenForWriting(path); });
    handledFiles_ = std::make_unique<HandledFiles>([](const std::string& path) { return fileIdentity(path); });
    scannerHost_ = std::make_unique<WindowScannerHost>([this] { return monitoredDirectories(); }, *queue_,
        [this](const std::string& path) {
            return OptEachFileOnce->isChecked() && handledFiles_->handledAndUnchanged(path);
        });
    scanner_ = std::make_unique<DirectoryScanner>(*scannerHost_);
    ShellNOTIFICATION1 = new TShellNOTIFICATION(this);
    ShellNOTIFICATION1->setObjectName("ShellNOTIFICATION1");
    ShellNOTIFICATION1->setWatchSubTree(true);
}

void TForm1::connectWatchHandlers()
{
    // The component calls these from the event loop, so each one is guarded.
    ShellNOTIFICATION1->OnFILECreate
        = guarded(this, [this](QObject*, const std::string& path) { ShellNOTIFICATION1FILECreate(path); });
    ShellNOTIFICATION1->OnFILEDelete
        = guarded(this, [this](QObject*, const std::string& path) { ShellNOTIFICATION1FILEDelete(path); });
    ShellNOTIFICATION1->OnDirCreate
        = guarded(this, [this](QObject*, const std::string& path) { ShellNOTIFICATION1DirCreate(path); });
    ShellNOTIFICATION1->OnItemRename
        = guarded(this, [this](QObject*, const std::string& path1, const std::string& path2) {
              ShellNOTIFICATION1ItemRename(path1, path2);
          });
    ShellNOTIFICATION1->OnFolderUpdate
        = guarded(this, [this](QObject*, const std::string& path) { ShellNOTIFICATION1FolderUpdate(path); });
    ShellNOTIFICATION1->OnServerDisconnect
        = guarded(this, [this](QObject*, const std::string& path) { ShellNOTIFICATION1ServerDisconnect(path); });
    ShellNOTIFICATION1->OnWatchLimit = guarded(this, [this](const std::string& message) { AddToLog(message); });
    ShellNOTIFICATION1->OnRegisterFailure = guarded(this, [this](const std::string& message) { AddToLog(message); });
    ShellNOTIFICATION1->OnHandlerError = [this](std::exception_ptr error) { reportHandlerError(this, error); };
}

void TForm1::resetScanLists()
{
    scanner_->resetLists();
}

void TForm1::ScanPass()
{
    scanner_->ScanPass();
}

bool TForm1::ScanBusy() const
{
    return scanner_->ScanBusy;
}

void TForm1::setScanBusy(bool busy)
{
    scanner_->ScanBusy = busy;
}

void TForm1::runNextReadyFile()
{
    const auto log = [this](const std::string& line) { AddToLog(line); };
    while (const auto path = writeWait_->nextReady(*queue_, log)) {
        handledFiles_->remember(*path);
        RunActions(*path);
        // One file per tick, as designed, unless the user asked for the
        // whole queue; the window handles its events between files.
        if (!OptWorkThroughQueue->isChecked())
            return;
        QCoreApplication::processEvents();
        if (!Monitoring)
            return;
    }
}

void TForm1::requestScanPass()
{
    scanPassRequested_ = true;
    if (!ScanBusy() && Monitoring) {
        scanPassRequested_ = false;
        ScanPass();
    }
}

void TForm1::ShellNOTIFICATION1FolderUpdate(const std::string& path)
{
    if (!Monitoring)
        return;
    AddToLog("Change reports of " + path + " were lost; scanning the monitored directories");
    requestScanPass();
}

void TForm1::ShellNOTIFICATION1ServerDisconnect(const std::string&)
{
    // The tick logs the folder's going and watches it again once it is back.
    shellDisconnected_ = true;
}

void TForm1::checkWatchedFolders()
{
    const std::vector<std::string> directories = monitoredDirectories();
    const std::string& shellFolder = ShellNOTIFICATION1->Path();
    for (const FolderPresence::Change& change : folderPresence_->check(directories)) {
        if (!change.back) {
            AddToLog(FolderPresence::goneLine(change.folder));
            continue;
        }
        AddToLog(FolderPresence::backLine(change.folder));
        if (ExcludeTrailingSlash(change.folder) == ExcludeTrailingSlash(shellFolder))
            shellDisconnected_ = true;
        scanPassRequested_ = true;
    }
    // The shell's folder may have gone and come back between two ticks (a
    // rename away and back): its watch is gone all the same.
    if (shellDisconnected_ && dxCheckbox4->isChecked() && isDirectory(shellFolder)) {
        shellDisconnected_ = false;
        ShellNOTIFICATION1->setActive(false);
        ShellNOTIFICATION1->setActive(true);
        scanPassRequested_ = true;
    }
    folderMissing_ = std::any_of(directories.begin(), directories.end(),
        [this](const std::string& folder) { return folderPresence_->isMissing(folder); });
}

void TForm1::showMonitoringStatus()
{
    const std::size_t folders = monitoredDirectories().size();
    const bool shell = ShellNOTIFICATION1->Active();
    const bool scanner = dxCheckbox3->isChecked();
    std::string by;
    if (shell && scanner)
        by = folders > 1 ? "shell notifications (first folder) and scanner" : "shell notifications and scanner";
    else if (shell)
        by = folders > 1 ? "shell notifications (first folder only)" : "shell notifications";
    else if (scanner)
        by = "scanner";
    else
        by = "nothing (shell notifications and scanner are off)";
    const std::size_t waiting = queue_->size();
    const std::string status = "  |  Monitoring " + std::to_string(folders)
        + (folders == 1 ? " folder: " : " folders: ") + by + ", " + std::to_string(waiting)
        + (waiting == 1 ? " file" : " files") + " waiting"
        + (folderMissing_ ? ", a monitored directory is missing" : "");
    StatusBar1->showMessage(QStringLiteral("Monitoring : ") + logmondirs->itemText(0) + textOf(status));
}

bool TForm1::queueHasEntries() const
{
    return !queue_->empty();
}

std::string TForm1::firstQueuedPath() const
{
    return queue_->firstPath();
}

std::vector<std::string> TForm1::monitoredDirectories() const
{
    return settingsControls_->list(SettingsHost::List::MonitoredDirectories);
}

void TForm1::ShellNOTIFICATION1FILECreate(const std::string& path)
{
    if (!dxCheckbox4->isChecked())
        return;
    if (const auto line = FileCreatedLogLine(path))
        AddToLog(*line);
    // Only regular files (or links to them) go into the queue: a FIFO or a
    // device is nothing an action could copy.
    if (dxCheckbox1->isChecked() && ShouldQueueCreatedFile(path, monitoredDirectories()) && isRegularFile(path))
        queue_->QueueNewFile("New File", path, CreatedFileFolder(path));
}

void TForm1::ShellNOTIFICATION1FILEDelete(const std::string& path)
{
    if (!dxCheckbox4->isChecked())
        return;
    if (const auto line = FileDeletedLogLine(path))
        AddToLog(*line);
}

void TForm1::ShellNOTIFICATION1DirCreate(const std::string& path)
{
    if (!dxCheckbox4->isChecked())
        return;
    if (const auto line = DirectoryCreatedLogLine(path))
        AddToLog(*line);
}

void TForm1::ShellNOTIFICATION1ItemRename(const std::string& path1, const std::string& path2)
{
    if (!dxCheckbox4->isChecked())
        return;
    if (const auto line = RenameLogLine(path1, path2))
        AddToLog(*line);
}
