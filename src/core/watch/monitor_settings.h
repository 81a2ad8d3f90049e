#pragma once

#include "core/actions/exception_filter.h"
#include "core/notify/mail_sender.h"
#include "core/settings/settings_table.h"
#include "platform/mail_transport.h"

#include <string>
#include <vector>

class OptionsFile;

inline constexpr int DefaultLogLines = 10000;
inline constexpr int MinimumLogLines = 100;
inline constexpr int MaximumLogLines = 1000000;

// Everything a monitoring run reads of the settings, as plain values taken
// at one moment: the window's controls or the settings files of the
// program without a window give the same snapshot.
struct MonitorSettings {
    std::vector<std::string> directories;
    std::vector<std::string> actionRows; // "key=display" lines
    std::vector<std::string> watchedServices;
    ExceptionFilterSettings filter;
    MailPageValues mail;
    bool queueCreatedFiles = true; // shell reports of created files are queued
    bool advancedChecker = true; // the scanner runs on every tick
    bool shellActivity = false; // the shell component watches the first folder
    int writeWaitMinutes = 10;
    int settleSeconds = 0;
    int unseenWriterSeconds = 5;
    bool workThroughQueue = false;
    bool eachFileOnce = false;
    bool actAtOnce = false;
    bool catchUpAfterStop = false;
    // Name patterns of files that are never acted on under that name.
    std::vector<std::string> temporaryNames;
    MailSecurity mailSecurity = MailSecurity::None;
    std::string mailCaFile;
    int mailRetrySeconds = 30;
    int mailDigestMinutes = 0;
    int logLines = DefaultLogLines;
};

// The patterns of the TemporaryNames option's text: split at ";", blanks
// around each removed, empty ones left out.
std::vector<std::string> temporaryNamePatterns(const std::string& text);

// "none", "starttls" or "tls" in any letter case; anything else is none.
MailSecurity mailSecurityOf(const std::string& text);

// The lines the log view keeps as the options give them: LogLines within
// [MinimumLogLines, MaximumLogLines], else DefaultLogLines.
int logLinesOf(const OptionsFile& options);

// A mail from the mail page's sender to its recipients through its relay,
// with the TLS options given; the subject and the body are the caller's.
MailParameters addressedMail(const MailPageValues& page, MailSecurity security, const std::string& caFile);

// The snapshot of `settings` and `options` now.
MonitorSettings monitorSettingsOf(const SettingsHost& settings, const OptionsFile& options);

// Reads the snapshot a run uses: the window over its controls, the program
// without a window over what it loaded from the files.
class MonitorHost {
public:
    virtual ~MonitorHost() = default;
    virtual MonitorSettings monitorSettings() const = 0;
};

// The snapshot of a settings host and an options file, both of which outlive
// it.
class SettingsMonitorHost : public MonitorHost {
public:
    SettingsMonitorHost(const SettingsHost& settings, const OptionsFile& options)
        : settings_(settings)
        , options_(options)
    {
    }
    MonitorSettings monitorSettings() const override { return monitorSettingsOf(settings_, options_); }

private:
    const SettingsHost& settings_;
    const OptionsFile& options_;
};
