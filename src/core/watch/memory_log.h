#pragma once

#include "core/watch/activity_log.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The activity log's lines in memory, for a run without a window: keeps the
// latest `limit` lines (what a mail that sends the log carries) and hands
// each new line to `echo` as well. It starts with the two empty lines the
// window's log memo starts with, so both logs read the same.
class MemoryLogMemo : public LogMemo {
public:
    explicit MemoryLogMemo(std::size_t limit = 10000, std::function<void(const std::string&)> echo = {})
        : limit_(limit)
        , echo_(std::move(echo))
        , lines_ { "", "" }
    {
    }

    void appendLine(const std::string& line) override
    {
        lines_.push_back(line);
        trim();
        if (echo_)
            echo_(line);
    }
    void setLineLimit(std::size_t lines) override
    {
        limit_ = lines;
        trim();
    }
    std::vector<std::string> lines() const override { return { lines_.begin(), lines_.end() }; }
    // The file is written anew at the first line, as the window does.
    bool changedElsewhere() const override { return changedElsewhere_; }
    void clearChangedElsewhere() override { changedElsewhere_ = false; }
    void clear() override
    {
        lines_.clear();
        changedElsewhere_ = true;
    }

private:
    void trim()
    {
        while (lines_.size() > limit_)
            lines_.pop_front();
    }

    std::size_t limit_;
    std::function<void(const std::string&)> echo_;
    std::deque<std::string> lines_;
    bool changedElsewhere_ = true;
};
