#pragma once

#include "core/actions/action_executor.h"

#include <functional>

class DirectoryScanner;
class NewFileQueue;
class SettingsHost;
namespace Ui {
class TForm1;
}

// What the executor sees of the window: the log, the queue, the action
// list, the filter panel and the mail page, read live from the widgets.
class WindowExecutorHost : public ExecutorHost {
public:
    using TextFunction = std::function<void(const std::string&)>;

    // `addToLog` writes one log line; `sendMail` sends the prepared mail with
    // the given mail log name.
    WindowExecutorHost(Ui::TForm1& ui, const SettingsHost& settings, NewFileQueue& queue, DirectoryScanner& scanner,
        TextFunction addToLog, TextFunction sendMail);

    void addToLog(const std::string& message) override { addToLog_(message); }
    void removeFirstQueueEntry() override;
    int actionRowCount() override;
    std::string actionRowLine(int index) override;
    ExceptionFilterSettings exceptionFilter() override;
    void processEvents(int maxWaitMs) override { processPendingEvents(maxWaitMs); }
    std::int64_t monotonicMilliseconds() override { return steadyMilliseconds(); }
    void clearScanBusy() override;
    void prepareMail(const std::string& filePath) override;
    std::string mailRecipientText() override;
    void sendPreparedMail() override;

private:
    Ui::TForm1& ui_;
    const SettingsHost& settings_;
    NewFileQueue& queue_;
    DirectoryScanner& scanner_;
    TextFunction addToLog_;
    TextFunction sendMail_;
};
