#pragma once

#include "actions/action_executor.h"
#include "ui/kirvoUnit1.h"

// What the executor sees of the window: the log, the queue, the action
// list, the filter panel and the mail page, read live.
class TForm1::ExecutorWindow : public ExecutorHost {
public:
    explicit ExecutorWindow(TForm1& form)
        : f(form)
    {
    }
    void addToLog(const std::string& message) override { f.AddToLog(message); }
    void removeFirstQueueEntry() override;
    int actionRowCount() override;
    std::string actionRowLine(int index) override;
    ExceptionFilterSettings exceptionFilter() override;
    void processEvents(int maxWaitMs) override { processPendingEvents(maxWaitMs); }
    std::int64_t monotonicMilliseconds() override { return steadyMilliseconds(); }
    void clearScanBusy() override { f.setScanBusy(false); }
    void prepareMail(const std::string& filePath) override;
    std::string mailRecipientText() override;
    void sendPreparedMail() override;

private:
    TForm1& f;
};
