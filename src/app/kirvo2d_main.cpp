// kirvo2d: the monitor without a window. It reads the same settings as the
// window program, starts monitoring at once, logs to Kirvo2.log and to
// standard error, and stops cleanly on SIGTERM or SIGINT.
#include "app/large_blocks.h"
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

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* Usage = "Usage: kirvo2d [--help] [--version]\n"
                              "\n"
                              "Watches the monitored directories of the Kirvo 2 settings for new files and runs the\n"
                              "action list for each, without a window. The settings are read from the Config folder\n"
                              "beside the program when that folder may be written, else from $XDG_CONFIG_HOME/kirvo2/\n"
                              "(by default ~/.config/kirvo2/); Kirvo2.log is written there and every log line also\n"
                              "goes to standard error.\n"
                              "\n"
                              "Signals: SIGTERM and SIGINT stop monitoring (\"Kirvo2 Monitor stopped\") and end the\n"
                              "program; SIGHUP reads the settings again and starts monitoring anew.\n"
                              "\n"
                              "Exit status: 0 stopped by a signal; 1 nothing to monitor; 2 a settings file could not\n"
                              "be read; 64 a wrong command line.\n";

// How long the end waits for a cancelled action list to reach its end.
constexpr int EndWaitMs = 1500;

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

class DaemonView : public MonitorView {
public:
    void monitoringChanged(bool) override { }
    void statusChanged(const std::string&) override { }
    void showError(const std::string& text) override { printError("kirvo2d: " + text); }
};

// Loads the settings files; on failure prints why and where the files were
// kept, and returns false.
bool loadSettings(ConfigStore& store, OptionsFile& options)
{
    options.load();
    try {
        store.loadSettings();
        store.loadWatchedServices();
        return true;
    } catch (const std::exception& e) {
        std::string text = std::string("kirvo2d: ") + e.what();
        if (!store.backupDirectory().empty())
            text += "\nkirvo2d: the settings files as they were are kept in \"" + store.backupDirectory() + "\"";
        printError(text);
        return false;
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
    makeDirectory(directory + "Config");
    MemorySettings settings;
    ConfigStore store(settings, directory);
    store.removeStaleTemporaryFiles(directory);
    OptionsFile options(store.pathOf(OptionsFile::FileName));
    if (!loadSettings(store, options))
        return 2;

    ErrorEcho echo;
    MemoryLogMemo memo(
        static_cast<std::size_t>(logLinesOf(options)), [&echo](const std::string& line) { echo.add(line); });
    MemoryQueueStore queue;
    DaemonView view;
    SettingsMonitorHost host(settings, options);
    Monitor monitor(host, view, memo, queue, directory);
    if (monitor.start() == Monitor::StartResult::NothingToMonitor) {
        printError("kirvo2d: nothing to monitor: no monitored directory in " + store.pathOf(ConfigStore::SettingsFile));
        return 1;
    }

    const SignalWatch signalWatch([&](int number) {
        if (number == SIGHUP) {
            monitor.stop();
            if (!loadSettings(store, options)) {
                monitor.addToLog("Settings could not be read again; monitoring stays off");
                return;
            }
            monitor.addToLog("Settings read again");
            if (monitor.start() == Monitor::StartResult::NothingToMonitor)
                monitor.addToLog("Nothing to monitor");
            return;
        }
        if (!monitor.monitoring() && !monitor.actionsRunning()) {
            QCoreApplication::exit(0);
            return;
        }
        monitor.stop();
        if (!monitor.waitForActions(EndWaitMs)) {
            // A list stuck in a system call keeps its file in the journal;
            // the end does not wait for it.
            echo.flush();
            std::fflush(nullptr);
            ::_exit(0);
        }
        QCoreApplication::exit(0);
    });
    if (!signalWatch.isWatching()) {
        printError(std::string("kirvo2d: cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }
    return QCoreApplication::exec();
}
