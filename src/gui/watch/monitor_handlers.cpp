// The main window's life cycle: start-up argument, monitoring on and off,
// the one-second tick, the tray icon, hiding and ending, and the directory
// chooser.
#include "gui/kirvoUnit1.h"

#include "common/dos_time.h"
#include "common/text_helpers.h"
#include "core/settings/config_store.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/activity_log.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/folder_presence.h"
#include "core/watch/handled_files.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/write_wait.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/qt_text.h"
#include "platform/file_system.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSystemTrayIcon>

void TForm1::connectMonitorHandlers()
{
    connect(dxButton1, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton1Click));
    connect(dxButton14, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton14Click));
    connect(Timer1, &QTimer::timeout, this, guarded(this, &TForm1::Timer1Timer));
    connect(dxButton25, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton25Click));
    connect(dxButton24, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton24Click));
    // Trays that speak the status-notifier protocol report single clicks
    // only, and the others report the first click of a double click as a
    // click too: the click toggles, and the double click adds nothing.
    connect(
        RxTrayIcon1, &QSystemTrayIcon::activated, this, guarded(this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                RxTrayIcon1DblClick();
        }));
    connect(Show1, &QAction::triggered, this, guarded(this, &TForm1::Show1Click));
    connect(Hide1, &QAction::triggered, this, guarded(this, &TForm1::Hide1Click));
    connect(ExitKirvo21, &QAction::triggered, this, guarded(this, &TForm1::ExitKirvo21Click));
    connect(dxButton13, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton13Click));
    connect(dxButton37, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton37Click));
    connect(dxButton39, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton39Click));
    connect(dxButton40, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton40Click));
    connect(dxToolButton2, &QToolButton::clicked, this, guarded(this, &TForm1::dxToolButton2Click));
    connect(dxButton43, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton43Click));
    connect(dxButton18, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton18Click));
    connect(OptWriteWaitMinutes, &QSpinBox::valueChanged, this, guarded(this, &TForm1::OptWriteWaitMinutesChange));
    connect(OptWorkThroughQueue, &QCheckBox::clicked, this, guarded(this, &TForm1::OptWorkThroughQueueClick));
    connect(OptEachFileOnce, &QCheckBox::clicked, this, guarded(this, &TForm1::OptEachFileOnceClick));
    connect(OptActAtOnce, &QCheckBox::clicked, this, guarded(this, &TForm1::OptActAtOnceClick));
    atOnceTimer_.setSingleShot(true);
    connect(&atOnceTimer_, &QTimer::timeout, this, guarded(this, &TForm1::actAtOnce));
    connect(&trayAnimation_, &QTimer::timeout, this, guarded(this, [this] {
        trayFrame_ = (trayFrame_ + 1) % static_cast<int>(trayFrames_.size());
        RxTrayIcon1->setIcon(trayFrames_[trayFrame_]);
    }));
    endProgram = [] { QApplication::quit(); };
}

void TForm1::FormShow()
{
    if (startedInMonitorMode())
        dxButton1Click();
}

void TForm1::dxButton1Click()
{
    AskSaveChanges();
    const std::vector<std::string> directories = monitoredDirectories();
    std::string joined;
    for (const std::string& directory : directories)
        joined += directory + "\n";
    if (Trim(joined).empty()) {
        showErrorBox(this, "Nothing to monitor", "Choose at least one directory to monitor");
        return;
    }
    setNavigationEnabled(false);
    dxContainer8->hide();
    resetScanLists();
    writeWait_->reset();
    folderPresence_->reset();
    handledFiles_->reset();
    scanPassRequested_ = false;
    shellDisconnected_ = false;
    logmondirs->clear();
    for (const std::string& directory : directories)
        logmondirs->addItem(textOf(directory));
    logmondirs->setCurrentIndex(0);
    ShellNOTIFICATION1->setPath(directories.front());
    StatusBar1->showMessage(QStringLiteral("Monitoring : ") + logmondirs->itemText(0));
    Monitoring = true;
    Timer1->start();
    startTrayAnimation();
    dxButton18->show();
    dxContainer10->setEnabled(false);
    Servicetimer->start();
    if (dxCheckbox4->isChecked())
        ShellNOTIFICATION1->setActive(true);
    folderMissing_ = false;
    PageControl1->setCurrentIndex(4);
    dxButton1->setEnabled(false);
    dxButton14->setEnabled(true);
    // Taken before the line is logged: a log that cannot be written must
    // never leave the stamp of an older start, which would make every file
    // already in the folders new.
    scanner_->MonitorStartStamp = DosStampNow();
    AddToLog("Kirvo2 Monitor started");
    RestoreQueue(*queue_, applicationDirectory_ + "Config/" + QueueJournalFileName);
}

// The buttons that lead away from the Log page while monitoring runs.
void TForm1::setNavigationEnabled(bool enabled)
{
    for (QWidget* w : { static_cast<QWidget*>(dxButton20), static_cast<QWidget*>(dxButton29),
             static_cast<QWidget*>(dxButton46), static_cast<QWidget*>(dxButton47), static_cast<QWidget*>(Services) })
        w->setEnabled(enabled);
}

void TForm1::dxButton14Click()
{
    StopMonitor();
}

void TForm1::StopMonitor()
{
    stopTrayAnimation();
    AddToLog("Kirvo2 Monitor stopped");
    Servicetimer->stop();
    ShellNOTIFICATION1->setActive(false);
    Monitoring = false;
    Timer1->stop();
    PageControl1->setCurrentIndex(0);
    dxButton1->setEnabled(true);
    setNavigationEnabled(true);
    dxContainer10->setEnabled(true);
    dxButton14->setEnabled(false);
    dxButton18->hide();
}

void TForm1::runGuardedPiece(const std::function<void()>& piece)
{
    try {
        piece();
    } catch (const std::exception& e) {
        // One failing log write, row or scan must not leave the window
        // saying "monitoring" while nothing runs any more.
        setScanBusy(false);
        showErrorBox(this, "Kirvo2", e.what());
    }
}

void TForm1::runTickPiece(const std::function<void()>& piece)
{
    Timer1->stop();
    runGuardedPiece(piece);
    if (Monitoring)
        Timer1->start();
}

void TForm1::Timer1Timer()
{
    // A tick that comes while a piece of the last one still processes
    // events (a pause, a mail, a scan) would run the list twice at once.
    if (tickRunning_)
        return;
    const QScopedValueRollback<bool> running(tickRunning_, true);
    runTickPiece([this] { checkWatchedFolders(); });
    if (!FirstTickDone) {
        runTickPiece([this] {
            FirstTickDone = true;
            if (startedInMonitorMode() && isVisible())
                hideWindow();
        });
    }
    if (queueHasEntries())
        runTickPiece([this] { runNextReadyFile(); });
    if (!ScanBusy() && (dxCheckbox3->isChecked() || scanPassRequested_))
        runTickPiece([this] {
            scanPassRequested_ = false;
            ScanPass();
        });
    if (Monitoring)
        showMonitoringStatus();
}

void TForm1::actAtOnce()
{
    if (!OptActAtOnce->isChecked() || !Monitoring || tickRunning_ || !queueHasEntries()) {
        atOnceWaitStart_ = -1;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!writeWait_->firstIsReady(*queue_)) {
        // The tick takes over a file that stays open longer.
        if (atOnceWaitStart_ < 0)
            atOnceWaitStart_ = now;
        if (now - atOnceWaitStart_ < 2000)
            atOnceTimer_.start(5);
        return;
    }
    atOnceWaitStart_ = -1;
    const QScopedValueRollback<bool> running(tickRunning_, true);
    // The one-second tick keeps its own rhythm: Timer1 is left as it is.
    runGuardedPiece([this] { runNextReadyFile(); });
    if (queueHasEntries())
        atOnceTimer_.start(0);
}

void TForm1::hideWindow()
{
    // Without a tray there would be no way back to a hidden window. Without
    // a display there is nobody to come back, and a hidden window is not
    // painted: a minimised one on the offscreen platform still is, which
    // made drawing the log most of the cost of a burst.
    if (QSystemTrayIcon::isSystemTrayAvailable() || unattended())
        hide();
    else
        showMinimized();
}

void TForm1::dxButton25Click()
{
    AskSaveChanges();
    hideWindow();
}

void TForm1::dxButton24Click()
{
    AskSaveChanges();
    StopMonitor();
    endNow();
}

void TForm1::RxTrayIcon1DblClick()
{
    if (isVisible() && !isMinimized())
        hideWindow();
    else
        Show1Click();
}

void TForm1::Show1Click()
{
    showNormal();
    raise();
    activateWindow();
}

void TForm1::Hide1Click()
{
    hideWindow();
}

void TForm1::ExitKirvo21Click()
{
    endNow();
}

void TForm1::endNow()
{
    ending_ = true;
    endProgram();
}

void TForm1::dxButton13Click()
{
    SaveAllSettings();
}

void TForm1::startTrayAnimation()
{
    trayAnimation_.start();
}

void TForm1::stopTrayAnimation()
{
    trayAnimation_.stop();
    trayFrame_ = 0;
    RxTrayIcon1->setIcon(trayFrames_.front());
}

// ---------------------------------------------------------- directory chooser

void TForm1::createDirectoryChooser()
{
    // The desktop's folder icons, or the style's where the desktop has none.
    folderIcons_ = std::make_unique<QFileIconProvider>();
    folderModel_ = new QFileSystemModel(this);
    folderModel_->setIconProvider(folderIcons_.get());
    folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folderModel_->setRootPath(QStringLiteral("/"));
    ShellTreeView1->setModel(folderModel_);
    for (int column = 1; column < folderModel_->columnCount(); ++column)
        ShellTreeView1->hideColumn(column);
    ShellTreeView1->setRootIndex(folderModel_->index(QStringLiteral("/")));
    // Nothing is chosen until the user picks a folder; the one picked is
    // shown under the tree with its whole path.
    ChooserPath->clear();
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
        guarded(this, [this](const QModelIndex& current, const QModelIndex&) {
            const QString path = current.isValid() ? folderModel_->filePath(current) : QString();
            ChooserPath->setText(
                ChooserPath->fontMetrics().elidedText(path, Qt::ElideMiddle, ChooserPath->contentsRect().width()));
            ChooserPath->setToolTip(path);
        }));
}

void TForm1::dxButton37Click()
{
    dxContainer12->move(0, dxContainer12->y());
    dxContainer12->show();
    dxContainer12->raise();
}

void TForm1::dxButton39Click()
{
    const QModelIndex selected = ShellTreeView1->currentIndex();
    const QString path = selected.isValid() ? folderModel_->filePath(selected) : QString();
    if (!path.isEmpty() && isDirectory(bytesOf(path)))
        Mondirs->addItem(path);
    dxContainer12->hide();
}

void TForm1::dxButton40Click()
{
    dxContainer12->hide();
}

void TForm1::dxToolButton2Click()
{
    dxContainer12->hide();
}

void TForm1::dxButton43Click()
{
    if (QListWidgetItem* item = Mondirs->currentItem(); item != nullptr && item->isSelected())
        delete item;
}

// --------------------------------------------------------------- activity log

void TForm1::AddToLog(const std::string& message)
{
    activityLog_->addToLog(message);
}

void TForm1::dxButton18Click()
{
    Loggen->clear();
}
