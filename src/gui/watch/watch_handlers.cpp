// Detection seen from the main window: the queue list as the monitor's
// store, and the shell component's handlers, which the monitor runs.
#include "gui/kirvoUnit1.h"

#include "core/settings/settings_table.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/new_file_queue.h"
#include "gui/settings/settings_controls.h"
#include "gui/watch/log_memo.h"
#include "gui/watch/queue_list.h"

// The queue list and the settings host are built first because the monitor takes them by
// reference; Timer1, Servicetimer and ShellNOTIFICATION1 can only point at the monitor's timers
// and shell component once monitor_ exists.
void TForm1::createWatchComponents()
{
    // The queue list becomes ListBox2's model, so the list view shows the queue's own entries.
    queueList_ = std::make_unique<QueueList>(*ListBox2);
    monitorHost_ = std::make_unique<SettingsMonitorHost>(*settingsControls_, *options_);
    monitor_ = std::make_unique<Monitor>(
        *monitorHost_, static_cast<MonitorView&>(*this), *memoLog_, *queueList_, applicationDirectory_);
    Timer1 = &monitor_->tickTimer();
    Servicetimer = &monitor_->serviceTimer();
    ShellNOTIFICATION1 = &monitor_->shell();
}

void TForm1::ScanPass()
{
    monitor_->ScanPass();
}

bool TForm1::queueHasEntries() const
{
    // Asks the monitor's queue rather than the list view, which may not yet show the latest
    // changes.
    return !monitor_->queue().empty();
}

std::string TForm1::firstQueuedPath() const
{
    return monitor_->queue().firstPath();
}

std::vector<std::string> TForm1::monitoredDirectories() const
{
    return settingsControls_->list(SettingsHost::List::MonitoredDirectories);
}

void TForm1::ShellNOTIFICATION1FILECreate(const std::string& path)
{
    // Each shell handler only forwards its notification to the monitor, which does the detection
    // work.
    monitor_->fileCreated(path);
}

void TForm1::ShellNOTIFICATION1FILEDelete(const std::string& path)
{
    monitor_->fileDeleted(path);
}

void TForm1::ShellNOTIFICATION1DirCreate(const std::string& path)
{
    monitor_->directoryCreated(path);
}

void TForm1::ShellNOTIFICATION1ItemRename(const std::string& path1, const std::string& path2)
{
    monitor_->itemRenamed(path1, path2);
}
