#pragma once

#include <string>
#include <vector>

class QTableWidget;

// The action list VLEDIT1: one row per action, the key in the first column
// and the display text in the second; as text each row is key "=" display.
namespace ActionList {

// Gives the table the look and behaviour of the list: a hidden key column,
// rows one text line tall, one empty row that is current, and a view that
// follows the current row up and down but never sideways.
void setUp(QTableWidget& table);
std::string line(const QTableWidget& table, int row);
std::vector<std::string> lines(const QTableWidget& table);
// Replaces every row; the first row becomes current when none is, as a grid
// always has a current row.
void setLines(QTableWidget& table, const std::vector<std::string>& lines);
// Puts the row into the current row when that is empty, else appends it.
void insertRow(QTableWidget& table, const std::string& key, const std::string& display);
// Swaps two rows with everything in them.
void swapRows(QTableWidget& table, int a, int b);

} // namespace ActionList
