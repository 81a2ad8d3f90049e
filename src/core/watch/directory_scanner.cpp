#include "core/watch/directory_scanner.h"

#include "common/text_helpers.h"
#include "platform/directory_listing.h"

#include <iterator>

DirectoryScanner::DirectoryScanner(ScannerHost& host)
    : host_(host)
{
}

std::vector<std::string> DirectoryScanner::ScanDirectory(const std::string& directory)
{
    std::vector<std::string> entries;
    const std::string d = IncludeTrailingSlash(directory);
    // An empty item would list the current directory.
    if (d.empty())
        return entries;
    DirectoryListing listing(d);
    DirectoryEntry entry;
    while (listing.next(entry)) {
        if (entry.kind == EntryKind::RegularFile && entry.stamp > MonitorStartStamp)
            entries.push_back(d + entry.name + ';' + std::to_string(entry.stamp));
        processEventsWhenDue();
    }
    return entries;
}

void DirectoryScanner::ScanPass()
{
    ScanBusy = true;
    knownFiles_.clear();
    knownSet_.clear();
    do {
        listAll();
        sift();
        // Taken out first: the lists may be reset while the queue logs.
        const std::vector<std::string> fresh = std::move(foundFiles_);
        foundFiles_.clear();
        for (const std::string& entry : fresh) {
            // File names may hold ";"; the stamp never does.
            const std::string path = entry.substr(0, entry.rfind(';'));
            host_.queueNewFile("NEW FILE", path, path);
        }
        listAll();
        sift();
    } while (!foundFiles_.empty());
    ScanBusy = false;
}

void DirectoryScanner::resetLists()
{
    foundFiles_.clear();
    knownFiles_.clear();
    knownSet_.clear();
}

void DirectoryScanner::listAll()
{
    foundFiles_.clear();
    for (const std::string& directory : host_.monitoredDirectories()) {
        std::vector<std::string> entries = ScanDirectory(directory);
        foundFiles_.insert(
            foundFiles_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
}

// Keeps the entries this pass has not seen yet and records them as seen.
void DirectoryScanner::sift()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < foundFiles_.size(); ++i) {
        if (!knownSet_.insert(foundFiles_[i]).second)
            continue;
        knownFiles_.push_back(foundFiles_[i]);
        if (kept != i)
            foundFiles_[kept] = std::move(foundFiles_[i]);
        ++kept;
    }
    foundFiles_.resize(kept);
}

void DirectoryScanner::processEventsWhenDue()
{
    if (eventInterval_.count() > 0 && std::chrono::steady_clock::now() - lastEvents_ < eventInterval_)
        return;
    host_.processEvents();
    // Counted from the end, so that long message handling leaves the listing its share.
    lastEvents_ = std::chrono::steady_clock::now();
}
