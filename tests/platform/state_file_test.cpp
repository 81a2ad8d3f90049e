#include "common/errors.h"
#include "platform/append_file.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

namespace {

// Something other than a plain file where a file of the program is, or a
// symbolic link to it from there.
struct Case {
    Odd kind;
    bool viaLink;
    // What the openers of a state file (journal, outbox, log) report.
    int stateError;
    // The reason a settings save gives; nullptr when it writes the file
    // the link names.
    const char* settingsReason;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << (c.viaLink ? "link to " : "") << oddName(c.kind);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.viaLink ? "LinkTo" : "") + oddName(info.param.kind);
}

// The names in `folder`, but for `except`.
std::vector<std::string> othersIn(const std::string& folder, const std::string& except)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != except)
            names.push_back(entry.path().filename().string());
    return names;
}

class StateFileTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(dir.file("Config"));
        std::filesystem::create_directory(dir.file("elsewhere"));
        const Case& c = GetParam();
        if (!makeOdd(c.kind, target))
            GTEST_SKIP() << "cannot make a " << oddName(c.kind) << " here (a device node needs root)";
        if (c.viaLink)
            std::filesystem::create_symlink(target, path);
    }

    // The thing, and the link to it, as they were; no temporary file left.
    void expectUntouched()
    {
        EXPECT_TRUE(isUntouched(GetParam().kind, target));
        EXPECT_EQ(std::filesystem::is_symlink(path), GetParam().viaLink);
        EXPECT_EQ(othersIn(dir.file("Config"), "file"), std::vector<std::string> {});
        EXPECT_EQ(othersIn(dir.file("elsewhere"), "target"), std::vector<std::string> {});
    }

    TempDir dir;
    const std::string path = dir.file("Config/file");
    const std::string target = GetParam().viaLink ? dir.file("elsewhere/target") : path;
};

// A state file is never opened or replaced through a link, and never is
// anything but a regular file: as root, a journal that was a link to a
// device node once had the node replaced for the whole machine.
TEST_P(StateFileTest, StateFilesAreRefusedAndLeftAsTheyAre)
{
    const int expected = GetParam().stateError;
    AppendFile file;
    EXPECT_EQ(file.open(path), expected);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.openEmptied(path), expected);
    EXPECT_FALSE(file.isOpen());
    FileIdentity after;
    EXPECT_EQ(appendToExistingFile(path, "appended\n", after), expected);
    try {
        writeFileAtomically(path, "written\n", LinkPolicy::Refuse);
        ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), fileCreateMessage(path, errorText(expected)));
    }
    expectUntouched();
}

// A settings file may be a link the user made on purpose: it is written
// where the link points when that is a regular file, and refused, naming
// the file and why, when it is anything else.
TEST_P(StateFileTest, SettingsAreWrittenThroughALinkOnlyToARegularFile)
{
    const char* reason = GetParam().settingsReason;
    if (reason == nullptr) {
        writeFileAtomically(path, "written\n");
        EXPECT_EQ(readFile(target), "written\n");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(othersIn(dir.file("elsewhere"), "target"), std::vector<std::string> {});
        return;
    }
    try {
        writeFileAtomically(path, "written\n");
        ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(fileCreateMessage(path, std::string()), 0), 0u) << what;
        EXPECT_NE(what.find(reason), std::string::npos) << what;
    }
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateFileTest,
    ::testing::Values(Case { Odd::DeviceNode, true, ESymbolicLink, "which is not a regular file" },
        Case { Odd::Fifo, true, ESymbolicLink, "which is not a regular file" },
        Case { Odd::Folder, true, ESymbolicLink, "which is not a regular file" },
        Case { Odd::Nothing, true, ESymbolicLink, "which does not exist" },
        Case { Odd::RegularFile, true, ESymbolicLink, nullptr },
        Case { Odd::DeviceNode, false, ENotRegularFile, "It is not a regular file" },
        Case { Odd::Fifo, false, ENotRegularFile, "It is not a regular file" },
        Case { Odd::Folder, false, EISDIR, "Is a directory" }),
    caseName);

// A chain of relative links ends in the file replaced; the temporary file
// is made beside that file, and nothing is left in the folders on the way.
TEST(AtomicFileTest, ChainOfLinksReplacesTheFileAtItsEnd)
{
    TempDir dir;
    for (const char* folder : { "Config", "a", "b" })
        std::filesystem::create_directory(dir.file(folder));
    writeFile(dir.file("b/real"), "old");
    ::chmod(dir.file("b/real").c_str(), 0640);
    std::filesystem::create_symlink("../b/real", dir.file("a/hop"));
    std::filesystem::create_symlink("../a/hop", dir.file("Config/file"));
    writeFileAtomically(dir.file("Config/file"), "new");
    EXPECT_EQ(readFile(dir.file("b/real")), "new");
    struct stat st { };
    ASSERT_EQ(::stat(dir.file("b/real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("a/hop")));
    EXPECT_EQ(othersIn(dir.file("b"), "real"), std::vector<std::string> {});
    EXPECT_EQ(othersIn(dir.file("a"), "hop"), std::vector<std::string> {});
    EXPECT_EQ(othersIn(dir.file("Config"), "file"), std::vector<std::string> {});
}

// Root may write every folder, so only an ordinary user meets this.
TEST(AtomicFileTest, LinkIntoAFolderThatCannotBeWrittenIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder";
    TempDir dir;
    std::filesystem::create_directory(dir.file("locked"));
    writeFile(dir.file("locked/real"), "old");
    ::chmod(dir.file("locked/real").c_str(), 0666);
    ::chmod(dir.file("locked").c_str(), 0555);
    std::filesystem::create_symlink(dir.file("locked/real"), dir.file("file"));
    try {
        writeFileAtomically(dir.file("file"), "new");
        ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("in a folder that cannot be written"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(dir.file("locked/real")), "old");
    ::chmod(dir.file("locked").c_str(), 0755);
}

} // namespace
