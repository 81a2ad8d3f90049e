/*
 * Turns the settings host's lists and flags and the options file's values into one MonitorSettings
 * for a run, and parses the text options it needs: the temporary-name patterns and the mail
 * security word. addressedMail then builds mail parameters from the mail page's values.
 */
#include "core/watch/monitor_settings.h"

#include "common/text_helpers.h"
#include "core/notify/mail_outbox.h"
#include "core/settings/options_file.h"
#include "core/watch/write_wait.h"

#include <algorithm>

std::vector<std::string> temporaryNamePatterns(const std::string& text)
{
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // Using <= keeps the last piece after a final ';'. When find gives npos, min makes end the
    // text's size, so start passes the size and the loop ends. Example: "a; ;b" gives ["a","b"];
    // an empty text gives no patterns.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string pattern = Trim(text.substr(start, end - start));
        if (!pattern.empty())
            patterns.push_back(pattern);
        start = end + 1;
    }
    return patterns;
}

MonitorSettings monitorSettingsOf(const SettingsHost& settings, const OptionsFile& options)
{
    using Flag = SettingsHost::Flag;
    using List = SettingsHost::List;
    MonitorSettings s;
    s.directories = settings.list(List::MonitoredDirectories);
    s.actionRows = settings.list(List::ActionRows);
    s.watchedServices = settings.list(List::WatchedServices);
    s.filter = exceptionFilterOf(settings);
    s.mail = mailPageValuesOf(settings);
    s.queueCreatedFiles = settings.flag(Flag::OnFileCreation);
    s.advancedChecker = settings.flag(Flag::AdvancedChecker);
    s.shellActivity = settings.flag(Flag::MonitorShellActivity);
    // Each integer option is read with its default and its bounds: minutes up to 24*60 = 1440,
    // seconds up to 24*3600 = 86400.
    s.writeWaitMinutes = options.integer(Option::WriteWaitMinutes, WriteWait::DefaultLimitMinutes, 0, 24 * 60);
    s.settleSeconds = options.integer(Option::SettleSeconds, WriteWait::DefaultSettleSeconds, 0, 24 * 3600);
    s.unseenWriterSeconds
        = options.integer(Option::UnseenWriterSeconds, WriteWait::DefaultUnseenWriterSeconds, 0, 24 * 3600);
    s.workThroughQueue = options.flag(Option::WorkThroughQueue, false);
    s.eachFileOnce = options.flag(Option::EachFileOnce, false);
    s.actAtOnce = options.flag(Option::ActAtOnce, false);
    s.catchUpAfterStop = options.flag(Option::CatchUpAfterStop, false);
    s.temporaryNames = temporaryNamePatterns(options.text(Option::TemporaryNames, Option::DefaultTemporaryNames));
    s.mailSecurity = mailSecurityOf(options.text(Option::MailSecurity, "none"));
    s.mailCaFile = options.text(Option::MailCaFile, "");
    s.mailDigestMinutes = options.integer(Option::MailDigestMinutes, 0, 0, 24 * 60);
    // The upper bound turns MailOutbox's pause limit from milliseconds into seconds; the lower
    // bound of 1 keeps the retry pause from being zero.
    s.mailRetrySeconds = options.integer(
        Option::MailRetrySeconds, MailOutbox::DefaultBasePauseSeconds, 1, MailOutbox::MaxPauseMs / 1000);
    s.logLines = logLinesOf(options);
    return s;
}

MailSecurity mailSecurityOf(const std::string& text)
{
    // The match ignores case and surrounding spaces, so " starttls " gives StartTls; any other
    // word, including an empty one, gives None.
    const std::string word = UpperCase(Trim(text));
    if (word == "STARTTLS")
        return MailSecurity::StartTls;
    if (word == "TLS")
        return MailSecurity::Tls;
    return MailSecurity::None;
}

int logLinesOf(const OptionsFile& options)
{
    return options.integer(Option::LogLines, DefaultLogLines, MinimumLogLines, MaximumLogLines);
}

MailParameters addressedMail(const MailPageValues& page, MailSecurity security, const std::string& caFile)
{
    // Only the addressing fields, the security and the CA file are set; every other member of
    // MailParameters keeps its default.
    MailParameters mail;
    mail.host = page.host;
    mail.recipient = page.recipient;
    mail.fromName = page.fromName;
    mail.fromAddress = page.fromAddress;
    mail.security = security;
    mail.caFile = caFile;
    return mail;
}
