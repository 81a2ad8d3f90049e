// kirvo2d: the monitor without a window. It reads the same settings as the
// window program, starts monitoring at once, logs to Kirvo2.log and to
// standard error, and stops cleanly on SIGTERM or SIGINT.
#include "app/folder_claim.h"
#include "app/large_blocks.h"
#include "app/program_end.h"
#include "app/signal_watch.h"
#include "core/settings/config_store.h"
#include "core/settings/memory_settings.h"
#include "core/settings/options_file.h"
#include "core/watch/memory_log.h"
#include "core/watch/monitor.h"
#include "core/watch/monitor_settings.h"
#include "core/watch/new_file_queue.h"
#include "platform/file_system.h"
#include "platform/mail_transport.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* Usage = "Usage: kirvo2d [--help] [--version]\n"
                              "\n"
                              "Watches the monitored directories of the Kirvo 2 settings for new files and runs the\n"
                              "action list for each, without a window. The settings are read from the Config folder\n"
                              "beside the program when that folder may be written, else from $XDG_CONFIG_HOME/kirvo2/\n"
                              "(by default ~/.config/kirvo2/); Kirvo2.log is written there and every log line, the\n"
                              "errors too, also goes to standard error.\n"
                              "\n"
                              "Signals: SIGTERM and SIGINT stop monitoring (\"Kirvo2 Monitor stopped\") and end the\n"
                              "program; SIGHUP reads the settings again and starts monitoring anew (when they cannot\n"
                              "be read, a log line says why and monitoring stays off until the next SIGHUP).\n"
                              "\n"
                              "Exit status: 0 stopped by a signal; 1 nothing to monitor; 2 a settings file could not\n"
                              "be read; 3 another Kirvo 2 program (kirvo2 or kirvo2d) uses the same settings folder;\n"
                              "64 a wrong command line.\n";

// The window's box for a start with no monitored directory, as the window
// logs it when nobody is at its screen: both programs log the same line.
constexpr const char* NothingToMonitorLine = "Nothing to monitor: Choose at least one directory to monitor";

// Only for what comes before the log: another program holds the folder.
void printError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Log lines go to standard error as well (the journal, under a service
// manager): the lines of one pass of the event loop in one write.
class ErrorEcho {
public:
    ErrorEcho() = default;
    ErrorEcho(const ErrorEcho&) = delete;
    ErrorEcho& operator=(const ErrorEcho&) = delete;
    ~ErrorEcho() { flush(); }

    void add(const std::string& line)
    {
        const bool first = pending_.empty();
        pending_ += line;
        pending_ += '\n';
        if (first)
            QTimer::singleShot(0, [this] { flush(); });
    }
    void flush()
    {
        if (pending_.empty())
            return;
        std::fwrite(pending_.data(), 1, pending_.size(), stderr);
        std::fflush(stderr);
        pending_.clear();
    }

private:
    std::string pending_;
};

// Errors are log lines, as the window program logs them when nobody is at
// its screen: in Kirvo2.log and, through the log, on standard error.
class DaemonView : public MonitorView {
public:
    void logTo(Monitor& monitor) { monitor_ = &monitor; }

    void monitoringChanged(bool) override { }
    void statusChanged(const std::string&) override { }
    void showError(const std::string& text) override
    {
        if (monitor_ != nullptr)
            monitor_->addToLog(text);
        else
            printError("kirvo2d: " + text);
    }

private:
    Monitor* monitor_ = nullptr;
};

// Loads the settings files as the window does at its start, into settings
// that hold the values of a fresh start; returns the text both programs log
// when a file cannot be read, empty when every file was read.
std::string loadSettings(MemorySettings& settings, ConfigStore& store, OptionsFile& options)
{
    settings = MemorySettings();
    options.load();
    try {
        store.loadSettings();
        store.loadWatchedServices();
        return {};
    } catch (const std::exception& e) {
        return store.loadErrorText(e.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    MapLargeBlocksApart();
    const MailLibrary mailLibrary; // cleaned up last, after every send
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kirvo2d %s\n", KIRVO_VERSION);
            return 0;
        }
        std::fprintf(stderr, "kirvo2d: unknown argument \"%s\"\n\n%s", argv[i], Usage);
        return 64;
    }

    QCoreApplication app(argc, argv);
    const std::string directory = DataDirectory();
    // Before a setting is read or a line logged: a second program on the
    // same settings folder touches neither.
    FolderLock folderLock;
    const FolderLock::Result claim = claimSettingsFolder(folderLock, directory, "kirvo2d");
    if (claim == FolderLock::Result::Held) {
        printError("kirvo2d: " + folderInUseText(folderLock, directory));
        return FolderInUseStatus;
    }
    MemorySettings settings;
    ConfigStore store(settings, directory);
    store.removeStaleTemporaryFiles(directory);
    OptionsFile options(store.pathOf(OptionsFile::FileName));
    const std::string loadError = loadSettings(settings, store, options);

    ErrorEcho echo;
    MemoryLogMemo memo(
        static_cast<std::size_t>(logLinesOf(options)), [&echo](const std::string& line) { echo.add(line); });
    MemoryQueueStore queue;
    DaemonView view;
    SettingsMonitorHost host(settings, options);
    Monitor monitor(host, view, memo, queue, directory);
    view.logTo(monitor);
    // The start-up errors in the order the window program logs them.
    if (!loadError.empty())
        monitor.addToLog(loadError);
    if (claim == FolderLock::Result::Failed)
        monitor.addToLog(folderNotLockedText(folderLock, directory));
    if (!loadError.empty())
        return 2;

    // Watched before the start: a start that queues a long journal again
    // takes a while, and a signal meanwhile must end the program cleanly
    // once it has started, not by the signal's default.
    const SignalWatch signalWatch([&](int number) {
        if (number == SIGHUP) {
            if (monitor.monitoring())
                monitor.stop();
            if (const std::string error = loadSettings(settings, store, options); !error.empty()) {
                monitor.addToLog(error);
                monitor.addToLog("Settings could not be read again; monitoring stays off");
                return;
            }
            monitor.addToLog("Settings read again");
            if (monitor.start() == Monitor::StartResult::NothingToMonitor)
                monitor.addToLog(NothingToMonitorLine);
            return;
        }
        QCoreApplication::exit(leaveProgram(monitor, EndLine::Stopped, 0, [&echo] { echo.flush(); }));
    });
    if (!signalWatch.isWatching()) {
        monitor.addToLog(std::string("cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }
    if (monitor.start() == Monitor::StartResult::NothingToMonitor) {
        monitor.addToLog(NothingToMonitorLine);
        return 1;
    }
    return QCoreApplication::exec();
}
