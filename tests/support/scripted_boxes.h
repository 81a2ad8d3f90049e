#pragma once

#include "gui/widgets/message_boxes.h"

#include <deque>
#include <vector>

// Answers the program's message boxes from a script while it lives, and
// records every box asked for. A box with no scripted answer gets OK or No.
class ScriptedBoxes {
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    void answerNext(BoxAnswer answer) { answers_.push_back(answer); }
    const std::vector<BoxRequest>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    std::deque<BoxAnswer> answers_;
    std::vector<BoxRequest> shown_;
};
