#pragma once

#include "core/watch/activity_log.h"

#include "gui/widgets/paced_update.h"

#include <QObject>

#include <cstddef>
#include <deque>
#include <string>

class QLabel;
class QPlainTextEdit;

// The log memo as the activity log sees it. Each line of the memo ends with
// a line break, so a memo whose text is "\n\n" holds two empty lines, and
// appending never costs more than the new line itself. The memo keeps at
// least the latest lines up to its limit, and at most a tenth more: the
// oldest go in steps; `caption`, when given, says how many lines it shows.
//
// A line after a quiet spell shows at once. The lines of a burst are shown
// together, at most every ShowEveryMs: laying out, scrolling and painting
// the view once per line would cost far more than the work being logged,
// and no one reads faster. lines() always has every line, shown or not.
//
// A text document keeps the text it lost at the top in its buffer, and its
// tables at their largest: a view that has shown a hundred thousand lines
// would hold them all. Once the lines cut since the last time reach twice
// the limit, and when compact() is asked (after a burst), the view is set
// anew with the lines it shows, so it holds about what it shows. Setting
// it anew costs about as much as showing the limit's lines once.
class MemoLog : public QObject, public LogMemo {
    Q_OBJECT
public:
    explicit MemoLog(QPlainTextEdit& memo, QLabel* caption = nullptr);

    void appendLine(const std::string& line) override;
    void setLineLimit(std::size_t lines) override;
    std::vector<std::string> lines() const override;
    bool changedElsewhere() const override { return changedElsewhere_; }
    void clearChangedElsewhere() override { changedElsewhere_ = false; }
    // Shows the lines that wait now.
    void flush() override;
    void compact() override;
    // Empties the view and drops the lines that wait to be shown.
    void clear() override;

    static constexpr int ShowEveryMs = 50;

private:
    void trimTo(std::size_t lines);
    // Sets the view anew with the same lines, keeping the user's place.
    void rebuild();
    // True when `lines` is more than the limit and the tenth it may exceed
    // it by.
    bool overMargin(std::size_t lines) const { return limit_ > 0 && lines > limit_ + limit_ / 10; }

    QPlainTextEdit& memo_;
    QLabel* caption_;
    std::size_t limit_ = 0;
    bool appending_ = false;
    bool changedElsewhere_ = true;
    // Lines not shown yet, oldest first; never more than the limit.
    std::deque<std::string> waiting_;
    // Lines cut since the view was last set anew.
    std::size_t cutSinceRebuild_ = 0;
    PacedUpdate pace_;
};

// The caption of a log view that keeps `lines` lines: "Shows the last 10,000
// lines".
std::string LogLinesCaption(std::size_t lines);
