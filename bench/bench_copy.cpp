// CopyFileTo (8192-byte chunks) against cp on the same file and disk.
//
//   KIRVO_BENCH_COPY_BYTES  size of the file (default 1 GiB)
//   KIRVO_BENCH_DIR         folder on the disk to test (default /var/tmp;
//                           not a tmpfs, or the disk is not measured)
//
// Prints the time ratio CopyFileTo / cp after the table.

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
    return text != nullptr ? std::strtoull(text, nullptr, 10) : std::uint64_t(1) << 30;
}

// A folder with the source file and an empty folder for the copies.
class Workspace {
public:
    Workspace()
    {
        const char* base = std::getenv("KIRVO_BENCH_DIR");
        std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/kirvo-bench-copy-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder in " + pattern);
        folder_ = pattern;
        source_ = folder_ + "/source.bin";
        out_ = folder_ + "/out";
        std::filesystem::create_directory(out_);

        std::ofstream file(source_, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::mt19937_64 random(42);
        for (char& c : block)
            c = static_cast<char>(random());
        for (std::uint64_t left = copyBytes(); left > 0;) {
            const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
            block[0] = static_cast<char>(left); // no two blocks alike
            file.write(block.data(), n);
            left -= static_cast<std::uint64_t>(n);
        }
        file.close();
        ::sync();
    }
    ~Workspace()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& source() const { return source_; }
    const std::string& out() const { return out_; }
    std::string copy() const { return out_ + "/source.bin"; }

    // Between runs: no copy left, and no dirty pages of the last one being
    // written back during the next.
    void reset() const
    {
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
    static Workspace instance;
    return instance;
}

void runCp(const std::string& source, const std::string& folder)
{
    const char* argv[] = { "cp", source.c_str(), folder.c_str(), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        throw std::runtime_error("cannot start cp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp failed");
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

BENCHMARK(BM_CopyFileTo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
    const auto copy = reporter.seconds.find("BM_CopyFileTo/iterations:3/real_time");
    const auto cp = reporter.seconds.find("BM_cp/iterations:3/real_time");
    if (copy != reporter.seconds.end() && cp != reporter.seconds.end() && cp->second > 0)
        std::printf("%llu bytes: CopyFileTo %.3f s, cp %.3f s, ratio %.2f\n",
            static_cast<unsigned long long>(copyBytes()), copy->second, cp->second, copy->second / cp->second);
    benchmark::Shutdown();
    return 0;
}
