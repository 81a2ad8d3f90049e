// Detection of new files by the real main window, offscreen:
// - the time from a file's creation to its queue entry, with shell
//   notifications on (median and 99th percentile over 200 files), and, as
//   the peer in the same run, from a creation to its inotify event read
//   straight from the kernel;
// - a burst of 20,000 files written by another process as fast as it can,
//   with shell notifications and the scanner both on: every file must reach
//   the queue exactly once; once with the queue's journal (as the program
//   runs) and once without, to show what the journal costs.
#include "bench_tiny.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/new_file_queue.h"
#include "gui/kirvoUnit1.h"
#include "gui/widgets/message_boxes.h"
#include "widget_benchmark_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Workspace {
    fs::path root;
    Workspace()
    {
        root = fs::temp_directory_path() / ("kirvo-bench-detect-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "in");
    }
    ~Workspace() { fs::remove_all(root); }
};

void touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

// A monitoring window over `in`, with the tick stopped so that nothing takes
// entries off the queue while it is measured.
std::unique_ptr<TForm1> monitoringWindow(const Workspace& w, bool scanner)
{
    setMessageBoxHook([](const BoxRequest& r) { return r.yesNo ? BoxAnswer::No : BoxAnswer::Ok; });
    auto form = std::make_unique<TForm1>(w.root.string() + "/", QStringList { "kirvo2" });
    form->Mondirs->addItem(QString::fromStdString((w.root / "in").string()));
    form->dxCheckbox3->setChecked(scanner);
    form->dxCheckbox4->setChecked(true);
    form->dxButton1Click();
    form->Timer1->stop();
    return form;
}

void BM_CreationToQueueLatency(benchmark::State& state)
{
    for (auto _ : state) {
        Workspace w;
        auto form = monitoringWindow(w, false);
        std::vector<double> micros;
        for (int i = 0, n = benchSize(200, 5); i < n; ++i) {
            const std::size_t before = form->newFileQueue().size();
            const auto start = Clock::now();
            touch((w.root / "in" / ("file-" + std::to_string(i) + ".txt")).string());
            while (form->newFileQueue().size() == before)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        form->StopMonitor();

        // The peer: the same creations read straight from an inotify watch.
        const int fd = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(fd, (w.root / "in").c_str(), IN_CREATE);
        std::vector<double> peer;
        alignas(inotify_event) char buffer[4096];
        for (int i = 0, n = benchSize(200, 5); i < n; ++i) {
            const auto start = Clock::now();
            touch((w.root / "in" / ("peer-" + std::to_string(i) + ".txt")).string());
            if (::read(fd, buffer, sizeof buffer) <= 0)
                break;
            peer.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        ::close(fd);
        std::sort(peer.begin(), peer.end());
        if (!peer.empty()) {
            state.counters["peer_inotify_median_us"] = peer[peer.size() / 2];
            state.counters["peer_inotify_p99_us"] = peer[peer.size() * 99 / 100];
        }
    }
}
BENCHMARK(BM_CreationToQueueLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BurstReachesQueueOnce(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const bool journal = state.range(1) != 0;
    for (auto _ : state) {
        Workspace w;
        auto form = monitoringWindow(w, true);
        if (!journal)
            form->newFileQueue().attachJournal(nullptr);
        // Files must be younger than the start of monitoring by at least one
        // two-second step of their time stamps for the scanner to count them.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        const std::string in = (w.root / "in").string();
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < files; ++i)
                touch(in + "/burst-" + std::to_string(i) + ".dat");
            ::_exit(0);
        }
        bool writerDone = false;
        auto quietSince = Clock::now();
        std::size_t lastSize = 0;
        while (true) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!form->scanner().ScanBusy)
                form->ScanPass();
            if (!writerDone && ::waitpid(child, nullptr, WNOHANG) == child)
                writerDone = true;
            const std::size_t size = form->newFileQueue().size();
            if (size != lastSize) {
                lastSize = size;
                quietSince = Clock::now();
            }
            if (writerDone && Clock::now() - quietSince > std::chrono::milliseconds(benchSize(3000, 500)))
                break;
        }
        const double seconds = std::chrono::duration<double>(quietSince - start).count();
        std::set<std::string> paths;
        for (std::size_t i = 0; i < form->newFileQueue().size(); ++i)
            paths.insert(form->ListBox2->model()->index(static_cast<int>(i), 0).data().toString().toStdString());
        state.counters["queued"] = static_cast<double>(form->newFileQueue().size());
        state.counters["distinct"] = static_cast<double>(paths.size());
        state.counters["all_queued_once"] = form->newFileQueue().size() == static_cast<std::size_t>(files)
            && paths.size() == static_cast<std::size_t>(files);
        state.counters["seconds_to_last_entry"] = seconds;
        form->StopMonitor();
    }
}
BENCHMARK(BM_BurstReachesQueueOnce)
    ->ArgNames({ "files", "journal" })
    ->Args({ benchSize(20000, 50), 1 })
    ->Args({ benchSize(20000, 50), 0 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
