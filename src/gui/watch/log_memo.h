#pragma once

#include "core/watch/activity_log.h"

#include <QObject>

class QPlainTextEdit;

// The log memo as the activity log sees it. Each line of the memo ends with
// a line break, so a memo whose text is "\n\n" holds two empty lines, and
// appending never costs more than the new line itself.
class MemoLog : public QObject, public LogMemo {
    Q_OBJECT
public:
    explicit MemoLog(QPlainTextEdit& memo);

    void appendLine(const std::string& line) override;
    std::vector<std::string> lines() const override;
    bool changedElsewhere() const override { return changedElsewhere_; }
    void clearChangedElsewhere() override { changedElsewhere_ = false; }

private:
    QPlainTextEdit& memo_;
    bool appending_ = false;
    bool changedElsewhere_ = true;
};
