// Detection seen from the main window: the queue list, the scan pass and the
// handlers of the shell notification component.
#include "watch/watch_controller.h"
#include "ui/qt_text.h"

#include "ui/message_boxes.h"
#include "watch/Shellnotify.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// The role under which each queue item keeps its path bytes, apart from the text it shows.
constexpr int PathRole = Qt::UserRole;

} // namespace

std::size_t TForm1::QueueList::size() const
{
    return static_cast<std::size_t>(list_.count());
}

std::string TForm1::QueueList::pathAt(std::size_t i) const
{
    // The path is read back from the stored bytes, never parsed from the shown text.
    return list_.item(static_cast<int>(i))->data(PathRole).toByteArray().toStdString();
}

void TForm1::QueueList::append(const std::string& shownText, const std::string& path)
{
    // addItem hands the item to the list widget, which then owns it.
    auto* item = new QListWidgetItem(textOf(shownText));
    item->setData(PathRole, QByteArray::fromStdString(path));
    list_.addItem(item);
}

void TForm1::QueueList::removeFirst()
{
    // takeItem detaches the first item and returns ownership, so it is deleted here.
    delete list_.takeItem(0);
}

void TForm1::ScannerWindow::processEvents()
{
    // Runs pending Qt events, so the window keeps updating while the scanner works.
    QCoreApplication::processEvents();
}

void TForm1::ScannerWindow::queueNewFile(const std::string& message, const std::string& path, const std::string& extra)
{
    f.queue_->QueueNewFile(message, path, extra);
}

// Order matters: the queue list is made before the queue that refers to it, and the scanner window
// before the scanner. The shell component then watches subfolders too.
void TForm1::createWatchComponents()
{
    queueList_ = std::make_unique<QueueList>(*ListBox2);
    queue_ = std::make_unique<NewFileQueue>(*queueList_, [this](const std::string& line) { AddToLog(line); });
    scannerWindow_ = std::make_unique<ScannerWindow>(*this);
    scanner_ = std::make_unique<DirectoryScanner>(*scannerWindow_);
    ShellNOTIFICATION1 = new TShellNOTIFICATION(this);
    ShellNOTIFICATION1->setObjectName("ShellNOTIFICATION1");
    ShellNOTIFICATION1->setWatchSubTree(true);
}

// Each handler forwards only the path, or both paths for a rename. Watch-limit messages go
// straight to the log.
void TForm1::connectWatchHandlers()
{
    ShellNOTIFICATION1->OnFILECreate
        = [this](QObject*, const std::string& path) { ShellNOTIFICATION1FILECreate(path); };
    ShellNOTIFICATION1->OnFILEDelete
        = [this](QObject*, const std::string& path) { ShellNOTIFICATION1FILEDelete(path); };
    ShellNOTIFICATION1->OnDirCreate = [this](QObject*, const std::string& path) { ShellNOTIFICATION1DirCreate(path); };
    ShellNOTIFICATION1->OnItemRename = [this](QObject*, const std::string& path1, const std::string& path2) {
        ShellNOTIFICATION1ItemRename(path1, path2);
    };
    ShellNOTIFICATION1->OnWatchLimit = [this](const std::string& message) { AddToLog(message); };
}

void TForm1::resetScanLists()
{
    scanner_->resetLists();
}

void TForm1::ScanPass()
{
    scanner_->ScanPass();
}

// The busy flag lives in the scanner. The form only reads and sets it.
bool TForm1::ScanBusy() const
{
    return scanner_->ScanBusy;
}

void TForm1::setScanBusy(bool busy)
{
    scanner_->ScanBusy = busy;
}

bool TForm1::queueHasEntries() const
{
    return !queue_->empty();
}

std::string TForm1::firstQueuedPath() const
{
    return queue_->firstPath();
}

// Uses the same encodeName conversion as the settings list, so these paths compare equal to the
// saved ones.
std::vector<std::string> TForm1::monitoredDirectories() const
{
    std::vector<std::string> dirs;
    dirs.reserve(static_cast<std::size_t>(Mondirs->count()));
    for (int i = 0; i < Mondirs->count(); ++i)
        dirs.push_back(QFile::encodeName(Mondirs->item(i)->text()).toStdString());
    return dirs;
}

// Every shell handler does nothing while dxCheckbox4 is unchecked, and each line helper may return
// nothing to log. Queuing also needs dxCheckbox1 and a path that ShouldQueueCreatedFile accepts
// against the current folder list.
void TForm1::ShellNOTIFICATION1FILECreate(const std::string& path)
{
    if (!dxCheckbox4->isChecked())
        return;
    if (const auto line = FileCreatedLogLine(path))
        AddToLog(*line);
    if (dxCheckbox1->isChecked() && ShouldQueueCreatedFile(path, monitoredDirectories()))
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
