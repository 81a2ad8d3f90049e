#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// Notices monitored folders that vanish (deleted, moved away, unmounted) and
// come back, so that monitoring says so and picks them up again instead of
// watching nothing while the window still says it monitors.
class FolderPresence {
public:
    using Exists = std::function<bool(const std::string& folder)>;

    explicit FolderPresence(Exists exists)
        : exists_(std::move(exists))
    {
    }

    struct Change {
        std::string folder;
        bool back = false; // false: it has gone
        bool operator==(const Change&) const = default;
    };

    // Forgets what was seen; every folder counts as present, so one that is
    // missing already is reported by the next check.
    void reset() { missing_.clear(); }

    // The folders that went or came back since the last check, in the order
    // given.
    std::vector<Change> check(const std::vector<std::string>& folders);

    bool isMissing(const std::string& folder) const { return missing_.contains(folder); }
    // Counts `folder` as missing already (it was not there at the start), so
    // the next check reports only its coming.
    void markMissing(const std::string& folder) { missing_.insert(folder); }

    static std::string goneLine(const std::string& folder) { return "Monitored directory is gone : " + folder; }
    static std::string backLine(const std::string& folder)
    {
        return "Monitored directory is back, watching it again : " + folder;
    }
    static std::string appearedLine(const std::string& folder)
    {
        return "Monitored directory has appeared, watching it : " + folder;
    }

private:
    Exists exists_;
    std::unordered_set<std::string> missing_;
};
