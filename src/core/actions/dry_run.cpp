/*
 * Builds a dry run of the action list for one file, as lines of text, without touching any file or
 * process. DescribeActionRun reads each row with readActionRow, checks the exception filter only
 * for rows whose flag is set, and otherwise hands the row to describeRow, which turns each kind
 * into what it would do. MatchingFilterTests tests each switched-on filter test on its own, so
 * that every match can be named. An exception while reading a row or testing the filter ends the
 * description there, as it would end the run.
 */
#include "core/actions/dry_run.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "common/text_to_bool.h"
#include "core/actions/action_row.h"
#include "core/actions/file_operations.h"
#include "core/actions/process_operations.h"
#include "platform/process_control.h"

#include <stdexcept>

namespace {

// One test of the filter on its own, so that its match can be named.
ExceptionFilterSettings only(const ExceptionFilterSettings& filter, bool ExceptionFilterSettings::*test)
{
    // The copy keeps every limit and text; the six switches are cleared and then only `test` gets
    // its own value back, e.g. with sizeBelow and nameContains on, only(filter, &nameContains) has
    // just nameContains on.
    ExceptionFilterSettings single = filter;
    single.sizeBelow = single.sizeAbove = single.extensionIn = single.extensionNotIn = single.nameContains
        = single.nameNotContains = false;
    single.*test = filter.*test;
    return single;
}

void describeWords(std::vector<std::string>& out, const std::string& commandLine, const std::string& filePath)
{
    const auto words = splitCommandLine(commandLine);
    // No value means a quote is not closed; an empty list means the command line is empty, so the
    // two cases get different messages.
    if (!words || words->empty()) {
        out.push_back(words ? "    nothing would start: the command line is empty"
                            : "    nothing would start: a quote is not closed");
        return;
    }
    // The first word is the program and the rest are its arguments, each with the file path put in
    // by substituteFileInWord.
    out.push_back("    program: " + substituteFileInWord(words->front(), filePath));
    for (std::size_t i = 1; i < words->size(); ++i)
        out.push_back("    argument " + std::to_string(i) + ": " + substituteFileInWord((*words)[i], filePath));
}

void describeRow(
    std::vector<std::string>& out, const ActionRow& row, const std::string& filePath, const std::string& mailRecipient)
{
    if (row.kind == "PAUSE") {
        // A length that is not a number raises here, and that ends the description in
        // DescribeActionRun.
        out.push_back("    wait " + std::to_string(StrToInt(row.firstArgument)) + " seconds");
    } else if (row.kind == "NETSEND") {
        out.push_back("    send a pop-up message to " + UpperCase(row.firstArgument));
    } else if (row.kind == "SENDMAIL") {
        out.push_back("    send the mail of the mail page to " + mailRecipient);
    } else if (row.kind == "FILE") {
        if (row.firstArgument == "FILEDELETE") {
            out.push_back("    delete " + filePath);
        } else if (row.firstArgument == "FILECOPY" || row.firstArgument == "FILEMOVE") {
            const char* verb = row.firstArgument == "FILECOPY" ? "copy to " : "move to ";
            // A target that the copy rule refuses is reported on this row only, and the following
            // rows are still described.
            try {
                out.push_back(std::string("    ") + verb + ResolvedTargetPath(filePath, row.secondArgument));
            } catch (const EStreamError& e) {
                out.push_back(std::string("    would fail: ") + e.reason());
            }
        } else {
            out.push_back("    nothing (no such file action)");
        }
    } else if (row.kind == "PROCESS") {
        // Sub-actions are compared in upper case because readActionRow gives them that way.
        if (row.firstArgument == "STOP PROCESS")
            out.push_back("    stop every process named " + row.secondArgument);
        else if (row.firstArgument == "START PROCESS")
            describeWords(out, row.secondArgument, filePath);
        else
            out.push_back("    nothing (no such process action)");
    } else if (row.kind == "EXTERNAL") {
        // Application and command line are joined with a blank and split again, so the application
        // becomes the program word.
        describeWords(out, row.firstArgument + " " + row.secondArgument, filePath);
    } else {
        out.push_back("    nothing (not an action)");
    }
}

} // namespace

std::vector<std::string> MatchingFilterTests(
    const ExceptionFilterSettings& filter, const std::string& filePath, std::uint32_t sizeKb)
{
    // The order of this table fixes the order of the reasons the caller prints.
    const std::pair<bool ExceptionFilterSettings::*, std::string> tests[] = {
        { &ExceptionFilterSettings::sizeBelow, "file size is below " + filter.sizeBelowLimit + " KB" },
        { &ExceptionFilterSettings::sizeAbove, "file size is above " + filter.sizeAboveLimit + " KB" },
        { &ExceptionFilterSettings::extensionIn, "extension is in \"" + filter.extensionInList + "\"" },
        { &ExceptionFilterSettings::extensionNotIn, "extension is not in \"" + filter.extensionNotInList + "\"" },
        { &ExceptionFilterSettings::nameContains, "name contains \"" + filter.nameContainsText + "\"" },
        { &ExceptionFilterSettings::nameNotContains, "name does not contain \"" + filter.nameNotContainsText + "\"" },
    };
    std::vector<std::string> matching;
    // A switched-off test is never evaluated, so its limit text is never converted and cannot
    // raise.
    for (const auto& [test, text] : tests)
        if (filter.*test && ExceptionFilterMatches(only(filter, test), filePath, sizeKb))
            matching.push_back(text);
    return matching;
}

std::vector<std::string> DescribeActionRun(const std::vector<std::string>& rows, const std::string& filePath,
    const ExceptionFilterSettings& filter, const std::string& mailRecipient)
{
    std::vector<std::string> out { "FILE : " + filePath };
    // The size is read once for all rows; a missing file gives -1, which counts as 4194303 KB.
    const std::uint32_t sizeKb = SizeInKilobytes(FileSizeOf(filePath));
    int number = 0;
    for (const std::string& line : rows) {
        ++number;
        // The display text is everything after the first "=", or the whole line when it has none.
        const std::string display = line.find('=') == std::string::npos ? line : line.substr(line.find('=') + 1);
        out.push_back("Row " + std::to_string(number) + ": " + Trim(display));
        try {
            const ActionRow row = readActionRow(line);
            // One matching test is enough to skip the whole row.
            if (row.filterFlag) {
                const std::vector<std::string> matching = MatchingFilterTests(filter, filePath, sizeKb);
                if (!matching.empty()) {
                    std::string why;
                    for (const std::string& test : matching)
                        why += (why.empty() ? "" : "; ") + test;
                    out.push_back("    skipped by the exception filter: " + why);
                    continue;
                }
            }
            describeRow(out, row, filePath, mailRecipient);
        } catch (const std::exception& e) {
            out.push_back(std::string("    the run would end here: ") + e.what());
            // The remaining rows are not listed, because the run would not reach them.
            break;
        }
    }
    return out;
}
