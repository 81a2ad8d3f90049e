#pragma once

#include "core/watch/path_table.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FolderWatch;

// What the scanner needs of the main window.
class ScannerHost {
public:
    virtual ~ScannerHost() = default;
    // The monitored directories (Mondirs), read afresh by every listing.
    virtual std::vector<std::string> monitoredDirectories() = 0;
    // Asked once for every entry listed: true ends the pass there (the
    // listing in hand is not kept, and nothing more is queued).
    virtual bool stopRequested() { return false; }
    virtual void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) = 0;
};

// Finds new files by listing the monitored directories over and over. A scan
// entry is "<dir>/<name>;<stamp>"; a file counts as new when it is a plain
// file directly in a monitored directory written at or after the start of
// monitoring. The full modification time in UTC is compared with the full
// start time, so a file written within the start's own two-second step, or
// in the hour a change from summer time repeats, is new as it should be;
// the two-second local DOS stamp remains what an entry shows.
//
// Listing a large folder every second costs much, and nearly always gives
// what it gave a second ago. So each directory's latest listing is kept, and
// it stands in for the next listing of the directory while an inotify watch
// of the directory vouches that nothing in it changed in between; the results
// are the same as when every listing reads the directory.
class DirectoryScanner {
public:
    explicit DirectoryScanner(ScannerHost& host);
    ~DirectoryScanner();

    // Set while a pass runs. Left set when an error escapes a pass; whoever
    // handles that error clears it. Read from other threads while a pass
    // runs on its own.
    std::atomic<bool> ScanBusy { false };
    // DOS date-time of the start of monitoring. Set by setMonitorStart; a
    // value assigned directly makes the scanner compare DOS stamps, as
    // signed numbers, until setMonitorStart is called again.
    std::int32_t MonitorStartStamp = 0;

    // Takes `utcNs` (nanoseconds since 1970 UTC, from the clock that files
    // are stamped with: fileTimeNow()) as the start of monitoring, and its
    // DOS stamp as MonitorStartStamp.
    void setMonitorStart(std::int64_t utcNs);
    // The full start time while MonitorStartStamp is still its stamp.
    std::optional<std::int64_t> monitorStart() const;

    // Whether a file last written at `modifiedNs` (nanoseconds since 1970
    // UTC) counts as new, by the rule a listing applies.
    bool countsAsNew(std::int64_t modifiedNs) const;

    // Entries of the new files in `directory`, in the order the file system
    // gives them. A directory that cannot be listed gives none.
    std::vector<std::string> ScanDirectory(const std::string& directory);

    // Lists all monitored directories twice per cycle, queueing with
    // "NEW FILE" what the first listing brings that this pass has not seen,
    // and repeats until the second listing brings nothing unseen, or until
    // the host asks it to stop.
    void ScanPass();

    // Empties FoundFiles and KnownFiles, as Start Monitor does.
    void resetLists();

    const std::vector<std::string>& FoundFiles() const { return foundFiles_; }
    // The entries seen in the latest pass, in the order it saw them. They
    // are kept as one text (each entry ended by a NUL, which no path
    // holds), so that the hundred thousand entries of a full folder stay
    // cheap between passes.
    std::vector<std::string> KnownFiles() const;
    std::size_t knownCount() const { return knownCount_; }

    // On by default; off, every listing reads the directory.
    void setReuseListings(bool reuse);
    // Lets go of what a pass leaves for the next one (the kept listings and
    // KnownFiles, which every pass empties first), for a pass that had no
    // regular successor: one asked for after lost change reports.
    void releaseLeftovers();
    // Listings that read their directory, for those who measure.
    std::size_t directoriesRead() const { return directoriesRead_; }

private:
    // What a file is compared with: the full start time or, when none
    // stands, MonitorStartStamp.
    struct Start {
        std::int32_t stamp;
        std::optional<std::int64_t> utcNs;
        bool operator==(const Start&) const = default;
        bool takes(std::int32_t fileStamp, std::int64_t fileNs) const
        {
            return utcNs ? fileNs >= *utcNs : fileStamp > stamp;
        }
    };
    struct KeptListing {
        Start start;
        // The entries without their directory, each ended by a NUL.
        std::string names;
        // Entries the listing went through, new or not.
        std::size_t listed;
    };
    // The entry at an offset of knownText_, plus one (zero is no entry).
    struct KnownEntryAt {
        const std::string* text;
        std::string_view operator()(std::size_t offsetPlusOne) const
        {
            const std::size_t start = offsetPlusOne - 1;
            return std::string_view(*text).substr(start, text->find('\0', start) - start);
        }
    };

    Start currentStart() const { return { MonitorStartStamp, monitorStart() }; }
    void listAll();
    void sift();
    const KeptListing* reusableListing(const std::string& directory);

    ScannerHost& host_;
    std::int64_t startNs_ = 0;
    std::optional<std::int32_t> stampOfStart_;
    std::vector<std::string> foundFiles_;
    std::string knownText_;
    std::size_t knownCount_ = 0;
    // The entries of knownText_ by their text, while a pass sifts.
    PathTable<std::size_t, KnownEntryAt> knownSet_ { KnownEntryAt { &knownText_ } };
    bool reuseListings_ = true;
    // Made at the first listing, so that scanners that never list hold no inotify instance.
    std::unique_ptr<FolderWatch> watch_;
    std::unordered_map<std::string, KeptListing> kept_;
    std::size_t directoriesRead_ = 0;
};
