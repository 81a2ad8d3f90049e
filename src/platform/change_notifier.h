#pragma once

#include "platform/unique_fd.h"

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The shell's change-event bits, named once for the whole program. The
// notifier produces the file and folder bits; the others exist for the
// component's event kinds and are never reported on this platform.
namespace ShellChange {
inline constexpr std::uint32_t RenameItem = 0x1;
inline constexpr std::uint32_t Create = 0x2;
inline constexpr std::uint32_t Delete = 0x4;
inline constexpr std::uint32_t MakeDirectory = 0x8;
inline constexpr std::uint32_t RemoveDirectory = 0x10;
inline constexpr std::uint32_t MediaInserted = 0x20;
inline constexpr std::uint32_t MediaRemoved = 0x40;
inline constexpr std::uint32_t DriveRemoved = 0x80;
inline constexpr std::uint32_t DriveAdd = 0x100;
inline constexpr std::uint32_t NetShare = 0x200;
inline constexpr std::uint32_t NetUnshare = 0x400;
inline constexpr std::uint32_t Attributes = 0x800;
inline constexpr std::uint32_t UpdateDirectory = 0x1000;
inline constexpr std::uint32_t UpdateItem = 0x2000;
inline constexpr std::uint32_t ServerDisconnect = 0x4000;
inline constexpr std::uint32_t UpdateImage = 0x8000;
inline constexpr std::uint32_t DriveAddGui = 0x10000;
inline constexpr std::uint32_t RenameFolder = 0x20000;
inline constexpr std::uint32_t FreeSpace = 0x40000;
inline constexpr std::uint32_t AssociationChanged = 0x8000000;
inline constexpr std::uint32_t AllEvents = 0x7FFFFFFF;
} // namespace ShellChange

// One change: a single ShellChange bit and the paths it concerns (path2 only
// for renames; the watched folder itself for UpdateDirectory and
// ServerDisconnect).
struct ChangeReport {
    std::uint32_t event = 0;
    std::string path1;
    std::string path2;
    bool operator==(const ChangeReport&) const = default;
};

// A folder that cannot be watched. watchLimit() tells that the cause is the
// system's limit of watches, which the user can raise.
class EChangeNotifierError : public std::runtime_error {
public:
    EChangeNotifierError(const std::string& message, bool watchLimit)
        : std::runtime_error(message)
        , watchLimit_(watchLimit)
    {
    }
    bool watchLimit() const { return watchLimit_; }

private:
    bool watchLimit_;
};

// Faults a test can make every notifier meet as if the kernel had reported
// them, so that the handling of the kernel's limits is covered without
// lowering the limits of the machine.
struct ChangeNotifierFaults {
    // Watches each notifier may add before the next is refused with ENOSPC,
    // as at the system's watch limit; negative for no limit.
    int watchesBeforeLimit = -1;
    // The next read of a notifier finds the kernel's queue overflowed: what
    // the kernel has queued is dropped and an overflow is reported instead.
    bool overflowOnNextRead = false;
};

// Installs the faults for every notifier and folder watch; the default value
// removes them.
void setChangeNotifierFaults(const ChangeNotifierFaults& faults);
// The faults installed, for the inotify users that obey them.
ChangeNotifierFaults& changeNotifierFaults();

// Watches one folder, and with subTree every folder below it (also those that
// appear later), over inotify. It only produces reports: the owner waits for
// fd() to become readable, on its own thread, and calls readReports().
//
// The two halves of a move inside the watched tree become one rename. The
// kernel queues them one after the other, so a move's first half is held
// until the next event shows whether its second half follows; when a read
// ends with a move held, the owner calls flushPendingMove() a short while
// later.
class ChangeNotifier {
public:
    // Starts watching; produces only reports whose bit is in eventMask.
    // Raises EChangeNotifierError when the folder (or, with subTree, a
    // folder below it) cannot be watched.
    ChangeNotifier(const std::string& path, bool subTree, std::uint32_t eventMask);
    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    // Non-blocking, close-on-exec; readable when readReports() has work.
    int fd() const { return fd_.get(); }

    // Everything the kernel has queued so far, in order. Raises
    // EChangeNotifierError when the descriptor cannot be read.
    std::vector<ChangeReport> readReports();

    bool hasPendingMove() const { return pendingMove_.has_value(); }
    // Like readReports(); when no event has come since, the held first half
    // of a move is reported as a move out of the tree.
    std::vector<ChangeReport> flushPendingMove();

    // The message of a watch-limit refusal met while adding watches for new
    // folders since the last call; empty when there was none.
    std::string takeWatchLimitMessage() { return std::exchange(watchLimitMessage_, {}); }

private:
    struct PendingMove {
        std::uint32_t cookie;
        std::string path;
        bool isDirectory;
    };

    // Returns whether any event was read.
    bool readInto(std::vector<ChangeReport>& out);
    void processEvent(
        int wd, std::uint32_t mask, std::uint32_t cookie, const std::string& name, std::vector<ChangeReport>& out);
    void appeared(const std::string& path, bool isDirectory, std::vector<ChangeReport>& out);
    void moved(const PendingMove& move, const std::string& to, std::vector<ChangeReport>& out);
    void moveOut(const PendingMove& move, std::vector<ChangeReport>& out);
    void watchNewFolder(const std::string& dir, std::vector<ChangeReport>& out);
    // Watches every folder below `dir` (watched as `wd`); reports their
    // entries into reportEntries and collects the new watches into watched
    // when given.
    void watchBelow(
        int wd, const std::string& dir, std::vector<ChangeReport>* reportEntries, std::vector<int>* watched);
    int addWatch(const std::string& dir, std::uint32_t extraFlags);
    // inotify_add_watch(), refused with ENOSPC once an installed watch limit
    // is reached.
    int addKernelWatch(const std::string& dir, std::uint32_t mask);
    void renameWatchedPaths(const std::string& from, const std::string& to);
    void dropWatchesWithin(const std::string& dir);
    void resync(std::vector<ChangeReport>& out);
    void disconnect(std::vector<ChangeReport>& out);
    void addReport(std::vector<ChangeReport>& out, std::uint32_t event, std::string path1, std::string path2 = {});

    std::string path_;
    std::string rootDir_;
    bool subTree_;
    std::uint32_t eventMask_;
    std::uint32_t watchMask_;
    UniqueFd fd_;
    int rootWd_ = -1;
    bool disconnected_ = false;
    std::unordered_map<int, std::string> dirs_;
    std::optional<PendingMove> pendingMove_;
    // Entries of new folders already reported by their first listing; the
    // kernel may still deliver their creation, which then is not reported
    // again. Cleared once the queue has been read empty.
    std::set<std::pair<int, std::string>> listed_;
    std::string watchLimitMessage_;
    int watchesAdded_ = 0;
};
