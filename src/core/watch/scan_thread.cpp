/*
 * Bridges the scanner's pass thread and the owner. Found paths and the pass's end are appended to
 * found_ under mutex_, the owner is woken once per batch, and take() hands them out in slices. A
 * pass's thread stays joinable after it ends until take() delivers the end, cancel() runs or the
 * next start() joins it.
 */
#include "core/watch/scan_thread.h"

#include <algorithm>
#include <exception>
#include <iterator>

ScanThread::ScanThread(Wake wake)
    : wake_(std::move(wake))
{
}

ScanThread::~ScanThread()
{
    cancel();
}

void ScanThread::start(std::vector<std::string> directories)
{
    // Joins a thread left from the last pass before a new one replaces it; assigning to a joinable
    // std::thread would end the program.
    join();
    directories_ = std::move(directories);
    stop_ = false;
    {
        const std::lock_guard lock(mutex_);
        found_.clear();
        takenUpTo_ = 0;
        ended_ = false;
        woken_ = false;
        error_.clear();
    }
    busy_ = true;
    thread_ = std::thread([this] { run(); });
}

void ScanThread::run()
{
    std::string error;
    try {
        // Every exception is caught, so none leaves the thread and ends the program; its message
        // travels with the pass's end.
        scanner_.ScanPass();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
    // A pass that failed or was stopped is over all the same.
    scanner_.ScanBusy = false;
    hand({}, true, std::move(error));
}

// Only the path is handed on; the message and extra are dropped.
void ScanThread::queueNewFile(const std::string&, const std::string& path, const std::string&)
{
    hand({ path }, false, {});
}

void ScanThread::hand(std::vector<std::string> paths, bool ended, std::string error)
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        found_.insert(found_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        if (ended) {
            ended_ = true;
            error_ = std::move(error);
        }
        // Only the first hand after the owner emptied everything wakes it; woken_ is cleared when
        // take() takes the last path.
        wake = !woken_;
        woken_ = true;
    }
    if (wake && wake_)
        wake_();
}

ScanThread::Taken ScanThread::take(std::size_t most)
{
    Taken taken;
    {
        const std::lock_guard lock(mutex_);
        const std::size_t n = std::min(most, found_.size() - takenUpTo_);
        const auto first = found_.begin() + static_cast<std::ptrdiff_t>(takenUpTo_);
        taken.paths.assign(
            std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(n)));
        takenUpTo_ += n;
        // Found paths are handed on in slices; the room they took goes once
        // all are taken.
        if (takenUpTo_ == found_.size()) {
            std::vector<std::string>().swap(found_);
            takenUpTo_ = 0;
            woken_ = false;
            taken.ended = ended_;
            taken.error = error_;
        }
    }
    // The end is seen only after the run's last hand, so the join waits just for the thread to
    // finish. It runs outside the lock.
    if (taken.ended) {
        join();
        busy_ = false;
        const std::lock_guard lock(mutex_);
        ended_ = false;
        error_.clear();
    }
    return taken;
}

void ScanThread::cancel()
{
    // Set before the join so that stopRequested() ends the pass and the join returns.
    stop_ = true;
    join();
    const std::lock_guard lock(mutex_);
    std::vector<std::string>().swap(found_);
    takenUpTo_ = 0;
    ended_ = false;
    woken_ = false;
    error_.clear();
    busy_ = false;
}

void ScanThread::wait()
{
    join();
}

void ScanThread::join()
{
    if (thread_.joinable())
        thread_.join();
}
