#pragma once

#include <QDateTime>
#include <string>

// The date-time text that starts every log line: the system locale's short
// date, a blank and its long time format without a time zone; the time is
// left out at exactly midnight.
std::string LogTimeStamp(const QDateTime& moment);

// The line as logged: time stamp, " : ", message.
std::string LogLine(const QDateTime& moment, const std::string& message);
