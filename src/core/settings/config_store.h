#pragma once

#include "core/settings/settings_table.h"

#include <string>
#include <vector>

// The five settings files in the folder "Config" beside the executable:
// watch settings and monitored directories, the action list, the exception
// filter, the mail settings and the watched services. Lines end in CR LF,
// booleans are written "-1" and "0". Every file is replaced atomically.
class ConfigStore {
public:
    ConfigStore(SettingsHost& host, std::string applicationDirectory);

    static constexpr const char* SettingsFile = "KirvoDiff.lst";
    static constexpr const char* TaskFile = "KirvoTask.lst";
    static constexpr const char* FilterFile = "KirvoExpt.lst";
    static constexpr const char* MailFile = "Kirvo2Mail.cfg";
    static constexpr const char* ServicesFile = "KirvoTaskSVC.lst";

    std::string configDirectory() const { return configDirectory_; }
    std::string pathOf(const char* fileName) const { return configDirectory_ + fileName; }

    // Reads the settings and monitored directories (only when the task file
    // exists), the action list, the exception filter and the mail settings
    // into the controls, one after the other, and then checks that the
    // options file can be read. A file that is not there is skipped; one
    // that is there but cannot be read (a folder, a FIFO, a link that leads
    // nowhere, no permission) raises EFOpenError naming it. The first error
    // (such a file, a line that is not a boolean) ends the loading; the
    // controls set before it keep their new values, and the files as they
    // were are copied into backupDirectory() first, before a save can
    // replace them.
    void loadSettings();
    // Where the last failed loading kept the files; empty when the last
    // loading did not fail or no copy could be made.
    const std::string& backupDirectory() const { return backupDirectory_; }
    // The text both programs show and log for `error`, the error that ended
    // the loading: with the folder the files were kept in, when they were.
    std::string loadErrorText(const std::string& error) const;

    // Removes the temporary files that an interrupted save left beside the
    // settings files and the log files in `applicationDirectory`.
    void removeStaleTemporaryFiles(const std::string& applicationDirectory) const;
    // Reads the watched services into their list; raises EFOpenError as
    // loadSettings does.
    void loadWatchedServices();

    void SaveExceptionFilter();
    void SaveMailSettings();
    void SaveAllSettings();

    // True when the watch settings and directories differ from the text last
    // read or written, or the action list or watched services differ from
    // their files.
    bool hasUnsavedChanges() const;

    const std::string& lastSettingsText() const { return lastSettingsText_; }

private:
    std::string currentSettingsText() const;

    SettingsHost& host_;
    std::string configDirectory_;
    void loadSettingsFiles();
    void backUpFiles();

    std::string lastSettingsText_;
    std::string backupDirectory_;
};
