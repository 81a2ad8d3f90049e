#include "core/watch/monitor_settings.h"

#include "core/settings/options_file.h"
#include "core/watch/write_wait.h"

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
    s.writeWaitMinutes = options.integer(Option::WriteWaitMinutes, WriteWait::DefaultLimitMinutes, 0, 24 * 60);
    s.settleSeconds = options.integer(Option::SettleSeconds, WriteWait::DefaultSettleSeconds, 0, 24 * 3600);
    s.unseenWriterSeconds
        = options.integer(Option::UnseenWriterSeconds, WriteWait::DefaultUnseenWriterSeconds, 0, 24 * 3600);
    s.workThroughQueue = options.flag(Option::WorkThroughQueue, false);
    s.eachFileOnce = options.flag(Option::EachFileOnce, false);
    s.actAtOnce = options.flag(Option::ActAtOnce, false);
    s.catchUpAfterStop = options.flag(Option::CatchUpAfterStop, false);
    s.logLines = logLinesOf(options);
    return s;
}

int logLinesOf(const OptionsFile& options)
{
    return options.integer(Option::LogLines, DefaultLogLines, MinimumLogLines, MaximumLogLines);
}
