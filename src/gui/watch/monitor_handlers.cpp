// The main window's life cycle: start-up argument, monitoring on and off as
// the monitor's view, the tray icon, hiding and ending, and the directory
// chooser.
#include "gui/kirvoUnit1.h"

#include "core/settings/config_store.h"
#include "core/watch/activity_log.h"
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
#include <QSystemTrayIcon>

#include <utility>

void TForm1::connectMonitorHandlers()
{
    connect(dxButton1, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton1Click));
    connect(dxButton14, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton14Click));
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
    connect(&trayAnimation_, &QTimer::timeout, this, guarded(this, [this] {
        trayFrame_ = (trayFrame_ + 1) % static_cast<int>(trayFrames_.size());
        RxTrayIcon1->setIcon(trayFrames_[trayFrame_]);
    }));
    endProgram = [] { QApplication::quit(); };
}

void TForm1::FormShow()
{
    // Every showing runs this; the argument starts monitoring once per
    // program start, so a tray click never starts it anew.
    if (!startedInMonitorMode() || monitorArgumentDone_)
        return;
    monitorArgumentDone_ = true;
    dxButton1Click();
    hideAtFirstTick_ = Monitoring();
}

void TForm1::dxButton1Click()
{
    AskSaveChanges();
    if (monitor_->start() == Monitor::StartResult::NothingToMonitor)
        showErrorBox(this, "Nothing to monitor", "Choose at least one directory to monitor");
}

void TForm1::monitoringChanged(bool on)
{
    setNavigationEnabled(!on);
    dxContainer10->setEnabled(!on);
    dxButton1->setEnabled(!on);
    dxButton14->setEnabled(on);
    dxButton18->setVisible(on);
    if (!on) {
        stopTrayAnimation();
        PageControl1->setCurrentIndex(0);
        return;
    }
    dxContainer8->hide();
    logmondirs->clear();
    for (const std::string& directory : monitor_->settings().directories)
        logmondirs->addItem(textOf(directory));
    logmondirs->setCurrentIndex(0);
    StatusBar1->showMessage(QStringLiteral("Monitoring : ") + logmondirs->itemText(0));
    startTrayAnimation();
    PageControl1->setCurrentIndex(4);
}

void TForm1::statusChanged(const std::string& summary)
{
    StatusBar1->showMessage(QStringLiteral("Monitoring : ") + logmondirs->itemText(0) + textOf(summary));
}

void TForm1::showError(const std::string& text)
{
    // Shown from the event loop, never inside the monitor's call that
    // reported it: a modal box there would run its own loop under that call.
    QMetaObject::invokeMethod(
        this, [this, text] { showErrorBox(this, "Kirvo2", text); }, Qt::QueuedConnection);
}

void TForm1::firstTick()
{
    // The monitor reports the first tick of every run; only the one after
    // the MONITOR start hides the window.
    if (std::exchange(hideAtFirstTick_, false) && isVisible())
        hideWindow();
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
    monitor_->stop();
}

void TForm1::Timer1Timer()
{
    monitor_->tick();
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
    // Shown by the user: it stays until the user hides it.
    hideAtFirstTick_ = false;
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
    StatusBar1->showMessage(QStringLiteral("All settings saved"));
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
    monitor_->addToLog(message);
}

void TForm1::dxButton18Click()
{
    // Through the log: the lines of the last moments, which wait to be shown
    // and to be written, go too.
    monitor_->activityLog().clear();
}
