// CopyFileTo against cp, and MoveFileTo against mv, on the same file and
// disk: moves into a folder on the same file system and into one on another
// (a tmpfs under /dev/shm).
//
//   KIRVO_BENCH_COPY_BYTES  size of the file (default 1 GiB)
//   KIRVO_BENCH_DIR         folder on the disk to test (default /var/tmp;
//                           not a tmpfs, or the disk is not measured)
//   KIRVO_BENCH_OTHER_DIR   folder on another file system (default /dev/shm)
//
// Prints the time ratios after the table.

#include "bench_tiny.h"
#include "core/actions/file_operations.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::uint64_t copyBytes()
{
    const char* text = std::getenv("KIRVO_BENCH_COPY_BYTES");
    // Text that strtoull cannot read yields 0, so the source file is then created empty.
    return text != nullptr ? std::strtoull(text, nullptr, 10)
                           : benchSize(std::uint64_t(1) << 30, std::uint64_t(1) << 20);
}

// A folder with the source file and an empty folder for the copies.
class Workspace {
public:
    Workspace()
    {
        const char* base = std::getenv("KIRVO_BENCH_DIR");
        // mkdtemp overwrites the XXXXXX in place, so after the call pattern holds the name of the
        // folder it created.
        std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/kirvo-bench-copy-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder in " + pattern);
        folder_ = pattern;
        source_ = folder_ + "/source.bin";
        out_ = folder_ + "/out";
        std::filesystem::create_directory(out_);

        std::ofstream file(source_, std::ios::binary);
        // One 1 MiB block of bytes from a generator with a fixed seed, so every run writes the
        // same content; each char keeps the low byte of a 64-bit draw.
        std::vector<char> block(1 << 20);
        std::mt19937_64 random(42);
        for (char& c : block)
            c = static_cast<char>(random());
        // Writes min(left, 1 MiB) per step; for example, 2.5 MiB is written as 1 MiB, 1 MiB and
        // 0.5 MiB.
        for (std::uint64_t left = copyBytes(); left > 0;) {
            const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
            block[0] = static_cast<char>(left); // no two blocks alike
            file.write(block.data(), n);
            left -= static_cast<std::uint64_t>(n);
        }
        // Closing flushes the stream before sync(), so the source is on disk before any benchmark
        // starts timing.
        file.close();
        ::sync();
    }
    ~Workspace()
    {
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& source() const { return source_; }
    const std::string& out() const { return out_; }
    // The path a copy into out() gets under the source's own name; reset() removes this path.
    std::string copy() const { return out_ + "/source.bin"; }

    // Between runs: no copy left, and no dirty pages of the last one being
    // written back during the next.
    void reset() const
    {
        // remove() returns false without an error when no copy exists, so the first reset is
        // harmless.
        std::filesystem::remove(copy());
        ::sync();
    }

private:
    std::string folder_;
    std::string source_;
    std::string out_;
};

Workspace& workspace()
{
    // Built on first use by whichever benchmark runs first, so the source is written outside any
    // timed loop; the folder is removed at program exit.
    static Workspace instance;
    return instance;
}

void runTool(const char* tool, const std::string& source, const std::string& folder)
{
    // argv is tool, source, folder; posix_spawnp searches PATH for the tool and takes non-const
    // char pointers, hence the const_cast.
    const char* argv[] = { tool, source.c_str(), folder.c_str(), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp(&pid, tool, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        throw std::runtime_error(std::string("cannot start ") + tool);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Throws unless the child exited normally with status 0, so a failed cp or mv stops the
    // benchmark rather than being timed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(tool) + " failed");
}

void runCp(const std::string& source, const std::string& folder)
{
    runTool("cp", source, folder);
}

// A folder on another file system than the workspace, for moves that must
// copy.
const std::string& otherFolder()
{
    // The lambda runs once, on the first call; main removes the folder at the end.
    static const std::string folder = [] {
        const char* base = std::getenv("KIRVO_BENCH_OTHER_DIR");
        std::string pattern = std::string(base != nullptr ? base : "/dev/shm") + "/kirvo-bench-move-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder in " + pattern);
        return pattern;
    }();
    return folder;
}

// Moves the workspace's source into `folder` with `move` and back again
// outside the timing.
template <typename Move> void benchmarkMove(benchmark::State& state, const std::string& folder, Move move)
{
    const Workspace& w = workspace();
    // Clears a copy left in out() by an earlier benchmark, since the same-file-system move targets
    // that very path.
    w.reset();
    const std::string moved = folder + "/source.bin";
    for (auto _ : state) {
        // Only this move is timed. The paused mv puts the file back beside the workspace's other
        // files, so every iteration starts from the same place; sync keeps the write-back of the
        // return trip out of the next timed move.
        move(w.source(), folder);
        state.PauseTiming();
        runTool("mv", moved, std::filesystem::path(w.source()).parent_path().string());
        ::sync();
        state.ResumeTiming();
    }
    // For example, 3 iterations of 1 GiB report 3 GiB, from which the library derives the
    // throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copyBytes()));
}

void BM_MoveFileTo_SameFileSystem(benchmark::State& state)
{
    benchmarkMove(state, workspace().out(), [](const std::string& s, const std::string& f) { MoveFileTo(s, f); });
}

void BM_mv_SameFileSystem(benchmark::State& state)
{
    benchmarkMove(state, workspace().out(), [](const std::string& s, const std::string& f) { runTool("mv", s, f); });
}

void BM_MoveFileTo_OtherFileSystem(benchmark::State& state)
{
    benchmarkMove(state, otherFolder(), [](const std::string& s, const std::string& f) { MoveFileTo(s, f); });
}

void BM_mv_OtherFileSystem(benchmark::State& state)
{
    benchmarkMove(state, otherFolder(), [](const std::string& s, const std::string& f) { runTool("mv", s, f); });
}

void BM_CopyFileTo(benchmark::State& state)
{
    const Workspace& w = workspace();
    w.reset();
    for (auto _ : state) {
        CopyFileTo(w.source(), w.out());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copyBytes()));
}

void BM_cp(benchmark::State& state)
{
    const Workspace& w = workspace();
    w.reset();
    for (auto _ : state) {
        runCp(w.source(), w.out());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copyBytes()));
}

// UseRealTime is needed because cp and mv run in child processes, whose work the benchmark's CPU
// time would not include.
BENCHMARK(BM_CopyFileTo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSize(3, 1));
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSize(3, 1));
BENCHMARK(BM_MoveFileTo_SameFileSystem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSize(3, 1));
BENCHMARK(BM_mv_SameFileSystem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSize(3, 1));
BENCHMARK(BM_MoveFileTo_OtherFileSystem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSize(3, 1));
BENCHMARK(BM_mv_OtherFileSystem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSize(3, 1));

// Keeps the mean wall time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Stores the mean wall time per iteration under the run's full name; runs with zero
        // iterations are skipped so the division cannot be by zero.
        for (const Run& run : runs)
            if (run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> pairs[] = {
        { "BM_CopyFileTo", "BM_cp" },
        { "BM_MoveFileTo_SameFileSystem", "BM_mv_SameFileSystem" },
        { "BM_MoveFileTo_OtherFileSystem", "BM_mv_OtherFileSystem" },
    };
    for (const auto& [ours, theirs] : pairs) {
        // The names carry the suffixes that Iterations(3) and UseRealTime() add at registration.
        // For example, 2.4 s against 2.0 s prints a ratio of 1.20.
        const auto a = reporter.seconds.find(std::string(ours) + "/iterations:3/real_time");
        const auto b = reporter.seconds.find(std::string(theirs) + "/iterations:3/real_time");
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
            std::printf("%llu bytes: %s %.3f s, %s %.3f s, ratio %.2f\n", static_cast<unsigned long long>(copyBytes()),
                ours, a->second, theirs, b->second, a->second / b->second);
    }
    std::error_code ignored;
    // Calling otherFolder() here creates the folder if no move benchmark ran, and then removes it.
    std::filesystem::remove_all(otherFolder(), ignored);
    benchmark::Shutdown();
    return 0;
}
