// The cost of asking whether another process still writes a file, per file,
// with a few hundred processes running: through a read lease (what root and
// the file's owner get) and through /proc (everyone else); and the whole
// question the write-wait asks of a queued file before it is handed on,
// for a file in a watched folder whose writer has closed it. The peer, in
// the same run: `fuser` asked about the same file.
//
//   KIRVO_BENCH_PROCESSES  processes started for the run (default 300)

#include "bench_tiny.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/write_wait.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Sleeping children, each holding a file of its own open for writing, and
// one file that one of them writes, for the whole run.
class Crowd {
public:
    Crowd()
    {
        std::string pattern = "/tmp/kirvo-bench-wait-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder");
        folder_ = pattern;
        const char* text = std::getenv("KIRVO_BENCH_PROCESSES");
        const int count = text != nullptr ? std::atoi(text) : benchSize(300, 5);
        for (int i = 0; i < count; ++i) {
            const std::string file = folder_ + "/held" + std::to_string(i);
            const std::string script = "exec 3>>'" + file + "'; exec sleep 3600";
            const char* argv[] = { "sh", "-c", script.c_str(), nullptr };
            pid_t pid = 0;
            if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
                throw std::runtime_error("cannot start a process");
            children_.push_back(pid);
        }
        idle_ = folder_ + "/idle";
        UniqueFd idle = openFile(idle_, O_WRONLY | O_CREAT, 0644);
        // Wait until every child holds its file.
        for (int i = 0; i < count; ++i)
            while (!std::filesystem::exists(folder_ + "/held" + std::to_string(i)))
                ::usleep(1000);
        ::usleep(200000);
    }
    ~Crowd()
    {
        for (const pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& idleFile() const { return idle_; }
    std::string heldFile() const { return folder_ + "/held0"; }

private:
    std::string folder_;
    std::string idle_;
    std::vector<pid_t> children_;
};

Crowd& crowd()
{
    static Crowd instance;
    return instance;
}

void BM_LeaseIdleFile(benchmark::State& state)
{
    const std::string file = crowd().idleFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(isOpenForWriting(file));
}

void BM_LeaseHeldFile(benchmark::State& state)
{
    const std::string file = crowd().heldFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(isOpenForWriting(file));
}

void BM_ProcIdleFile(benchmark::State& state)
{
    const std::string file = crowd().idleFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(isOpenForWritingByProc(file));
}

// The peer: `fuser` answering the same question of the same file (a process
// of its own that walks /proc).
void BM_fuserIdleFile(benchmark::State& state)
{
    const std::string file = crowd().idleFile();
    // It names on standard error every process it may not look into.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        const char* argv[] = { "fuser", "-s", file.c_str(), nullptr };
        if (::posix_spawnp(&pid, "fuser", &quiet, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("fuser cannot be started");
            break;
        }
        ::waitpid(pid, nullptr, 0);
    }
    ::posix_spawn_file_actions_destroy(&quiet);
}

void BM_WritersOfIdleFile(benchmark::State& state)
{
    const std::string file = crowd().idleFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(writersOf(file));
}

// The first question of acting at once, for a closed file of the watched
// folder: the kernel's reports, the file's identity and its writers.
void BM_WriteWaitClosedFile(benchmark::State& state)
{
    const std::string file = crowd().idleFile();
    WriteWait wait;
    wait.setFolders({ file.substr(0, file.rfind('/')) });
    {
        UniqueFd fd = openFile(file, O_WRONLY | O_APPEND);
    }
    MemoryQueueStore store;
    NewFileQueue queue(store, [](const std::string&) {});
    queue.QueueNewFile("New File", file, file);
    for (auto _ : state)
        if (!wait.firstIsReady(queue))
            state.SkipWithError("the closed file is not ready");
}

BENCHMARK(BM_LeaseIdleFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeaseHeldFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcIdleFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fuserIdleFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritersOfIdleFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteWaitClosedFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
