#pragma once

#include "core/watch/monitor.h"
#include "ui_kirvoUnit1.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ActivityLog;
class ConfigStore;
class DirectoryScanner;
class NewFileQueue;
class MemoLog;
class OptionsFile;
class QueueList;
class SettingsControls;
class QAction;
class QDialog;
class QFileIconProvider;
class QFileSystemModel;
class QMenu;
class QSystemTrayIcon;
class ServicesPageView;
class TForm2;
class TForm3;
class TShellNOTIFICATION;

// The main window. It owns every control of the program; the controls are
// its members under the names the rest of the program uses. A monitoring run
// belongs to the monitor, whose view the window is: handlers are thin, they
// read controls, call the monitor or the logic of their subsystem, and write
// the result back. They are defined in the .cpp of the subsystem they belong
// to.
class TForm1 : public QMainWindow, public Ui::TForm1, private MonitorView {
    Q_OBJECT
public:
    // `applicationDirectory` is where the settings folder and the log file
    // live (normally the executable's folder); `arguments` is the command
    // line, program name first.
    TForm1(std::string applicationDirectory, QStringList arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- monitor controller ---
    void FormShow();
    void dxButton1Click(); // Start Monitor
    void dxButton14Click(); // Stop Monitor
    void StopMonitor();
    void Timer1Timer();
    void dxButton25Click(); // HIDE
    void dxButton24Click(); // END Kirvo2
    void RxTrayIcon1DblClick();
    void Show1Click();
    void Hide1Click();
    void ExitKirvo21Click();
    void dxButton13Click(); // Save All
    void dxButton37Click(); // Add a Directory
    void dxButton39Click(); // Apply and close
    void dxButton40Click(); // Cancel
    void dxToolButton2Click();
    void dxButton43Click(); // Remove directory

    // --- activity log ---
    void AddToLog(const std::string& message);
    void dxButton18Click(); // Clear Log

    // --- services ---
    void RefreshServiceGrid();
    void Refresh1Click();
    void StringGrid1MouseDown(Qt::MouseButton button, const QPoint& at);
    void StringGrid1Click();
    void Monitorandstartthisserviceifstopped1Click();
    void dxButton19Click(); // Remove a watched service
    void ServicetimerTimer();

    // --- configuration ---
    void AskSaveChanges();
    void SaveAllSettings();
    void SaveExceptionFilter();
    void SaveMailSettings();
    void OptWriteWaitMinutesChange();
    void OptWorkThroughQueueClick();
    void OptEachFileOnceClick();
    void OptActAtOnceClick();

    // --- navigation ---
    void dxButton20Click(); // MAIN and the action pages' Close
    void ServicesClick();
    void dxButton29Click(); // Mail Config
    void URLLabel5Click();
    void dxButton46Click(); // Exception filter config
    void URLLabel1Click();
    void dxButton47Click(); // Options
    void dxButton48Click();
    void dxToolButton4Click();
    void dxButton45Click(); // Add action
    void AddaAction1Click();
    void dxButton21Click();
    void dxButton22Click();
    void dxButton23Click();
    void dxButton44Click();
    void dxToolButton3Click();
    void dxToolButton1Click();
    void dxToolButton5Click();
    void URLLabel2Click();
    void CenterPanels();

    // --- detection, queue and actions: the monitor's ---
    void ScanPass();
    bool queueHasEntries() const;
    std::string firstQueuedPath() const;
    void ShellNOTIFICATION1FILECreate(const std::string& path);
    void ShellNOTIFICATION1FILEDelete(const std::string& path);
    void ShellNOTIFICATION1DirCreate(const std::string& path);
    void ShellNOTIFICATION1ItemRename(const std::string& path1, const std::string& path2);
    // The monitored directories, as the file system names them.
    std::vector<std::string> monitoredDirectories() const;

    // --- action list (VLEDIT1): rows as lines, key "=" display text ---
    std::vector<std::string> actionRowLines() const;
    std::string actionRowLine(int row) const;
    void setActionRowLines(const std::vector<std::string>& lines);
    // Puts the row into the current row when that is empty, else appends it.
    void insertActionRow(const std::string& key, const std::string& display);
    void dxButton3Click(); // Up
    void dxButton10Click(); // Down
    void dxButton4Click(); // Remove
    void TestOnFileButtonClick(); // Test on a file...
    // Shows what the action list would do with `filePath`; does nothing.
    QDialog* showDryRun(const std::string& filePath);
    void dxButton5Click(); // process row
    void dxButton15Click(); // process row, then MAIN
    void dxButton8Click(); // file row
    void dxButton16Click(); // file row, then MAIN
    void dxButton11Click(); // external row
    void dxButton17Click(); // external row, then MAIN
    void dxButton2Click(); // pause row
    void dxButton32Click(); // mail row
    void dxButton33Click(); // net send row
    void dxButton31Click(); // test a net message
    void CMBProcessActChange();
    void ComboBox2Change();
    void ComboBox3Change();
    void dxButton49Click(); // Apply and Close of the exception filter

    // --- mail page ---
    void dxButton28Click(); // File: the file name into the subject
    void SMdxCheckbox2Click(); // Send the Log as Mail Body text
    void dxButton27Click(); // Save
    // --- process tools: the Browse and Choose Process dialogs ---
    void dxButton6Click(); // browse for the process's program
    void dxButton7Click(); // choose a running process
    void dxButton9Click(); // browse for the copy or move target folder
    void dxButton12Click(); // browse for the application
    void dxButton26Click(); // browse for the mail body file
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;

    // --- start at login ---
    void dxButton41Click(); // Add to startup
    void dxButton42Click(); // Remove from startup

    // Whether a monitoring run is on.
    bool Monitoring() const { return monitor_->monitoring(); }

    // The monitor's timers and shell component, under the window's names.
    QTimer* Timer1;
    QTimer* Servicetimer;
    QList<QIcon> ImageList1;
    TShellNOTIFICATION* ShellNOTIFICATION1 = nullptr;
    QSystemTrayIcon* RxTrayIcon1;
    QMenu* PopupMenu1;
    QAction* Show1;
    QAction* Hide1;
    QAction* N2;
    QAction* ExitKirvo21;
    QMenu* PopupMenu2;
    QAction* AddaAction1;
    QMenu* PopupService;
    QAction* Refresh1;
    QAction* N1;
    QAction* Monitorandstartthisserviceifstopped1;

    const std::string& applicationDirectory() const { return applicationDirectory_; }
    Monitor& monitor() { return *monitor_; }
    ActivityLog& activityLog() { return monitor_->activityLog(); }
    ConfigStore& configStore() { return *configStore_; }
    OptionsFile& options() { return *options_; }
    SettingsControls& settingsControls() { return *settingsControls_; }
    NewFileQueue& newFileQueue() { return monitor_->queue(); }
    DirectoryScanner& scanner() { return monitor_->scanner(); }

    bool startedInMonitorMode() const;

    // What ends the program; tests replace it.
    std::function<void()> endProgram;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void createComponents();
    void createSubsystemComponents();
    void createWatchComponents();
    void loadOptions();
    // The monitor's view.
    void monitoringChanged(bool on) override;
    void statusChanged(const std::string& summary) override;
    void showError(const std::string& text) override;
    void firstTick() override;
    void mailStarted() override;
    void mailStatus(const std::string& text) override;
    void mailProgress(std::int64_t count, std::int64_t total) override;
    void mailEnded() override;
    // Shows an error that ended the loading of the settings and always logs
    // it.
    void reportLoadError(const std::string& text);
    void connectActionHandlers();
    void connectMailHandlers();
    void createProcessDialogs();
    void connectStartupHandlers();
    void addProcessRow();
    void addFileRow();
    void addExternalRow();
    void connectHandlers();
    void connectMonitorHandlers();
    void connectNavigationHandlers();
    void createServiceManager();
    // Children of the window; the watchdog's thread ends with it.
    ServicesPageView* servicesPage_ = nullptr;
    void connectServiceHandlers();
    // The short name in the grid's selected row; empty when there is none.
    std::string selectedServiceName() const;
    void hideWindow();
    // Ends the program through endProgram; a close that this asks for is
    // let through.
    void endNow();
    void fitOuterSize();
    void createDirectoryChooser();
    void setNavigationEnabled(bool enabled);
    void startTrayAnimation();
    void stopTrayAnimation();

    std::string applicationDirectory_;
    QStringList arguments_;
    QList<QIcon> trayFrames_;
    QTimer trayAnimation_;
    int trayFrame_ = 0;
    // The window manager's frame as the window's size last allowed for it.
    std::optional<QSize> appliedFrame_;
    bool ending_ = false;
    // The start that the MONITOR argument asks for happens at the first
    // showing only, never when the user shows the window again.
    bool monitorArgumentDone_ = false;
    // Set by that start: the first tick after it hides the window, unless
    // the user has shown it before.
    bool hideAtFirstTick_ = false;
    std::unique_ptr<QFileIconProvider> folderIcons_;
    QFileSystemModel* folderModel_ = nullptr;
    std::unique_ptr<MemoLog> memoLog_;
    std::unique_ptr<SettingsControls> settingsControls_;
    std::unique_ptr<ConfigStore> configStore_;
    std::unique_ptr<OptionsFile> options_;
    std::unique_ptr<QueueList> queueList_;
    // The settings as the controls and the options file hold them.
    std::unique_ptr<SettingsMonitorHost> monitorHost_;
    std::unique_ptr<Monitor> monitor_;
};
