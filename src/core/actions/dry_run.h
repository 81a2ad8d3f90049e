#pragma once

#include "core/actions/exception_filter.h"

#include <string>
#include <vector>

// What the action list would do with one file, row by row, without doing
// any of it: the target a copy or move would write, the words a program
// would get, and whether the exception filter would skip the row and why.
// `rows` are the list's lines (key "=" display); `mailRecipient` is the
// mail page's recipient text. A row that could not run (a filter flag or a
// pause length that is not a number) says so in its text.
std::vector<std::string> DescribeActionRun(const std::vector<std::string>& rows, const std::string& filePath,
    const ExceptionFilterSettings& filter, const std::string& mailRecipient);

// The switched-on filter tests that match the file, as the user reads them
// ("file size is below 10 KB"); empty when none does.
std::vector<std::string> MatchingFilterTests(
    const ExceptionFilterSettings& filter, const std::string& filePath, std::uint32_t sizeKb);
