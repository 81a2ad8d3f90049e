#pragma once

#include "core/watch/directory_scanner.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs the scanner's passes on a thread of their own, one at a time, so a
// pass over a folder of a hundred thousand files never holds the thread
// that answers the user. What a pass finds waits here, in the order found,
// until the owner takes it on its own thread; the owner is woken when there
// is something to take. The scanner belongs to the pass while one runs and
// to the owner otherwise.
class ScanThread : private ScannerHost {
public:
    // Called on the pass's thread, once each time found paths or the end
    // of the pass start waiting; the owner then calls take() on its thread.
    using Wake = std::function<void()>;

    explicit ScanThread(Wake wake);
    // Stops a running pass and waits for its thread.
    ~ScanThread() override;
    ScanThread(const ScanThread&) = delete;
    ScanThread& operator=(const ScanThread&) = delete;

    // Only while no pass runs.
    DirectoryScanner& scanner() { return scanner_; }
    // From start() until take() has handed over the pass's end.
    bool busy() const { return busy_; }

    // Starts a pass over `directories`; only when not busy().
    void start(std::vector<std::string> directories);
    // Ends the running pass at its next entry and waits for its thread;
    // what it found and has not been taken is dropped. The scanner's lists
    // are left as a failed pass leaves them.
    void cancel();
    // Waits for the running pass's thread to end; take() then hands over
    // everything it found and its end.
    void wait();

    struct Taken {
        // Found paths, oldest first.
        std::vector<std::string> paths;
        // The pass has ended and everything it found is in `paths` (or was
        // taken before); busy() is false from now on.
        bool ended = false;
        // What ended the pass early, when something did.
        std::string error;
    };
    // Up to `most` found paths; the end only once everything before it has
    // been taken.
    Taken take(std::size_t most);

private:
    std::vector<std::string> monitoredDirectories() override { return directories_; }
    bool stopRequested() override { return stop_.load(std::memory_order_relaxed); }
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override;
    void run();
    // Adds to what waits and wakes the owner when nothing waited before.
    void hand(std::vector<std::string> paths, bool ended, std::string error);
    void join();

    Wake wake_;
    DirectoryScanner scanner_ { *this };
    std::vector<std::string> directories_;
    std::atomic<bool> stop_ { false };
    bool busy_ = false;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<std::string> found_;
    std::size_t takenUpTo_ = 0;
    bool ended_ = false;
    bool woken_ = false;
    std::string error_;
};
