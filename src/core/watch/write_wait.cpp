#include "core/watch/write_wait.h"

#include "core/watch/new_file_queue.h"

#include <chrono>

WriteWait::WriteWait(OpenForWriting openForWriting, Clock clock)
    : openForWriting_(std::move(openForWriting))
    , clock_(std::move(clock))
{
}

std::int64_t WriteWait::steadyClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> WriteWait::nextReady(NewFileQueue& queue, const LogFunction& log)
{
    for (std::size_t tried = 0, count = queue.size(); tried < count; ++tried) {
        const std::string path = queue.firstPath();
        const auto waiting = waitingSince_.find(path);
        if (limitMs_ <= 0 || !openForWriting_(path)
            || (waiting != waitingSince_.end() && clock_() - waiting->second >= limitMs_)) {
            if (waiting != waitingSince_.end())
                waitingSince_.erase(waiting);
            return path;
        }
        queue.moveFirstToBack();
        if (waiting == waitingSince_.end()) {
            waitingSince_.emplace(path, clock_());
            log("File is still being written, waiting : " + path);
        }
    }
    return std::nullopt;
}

bool WriteWait::firstIsReady(const NewFileQueue& queue) const
{
    return !queue.empty() && (limitMs_ <= 0 || !openForWriting_(queue.firstPath()));
}
