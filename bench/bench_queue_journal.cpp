// What the queue's journal adds to queuing a file: 20,000 files queued into
// an in-memory queue, with the journal open (one appended line per file) and
// without it. The window's burst benchmark (bench_detection) measures the
// same on the whole road from the kernel to the queue.
#include "bench_tiny.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/queue_journal.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void BM_QueueBurst(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const bool journal = state.range(1) != 0;
    const fs::path root = fs::temp_directory_path() / ("kirvo-bench-journal-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i)
        paths.push_back((root / ("in/burst-" + std::to_string(i) + ".dat")).string());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(root / "KirvoQueue.jnl");
        MemoryQueueStore store;
        NewFileQueue queue(store, [](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
        if (journal)
            RestoreQueue(queue, (root / "KirvoQueue.jnl").string());
        state.ResumeTiming();
        for (const std::string& path : paths)
            queue.QueueNewFile("NEW FILE", path, path);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_QueueBurst)
    ->ArgNames({ "files", "journal" })
    ->Args({ benchSize(20000, 50), 0 })
    ->Args({ benchSize(20000, 50), 1 })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
