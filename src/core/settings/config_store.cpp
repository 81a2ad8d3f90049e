#include "core/settings/config_store.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "common/text_to_bool.h"
#include "core/settings/options_file.h"
#include "core/watch/log_text.h"
#include "core/watch/queue_journal.h"
#include "platform/atomic_file.h"
#include "platform/directory_listing.h"
#include "platform/file_system.h"

#include <QDateTime>

#include <cerrno>

namespace {

using Flag = SettingsHost::Flag;
using Text = SettingsHost::Text;
using List = SettingsHost::List;

using SettingsLines::FilterFlags;
using SettingsLines::FilterTexts;
using SettingsLines::MailTexts;

bool fileExists(const std::string& path)
{
    return isRegularFile(path);
}

// Whether anything stands at `path`: a file, a folder, a FIFO, a link (also
// one that leads nowhere). Only a path with nothing there counts as a
// settings file that is not there; anything else must be read.
bool somethingAt(const std::string& path)
{
    return fileAttributes(path) != FileAttr::invalid || isSymbolicLink(path);
}

std::string readWholeFile(const std::string& path)
{
    const auto fail = [&](int error) { return EFOpenError("Cannot open file \"" + path + "\". " + errorText(error)); };
    // Only a regular file is opened: a FIFO would block the read, a device
    // might never end it.
    if (isDirectory(path))
        throw fail(EISDIR);
    if (fileAttributes(path) != FileAttr::invalid && !isRegularFile(path))
        throw fail(ENotRegularFile);
    std::string content;
    if (const int error = ::readWholeFile(path, content))
        throw fail(error);
    return content;
}

std::vector<std::string> readLines(const std::string& path)
{
    return SplitLines(readWholeFile(path));
}

// A missing line reads as empty text, which no boolean is.
std::string lineAt(const std::vector<std::string>& lines, std::size_t index)
{
    return index < lines.size() ? lines[index] : std::string();
}

// The boolean of line `index` (from 0) of the file `path`. The error quotes
// the line short, whatever the file holds (a binary file would fill the
// message), and names the line and the file.
bool booleanAt(const std::vector<std::string>& lines, std::size_t index, const std::string& path)
{
    const std::string line = lineAt(lines, index);
    try {
        return StrToBool(line);
    } catch (const EConvertError&) {
        throw EConvertError(QuoteLogValue(line) + " is not a valid boolean value (line " + std::to_string(index + 1)
            + " of \"" + path + "\")");
    }
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace

ConfigStore::ConfigStore(SettingsHost& host, std::string applicationDirectory)
    : host_(host)
    , configDirectory_(IncludeTrailingSlash(applicationDirectory) + "Config/")
{
}

void ConfigStore::loadSettings()
{
    backupDirectory_.clear();
    try {
        loadSettingsFiles();
    } catch (const std::exception&) {
        // A save after a failed load would write the defaults over the
        // user's files: keep them as they are first.
        backUpFiles();
        throw;
    }
}

void ConfigStore::backUpFiles()
{
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    std::string folder = configDirectory_ + "backup-" + stamp;
    for (int n = 2; isDirectory(folder); ++n)
        folder = configDirectory_ + "backup-" + stamp + "-" + std::to_string(n);
    if (makeDirectory(folder) != 0)
        return;
    for (const char* name : { SettingsFile, TaskFile, FilterFile, MailFile, ServicesFile, OptionsFile::FileName }) {
        std::string content;
        if (fileExists(pathOf(name)) && ::readWholeFile(pathOf(name), content) == 0) {
            try {
                writeFileAtomically(folder + "/" + name, content);
            } catch (const std::exception&) {
                return;
            }
        }
    }
    backupDirectory_ = folder + "/";
}

void ConfigStore::removeStaleTemporaryFiles(const std::string& applicationDirectory) const
{
    // writeFileAtomically's temporary names: the file's own name, ".tmp-"
    // and six characters.
    const auto isTemporaryOf = [](const std::string& name, const std::string& base) {
        const std::string prefix = base + ".tmp-";
        return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
    };
    const std::vector<std::string> ourFiles
        = { SettingsFile, TaskFile, FilterFile, MailFile, ServicesFile, OptionsFile::FileName };
    const std::vector<std::string> ourLogs = { "Kirvo2.log", "Kirvo2Mail.log", "Mail.log" };
    const auto sweep = [&](const std::string& folder, const std::vector<std::string>& bases) {
        DirectoryListing listing(folder);
        DirectoryEntry entry;
        std::vector<std::string> stale;
        while (listing.next(entry))
            for (const std::string& base : bases)
                if (entry.kind == EntryKind::RegularFile && isTemporaryOf(entry.name, base))
                    stale.push_back(IncludeTrailingSlash(folder) + entry.name);
        for (const std::string& path : stale)
            removeFile(path);
    };
    sweep(configDirectory_, ourFiles);
    sweep(applicationDirectory, ourLogs);
}

void ConfigStore::loadSettingsFiles()
{
    if (somethingAt(pathOf(TaskFile))) {
        const std::string settingsPath = pathOf(SettingsFile);
        const std::string settingsText = readWholeFile(settingsPath);
        lastSettingsText_ = settingsText;
        const std::vector<std::string> lines = SplitLines(settingsText);
        host_.setFlag(Flag::OnFileCreation, booleanAt(lines, 0, settingsPath));
        host_.setFlag(Flag::AdvancedChecker, booleanAt(lines, 1, settingsPath));
        host_.setFlag(Flag::MonitorShellActivity, booleanAt(lines, 2, settingsPath));
        // A folder that is not there now (a share not mounted yet, a folder
        // made later) stays monitored: monitoring watches for it.
        std::vector<std::string> directories;
        for (std::size_t i = 3; i < lines.size(); ++i)
            if (!Trim(lines[i]).empty())
                directories.push_back(lines[i]);
        host_.setList(List::MonitoredDirectories, directories);
        host_.setList(List::ActionRows, readLines(pathOf(TaskFile)));
    }
    if (const std::string path = pathOf(FilterFile); somethingAt(path)) {
        const std::vector<std::string> lines = readLines(path);
        for (std::size_t i = 0; i < 6; ++i)
            host_.setFlag(FilterFlags[i], booleanAt(lines, i, path));
        for (std::size_t i = 0; i < 6; ++i)
            host_.setText(FilterTexts[i], lineAt(lines, 6 + i));
    }
    if (const std::string path = pathOf(MailFile); somethingAt(path)) {
        const std::vector<std::string> lines = readLines(path);
        host_.setFlag(Flag::MailLogAsBody, booleanAt(lines, 0, path));
        for (std::size_t i = 0; i < 6; ++i)
            host_.setText(MailTexts[i], lineAt(lines, 1 + i));
        host_.setFlag(Flag::MailUseExceptionFilter, booleanAt(lines, 7, path));
    }
    // The options file is read by its own object, which takes what it cannot
    // read as absent; one that is there but cannot be read is an error all
    // the same, last, so that everything else is loaded by then.
    if (const std::string path = pathOf(OptionsFile::FileName); somethingAt(path))
        readWholeFile(path);
}

void ConfigStore::loadWatchedServices()
{
    if (somethingAt(pathOf(ServicesFile)))
        host_.setList(List::WatchedServices, readLines(pathOf(ServicesFile)));
}

std::string ConfigStore::loadErrorText(const std::string& error) const
{
    if (backupDirectory_.empty())
        return error;
    return error + "\nThe settings files as they were are kept in \"" + backupDirectory_ + "\".";
}

void ConfigStore::SaveExceptionFilter()
{
    std::vector<std::string> lines;
    for (Flag f : FilterFlags)
        lines.push_back(BoolToStr(host_.flag(f)));
    for (Text t : FilterTexts)
        lines.push_back(host_.text(t));
    writeFileAtomically(pathOf(FilterFile), joinLines(lines));
}

void ConfigStore::SaveMailSettings()
{
    std::vector<std::string> lines { BoolToStr(host_.flag(Flag::MailLogAsBody)) };
    for (Text t : MailTexts)
        lines.push_back(host_.text(t));
    lines.push_back(BoolToStr(host_.flag(Flag::MailUseExceptionFilter)));
    writeFileAtomically(pathOf(MailFile), joinLines(lines));
}

void ConfigStore::SaveAllSettings()
{
    SaveExceptionFilter();
    SaveMailSettings();
    const std::string settingsText = currentSettingsText();
    writeFileAtomically(pathOf(SettingsFile), settingsText);
    lastSettingsText_ = settingsText;
    writeFileAtomically(pathOf(TaskFile), joinLines(host_.list(List::ActionRows)));
    writeFileAtomically(pathOf(ServicesFile), joinLines(host_.list(List::WatchedServices)));
}

bool ConfigStore::hasUnsavedChanges() const
{
    bool differs = currentSettingsText() != lastSettingsText_;
    if (fileExists(pathOf(TaskFile)) && readLines(pathOf(TaskFile)) != host_.list(List::ActionRows))
        differs = true;
    if (fileExists(pathOf(ServicesFile)) && readLines(pathOf(ServicesFile)) != host_.list(List::WatchedServices))
        differs = true;
    return differs;
}

std::string ConfigStore::currentSettingsText() const
{
    std::vector<std::string> lines { BoolToStr(host_.flag(Flag::OnFileCreation)),
        BoolToStr(host_.flag(Flag::AdvancedChecker)), BoolToStr(host_.flag(Flag::MonitorShellActivity)) };
    for (const std::string& dir : host_.list(List::MonitoredDirectories))
        lines.push_back(dir);
    return joinLines(lines);
}
