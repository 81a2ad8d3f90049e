/*
 * Tests TShellNOTIFICATION, which raises one On… handler per kind of folder change. Recorder hooks
 * every handler and logs each raised event in order. Some tests feed raw report codes straight
 * into NotifyWndProc, which the ShellNotification subclass makes public, to check dispatch, repeat
 * dropping and NUL trimming. Other tests watch real temporary folders and count the process's
 * inotify instances to check that registration happens only while Active and only once. A fault
 * seam (setChangeNotifierFaults, scoped by InstalledFaults) simulates the watch limit and queue
 * overflow on any machine. Each test sets its handlers, path and subtree flag before calling
 * setActive(true).
 */
#include "core/watch/Shellnotify.h"

#include "support/inotify_queue.h"
#include "support/poll.h"
#include "support/sysctl_override.h"
#include "support/temp_dir.h"
#include "support/user_namespace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// One raised event. path2 stays empty for single-path events, and PrintTo makes gtest print
// mismatches readably.
struct Raised {
    std::string event;
    std::string path1;
    std::string path2;
    bool operator==(const Raised&) const = default;
    friend void PrintTo(const Raised& raised, std::ostream* out)
    {
        *out << raised.event << " \"" << raised.path1 << "\" \"" << raised.path2 << '"';
    }
};

// Gives the report handler to the tests.
class ShellNotification : public TShellNOTIFICATION {
public:
    using TShellNOTIFICATION::NotifyWndProc;
};

// Records every event the component raises, in order.
class Recorder {
public:
    explicit Recorder(TShellNOTIFICATION& component)
    {
        // `one` builds a handler for single-path events, storing an empty second path, and `two`
        // builds one for two-path events. `name` is always a string literal here, so the captured
        // pointer stays valid.
        const auto one = [this](const char* name) {
            return [this, name](QObject*, const std::string& path) { events.push_back({ name, path, "" }); };
        };
        const auto two = [this](const char* name) {
            return [this, name](QObject*, const std::string& path1, const std::string& path2) {
                events.push_back({ name, path1, path2 });
            };
        };
        // AssociationChange carries no path, so it is recorded with both paths empty.
        component.OnAssociationChange = [this](QObject*) { events.push_back({ "AssociationChange", "", "" }); };
        component.OnAttributesChange = two("AttributesChange");
        component.OnFILECreate = one("FILECreate");
        component.OnFILEDelete = one("FILEDelete");
        component.OnDriveAdd = one("DriveAdd");
        component.OnDriveAddGui = one("DriveAddGui");
        component.OnDriveRemove = one("DriveRemove");
        component.OnMediaInserted = one("MediaInserted");
        component.OnMediaRemove = one("MediaRemove");
        component.OnDirCreate = one("DirCreate");
        component.OnNetShare = one("NetShare");
        component.OnNetUnShare = one("NetUnShare");
        component.OnFolderRename = two("FolderRename");
        component.OnItemRename = two("ItemRename");
        component.OnFolderRemove = one("FolderRemove");
        component.OnServerDisconnect = one("ServerDisconnect");
        component.OnFolderUpdate = one("FolderUpdate");
    }

    // Polls for up to five seconds by default until the event appears anywhere in the log. It
    // returns false on timeout rather than failing the test.
    bool waitFor(const Raised& raised, int timeoutMs = 5000)
    {
        return pollUntil([&] { return std::find(events.begin(), events.end(), raised) != events.end(); }, timeoutMs);
    }
    // Creates a file in `dir` and waits for its creation; everything raised
    // before it is then in `events`, which this returns without the marker.
    std::vector<Raised> settle(const std::string& dir)
    {
        // The counter gives each settle a new marker file, so an earlier marker's event is never
        // mistaken for this one.
        const std::string marker = dir + "/zz-marker-" + std::to_string(++markers_);
        writeFile(marker, "");
        EXPECT_TRUE(waitFor({ "FILECreate", marker, "" }));
        // Only events before the marker's creation are returned. Anything after it stays in
        // `events`, so tests clear the log between phases.
        std::vector<Raised> before(
            events.begin(), std::find(events.begin(), events.end(), Raised { "FILECreate", marker, "" }));
        return before;
    }

    std::vector<Raised> events;

private:
    int markers_ = 0;
};

// Counts this process's open descriptors whose link target reads as an inotify instance. The
// error_code overload keeps a descriptor that vanishes mid-scan from throwing; it then yields an
// empty path and is not counted.
int inotifyInstances()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
            ++count;
    }
    return count;
}

TEST(ShellNotification, StartsInactiveWatchingEveryKind)
{
    TShellNOTIFICATION component;
    EXPECT_EQ(component.Path(), "");
    EXPECT_FALSE(component.Active());
    EXPECT_FALSE(component.WatchSubTree());
    EXPECT_EQ(component.WatchEvents(), TNOTIFICATIONEvents::all());
    // The mask of all events is 0x807ffff, and two events combine by OR: FILECreate 0x2 with
    // FolderRename 0x20000 gives 0x20002.
    EXPECT_EQ(shellEventMask(TNOTIFICATIONEvents::all()), 0x807ffffu);
    EXPECT_EQ(shellEventMask({ neFILECreate, neFolderRename }), 0x20002u);
}

struct DispatchCase {
    std::uint32_t event;
    // The report code passed to NotifyWndProc.
    Raised expected; // empty event: nothing is raised
};

TEST(ShellNotification, ReportsAreDispatchedByTheirEvent)
{
    // Each single bit maps to one handler. FolderUpdate and ServerDisconnect report the
    // component's path rather than the report's. The last rows show that 0x7FFFFFFF raises only
    // FILECreate, 0x80000004 raises FILEDelete, and 0x3 raises nothing, like 0x2000, 0x8000 and
    // 0x40000.
    const DispatchCase cases[] = {
        { 0x1, { "ItemRename", "/p1", "/p2" } },
        { 0x2, { "FILECreate", "/p1", "" } },
        { 0x4, { "FILEDelete", "/p1", "" } },
        { 0x8, { "DirCreate", "/p1", "" } },
        { 0x10, { "FolderRemove", "/p1", "" } },
        { 0x20, { "MediaInserted", "/p1", "" } },
        { 0x40, { "MediaRemove", "/p1", "" } },
        { 0x80, { "DriveRemove", "/p1", "" } },
        { 0x100, { "DriveAdd", "/p1", "" } },
        { 0x200, { "NetShare", "/p1", "" } },
        { 0x400, { "NetUnShare", "/p1", "" } },
        { 0x800, { "AttributesChange", "/p1", "/p2" } },
        { 0x1000, { "FolderUpdate", "/watched/", "" } },
        { 0x4000, { "ServerDisconnect", "/watched/", "" } },
        { 0x10000, { "DriveAddGui", "/p1", "" } },
        { 0x20000, { "FolderRename", "/p1", "/p2" } },
        { 0x8000000, { "AssociationChange", "", "" } },
        { 0x7FFFFFFF, { "FILECreate", "/p1", "" } },
        { 0x80000004, { "FILEDelete", "/p1", "" } },
        { 0x2000, {} },
        { 0x8000, {} },
        { 0x40000, {} },
        { 0x3, {} },
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.event);
        // A new component per case, so no remembered last report carries over from the previous
        // case.
        ShellNotification component;
        // The component is never activated: NotifyWndProc dispatches even while inactive.
        component.setPath("/watched/");
        Recorder recorder(component);
        component.NotifyWndProc(c.event, "/p1", "/p2");
        if (c.expected.event.empty())
            EXPECT_TRUE(recorder.events.empty());
        else
            EXPECT_EQ(recorder.events, std::vector<Raised> { c.expected });
    }
}

struct RepeatCase {
    std::uint32_t event;
    const char* path1;
    const char* path2;
    // Whether this report adds one event to the log.
    bool raised;
};

TEST(ShellNotification, RepeatOfTheLastReportIsDropped)
{
    // Only the immediately previous report counts as a repeat, compared by event, both paths and
    // case. A report that raises nothing still replaces the remembered one, so the final rename
    // counts as new.
    const RepeatCase sequence[] = {
        { 0x2, "/in/a.txt", "", true },
        { 0x2, "/in/a.txt", "", false }, // the same report again
        { 0x2, "/IN/A.TXT", "", true }, // another file: names keep their case
        { 0x80000002, "/IN/A.TXT", "", false }, // the top bit is ignored
        { 0x2, "/in/b.txt", "", true }, // another path
        { 0x4, "/in/b.txt", "", true }, // another event
        { 0x2, "/in/b.txt", "", true }, // not the last one any more
        { 0x1, "/in/b.txt", "/in/c.txt", true },
        { 0x1, "/in/b.txt", "/in/d.txt", true }, // another second path
        { 0x1, "/in/b.txt", "/in/d.txt", false },
        { 0x2000, "/in/d.txt", "", false }, // raises nothing, but is remembered
        { 0x1, "/in/b.txt", "/in/d.txt", true },
    };
    ShellNotification component;
    Recorder recorder(component);
    std::size_t expectedCount = 0;
    for (const RepeatCase& c : sequence) {
        SCOPED_TRACE(std::string(c.path1) + " " + c.path2);
        component.NotifyWndProc(c.event, c.path1, c.path2);
        if (c.raised)
            ++expectedCount;
        EXPECT_EQ(recorder.events.size(), expectedCount);
    }
}

TEST(ShellNotification, AssociationChangeIsRaisedOnlyWhileWatched)
{
    ShellNotification component;
    Recorder recorder(component);
    // The FILECreate between the two association reports keeps the second one from being dropped
    // as a repeat. Its absence therefore comes only from the changed watch events.
    component.NotifyWndProc(0x8000000, "", "");
    TNOTIFICATIONEvents events = TNOTIFICATIONEvents::all();
    events.erase(neAssociationChange);
    component.setWatchEvents(events);
    component.NotifyWndProc(0x2, "/x", "");
    component.NotifyWndProc(0x8000000, "", "");
    EXPECT_EQ(recorder.events, (std::vector<Raised> { { "AssociationChange", "", "" }, { "FILECreate", "/x", "" } }));
}

TEST(ShellNotification, DeliveredPathsHoldNoNul)
{
    ShellNotification component;
    // 13 bytes with a NUL after "/watched": the component's path, and each report path, are cut at
    // their first NUL.
    component.setPath(std::string("/watched\0rest", 13));
    Recorder recorder(component);
    component.NotifyWndProc(0x1, std::string("/a\0b", 4), std::string("/c\0d", 4));
    component.NotifyWndProc(0x1000, "", "");
    EXPECT_EQ(
        recorder.events, (std::vector<Raised> { { "ItemRename", "/a", "/c" }, { "FolderUpdate", "/watched", "" } }));
}

using FolderStep = std::function<void(const TempDir& in, const TempDir& out)>;

struct FolderCase {
    const char* name;
    FolderStep before;
    FolderStep action;
    // `before` runs before the component exists and `action` after it is active. The expected
    // paths are made absolute below.
    std::vector<Raised> expected; // paths relative to the watched folder
};

TEST(ShellNotification, ChangesInTheWatchedTreeRaiseTheirEvents)
{
    const FolderStep nothing = [](auto&, auto&) {};
    const FolderStep fileA = [](auto& in, auto&) { writeFile(in.file("a.txt"), ""); };
    // Moves across the watched boundary appear as a creation or a deletion, and a rename inside it
    // keeps both names. The file made right after a new folder must still be reported inside it.
    const FolderCase cases[] = {
        { "create", nothing, [](auto& in, auto&) { writeFile(in.file("a.txt"), "x"); },
            { { "FILECreate", "a.txt", "" } } },
        { "delete", fileA, [](auto& in, auto&) { fs::remove(in.file("a.txt")); }, { { "FILEDelete", "a.txt", "" } } },
        { "rename", fileA, [](auto& in, auto&) { fs::rename(in.file("a.txt"), in.file("b.txt")); },
            { { "ItemRename", "a.txt", "b.txt" } } },
        { "move in", [](auto&, auto& out) { writeFile(out.file("a.txt"), ""); },
            [](auto& in, auto& out) { fs::rename(out.file("a.txt"), in.file("a.txt")); },
            { { "FILECreate", "a.txt", "" } } },
        { "move out", fileA, [](auto& in, auto& out) { fs::rename(in.file("a.txt"), out.file("a.txt")); },
            { { "FILEDelete", "a.txt", "" } } },
        { "folder and a file in it", nothing,
            [](auto& in, auto&) {
                fs::create_directory(in.file("sub"));
                writeFile(in.file("sub/f.txt"), "");
            },
            { { "DirCreate", "sub", "" }, { "FILECreate", "sub/f.txt", "" } } },
        { "folder renamed, then removed", [](auto& in, auto&) { fs::create_directory(in.file("d")); },
            [](auto& in, auto&) {
                fs::rename(in.file("d"), in.file("e"));
                fs::remove(in.file("e"));
            },
            { { "FolderRename", "d", "e" }, { "FolderRemove", "e", "" } } },
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in;
        TempDir out;
        c.before(in, out);
        // Built after `before`, so the preparation raises nothing.
        TShellNOTIFICATION component;
        Recorder recorder(component);
        // Subtree and path are set before activating, so there is a single registration.
        component.setWatchSubTree(true);
        component.setPath(in.path());
        component.setActive(true);
        ASSERT_TRUE(component.Active());
        c.action(in, out);
        std::vector<Raised> expected = c.expected;
        for (Raised& raised : expected) {
            raised.path1 = in.file(raised.path1);
            if (!raised.path2.empty())
                raised.path2 = in.file(raised.path2);
        }
        // settle returns everything raised before the marker, so an extra or reordered event fails
        // the comparison.
        EXPECT_EQ(recorder.settle(in.path()), expected);
    }
}

// Long work inside a handler that processes pending events receives the
// following reports meanwhile, in order.
TEST(ShellNotification, HandlerThatProcessesEventsReceivesTheRestInOrder)
{
    TempDir in;
    TShellNOTIFICATION component;
    component.setPath(in.path());
    std::vector<std::string> created;
    bool restArrivedInside = false;
    // The first call blocks in pollUntil until all three creations are recorded. Since that wait
    // processes pending events, b and c arrive as nested calls inside a's handler.
    component.OnFILECreate = [&](QObject* sender, const std::string& path) {
        EXPECT_EQ(sender, &component);
        created.push_back(path);
        if (created.size() == 1)
            restArrivedInside = pollUntil([&] { return created.size() == 3; });
    };
    component.setActive(true);
    for (const char* name : { "a", "b", "c" })
        writeFile(in.file(name), "");
    ASSERT_TRUE(pollUntil([&] { return created.size() == 3; }));
    EXPECT_TRUE(restArrivedInside);
    // The order stays a, b, c even though b and c were delivered during a's handler.
    EXPECT_EQ(created, (std::vector<std::string> { in.file("a"), in.file("b"), in.file("c") }));
}

TEST(ShellNotification, RefusedRegistrationReadsInactiveUntilAPathCanBeWatched)
{
    TempDir in;
    const int before = inotifyInstances();
    TShellNOTIFICATION component;
    Recorder recorder(component);
    // A path that does not exist: activation is refused and no inotify instance is left open.
    component.setPath(in.file("missing"));
    component.setActive(true);
    EXPECT_FALSE(component.Active());
    EXPECT_EQ(inotifyInstances(), before);

    // Pointing the refused component at a real folder registers it without another setActive, so
    // the activation request is kept.
    component.setPath(in.path());
    EXPECT_TRUE(component.Active());
    writeFile(in.file("a"), "");
    EXPECT_TRUE(recorder.waitFor({ "FILECreate", in.file("a"), "" }));
}

TEST(ShellNotification, RegistersOnlyWhenActiveAndOnlyOnce)
{
    TempDir in;
    fs::create_directory(in.file("sub"));
    const int before = inotifyInstances();
    auto component = std::make_unique<TShellNOTIFICATION>();
    Recorder recorder(*component);
    component->setPath(in.path());
    component->setWatchSubTree(true);
    // Only creations are watched, which is enough for the wait below.
    component->setWatchEvents({ neFILECreate });
    EXPECT_FALSE(component->Active());
    EXPECT_EQ(inotifyInstances(), before);

    component->setActive(true);
    // A second setActive(true) must not open a second instance.
    component->setActive(true);
    EXPECT_TRUE(component->Active());
    EXPECT_EQ(inotifyInstances(), before + 1);
    writeFile(in.file("sub/f"), "");
    EXPECT_TRUE(recorder.waitFor({ "FILECreate", in.file("sub/f"), "" }));

    component->setActive(false);
    // Repeated deactivation is harmless, and the instance is closed.
    component->setActive(false);
    EXPECT_FALSE(component->Active());
    EXPECT_EQ(inotifyInstances(), before);

    component->setActive(true);
    EXPECT_EQ(inotifyInstances(), before + 1);
    // Destroying an active component closes its instance.
    component.reset();
    EXPECT_EQ(inotifyInstances(), before);
}

TEST(ShellNotification, ChangingAPropertyWhileActiveRegistersAgain)
{
    TempDir first;
    TempDir second;
    fs::create_directory(second.file("sub"));
    const int before = inotifyInstances();
    TShellNOTIFICATION component;
    Recorder recorder(component);
    component.setPath(first.path());
    component.setActive(true);

    // Changing the path while active re-registers on the new folder instead of adding an instance.
    // The file written in the old folder must not appear.
    component.setPath(second.path());
    EXPECT_EQ(inotifyInstances(), before + 1);
    writeFile(first.file("old"), "");
    writeFile(second.file("new"), "");
    EXPECT_EQ(recorder.settle(second.path()), (std::vector<Raised> { { "FILECreate", second.file("new"), "" } }));

    recorder.events.clear();
    // Turning on the subtree while active starts reporting inside the existing subfolder.
    component.setWatchSubTree(true);
    writeFile(second.file("sub/deep"), "");
    EXPECT_EQ(recorder.settle(second.path()), (std::vector<Raised> { { "FILECreate", second.file("sub/deep"), "" } }));

    recorder.events.clear();
    // With only deletions watched, creating "unseen" raises nothing, so the log holds the deletion
    // alone.
    component.setWatchEvents({ neFILEDelete });
    writeFile(second.file("unseen"), "");
    fs::remove(second.file("new"));
    ASSERT_TRUE(recorder.waitFor({ "FILEDelete", second.file("new"), "" }));
    EXPECT_EQ(recorder.events, (std::vector<Raised> { { "FILEDelete", second.file("new"), "" } }));
    EXPECT_EQ(inotifyInstances(), before + 1);
}

TEST(ShellNotification, WatchedFolderRemovedIsAServerDisconnectWithPath)
{
    TempDir top;
    const std::string watched = top.file("watched");
    fs::create_directories(watched + "/sub");
    TShellNOTIFICATION component;
    Recorder recorder(component);
    component.setWatchSubTree(true);
    component.setPath(watched + "/");
    component.setActive(true);
    // Removing the watched folder itself raises ServerDisconnect with the path exactly as set,
    // trailing slash included.
    fs::remove_all(watched);
    EXPECT_TRUE(recorder.waitFor({ "ServerDisconnect", watched + "/", "" }));
}

// Reports lost to a full kernel queue become one update of the whole folder;
// folders made meanwhile are watched afterwards.
TEST(ShellNotification, QueueOverflowIsAnUpdateOfPath)
{
    TempDir in;
    TShellNOTIFICATION component;
    Recorder recorder(component);
    component.setWatchSubTree(true);
    component.setPath(in.path() + "/");
    component.setActive(true);
    ASSERT_TRUE(component.Active());
    // Nothing reads the queue until the test waits below.
    ASSERT_TRUE(overflowInotifyQueue(in.path()));
    // Made after the overflow; the later file inside it is reported only if the folder was watched
    // again.
    fs::create_directory(in.file("made-meanwhile"));
    // A full queue's worth of reports comes first.
    ASSERT_TRUE(recorder.waitFor({ "FolderUpdate", in.path() + "/", "" }, 60000));

    writeFile(in.file("made-meanwhile/after"), "");
    EXPECT_TRUE(recorder.waitFor({ "FILECreate", in.file("made-meanwhile/after"), "" }));
}

// The watch limit is lowered in a user namespace of the test's own.
TEST(ShellNotification, WatchLimitLeavesItInactiveAndIsToldOnce)
{
    // The lowered limit applies only inside the test's own user namespace.
    RUN_IN_OWN_USER_NAMESPACE();
    TempDir in;
    TempDir other;
    for (const char* sub : { "a", "b", "c" }) {
        fs::create_directory(in.file(sub));
        fs::create_directory(other.file(sub));
    }
    TShellNOTIFICATION component;
    std::vector<std::string> messages;
    component.OnWatchLimit = [&](const std::string& message) { messages.push_back(message); };
    component.setWatchSubTree(true);
    component.setPath(in.path());
    {
        // A limit of one watch cannot cover the watched folder and its three subfolders, so
        // activation is refused.
        SysctlOverride fewWatches("/proc/sys/user/max_inotify_watches", "1");
        ASSERT_TRUE(fewWatches.written()) << "the watch limit of the test's own user namespace cannot be written";
        component.setActive(true);
        const bool activeAtLimit = component.Active();
        // Re-registering on another path while still at the limit must also fail without a second
        // message.
        component.setPath(other.path());
        const bool activeAgainAtLimit = component.Active();
        // The flags are captured first; the limit is lifted before the checks and before the
        // component is used again.
        fewWatches.restore();
        EXPECT_FALSE(activeAtLimit);
        EXPECT_FALSE(activeAgainAtLimit);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("fs.inotify.max_user_watches"), std::string::npos) << messages[0];

    // With the limit back, activation succeeds and the limit is not told again.
    component.setActive(false);
    component.setActive(true);
    EXPECT_TRUE(component.Active());
    EXPECT_EQ(messages.size(), 1u);
}

} // namespace

namespace {

// Faults installed for one test and removed after it, also when it fails.
class InstalledFaults {
public:
    // Installs the faults on construction and clears them to the default on destruction, so an
    // early return from an ASSERT still removes them.
    explicit InstalledFaults(const ChangeNotifierFaults& faults) { setChangeNotifierFaults(faults); }
    ~InstalledFaults() { setChangeNotifierFaults({}); }
    InstalledFaults(const InstalledFaults&) = delete;
    InstalledFaults& operator=(const InstalledFaults&) = delete;
};

TEST(ShellNotification, HandlerErrorIsToldAndTheFollowingReportsStillCome)
{
    TempDir in;
    TShellNOTIFICATION component;
    std::vector<std::string> created;
    std::vector<std::string> errors;
    // Only the first call throws. The test then expects OnHandlerError to receive that one
    // exception and b and c to still arrive in order.
    component.OnFILECreate = [&](QObject*, const std::string& path) {
        created.push_back(path);
        if (created.size() == 1)
            throw std::runtime_error("handler failed");
    };
    component.OnHandlerError = [&](std::exception_ptr error) {
        try {
            // The exception_ptr is rethrown only to read its message.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    };
    component.setPath(in.path());
    component.setActive(true);
    ASSERT_TRUE(component.Active());
    for (const char* name : { "a", "b", "c" })
        writeFile(in.file(name), "");
    ASSERT_TRUE(pollUntil([&] { return created.size() == 3; }));
    EXPECT_EQ(created, (std::vector<std::string> { in.file("a"), in.file("b"), in.file("c") }));
    EXPECT_EQ(errors, std::vector<std::string> { "handler failed" });
}

// The same limit as the real-kernel test, reached through the notifier's
// seam, so that the logic is covered on any machine.
TEST(ShellNotification, WatchLimitFromTheSeamIsToldOnceAndOtherRefusalsNameTheirReason)
{
    TempDir in;
    for (const char* sub : { "a", "b" })
        fs::create_directory(in.file(sub));
    TShellNOTIFICATION component;
    std::vector<std::string> limits;
    std::vector<std::string> refusals;
    component.OnWatchLimit = [&](const std::string& message) { limits.push_back(message); };
    component.OnRegisterFailure = [&](const std::string& message) { refusals.push_back(message); };
    component.setWatchSubTree(true);
    component.setPath(in.path());
    {
        // With the subtree on, the folder and its two subfolders exceed the two watches the seam
        // allows. The faults are removed when this block ends.
        InstalledFaults faults({ .watchesBeforeLimit = 2 });
        component.setActive(true);
        EXPECT_FALSE(component.Active());
    }
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_NE(limits[0].find("fs.inotify.max_user_watches"), std::string::npos) << limits[0];
    // A watch limit goes to OnWatchLimit only, never to OnRegisterFailure.
    EXPECT_TRUE(refusals.empty());

    component.setPath(in.file("missing"));
    EXPECT_FALSE(component.Active());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(in.file("missing")), std::string::npos) << refusals[0];
    // A missing path is refused once, and the message names the path and the system error text.
    EXPECT_NE(refusals[0].find("No such file or directory"), std::string::npos) << refusals[0];

    component.setPath(in.path());
    // Back on a real folder without faults, registration succeeds, and the limit is still told
    // only once.
    EXPECT_TRUE(component.Active());
    EXPECT_EQ(limits.size(), 1u);
}

TEST(ShellNotification, OverflowFromTheSeamIsAnUpdateOfPath)
{
    TempDir in;
    TShellNOTIFICATION component;
    Recorder recorder(component);
    component.setWatchSubTree(true);
    component.setPath(in.path() + "/");
    component.setActive(true);
    ASSERT_TRUE(component.Active());
    {
        // The seam makes the next read report an overflow, so the creation of "lost" is swallowed
        // and a FolderUpdate of the whole path takes its place.
        InstalledFaults faults({ .overflowOnNextRead = true });
        writeFile(in.file("lost"), "");
        ASSERT_TRUE(recorder.waitFor({ "FolderUpdate", in.path() + "/", "" }));
    }
    EXPECT_EQ(
        std::count(recorder.events.begin(), recorder.events.end(), Raised { "FILECreate", in.file("lost"), "" }), 0);
    // A folder made after the overflow is watched, so the file inside it is reported.
    fs::create_directory(in.file("after"));
    writeFile(in.file("after/file"), "");
    EXPECT_TRUE(recorder.waitFor({ "FILECreate", in.file("after/file"), "" }));
}

} // namespace
