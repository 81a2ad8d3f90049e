#pragma once

#include "core/actions/exception_filter.h"

#include <cstdint>
#include <string>

class WrittenFiles;

// What the executor needs of the main window. The window implements it over
// its controls; tests implement it with plain values.
class ExecutorHost {
public:
    virtual ~ExecutorHost() = default;

    // AddToLog: one time-stamped line; an empty message still gives a line.
    virtual void addToLog(const std::string& message) = 0;
    // Removes the first entry of the new-file queue if there is one.
    virtual void removeFirstQueueEntry() = 0;

    // The action list: its row count, and row `index` as "key=value".
    virtual int actionRowCount() = 0;
    virtual std::string actionRowLine(int index) = 0;

    // The filter panel's switches and texts as they are at this moment.
    virtual ExceptionFilterSettings exceptionFilter() = 0;

    // Waits up to `maxWaitMs` while a pause runs (0: returns at once); a
    // host ends the wait early, by raising, when the list is cancelled. It
    // blocks its own thread only: no event loop runs inside it.
    virtual void waitInPause(int maxWaitMs) = 0;
    // A clock in milliseconds that never goes back.
    virtual std::int64_t monotonicMilliseconds() = 0;

    // Clears the scanner's ScanBusy flag.
    virtual void clearScanBusy() = 0;

    // Send mail, before the action's log line: copies the mail page's fields
    // into the mail parameters (the subject's first "%%1" replaced by the
    // file's name) and sets the body. May raise (a body file that exists but
    // cannot be read).
    virtual void prepareMail(const std::string& filePath) = 0;
    // The mail page's recipient text (SMEdit1), for the log line.
    virtual std::string mailRecipientText() = 0;
    // Send mail, after the log line: tells the mail frame it starts, sends
    // with the log "Kirvo2Mail.log", and tells the frame it has ended.
    virtual void sendPreparedMail() = 0;

    // Where copy and move rows record the files they write; none by default.
    virtual WrittenFiles* writtenFiles() { return nullptr; }

    // The row the list starts at: after the rows a cut run of it finished.
    virtual int firstRow() { return 0; }
    // The rows before `nextRow` have run.
    virtual void rowsDone(int nextRow) { static_cast<void>(nextRow); }
};

// Runs the action list for one new file.
class ActionExecutor {
public:
    explicit ActionExecutor(ExecutorHost& host);

    // Logs the file's header, removes the first queue entry, then runs every
    // row of the list in order. File failures, undelivered net messages and
    // processes that do not stop or start are logged or ignored and the run
    // goes on. Errors that end the run (a filter flag that is not a boolean,
    // a pause length or a switched-on size limit that is not an integer, a
    // folder that cannot be made current, a failing mail preparation) pass
    // to the caller, and ScanBusy then stays set; a run that reaches its end
    // clears it.
    void RunActions(const std::string& filePath);

private:
    void runRow(const std::string& line, const std::string& filePath, std::uint32_t sizeKb);
    void pause(const std::string& kind, const std::string& seconds);
    void netSend(const std::string& kind, const std::string& recipient);
    void sendMail(const std::string& kind, const std::string& filePath);
    void fileAction(
        const std::string& kind, const std::string& subAction, const std::string& target, const std::string& filePath);
    // `filePath` fills the command line's file placeholders.
    void processAction(
        const std::string& kind, const std::string& subAction, const std::string& program, const std::string& filePath);
    void externalAction(const std::string& kind, const std::string& application, const std::string& commandLine,
        const std::string& filePath);

    // The system's reason for a failure whose log line the list's format
    // fixes, as a line of its own below it; nothing when there is none.
    void logReason(const std::string& reason);

    ExecutorHost& host_;
};

// The message sent by the NETSEND action.
inline constexpr const char* NetSendActionMessage = "Kirvo2 Recieved files";
