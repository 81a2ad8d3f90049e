#include "core/settings/startup_registration.h"

#include "common/errors.h"
#include "platform/startup_entry.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::optional<std::string>& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~EnvironmentValue() { set(old_); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }

    const char* name_;
    std::optional<std::string> old_;
};

TEST(AutostartFolders, FromTheXdgVariablesOrTheirDefaults)
{
    struct Case {
        std::optional<std::string> configDirs;
        std::string machine;
    };
    const Case machineCases[] = { { std::nullopt, "/etc/xdg/autostart" }, { "", "/etc/xdg/autostart" },
        { "/opt/xdg:/etc/xdg", "/opt/xdg/autostart" }, { "relative:/srv/xdg", "/srv/xdg/autostart" },
        { ":/srv/xdg", "/srv/xdg/autostart" } };
    for (const Case& c : machineCases) {
        const EnvironmentValue dirs("XDG_CONFIG_DIRS", c.configDirs);
        EXPECT_EQ(machineAutostartFolder(), c.machine) << c.configDirs.value_or("(unset)");
    }

    const EnvironmentValue home("HOME", "/home/ann");
    {
        const EnvironmentValue config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(userAutostartFolder(), "/home/ann/.config/autostart");
    }
    {
        const EnvironmentValue config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(userAutostartFolder(), "/home/ann/.config/autostart");
    }
    const EnvironmentValue config("XDG_CONFIG_HOME", "/srv/ann-config");
    EXPECT_EQ(userAutostartFolder(), "/srv/ann-config/autostart");
}

// Autostart folders inside a temporary folder: the machine-wide one under
// "xdg", the user's under "home".
class StartupEntryTest : public ::testing::Test {
protected:
    std::string machineFolder() const { return dir.file("xdg/autostart"); }
    std::string userFolder() const { return dir.file("home/autostart"); }
    std::string machineEntry() const { return machineFolder() + "/Kirvo2.desktop"; }
    std::string userEntry() const { return userFolder() + "/Kirvo2.desktop"; }

    TempDir dir;
    EnvironmentValue dirs { "XDG_CONFIG_DIRS", dir.file("xdg") + ":/etc/xdg" };
    EnvironmentValue home { "XDG_CONFIG_HOME", dir.file("home") };
};

int runProgram(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StartupEntryTest, TheDesktopStartsTheProgramAsWrittenWhateverItsPathHolds)
{
    std::filesystem::create_directories(machineFolder());
    const std::string names[] = { "kirvo2", "my programs/kirvo 2", "it's", "say \"hi\"", "cost $HOME ${x}",
        "back\\slash\\", "tick`id`", "semi;colon & pipe|<>~*?#()", "tab\there", "new\nline" };
    for (const std::string& name : names) {
        const std::string program = dir.file("bin/" + name);
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        const std::string argsFile = dir.file("args");
        std::filesystem::remove(argsFile);
        writeFile(program,
            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argsFile + ".part'\nmv '" + argsFile + ".part' '" + argsFile
                + "'\n");
        ::chmod(program.c_str(), 0755);

        SetStartupEntry(1, "Kirvo2", startupCommandLine(program));
        ASSERT_TRUE(fileExists(machineEntry())) << name;
        // GLib's launcher reads the entry as every desktop does.
        ASSERT_EQ(runProgram({ "gio", "launch", machineEntry() }), 0) << name << "\n" << readFile(machineEntry());
        ASSERT_TRUE(pollUntil([&] { return fileExists(argsFile); })) << name << "\n" << readFile(machineEntry());
        EXPECT_EQ(readFile(argsFile), program + "\nMonitor\n") << readFile(machineEntry());
    }
    EXPECT_FALSE(fileExists(userEntry()));

    SetStartupEntry(0, "Kirvo2", "");
    EXPECT_FALSE(fileExists(machineEntry()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machineFolder()), {}), 0)
        << "no temporary file is left";
}

// A "%" in the command is written "%%", as field codes are. GLib's launcher
// looks for the program under the name before that is undone and will not
// start it, so this case is checked on the text alone.
TEST_F(StartupEntryTest, PercentSignsAreDoubled)
{
    std::filesystem::create_directories(machineFolder());
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/100% %f sure/kirvo2"));
    EXPECT_NE(readFile(machineEntry()).find("\nExec=\"/opt/100%% %%f sure/kirvo2\" Monitor\n"), std::string::npos)
        << readFile(machineEntry());
}

TEST_F(StartupEntryTest, AddingTwiceLeavesOneEntryWithTheNewPath)
{
    std::filesystem::create_directories(machineFolder());
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/old place/kirvo2"));
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/new place/kirvo2"));
    EXPECT_EQ(readFile(machineEntry()),
        "[Desktop Entry]\nType=Application\nName=Kirvo2\nExec=\"/opt/new place/kirvo2\" Monitor\nTerminal=false\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machineFolder()), {}), 1);
    SetStartupEntry(0, "Kirvo2", "");
    SetStartupEntry(0, "Kirvo2", "");
    EXPECT_FALSE(fileExists(machineEntry()));
    SetStartupEntry(2, "Kirvo2", startupCommandLine("/opt/kirvo2"));
    EXPECT_FALSE(fileExists(machineEntry())) << "other modes do nothing";
}

TEST_F(StartupEntryTest, WithoutAMachineFolderTheEntryGoesToTheUsersOwn)
{
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));
    EXPECT_TRUE(fileExists(userEntry())) << "the user's folder is made with its parents";
    EXPECT_FALSE(fileExists(machineFolder()));
    SetStartupEntry(0, "Kirvo2", "");
    EXPECT_FALSE(fileExists(userEntry()));
}

TEST_F(StartupEntryTest, AMachineFolderWeMayNotWriteSendsTheEntryToTheUsersOwn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder";
    std::filesystem::create_directories(machineFolder());
    ::chmod(machineFolder().c_str(), 0555);
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));
    ::chmod(machineFolder().c_str(), 0755);
    EXPECT_TRUE(fileExists(userEntry()));
    EXPECT_FALSE(fileExists(machineEntry()));
}

TEST_F(StartupEntryTest, NoUsableFolderDoesNothingAndSaysNothing)
{
    writeFile(dir.file("home"), "a file where the user's folder would be");
    EXPECT_NO_THROW(SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2")));
    EXPECT_NO_THROW(SetStartupEntry(0, "Kirvo2", ""));
    EXPECT_FALSE(fileExists(machineFolder()));
}

TEST_F(StartupEntryTest, AFailedWriteNamesTheEntry)
{
    std::filesystem::create_directories(machineEntry()); // a folder where the file goes
    try {
        SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("'Kirvo2'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machineFolder()), {}), 1)
        << "no temporary file is left";
}

} // namespace
