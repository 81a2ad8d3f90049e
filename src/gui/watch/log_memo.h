#pragma once

#include "core/watch/activity_log.h"

#include <QObject>

#include <cstddef>
#include <string>

class QLabel;
class QPlainTextEdit;

// The log memo as the activity log sees it. Each line of the memo ends with
// a line break, so a memo whose text is "\n\n" holds two empty lines, and
// appending never costs more than the new line itself. The memo keeps at
// least the latest lines up to its limit, and at most a tenth more: the
// oldest go in steps; `caption`, when given, says how many lines it shows.
class MemoLog : public QObject, public LogMemo {
    Q_OBJECT
public:
    explicit MemoLog(QPlainTextEdit& memo, QLabel* caption = nullptr);

    void appendLine(const std::string& line) override;
    void setLineLimit(std::size_t lines) override;
    std::vector<std::string> lines() const override;
    bool changedElsewhere() const override { return changedElsewhere_; }
    void clearChangedElsewhere() override { changedElsewhere_ = false; }

private:
    void trimTo(std::size_t lines);

    QPlainTextEdit& memo_;
    QLabel* caption_;
    std::size_t limit_ = 0;
    bool appending_ = false;
    bool changedElsewhere_ = true;
};

// The caption of a log view that keeps `lines` lines: "Shows the last 10,000
// lines".
std::string LogLinesCaption(std::size_t lines);
