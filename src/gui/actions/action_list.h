#pragma once

#include <string>
#include <vector>

class QTableWidget;

// The action list VLEDIT1: one row per action, the key in the first column
// and the display text in the second; as text each row is key "=" display.
namespace ActionList {

std::string line(const QTableWidget& table, int row);
std::vector<std::string> lines(const QTableWidget& table);
void setLines(QTableWidget& table, const std::vector<std::string>& lines);
// Puts the row into the current row when that is empty, else appends it.
void insertRow(QTableWidget& table, const std::string& key, const std::string& display);
// Swaps two rows with everything in them.
void swapRows(QTableWidget& table, int a, int b);

} // namespace ActionList
