#include "core/watch/handled_files.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace {

// Files as the test says they are: a path with its identity, or none.
class FakeFiles {
public:
    std::unordered_map<std::string, FileIdentity> present;
    HandledFiles::Identify identify()
    {
        return [this](const std::string& path) -> std::optional<FileIdentity> {
            const auto it = present.find(path);
            if (it == present.end())
                return std::nullopt;
            return it->second;
        };
    }
    void add(const std::string& path, off_t size = 1)
    {
        present[path] = FileIdentity { 1, static_cast<ino_t>(present.size() + 1), size, 0 };
    }
};

TEST(HandledFiles, HandledFileCountsUntilItChanges)
{
    FakeFiles files;
    HandledFiles handled(files.identify());
    files.add("/in/a");
    EXPECT_FALSE(handled.handledAndUnchanged("/in/a"));
    handled.remember("/in/a");
    EXPECT_TRUE(handled.handledAndUnchanged("/in/a"));
    files.present["/in/a"].size = 2;
    EXPECT_FALSE(handled.handledAndUnchanged("/in/a"));
    handled.remember("/in/gone");
    EXPECT_EQ(handled.size(), 1u);
}

// Files that pass through the folder (handled, then moved on by someone
// else) are forgotten, so a run over many files keeps a bounded list; files
// still there as they were stay handled.
TEST(HandledFiles, FilesThatPassThroughAreForgotten)
{
    FakeFiles files;
    HandledFiles handled(files.identify());
    for (int i = 0; i < 100; ++i) {
        files.add("/in/stays" + std::to_string(i));
        handled.remember("/in/stays" + std::to_string(i));
    }
    files.add("/in/changes");
    handled.remember("/in/changes");
    files.present["/in/changes"].size = 5;
    std::size_t most = 0;
    for (int i = 0; i < 50000; ++i) {
        const std::string path = "/in/passing" + std::to_string(i);
        files.add(path);
        handled.remember(path);
        files.present.erase(path);
        most = std::max(most, handled.size());
    }
    EXPECT_LE(most, HandledFiles::FirstLookThrough);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(handled.handledAndUnchanged("/in/stays" + std::to_string(i))) << i;
    EXPECT_FALSE(handled.handledAndUnchanged("/in/changes"));

    // Files that all stay are all kept.
    HandledFiles staying(files.identify());
    for (int i = 0; i < 10000; ++i) {
        const std::string path = "/in/kept" + std::to_string(i);
        files.add(path);
        staying.remember(path);
    }
    EXPECT_EQ(staying.size(), 10000u);
    EXPECT_TRUE(staying.handledAndUnchanged("/in/kept0"));
}

} // namespace
