/*
 * Tests ListDirectory and DirectoryListing, which list a folder's entries by name with their kind,
 * a DOS date stamp and a nanosecond modification time. One test checks the kind and stamps of each
 * type of entry, one that paths that cannot be listed give nothing, and one that many entries each
 * come once.
 */
#include "platform/directory_listing.h"
#include "support/local_time.h"

#include "common/dos_time.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>

namespace {

// A time with a fraction of a second, which the full modification time keeps.
constexpr long Nanoseconds = 987654321;

// Sets access and modification time to moment plus Nanoseconds; flag 0 follows links, so a link's
// target gets the time.
void setModified(const std::string& path, std::time_t moment)
{
    const timespec times[2] = { { moment, Nanoseconds }, { moment, Nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Keys entries by name and fails the test when a name is listed twice.
std::map<std::string, DirectoryEntry> byName(const std::vector<DirectoryEntry>& entries)
{
    std::map<std::string, DirectoryEntry> result;
    for (const auto& e : entries)
        EXPECT_TRUE(result.emplace(e.name, e).second) << "listed twice: " << e.name;
    return result;
}

struct ListingCase {
    const char* name;
    EntryKind kind;
    bool stamped;
};

TEST(DirectoryListing, KindsAndStampsTable)
{
    TempDir dir;
    const std::time_t moment = localMoment(2024, 1, 15, 10, 20, 31);
    writeFile(dir.file("plain.txt"), "x");
    writeFile(dir.file(".hidden"), "x");
    writeFile(dir.file("semi;colon"), "x");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(dir.file("plain.txt"), dir.file("link-to-file"));
    std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("link-to-dir"));
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const char* name : { "plain.txt", ".hidden", "semi;colon", "sub" })
        setModified(dir.file(name), moment);

    // Directories and other entries get no stamps, even sub whose time was set; link-to-file takes
    // plain.txt's stamps.
    const ListingCase cases[] = {
        { "plain.txt", EntryKind::RegularFile, true },
        { ".hidden", EntryKind::RegularFile, true },
        { "semi;colon", EntryKind::RegularFile, true },
        { "link-to-file", EntryKind::RegularFile, true },
        { "sub", EntryKind::Directory, false },
        { "link-to-dir", EntryKind::Directory, false },
        { "fifo", EntryKind::Other, false },
    };
    const auto entries = byName(ListDirectory(dir.path()));
    // Seven entries: no "." or "..", and no dangling link.
    EXPECT_EQ(entries.size(), std::size(cases)) << "no \".\", \"..\" or dangling link";
    for (const auto& c : cases) {
        const auto it = entries.find(c.name);
        ASSERT_NE(it, entries.end()) << c.name;
        EXPECT_EQ(it->second.kind, c.kind) << c.name;
        EXPECT_EQ(it->second.stamp, c.stamped ? DosStampFromTime(moment) : 0) << c.name;
        // The full time is seconds times 1000000000 plus nanoseconds, e.g. 1700000000 seconds give
        // 1700000000987654321.
        EXPECT_EQ(it->second.modifiedNs, c.stamped ? std::int64_t(moment) * 1000000000 + Nanoseconds : 0) << c.name;
    }
    EXPECT_EQ(entries.count("dangling"), 0u);
}

TEST(DirectoryListing, WhatCannotBeListedIsEmpty)
{
    TempDir dir;
    writeFile(dir.file("file"), "x");
    for (const std::string& path : { dir.file("missing"), dir.file("file"), std::string() })
        EXPECT_TRUE(ListDirectory(path).empty()) << '"' << path << '"';

    // A listing of a missing folder yields nothing, and stays so on a second call.
    DirectoryListing listing(dir.file("missing"));
    DirectoryEntry entry;
    EXPECT_FALSE(listing.next(entry));
    EXPECT_FALSE(listing.next(entry));
}

TEST(DirectoryListing, ManyEntriesEachOnce)
{
    TempDir dir;
    // Many long names must each come back exactly once, with a trailing slash on the path.
    for (int i = 0; i < 3000; ++i)
        writeFile(dir.file("f" + std::to_string(i) + "-with-a-name-longer-than-small-strings"), "");
    const auto entries = byName(ListDirectory(dir.path() + "/"));
    EXPECT_EQ(entries.size(), 3000u);
}

} // namespace
