/*
 * Fills a service grid and a working list from lists that a ServiceCatalog delivers through its
 * listReady and detailsReady signals. refresh() and showDetailsOf() only ask the catalog, and the
 * replies arrive in showList() and showDetails(). showList() copies each line into the working
 * list, rewrites the grid rows in place, and puts the selection back by short name in column 2. It
 * then asks again for the details of that row. showDetails() drops replies for a service that is
 * no longer selected. A label centred in the grid's viewport carries any message, and is hidden
 * while the text is empty.
 */
#include "gui/services/services_page_view.h"

#include "core/services/service_catalog.h"
#include "core/services/service_page_model.h"
#include "gui/widgets/qt_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A cell that sorts as a reader expects: letter case aside first.
class ServiceCell : public QTableWidgetItem {
public:
    explicit ServiceCell(const QString& text)
        : QTableWidgetItem(text)
    {
    }

    // Compares ignoring case first, and uses the case-sensitive order only to break ties: "alpha"
    // < "Beta" holds, though 'B' (66) sorts before 'a' (97), and between "Apache" and "apache" the
    // capital comes first.
    bool operator<(const QTableWidgetItem& other) const override
    {
        const int caseless = text().compare(other.text(), Qt::CaseInsensitive);
        return caseless != 0 ? caseless < 0 : text() < other.text();
    }
};

void setCell(QTableWidget& grid, int row, int column, const std::string& text)
{
    // Reuses the existing item so a refresh changes text in place; a new cell is a ServiceCell so
    // that it sorts caselessly.
    if (QTableWidgetItem* item = grid.item(row, column))
        item->setText(textOf(text));
    else
        grid.setItem(row, column, new ServiceCell(textOf(text)));
}

int rowNamed(const QTableWidget& grid, const std::string& shortName)
{
    const QString name = textOf(shortName);
    // Looks for an exact match on the short-name column, one row at a time; -1 means no row has
    // that name.
    for (int row = 0; row < grid.rowCount(); ++row)
        if (const QTableWidgetItem* item = grid.item(row, 2); item != nullptr && item->text() == name)
            return row;
    return -1;
}

} // namespace

ServicesPageView::ServicesPageView(QTableWidget& grid, QListWidget& workingList, QObject* parent)
    : QObject(parent)
    , grid_(grid)
    , workingList_(workingList)
    , reason_(new QLabel(grid.viewport()))
    , catalog_(new ServiceCatalog(this))
{
    setObjectName(QStringLiteral("ServicesPageView"));
    reason_->setObjectName(QStringLiteral("ServicesReason"));
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignCenter);
    reason_->setFont(grid.font());
    reason_->hide();
    // The layout sits on the viewport so the label covers the grid's visible area and stays
    // centred when it resizes.
    auto* layout = new QVBoxLayout(grid.viewport());
    layout->addWidget(reason_);

    grid_.sortByColumn(0, Qt::AscendingOrder);
    grid_.setSortingEnabled(true);
    connect(catalog_, &ServiceCatalog::listReady, this, &ServicesPageView::showList);
    connect(catalog_, &ServiceCatalog::detailsReady, this, &ServicesPageView::showDetails);
}

ServicesPageView::~ServicesPageView() = default;

void ServicesPageView::refresh()
{
    // The message shows only on a first, empty load; a refresh of a filled grid keeps the old rows
    // until the new ones come.
    if (grid_.rowCount() == 0)
        say(QStringLiteral("Asking the service manager for its services..."));
    catalog_->requestList();
}

void ServicesPageView::showDetailsOf(const std::string& shortName)
{
    catalog_->requestDetails(shortName);
}

std::string ServicesPageView::selectedShortName() const
{
    // With no current row, currentRow() is -1 and no item is found, so the result is the empty
    // string.
    const QTableWidgetItem* item = grid_.item(grid_.currentRow(), 2);
    return item == nullptr ? std::string() : bytesOf(item->text());
}

void ServicesPageView::showList(const ServiceList& list)
{
    // Taken before the rows are overwritten, because their texts change under the same row
    // numbers.
    const std::string selected = selectedShortName();
    workingList_.setUpdatesEnabled(false);
    workingList_.clear();
    for (const std::string& line : list.lines)
        workingList_.addItem(textOf(line));
    workingList_.setUpdatesEnabled(true);

    int selectedRow = -1;
    {
        // The rows change under the selection; the selection is put back
        // below, so the grid's own signals would only ask for the wrong
        // row's details.
        const QSignalBlocker quiet(&grid_);
        grid_.setUpdatesEnabled(false);
        // With sorting on, each cell written could move its row, and index i would then point at
        // some other service.
        grid_.setSortingEnabled(false);
        // Rows beyond the new count are dropped, and the remaining rows keep their items for
        // setCell to reuse.
        grid_.setRowCount(static_cast<int>(list.lines.size()));
        grid_.setHorizontalHeaderLabels(
            { QStringLiteral("Service Display Name"), QStringLiteral("Status"), QStringLiteral("Short Name") });
        for (int i = 0; i < static_cast<int>(list.lines.size()); ++i) {
            const ServiceGridRow row = ServiceGridRowOf(list.lines[static_cast<std::size_t>(i)]);
            setCell(grid_, i, 0, row.displayName);
            setCell(grid_, i, 1, row.state);
            setCell(grid_, i, 2, row.shortName);
        }
        // Sorts by the heading the user chose last.
        grid_.setSortingEnabled(true);
        if (!selected.empty()) {
            // Found by name, not by the old row number, because the sort may have moved the
            // service.
            selectedRow = rowNamed(grid_, selected);
            if (selectedRow >= 0) {
                // Keeps the user's column; with no current column (-1) it uses 0.
                grid_.setCurrentCell(selectedRow, std::max(grid_.currentColumn(), 0));
                grid_.scrollToItem(grid_.item(selectedRow, 0));
            }
        }
        grid_.setUpdatesEnabled(true);
    }
    fitColumns();
    if (!list.error.empty())
        say(QStringLiteral("The service manager gave no list of services:\n") + textOf(list.error));
    else
        say({});
    // The blocked signals asked for nothing, so the restored row's details are requested here.
    if (selectedRow >= 0)
        showDetailsOf(selected);
    emit rowsShown();
}

void ServicesPageView::showDetails(const std::string& shortName, const TNTServerServiceInfo& info)
{
    // A reply for a service that is no longer selected would show the wrong tooltip.
    if (shortName != selectedShortName())
        return;
    grid_.setToolTip(textOf(ServiceDetailsText(info, shortName)));
    emit detailsShown();
}

// Every column as wide as its widest text or heading; what room is left
// goes to the display name.
void ServicesPageView::fitColumns()
{
    grid_.resizeColumnsToContents();
    int used = 0;
    for (int column = 0; column < grid_.columnCount(); ++column)
        used += grid_.columnWidth(column);
    // For example, widths 200 + 80 + 120 = 400 in a 600-pixel viewport widen column 0 to 400; a
    // grid already wider than the viewport keeps its fitted widths.
    if (const int room = grid_.viewport()->width(); used < room)
        grid_.setColumnWidth(0, grid_.columnWidth(0) + room - used);
}

void ServicesPageView::say(const QString& text)
{
    reason_->setText(text);
    reason_->setVisible(!text.isEmpty());
}
