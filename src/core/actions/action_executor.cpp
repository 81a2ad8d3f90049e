#include "core/actions/action_executor.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "common/text_to_bool.h"
#include "core/actions/action_row.h"
#include "core/actions/file_operations.h"
#include "core/actions/process_operations.h"
#include "core/notify/NetSend.h"
#include "platform/process_control.h"

#include <algorithm>
#include <limits>

namespace {

const std::string ActionPrefix = "Action --> ";

// The folder of the program a command line starts (up to and including the
// last "/" of its first word), where the program runs; empty when the word
// names none. Only the first word counts, so arguments that hold paths do
// not make up a folder. The program is started there: this program's own
// current directory never changes, and a folder that cannot be entered ends
// the run.
std::string programFolder(const std::string& commandLine)
{
    const auto words = splitCommandLine(commandLine);
    const std::string folder = ExtractFilePath(words && !words->empty() ? words->front() : commandLine);
    return Trim(folder).empty() ? std::string() : folder;
}

} // namespace

ActionExecutor::ActionExecutor(ExecutorHost& host)
    : host_(host)
{
}

void ActionExecutor::RunActions(const std::string& filePath)
{
    host_.addToLog("");
    host_.addToLog("FILE : " + filePath);
    host_.addToLog(std::string(65, '-'));
    host_.removeFirstQueueEntry();

    // Taken once: a row that moves or deletes the file does not change what
    // the filter of later rows sees.
    const std::uint32_t sizeKb = SizeInKilobytes(FileSizeOf(filePath));
    const int rowCount = host_.actionRowCount();
    for (int i = std::max(0, host_.firstRow()); i < rowCount; ++i) {
        runRow(host_.actionRowLine(i), filePath, sizeKb);
        host_.rowsDone(i + 1);
    }

    host_.clearScanBusy();
}

void ActionExecutor::runRow(const std::string& line, const std::string& filePath, std::uint32_t sizeKb)
{
    const ActionRow row = readActionRow(line);
    if (row.filterFlag && ExceptionFilterMatches(host_.exceptionFilter(), filePath, sizeKb)) {
        host_.addToLog("Exception filter activated --> " + row.kind + " Action will not execute");
        return;
    }
    if (row.kind == "PAUSE")
        pause(row.kind, row.firstArgument);
    else if (row.kind == "NETSEND")
        netSend(row.kind, row.firstArgument);
    else if (row.kind == "SENDMAIL")
        sendMail(row.kind, filePath);
    else if (row.kind == "FILE")
        fileAction(row.kind, row.firstArgument, row.secondArgument, filePath);
    else if (row.kind == "PROCESS")
        processAction(row.kind, row.firstArgument, row.secondArgument, filePath);
    else if (row.kind == "EXTERNAL")
        externalAction(row.kind, row.firstArgument, row.secondArgument, filePath);
}

void ActionExecutor::pause(const std::string& kind, const std::string& seconds)
{
    const std::int64_t start = host_.monotonicMilliseconds();
    host_.addToLog(ActionPrefix + kind + "   " + seconds + "Secs");
    // The host is asked at least once, also for 0 seconds; the length is
    // read on every turn, and the wait ends only once more than the whole
    // length has passed on the monotonic clock.
    int waitMs = 0;
    for (;;) {
        host_.waitInPause(waitMs);
        const std::int64_t lengthMs = std::int64_t { StrToInt(seconds) } * 1000;
        const std::int64_t elapsedMs = host_.monotonicMilliseconds() - start;
        if (elapsedMs > lengthMs)
            return;
        waitMs = static_cast<int>(std::min<std::int64_t>(lengthMs - elapsedMs + 1, std::numeric_limits<int>::max()));
    }
}

void ActionExecutor::netSend(const std::string& kind, const std::string& recipient)
{
    host_.addToLog(ActionPrefix + kind + " to " + recipient);
    TNetSend message(recipient, NetSendActionMessage);
    message.Send();
    if (message.ResultCode != 0)
        host_.addToLog("  Error NetSend --> " + message.ErrorText());
}

void ActionExecutor::sendMail(const std::string& kind, const std::string& filePath)
{
    host_.prepareMail(filePath);
    host_.addToLog(ActionPrefix + kind + " to " + host_.mailRecipientText());
    host_.sendPreparedMail();
}

void ActionExecutor::fileAction(
    const std::string& kind, const std::string& subAction, const std::string& target, const std::string& filePath)
{
    const std::string head = ActionPrefix + kind + " " + filePath + "<->";
    if (subAction == "FILECOPY") {
        host_.addToLog(head + "  " + subAction + " " + target);
        try {
            CopyFileTo(filePath, target, host_.writtenFiles());
        } catch (const EStreamError& error) {
            host_.addToLog("ERROR, File was not copied : " + filePath);
            logReason(error.reason());
        }
    } else if (subAction == "FILEMOVE") {
        host_.addToLog(head + subAction + " " + target);
        try {
            MoveFileTo(filePath, target, host_.writtenFiles());
        } catch (const EStreamError& error) {
            host_.addToLog("ERROR, The File was not moved :" + filePath);
            logReason(error.reason());
        }
    } else if (subAction == "FILEDELETE") {
        host_.addToLog(head + subAction + " " + target);
        if (!DeleteFileAt(filePath))
            host_.addToLog("ERROR, File was not deleted :" + filePath);
    }
}

void ActionExecutor::logReason(const std::string& reason)
{
    if (!reason.empty())
        host_.addToLog("  " + reason);
}

void ActionExecutor::processAction(
    const std::string& kind, const std::string& subAction, const std::string& program, const std::string& filePath)
{
    if (subAction == "STOP PROCESS") {
        host_.addToLog(ActionPrefix + kind + "->" + subAction + " ->" + program);
        StopProcessByName(program, [this](pid_t pid) {
            host_.addToLog("Process " + std::to_string(pid) + " is Kirvo2 itself and was not stopped");
        });
    } else if (subAction == "START PROCESS") {
        host_.addToLog(ActionPrefix + kind + "->" + subAction + " -> " + program);
        logReason(ExecuteCommand(program, filePath, programFolder(program)));
    }
}

void ActionExecutor::externalAction(const std::string& kind, const std::string& application,
    const std::string& commandLine, const std::string& filePath)
{
    host_.addToLog(ActionPrefix + kind + "-> Start app. " + application + " " + commandLine);
    logReason(ExecuteCommand(application + " " + commandLine, filePath, programFolder(application)));
}
