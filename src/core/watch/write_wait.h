#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

class NewFileQueue;

// Keeps files that another process still has open for writing away from the
// action list: a copy or move of a half-written file would hand on a part of
// it, and delete the rest with the source.
class WriteWait {
public:
    using OpenForWriting = std::function<bool(const std::string& path)>;
    // Milliseconds of a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    using LogFunction = std::function<void(const std::string&)>;

    static constexpr int DefaultLimitMinutes = 10;

    explicit WriteWait(OpenForWriting openForWriting, Clock clock = steadyClock);

    // How long a file may stay open for writing before it is handed on
    // anyway; the action list then meets it as a source that cannot be
    // opened.
    void setLimitMinutes(int minutes) { limitMs_ = static_cast<std::int64_t>(minutes) * 60000; }

    // The path of the first queued file that may be handled now, which is
    // then the queue's first entry; nullopt when none may. Entries of files
    // still being written move behind the others, and the first time a file
    // waits, `log` gets "File is still being written, waiting : " + path. A
    // file that is gone is ready: the action list reports what it cannot do.
    std::optional<std::string> nextReady(NewFileQueue& queue, const LogFunction& log);

    // Whether the queue's first file may be handled now, without moving or
    // logging anything: for acting on it at once, between ticks.
    bool firstIsReady(const NewFileQueue& queue) const;

    // Forgets every waiting file, as at the start of monitoring.
    void reset() { waitingSince_.clear(); }

    static std::int64_t steadyClock();

private:
    OpenForWriting openForWriting_;
    Clock clock_;
    std::int64_t limitMs_ = static_cast<std::int64_t>(DefaultLimitMinutes) * 60000;
    std::unordered_map<std::string, std::int64_t> waitingSince_;
};
