#pragma once

#include <QTableWidget>

#include <functional>
#include <string>

class QTimer;

// A grid that lists the running processes, one row per process: name,
// identifier, processor times, priority class and the folder of its
// program. It lists once when created, on RefreshProcesses, and once a
// second while AutoRefresh is on.
class TggProcessViewer : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(int ProcessCount READ ProcessCount WRITE setProcessCount)
    Q_PROPERTY(bool AutoRefresh READ AutoRefresh WRITE setAutoRefresh)
public:
    using TAfterRefreshProcesses = std::function<void(QObject* sender)>;
    using TBeforeRefreshProcesses = std::function<void(QObject* sender)>;

    explicit TggProcessViewer(QWidget* owner = nullptr);
    ~TggProcessViewer() override;

    // Data rows after the last listing; an empty listing still has its one
    // empty row.
    int ProcessCount() const { return processCount_; }
    // Ignores the value and counts the rows again.
    void setProcessCount(int ignored);

    bool AutoRefresh() const { return autoRefresh_; }
    void setAutoRefresh(bool on);

    // Raised around every refresh but the first listing; may be empty. An
    // error in either ends the refresh and reaches its caller.
    TAfterRefreshProcesses AfterRefreshProcesses;
    TBeforeRefreshProcesses BeforeRefreshProcesses;

    // Lists the processes again, keeping the selection on the same process.
    // Raises EProcessListError when the process folder cannot be read; the
    // grid then shows its headings and one empty row.
    void RefreshProcesses();

    // The bytes of a data cell as listed (row 0 is the first process); empty
    // outside the grid.
    std::string cellText(int row, int column) const;

    // Where the process file system is mounted; "/proc" unless changed.
    void setProcFolder(std::string folder) { procFolder_ = std::move(folder); }

    QTimer* RefreshTimer = nullptr;

private:
    void ReadProcesses();
    void RefreshTimerTimer();

    int processCount_ = 0;
    bool autoRefresh_ = false;
    bool refreshing_ = false;
    std::string procFolder_ = "/proc";
};
