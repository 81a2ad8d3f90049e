#pragma once

#include "core/actions/action_row.h"
#include "core/settings/memory_settings.h"
#include "core/settings/options_file.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/memory_log.h"
#include "core/watch/monitor.h"
#include "core/watch/new_file_queue.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The longest gap between two beats of a 10 ms timer on the test's thread,
// from its making until stop().
class GapMeter {
public:
    GapMeter()
    {
        elapsed_.start();
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const qint64 now = elapsed_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        beat_.start(10);
    }
    qint64 stop()
    {
        beat_.stop();
        return worst_;
    }

private:
    QElapsedTimer elapsed_;
    QTimer beat_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

// What the monitor told its view.
struct FakeMonitorView : MonitorView {
    void monitoringChanged(bool on) override { changes.push_back(on); }
    void statusChanged(const std::string& summary) override { status = summary; }
    void showError(const std::string& text) override { errors.push_back(text); }
    void firstTick() override { ++firstTicks; }
    void mailStatus(const std::string& text) override { mailLines.push_back(text); }

    std::vector<bool> changes;
    std::string status;
    std::vector<std::string> errors;
    std::vector<std::string> mailLines;
    int firstTicks = 0;
};

// The system's clocks moved on by `offset`, for waits a test must not sit
// through.
struct OffsetClock : MonitorClock {
    std::int64_t steadyMilliseconds() const override { return systemClock().steadyMilliseconds() + offsetMs; }
    QDateTime now() const override { return systemClock().now().addMSecs(offsetMs); }
    std::int64_t offsetMs = 0;
};

// A monitor over a temporary folder with one monitored directory "in",
// settings in memory, the log in memory and the file, and a fake view.
class MonitorTest : public ::testing::Test {
protected:
    MonitorTest()
    {
        std::filesystem::create_directories(dir.file("in"));
        std::filesystem::create_directories(dir.file("out"));
        std::filesystem::create_directories(dir.file("Config"));
        settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in") });
        makeMonitor();
    }

    void makeMonitor()
    {
        monitor.reset();
        monitor = std::make_unique<Monitor>(host, view, memo, store, dir.path() + "/", clock);
    }
    // The program ends without Stop (a kill) and starts again: the queue and
    // the log in memory are gone, the files stay.
    void restartProgram()
    {
        monitor.reset();
        store = MemoryQueueStore();
        memo = MemoryLogMemo();
        makeMonitor();
    }

    void setRows(const std::vector<ActionRowText>& rows)
    {
        std::vector<std::string> lines;
        for (const ActionRowText& row : rows)
            lines.push_back(row.line());
        settings.setList(SettingsHost::List::ActionRows, lines);
    }
    void setOption(const char* name, bool on) { options.setFlag(name, on); }
    void detectors(bool scanner, bool shell)
    {
        settings.setFlag(SettingsHost::Flag::AdvancedChecker, scanner);
        settings.setFlag(SettingsHost::Flag::MonitorShellActivity, shell);
    }

    // Starts with no tick running by itself, and counts every file of the
    // folders as new.
    void start()
    {
        ASSERT_EQ(monitor->start(), Monitor::StartResult::Started);
        monitor->tickTimer().stop();
        monitor->serviceTimer().stop();
        monitor->scanner().MonitorStartStamp = 0;
    }
    // One tick, then waits for the list and the scan pass it started.
    void tick()
    {
        monitor->tick();
        monitor->tickTimer().stop();
        EXPECT_TRUE(pollUntil([&] { return !monitor->actionsRunning() && !monitor->scanning(); }, 10000));
    }
    // Waits until the scan pass that runs has offered what it found.
    void scanned()
    {
        EXPECT_TRUE(pollUntil([&] { return !monitor->scanning(); }, 10000));
    }

    std::string log() const
    {
        std::string text;
        for (const std::string& line : memo.lines())
            text += line + "\n";
        return text;
    }
    std::multiset<std::string> queued() const
    {
        std::multiset<std::string> paths;
        for (std::size_t i = 0; i < store.size(); ++i)
            paths.insert(store.pathAt(i));
        return paths;
    }
    std::size_t count(const std::string& text) const
    {
        const std::string all = log();
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    TempDir dir;
    OffsetClock clock;
    MemorySettings settings;
    OptionsFile options { dir.file("Config/KirvoOptions.lst") };
    SettingsMonitorHost host { settings, options };
    FakeMonitorView view;
    MemoryLogMemo memo;
    MemoryQueueStore store;
    std::unique_ptr<Monitor> monitor;
};
