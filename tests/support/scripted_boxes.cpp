/*
 * Installs a hook for its lifetime that records each box and answers from the queue in order; the
 * destructor clears the hook again.
 */
#include "support/scripted_boxes.h"

ScriptedBoxes::ScriptedBoxes()
{
    setMessageBoxHook([this](const BoxRequest& request) {
        shown_.push_back(request);
        if (!answers_.empty()) {
            const BoxAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        return request.yesNo ? BoxAnswer::No : BoxAnswer::Ok;
    });
}

ScriptedBoxes::~ScriptedBoxes()
{
    setMessageBoxHook({});
}
