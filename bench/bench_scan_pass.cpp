// One scan pass over a folder of 10,000 old and 1,000 new files, against two
// plain listings (readdir + stat) of the same folder, which is the least a
// pass that reads the folder must do. Also times the pass over the unchanged
// folder when its watch vouches for the kept listings, and what message
// processing costs per entry.

#include "bench_tiny.h"
#include "common/dos_time.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/new_file_queue.h"
#include "platform/directory_listing.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

const int OldFiles = benchSize(10000, 100);
const int NewFiles = benchSize(1000, 10);

// Noon local time; tm_isdst = -1 lets mktime decide whether daylight saving applies.
std::time_t localMoment(int year, int month, int day)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Used as the moment monitoring started (MonitorStartStamp below). New files are stamped an hour
// after it and old ones a day before.
const std::time_t Start = localMoment(2024, 1, 15);

class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kirvo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        for (int i = 0; i < OldFiles + NewFiles; ++i) {
            // In a full run the step is 11000 / 1000 = 11, so i = 0, 11, …, 10989 gives exactly
            // 1000 new files. A tiny run gives 110 / 10 = 11 and 10 new files.
            const bool fresh = i % ((OldFiles + NewFiles) / NewFiles) == 0;
            const std::string name = path_ + "/" + (fresh ? "new-" : "old-") + std::to_string(i) + ".dat";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                throw std::runtime_error("cannot create " + name);
            const std::time_t moment = fresh ? Start + 3600 : Start - 86400;
            // futimens sets both the access and the modification time to the chosen moment.
            const timespec times[2] = { { moment, 0 }, { moment, 0 } };
            ::futimens(fd, times);
            ::close(fd);
        }
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& folder()
{
    // Created once, on first use, and shared by every benchmark in the run.
    static BenchFolder f;
    return f.path();
}

struct BenchHost : ScannerHost {
    std::vector<std::string> directories;
    NewFileQueue* queue = nullptr;

    std::vector<std::string> monitoredDirectories() override { return directories; }
    // Forwards to the queue that BM_ScanPass rebuilds before each pass.
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override
    {
        queue->QueueNewFile(message, path, extra);
    }
};

void BM_ScanPass(benchmark::State& state)
{
    std::optional<MemoryQueueStore> store;
    std::optional<NewFileQueue> queue;
    BenchHost host;
    host.directories = { folder() };
    // The scanner lives across iterations, so any listings it keeps carry from one pass to the
    // next.
    DirectoryScanner scanner(host);
    scanner.MonitorStartStamp = DosStampFromTime(Start);
    scanner.setReuseListings(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        // The old queue is destroyed before the store it was built on is replaced. Each pass then
        // starts from an empty store, outside the timing.
        queue.reset();
        store.emplace();
        queue.emplace(*store, [](const std::string&) {});
        host.queue = &*queue;
        state.ResumeTiming();

        scanner.ScanPass();

        // Each pass must queue exactly the new files; any other count ends the benchmark with an
        // error.
        if (store->size() != static_cast<std::size_t>(NewFiles)) {
            state.SkipWithError("the pass did not queue every new file");
            break;
        }
    }
}
// Argument: whether kept listings are reused.
BENCHMARK(BM_ScanPass)->ArgNames({ "reuse" })->Args({ 0 })->Unit(benchmark::kMillisecond)->UseRealTime();
// The same benchmark, run with reuse on under its own name. printRatios only matches names
// beginning "BM_ScanPass/", so this run appears in the table alone.
BENCHMARK(BM_ScanPass)
    ->Name("BM_ScanPassUnchanged")
    ->ArgNames({ "reuse" })
    ->Args({ 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// readdir and stat of every entry by its full path, twice.
void BM_TwoPlainListings(benchmark::State& state)
{
    const std::string base = folder() + "/";
    for (auto _ : state) {
        int files = 0;
        for (int listing = 0; listing < 2; ++listing) {
            DIR* dir = ::opendir(base.c_str());
            std::string path = base;
            while (const dirent* d = ::readdir(dir)) {
                // The path buffer is cut back to the folder and reused for each name. "." and ".."
                // fail S_ISREG and are not counted.
                path.resize(base.size());
                path += d->d_name;
                struct stat st { };
                if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    ++files;
            }
            ::closedir(dir);
        }
        // Two listings of 11000 files must count 22000.
        if (files != 2 * (OldFiles + NewFiles)) {
            state.SkipWithError("listing incomplete");
            break;
        }
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_TwoPlainListings)->Unit(benchmark::kMillisecond)->UseRealTime();

// One listing through our own listing, per entry.
void BM_ListingPerEntry(benchmark::State& state)
{
    std::int64_t entries = 0;
    for (auto _ : state) {
        DirectoryListing listing(folder());
        DirectoryEntry entry;
        while (listing.next(entry)) {
            benchmark::DoNotOptimize(entry.stamp);
            ++entries;
        }
    }
    // Entries are summed over all iterations, so the library reports a rate per entry.
    state.SetItemsProcessed(entries);
}
BENCHMARK(BM_ListingPerEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the pass against the two plain listings after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The median when repeated, else the one run.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // A median aggregate, once seen for a name, overrides that name's single-iteration
            // times. Runs with errors are left out.
            if (run.run_type == Run::RT_Iteration && !medians_.contains(run.run_name.str()))
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
                medians_.insert(run.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        // The name carries "/real_time" because the benchmark was registered with UseRealTime.
        // Times are in that benchmark's unit, milliseconds.
        const auto listings = times_.find("BM_TwoPlainListings/real_time");
        if (listings == times_.end())
            return;
        for (const auto& [name, time] : times_) {
            // rfind from position 0 is a prefix test.
            if (name.rfind("BM_ScanPass/", 0) == 0)
                std::printf("%s: %.2f ms, two plain listings: %.2f ms, ratio %.2fx (goal within 1.5x)\n", name.c_str(),
                    time, listings->second, time / listings->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags the library knows, so anything left over is an error; Qt then
    // sees only what remains.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The queue's journal and log are Qt Core objects.
    QCoreApplication app(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after every run has been reported, so both times are known.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
