/*
 * Keeps the action list in a two-column QTableWidget and turns rows into "key=display" lines and
 * back. setLines splits each line at its first '=' and line joins with one, so an '=' in the
 * display survives the round trip while one in the key moves the rest into the display ("a=b" and
 * "c" come back as "a" and "b=c"). setUp leaves one empty current row, which insertRow fills
 * before it appends.
 */
#include "gui/actions/action_list.h"

#include "gui/widgets/qt_text.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

namespace {

std::string cellText(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    // A cell with no item reads as empty.
    return item != nullptr ? bytesOf(item->text()) : std::string();
}

void setRow(QTableWidget& table, int row, const std::string& key, const std::string& display)
{
    // The table owns the new items and deletes any it replaces.
    table.setItem(row, 0, new QTableWidgetItem(textOf(key)));
    table.setItem(row, 1, new QTableWidgetItem(textOf(display)));
}

} // namespace

namespace ActionList {

void setUp(QTableWidget& table)
{
    QHeaderView& rows = *table.verticalHeader();
    rows.hide();
    rows.setSectionResizeMode(QHeaderView::Fixed);
    // One font line plus 2 pixels.
    const int rowHeight = table.fontMetrics().height() + 2;
    rows.setMinimumSectionSize(rowHeight);
    rows.setDefaultSectionSize(rowHeight);
    table.horizontalHeader()->setMinimumSectionSize(2);
    // Two pixels, the header's minimum set just above, keep the key column all but invisible.
    table.setColumnWidth(0, 2);
    table.setColumnWidth(1, 633);
    table.setWordWrap(false);
    // The text column is wider than the view: the view's own scrolling to a
    // new current cell would move it sideways to the cell's end and cut off
    // the start of every row. It follows the current row vertically only.
    table.setAutoScroll(false);
    QObject::connect(
        table.selectionModel(), &QItemSelectionModel::currentChanged, &table, [&table](const QModelIndex& current) {
            if (!current.isValid())
                return;
            QScrollBar& sideways = *table.horizontalScrollBar();
            const int keep = sideways.value();
            // scrollTo may move both ways; putting the horizontal bar back leaves only the
            // vertical move.
            table.scrollTo(current);
            sideways.setValue(keep);
        });
    // The single line "=" makes one row with empty key and display: the empty current row
    // insertRow fills first.
    setLines(table, { "=" });
}

std::string line(const QTableWidget& table, int row)
{
    return cellText(table, row, 0) + "=" + cellText(table, row, 1);
}

std::vector<std::string> lines(const QTableWidget& table)
{
    std::vector<std::string> result;
    for (int row = 0; row < table.rowCount(); ++row)
        result.push_back(line(table, row));
    return result;
}

void setLines(QTableWidget& table, const std::vector<std::string>& lines)
{
    table.clearContents();
    // An empty vector leaves no rows and no current cell.
    table.setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const std::string& text = lines[static_cast<std::size_t>(row)];
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos)
            setRow(table, row, text, std::string());
        else
            setRow(table, row, text.substr(0, eq), text.substr(eq + 1));
    }
    // Column 1 because column 0 is the hidden key.
    if (table.rowCount() > 0 && table.currentRow() < 0)
        table.setCurrentCell(0, 1);
}

void insertRow(QTableWidget& table, const std::string& key, const std::string& display)
{
    const int current = table.currentRow();
    // Only a current row with both cells empty is reused; otherwise the row goes at the end, not
    // at the current position.
    if (current >= 0 && cellText(table, current, 0).empty() && cellText(table, current, 1).empty()) {
        setRow(table, current, key, display);
        return;
    }
    const int row = table.rowCount();
    table.insertRow(row);
    setRow(table, row, key, display);
}

void swapRows(QTableWidget& table, int a, int b)
{
    for (int column = 0; column < table.columnCount(); ++column) {
        // takeItem removes an item without deleting it, so the items themselves change places.
        QTableWidgetItem* first = table.takeItem(a, column);
        QTableWidgetItem* second = table.takeItem(b, column);
        table.setItem(a, column, second);
        table.setItem(b, column, first);
    }
}

} // namespace ActionList
