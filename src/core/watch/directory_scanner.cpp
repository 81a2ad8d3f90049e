#include "core/watch/directory_scanner.h"

#include "common/dos_time.h"
#include "common/text_helpers.h"
#include "platform/directory_listing.h"
#include "platform/folder_watch.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// Calls `f` with each entry of `text`, a run of entries each ended by a NUL
// (which no path holds), in order.
template <typename F> void forEachEnded(std::string_view text, F f)
{
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

DirectoryScanner::DirectoryScanner(ScannerHost& host)
    : host_(host)
{
}

DirectoryScanner::~DirectoryScanner() = default;

void DirectoryScanner::setMonitorStart(std::int64_t utcNs)
{
    startNs_ = utcNs;
    // Floor division: a moment before 1970 belongs to the second before.
    std::int64_t seconds = utcNs / 1000000000;
    if (utcNs % 1000000000 < 0)
        --seconds;
    MonitorStartStamp = DosStampFromTime(static_cast<std::time_t>(seconds));
    stampOfStart_ = MonitorStartStamp;
}

std::optional<std::int64_t> DirectoryScanner::monitorStart() const
{
    if (stampOfStart_ && *stampOfStart_ == MonitorStartStamp)
        return startNs_;
    return std::nullopt;
}

bool DirectoryScanner::countsAsNew(std::int64_t modifiedNs) const
{
    std::int64_t seconds = modifiedNs / 1000000000;
    if (modifiedNs % 1000000000 < 0)
        --seconds;
    return currentStart().takes(DosStampFromTime(static_cast<std::time_t>(seconds)), modifiedNs);
}

void DirectoryScanner::setReuseListings(bool reuse)
{
    reuseListings_ = reuse;
    watch_.reset();
    kept_.clear();
}

std::vector<std::string> DirectoryScanner::ScanDirectory(const std::string& directory)
{
    std::vector<std::string> entries;
    const std::string d = IncludeTrailingSlash(directory);
    // An empty item would list the current directory.
    if (d.empty())
        return entries;
    if (const KeptListing* kept = reusableListing(d)) {
        forEachEnded(kept->names, [&](std::string_view name) { entries.emplace_back(d).append(name); });
        return entries;
    }
    ++directoriesRead_;
    const Start start = currentStart();
    DirectoryListing listing(d);
    DirectoryEntry entry;
    std::size_t listed = 0;
    bool reusable = true;
    bool stopped = false;
    while (listing.next(entry)) {
        ++listed;
        reusable = reusable && !entry.changesElsewhere;
        if (entry.kind == EntryKind::RegularFile && start.takes(entry.stamp, entry.modifiedNs))
            entries.push_back(d + entry.name + ';' + std::to_string(entry.stamp));
        if (host_.stopRequested()) {
            stopped = true;
            break;
        }
    }
    // A watch of the folder cannot vouch for entries that change elsewhere,
    // nor for what a failed, incomplete or stopped listing left out.
    if (reuseListings_ && reusable && !stopped && listing.error() == 0 && listing.leftOut() == 0) {
        KeptListing& kept = kept_[d];
        kept = KeptListing { start, {}, listed };
        for (const std::string& found : entries)
            kept.names.append(found, d.size()).append(1, '\0');
        kept.names.shrink_to_fit();
    } else {
        kept_.erase(d);
    }
    return entries;
}

// The kept listing of `directory` when it still gives what a listing would;
// every call starts the watch's next period for the directory.
const DirectoryScanner::KeptListing* DirectoryScanner::reusableListing(const std::string& directory)
{
    if (!reuseListings_)
        return nullptr;
    if (!watch_)
        watch_ = std::make_unique<FolderWatch>();
    const bool unchanged = watch_->unchangedSinceLastAsked(directory);
    const auto it = kept_.find(directory);
    if (!unchanged || it == kept_.end() || !(it->second.start == currentStart()))
        return nullptr;
    return &it->second;
}

void DirectoryScanner::ScanPass()
{
    ScanBusy = true;
    std::string().swap(knownText_);
    knownCount_ = 0;
    knownSet_.clear();
    do {
        listAll();
        sift();
        for (const std::string& entry : foundFiles_) {
            if (host_.stopRequested())
                break;
            // File names may hold ";"; the stamp never does.
            const std::string path = entry.substr(0, entry.rfind(';'));
            host_.queueNewFile("NEW FILE", path, path);
        }
        if (host_.stopRequested())
            break;
        listAll();
        sift();
    } while (!foundFiles_.empty() && !host_.stopRequested());
    // The set only sifts within a pass; the found list of a full folder
    // would keep its room.
    knownSet_.clear();
    std::vector<std::string>().swap(foundFiles_);
    knownText_.shrink_to_fit();
    ScanBusy = false;
}

void DirectoryScanner::resetLists()
{
    foundFiles_.clear();
    std::string().swap(knownText_);
    knownCount_ = 0;
    knownSet_.clear();
}

void DirectoryScanner::releaseLeftovers()
{
    kept_.clear();
    std::string().swap(knownText_);
    knownCount_ = 0;
}

std::vector<std::string> DirectoryScanner::KnownFiles() const
{
    std::vector<std::string> entries;
    entries.reserve(knownCount_);
    forEachEnded(knownText_, [&](std::string_view entry) { entries.emplace_back(entry); });
    return entries;
}

void DirectoryScanner::listAll()
{
    foundFiles_.clear();
    const std::vector<std::string> directories = host_.monitoredDirectories();
    for (const std::string& directory : directories) {
        std::vector<std::string> entries = ScanDirectory(directory);
        foundFiles_.insert(
            foundFiles_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    // Directories no longer monitored are neither watched nor kept.
    if (watch_) {
        std::unordered_set<std::string> monitored;
        for (const std::string& directory : directories)
            monitored.insert(IncludeTrailingSlash(directory));
        watch_->keepOnly(monitored);
        std::erase_if(kept_, [&](const auto& entry) { return monitored.count(entry.first) == 0; });
    }
}

// Keeps the entries this pass has not seen yet and records them as seen.
void DirectoryScanner::sift()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < foundFiles_.size(); ++i) {
        if (knownSet_.contains(foundFiles_[i]))
            continue;
        const std::size_t at = knownText_.size();
        knownText_.append(foundFiles_[i]).append(1, '\0');
        knownSet_.insert(at + 1);
        ++knownCount_;
        if (kept != i)
            foundFiles_[kept] = std::move(foundFiles_[i]);
        ++kept;
    }
    foundFiles_.resize(kept);
}
