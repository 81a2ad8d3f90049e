#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// What the scanner needs of the main window.
class ScannerHost {
public:
    virtual ~ScannerHost() = default;
    // The monitored directories (Mondirs), read afresh by every listing.
    virtual std::vector<std::string> monitoredDirectories() = 0;
    // Lets the window handle pending messages.
    virtual void processEvents() = 0;
    virtual void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) = 0;
};

// Finds new files by listing the monitored directories over and over. A scan
// entry is "<dir>/<name>;<stamp>"; a file counts as new when it is a plain
// file directly in a monitored directory whose last-write stamp is later
// than MonitorStartStamp.
class DirectoryScanner {
public:
    explicit DirectoryScanner(ScannerHost& host);

    // Set while a pass runs. Left set when an error escapes a pass; whoever
    // handles that error clears it.
    bool ScanBusy = false;
    // DOS date-time of the start of monitoring, compared as a signed number.
    std::int32_t MonitorStartStamp = 0;

    // Entries of the new files in `directory`, in the order the file system
    // gives them. A directory that cannot be listed gives none.
    std::vector<std::string> ScanDirectory(const std::string& directory);

    // Lists all monitored directories twice per cycle, queueing with
    // "NEW FILE" what the first listing brings that this pass has not seen,
    // and repeats until the second listing brings nothing unseen.
    void ScanPass();

    // Empties FoundFiles and KnownFiles, as Start Monitor does.
    void resetLists();

    const std::vector<std::string>& FoundFiles() const { return foundFiles_; }
    const std::vector<std::string>& KnownFiles() const { return knownFiles_; }

    // Pending messages are processed during listing whenever this much time
    // has passed since they were last processed; zero processes them for
    // every entry. Per entry they cost about as much as listing the entry,
    // which nearly doubled a pass over a large folder.
    void setEventInterval(std::chrono::nanoseconds interval) { eventInterval_ = interval; }

    static constexpr std::chrono::milliseconds DefaultEventInterval { 10 };

private:
    void listAll();
    void sift();
    void processEventsWhenDue();

    ScannerHost& host_;
    std::vector<std::string> foundFiles_;
    std::vector<std::string> knownFiles_;
    std::unordered_set<std::string> knownSet_;
    std::chrono::nanoseconds eventInterval_ = DefaultEventInterval;
    std::chrono::steady_clock::time_point lastEvents_ = std::chrono::steady_clock::now();
};
