/*
 * Fills a grid with the process listing read from the process folder and keeps it current. A timer
 * started in the constructor calls RefreshTimerTimer each second, which runs RefreshProcesses,
 * which raises the Before and After handlers around ReadProcesses. ReadProcesses rebuilds every
 * row while signals and drawing are off, then puts the current cell back on the row with the same
 * PID. Each cell keeps the raw bytes it was listed with, and cellText returns those.
 */
#include "gui/processes/ggProcessViewer.h"

#include "core/processes/process_model.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/qt_text.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Switches the grid's drawing off for a listing and repaints it once at the
// end, also when the listing fails.
class RedrawPause {
public:
    explicit RedrawPause(QTableWidget& grid)
        : grid_(grid)
    {
        grid_.setUpdatesEnabled(false);
    }
    // Runs also while a failed listing unwinds, so the grid never stays with drawing off; the
    // header is repainted too because its labels change.
    ~RedrawPause()
    {
        grid_.setUpdatesEnabled(true);
        grid_.viewport()->update();
        grid_.horizontalHeader()->viewport()->update();
    }
    RedrawPause(const RedrawPause&) = delete;
    RedrawPause& operator=(const RedrawPause&) = delete;

private:
    QTableWidget& grid_;
};

// The text shown, and the bytes as read, which a name that is not valid in
// the locale's encoding would not survive.
QTableWidgetItem* cellItem(const std::string& text)
{
    auto* item = new QTableWidgetItem(textOf(text));
    // The raw bytes go in UserRole so cellText hands a name back exactly, even where the text
    // shown could not represent it.
    item->setData(Qt::UserRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    return item;
}

} // namespace

TggProcessViewer::TggProcessViewer(QWidget* owner)
    : QTableWidget(owner)
{
    verticalHeader()->hide();
    // The minimum is lowered first so that the style's minimum cannot hold the rows above 15
    // pixels.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(15);
    setColumnCount(ProcessColumnCount);
    const int widths[] = { 120, 60, 50, 360 };
    for (int column = 0; column < 4; ++column)
        setColumnWidth(column, widths[column]);
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);

    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    RefreshTimer->setInterval(1000);
    connect(RefreshTimer, &QTimer::timeout, this, guarded(this, &TggProcessViewer::RefreshTimerTimer));
    // The timer runs before the first listing, and that listing calls ReadProcesses directly, so
    // no Before or After handler is raised for it.
    RefreshTimer->start();
    try {
        ReadProcesses();
    } catch (const std::exception&) {
        // The grid is created even where the process list cannot be read;
        // the next refresh reports it.
    }
    // Matches the flag to the timer that is already running.
    autoRefresh_ = true;
}

TggProcessViewer::~TggProcessViewer()
{
    delete RefreshTimer;
    RefreshTimer = nullptr;
}

void TggProcessViewer::setProcessCount(int)
{
    processCount_ = rowCount();
}

std::string TggProcessViewer::cellText(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    // A cell off the grid, such as row -1 when nothing is current, has no item and gives an empty
    // string.
    return cell != nullptr ? cell->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

void TggProcessViewer::setAutoRefresh(bool on)
{
    autoRefresh_ = on;
    if (on)
        RefreshTimer->start();
    else
        RefreshTimer->stop();
}

void TggProcessViewer::RefreshProcesses()
{
    if (BeforeRefreshProcesses)
        BeforeRefreshProcesses(this);
    ReadProcesses();
    if (AfterRefreshProcesses)
        AfterRefreshProcesses(this);
}

void TggProcessViewer::RefreshTimerTimer()
{
    // A refresh whose handlers let events run never starts a second one.
    if (refreshing_)
        return;
    refreshing_ = true;
    try {
        RefreshProcesses();
    } catch (...) {
        // Cleared on the failing path too, so one failed refresh does not block every later tick;
        // the exception then goes on to the caller.
        refreshing_ = false;
        throw;
    }
    refreshing_ = false;
}

void TggProcessViewer::ReadProcesses()
{
    // The column and PID are read before the rows are cleared. currentColumn is -1 when nothing is
    // current, and max(0, column) below then falls back to the first column.
    const int column = currentColumn();
    const QTableWidgetItem* current = currentRow() >= 0 ? item(currentRow(), pcPID) : nullptr;
    const QString selectedPid = current != nullptr ? current->text() : QString();

    // The selection follows the process, not the user: nobody clicked.
    const QSignalBlocker quiet(this);
    const RedrawPause redraw(*this);
    setColumnCount(ProcessColumnCount);
    // Going to zero rows drops every old item; the single empty row left is what the grid shows if
    // reading fails.
    setRowCount(0);
    setRowCount(1);
    processCount_ = 1;

    ProcessListing listing;
    try {
        listing = readProcessListing(procFolder_);
    } catch (...) {
        // On failure the headings are still set, with three positions left blank. The error is
        // then rethrown, and RedrawPause turns drawing back on as it unwinds.
        setHorizontalHeaderLabels({ QStringLiteral("Process"), QStringLiteral("PID"), {}, {}, {},
            QStringLiteral("Priority"), QStringLiteral("Location") });
        throw;
    }
    QStringList headings;
    for (const std::string& heading : listing.headings)
        headings.append(textOf(heading));
    setHorizontalHeaderLabels(headings);

    // An empty listing still leaves one empty row, so processCount_ is then 1.
    setRowCount(std::max<int>(1, static_cast<int>(listing.rows.size())));
    for (int row = 0; row < static_cast<int>(listing.rows.size()); ++row)
        for (int c = 0; c < ProcessColumnCount; ++c)
            setItem(row, c, cellItem(listing.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)]));
    processCount_ = rowCount();

    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* pid = item(row, pcPID);
        // Rows are matched on PID text. With no earlier selection, or once that process is gone,
        // no current cell is set.
        if (pid != nullptr && !selectedPid.isEmpty() && pid->text() == selectedPid) {
            setCurrentCell(row, std::max(0, column));
            break;
        }
    }
}
