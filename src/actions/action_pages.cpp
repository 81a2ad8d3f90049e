// The action list on the "Main Task" page, the pages and the Actions panel
// that build its rows, and the exception filter panel.
#include "ui/kirvoUnit1.h"
#include "ui/qt_text.h"

#include "common/text_helpers.h"

namespace {

std::string cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    // A cell without an item reads as an empty string, so unfilled cells count as empty everywhere
    // below.
    return item != nullptr ? bytesOf(item->text()) : std::string();
}

void setRow(QTableWidget* table, int row, const std::string& key, const std::string& display)
{
    // Each call makes new items; setItem gives them to the table and deletes any item already in
    // that cell.
    table->setItem(row, 0, new QTableWidgetItem(textOf(key)));
    table->setItem(row, 1, new QTableWidgetItem(textOf(display)));
}

void swapRows(QTableWidget* table, int a, int b)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        // takeItem removes the items without deleting them, so they are moved rather than copied;
        // empty cells swap as null.
        QTableWidgetItem* first = table->takeItem(a, column);
        QTableWidgetItem* second = table->takeItem(b, column);
        table->setItem(a, column, second);
        table->setItem(b, column, first);
    }
}

} // namespace

std::string TForm1::actionRowLine(int row) const
{
    return cellText(VLEDIT1, row, 0) + "=" + cellText(VLEDIT1, row, 1);
}

std::vector<std::string> TForm1::actionRowLines() const
{
    std::vector<std::string> lines;
    for (int row = 0; row < VLEDIT1->rowCount(); ++row)
        lines.push_back(actionRowLine(row));
    return lines;
}

void TForm1::setActionRowLines(const std::vector<std::string>& lines)
{
    // A line without "=" becomes a key with an empty display, and a line is split at its first
    // "=": "a=b=c" gives key "a" and display "b=c", so a key holding "=" does not survive this
    // round trip.
    VLEDIT1->clearContents();
    VLEDIT1->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const std::string& line = lines[static_cast<std::size_t>(row)];
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            setRow(VLEDIT1, row, line, std::string());
        else
            setRow(VLEDIT1, row, line.substr(0, eq), line.substr(eq + 1));
    }
}

void TForm1::insertActionRow(const std::string& key, const std::string& display)
{
    const int current = VLEDIT1->currentRow();
    // An empty current row is filled in place; otherwise the row is appended at the end, not at
    // the current position.
    if (current >= 0 && cellText(VLEDIT1, current, 0).empty() && cellText(VLEDIT1, current, 1).empty()) {
        setRow(VLEDIT1, current, key, display);
        return;
    }
    const int row = VLEDIT1->rowCount();
    VLEDIT1->insertRow(row);
    setRow(VLEDIT1, row, key, display);
}

void TForm1::dxButton3Click()
{
    const int r = VLEDIT1->currentRow();
    // Row 0 and no selection (-1) both leave the table unchanged; the column stays as it was, at
    // least 0.
    if (r <= 0)
        return;
    swapRows(VLEDIT1, r - 1, r);
    VLEDIT1->setCurrentCell(r - 1, std::max(0, VLEDIT1->currentColumn()));
}

void TForm1::dxButton10Click()
{
    const int r = VLEDIT1->currentRow();
    // Nothing moves when no row is chosen or the chosen row is already the last one.
    if (r < 0 || r >= VLEDIT1->rowCount() - 1)
        return;
    swapRows(VLEDIT1, r, r + 1);
    VLEDIT1->setCurrentCell(r + 1, std::max(0, VLEDIT1->currentColumn()));
}

void TForm1::dxButton4Click()
{
    std::string whole;
    for (const std::string& line : actionRowLines())
        whole += line + "\n";
    const int r = VLEDIT1->currentRow();
    // The rows are joined and checked for blank text before anything is removed; only the current
    // row is removed, and nothing happens when no row is chosen.
    if (Trim(whole).empty() || r < 0)
        return;
    VLEDIT1->removeRow(r);
}
