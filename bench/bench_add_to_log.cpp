// Cost of one log line over 100,000 lines into the log memo (which keeps its
// latest 10,000, as the program's does) and the file: the first and the last
// 1,000 lines are timed on their own, so their per-line cost can be compared
// (a line must not cost a rewrite of the whole file). The peer, in the same
// run: the same lines appended to a file with one write() each. The event
// loop runs after every line, as it does between the program's events, so
// the view's showing of the lines (together, at most every 50 ms) is timed
// with them.
#include "bench_tiny.h"
#include "core/watch/activity_log.h"
#include "gui/watch/log_memo.h"
#include "widget_benchmark_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void BM_AddToLogGrowingMemo(benchmark::State& state)
{
    const int total = static_cast<int>(state.range(0));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kirvo-bench-log";
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        QPlainTextEdit memo;
        memo.setPlainText("\n\n");
        MemoLog memoLog(memo);
        memoLog.setLineLimit(10000);
        ActivityLog log(memoLog, (dir / "Kirvo2.log").string());
        const std::string message = "New file in query --> /srv/incoming/report-0000.txt\\/srv/incoming/";
        double first = 0;
        double last = 0;
        for (int i = 0; i < total; ++i) {
            const bool timed = i < 1000 || i >= total - 1000;
            const auto start = std::chrono::steady_clock::now();
            log.addToLog(message);
            QCoreApplication::processEvents();
            if (i == 999 || i == total - 1)
                memoLog.flush();
            if (timed) {
                const double ns
                    = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
                (i < 1000 ? first : last) += ns;
            }
        }
        state.counters["first_1000_us_per_line"] = first / 1000 / 1000;
        state.counters["last_1000_us_per_line"] = last / 1000 / 1000;
        state.counters["last_over_first"] = last / first;

        const int fd = ::open((dir / "peer.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::string line = "15.12.2026 09:30:05 : " + message + "\r\n";
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < total; ++i)
            if (::write(fd, line.data(), line.size()) < 0)
                break;
        state.counters["peer_write_us_per_line"]
            = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / total;
        ::close(fd);
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_AddToLogGrowingMemo)->Arg(benchSize(100000, 2000))->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
