/*
 * Tests the login autostart entry. It checks where the XDG variables put the user's and the
 * machine-wide autostart folders, how SetStartupEntry writes a desktop entry into the user's
 * folder for mode 1 and removes the entries of both folders for mode 0, and how
 * describeStartupChange sums up the result. Environment variables and the umask are changed
 * through scoped helpers that put the old values back. One test launches the written entry through
 * GLib's gio tool and a shell script that records its arguments, to check that the quoting holds
 * for any file name.
 */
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
#include <vector>

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvironmentValue {
public:
    // The old value is read before the new one is set; nullopt means the variable is unset.
    EnvironmentValue(const char* name, const std::optional<std::string>& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    // Puts back the old value, or unsets the variable if it was unset.
    ~EnvironmentValue() { set(old_); }
    // Copying is deleted because a copy would restore the old value a second time.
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

    // Only the pointer is kept, so the name must outlive the object; string literals are passed
    // here.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AutostartFolders, FromTheXdgVariablesOrTheirDefaults)
{
    struct Case {
        std::optional<std::string> configDirs;
        std::string machine;
    };
    // Unset or empty gives /etc/xdg; otherwise the first absolute entry wins, and relative or
    // empty entries are skipped.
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
        // With XDG_CONFIG_HOME unset, or relative as in the next block, the folder is
        // HOME/.config/autostart.
        EXPECT_EQ(userAutostartFolder(), "/home/ann/.config/autostart");
    }
    {
        const EnvironmentValue config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(userAutostartFolder(), "/home/ann/.config/autostart");
    }
    const EnvironmentValue config("XDG_CONFIG_HOME", "/srv/ann-config");
    EXPECT_EQ(userAutostartFolder(), "/srv/ann-config/autostart");

    // Removing looks in the user's folder, then the machine-wide one, each
    // once.
    {
        const EnvironmentValue dirs("XDG_CONFIG_DIRS", "/opt/xdg:/etc/xdg");
        EXPECT_EQ(autostartFolders(), (std::vector<std::string> { "/srv/ann-config/autostart", "/opt/xdg/autostart" }));
    }
    // The machine entry is the same folder as the user's, so it is listed once.
    const EnvironmentValue dirs("XDG_CONFIG_DIRS", "/srv/ann-config");
    EXPECT_EQ(autostartFolders(), (std::vector<std::string> { "/srv/ann-config/autostart" }));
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
    // The temporary "xdg" comes first in the list, so the machine folder resolves inside the
    // temporary folder.
    EnvironmentValue dirs { "XDG_CONFIG_DIRS", dir.file("xdg") + ":/etc/xdg" };
    EnvironmentValue home { "XDG_CONFIG_HOME", dir.file("home") };
};

// argv is taken by value so that data() gives the writable char pointers execvp wants. The child
// exits with 127 when exec fails, and the result is the exit code, or -1 when the program did not
// exit normally.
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

mode_t modeOf(const std::string& path)
{
    struct stat info { };
    // Only the permission bits are kept; 0 when stat fails.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's umask for one test and puts the old one back.
class Umask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit Umask(mode_t mask)
        : old_(::umask(mask))
    {
    }
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

TEST_F(StartupEntryTest, TheDesktopStartsTheProgramAsWrittenWhateverItsPathHolds)
{
    // Each name holds characters that the shell or the Exec quoting of desktop entries treats
    // specially: spaces, quotes, $, backslash, backtick, shell operators, tab and newline.
    const std::string names[] = { "kirvo2", "my programs/kirvo 2", "it's", "say \"hi\"", "cost $HOME ${x}",
        "back\\slash\\", "tick`id`", "semi;colon & pipe|<>~*?#()", "tab\there", "new\nline" };
    for (const std::string& name : names) {
        const std::string program = dir.file("bin/" + name);
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        const std::string argsFile = dir.file("args");
        std::filesystem::remove(argsFile);
        // The script prints $0 and its arguments one per line into a .part file, then renames it,
        // so the poll below never sees a half-written file.
        writeFile(program,
            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argsFile + ".part'\nmv '" + argsFile + ".part' '" + argsFile
                + "'\n");
        ::chmod(program.c_str(), 0755);

        // startupCommandLine adds the Monitor argument that the script must receive after the
        // program path.
        EXPECT_EQ(SetStartupEntry(1, "Kirvo2", startupCommandLine(program)).written, userEntry()) << name;
        ASSERT_TRUE(fileExists(userEntry())) << name;
        // GLib's launcher reads the entry as every desktop does.
        ASSERT_EQ(runProgram({ "gio", "launch", userEntry() }), 0) << name << "\n" << readFile(userEntry());
        // gio may return before the program has run, so the test waits for the file.
        ASSERT_TRUE(pollUntil([&] { return fileExists(argsFile); })) << name << "\n" << readFile(userEntry());
        EXPECT_EQ(readFile(argsFile), program + "\nMonitor\n") << readFile(userEntry());
    }

    const StartupEntryChange removed = SetStartupEntry(0, "Kirvo2", "");
    EXPECT_EQ(removed.removed, (std::vector<std::string> { userEntry() }));
    EXPECT_FALSE(fileExists(userEntry()));
    // Removing leaves the folder empty, so neither the entry nor a temporary file from the writes
    // remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(userFolder()), {}), 0) << "no temporary file is left";
}

// The settings the started program reads are the user's, so the entry is
// the user's too: never the machine-wide one, which would start the program
// at every other user's login, even where that folder may be written (as
// root) and whether or not it exists.
TEST_F(StartupEntryTest, TheEntryGoesIntoTheUsersOwnFolderAlsoWhereTheMachineFolderMayBeWritten)
{
    // Run once without and once with the machine folder, so the choice of the user's folder cannot
    // depend on it existing.
    for (const bool machineFolderExists : { false, true }) {
        if (machineFolderExists)
            std::filesystem::create_directories(machineFolder());
        EXPECT_EQ(SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2")).written, userEntry());
        EXPECT_TRUE(fileExists(userEntry())) << "the user's folder is made with its parents";
        EXPECT_FALSE(fileExists(machineEntry()));
        SetStartupEntry(0, "Kirvo2", "");
        EXPECT_FALSE(fileExists(userEntry()));
    }
}

TEST_F(StartupEntryTest, TheEntryIsReadableByEveryoneWhateverTheUmask)
{
    // Under 077 a file made with default permissions would be 0600; the entry must still be 0644.
    const Umask strict(077);
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));
    EXPECT_EQ(modeOf(userEntry()), 0644u);

    ::chmod(userEntry().c_str(), 0600);
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));
    EXPECT_EQ(modeOf(userEntry()), 0644u) << "an unreadable entry is replaced by a readable one";
}

// A "%" in the command is written "%%", as field codes are. GLib's launcher
// looks for the program under the name before that is undone and will not
// start it, so this case is checked on the text alone.
TEST_F(StartupEntryTest, PercentSignsAreDoubled)
{
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/100% %f sure/kirvo2"));
    EXPECT_NE(readFile(userEntry()).find("\nExec=\"/opt/100%% %%f sure/kirvo2\" Monitor\n"), std::string::npos)
        << readFile(userEntry());
}

TEST_F(StartupEntryTest, AddingTwiceLeavesOneEntryWithTheNewPath)
{
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/old place/kirvo2"));
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/new place/kirvo2"));
    // The entry is rewritten whole with the new path and not appended.
    EXPECT_EQ(readFile(userEntry()),
        "[Desktop Entry]\nType=Application\nName=Kirvo2\nExec=\"/opt/new place/kirvo2\" Monitor\nTerminal=false\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(userFolder()), {}), 1);
    EXPECT_EQ(SetStartupEntry(0, "Kirvo2", "").removed.size(), 1u);
    EXPECT_TRUE(SetStartupEntry(0, "Kirvo2", "").removed.empty()) << "a missing entry is no error";
    EXPECT_FALSE(fileExists(userEntry()));
    // Mode 2 neither writes nor removes anything.
    const StartupEntryChange other = SetStartupEntry(2, "Kirvo2", startupCommandLine("/opt/kirvo2"));
    EXPECT_FALSE(fileExists(userEntry())) << "other modes do nothing";
    EXPECT_TRUE(other.written.empty());
}

// An entry that an earlier version wrote into the machine-wide folder goes
// too, and the user is told which entries went and which could not.
TEST_F(StartupEntryTest, RemovingTakesTheEntriesOfBothFoldersAndSaysWhich)
{
    std::filesystem::create_directories(machineFolder());
    // An entry in the machine folder and an unrelated file beside it.
    writeFile(machineEntry(), startupDesktopEntry("Kirvo2", startupCommandLine("/opt/old/kirvo2")));
    writeFile(machineFolder() + "/other.desktop", "[Desktop Entry]\n");
    SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));

    const StartupEntryChange change = SetStartupEntry(0, "Kirvo2", "");
    // The user's entry is listed before the machine one.
    EXPECT_EQ(change.removed, (std::vector<std::string> { userEntry(), machineEntry() }));
    EXPECT_TRUE(change.notRemoved.empty());
    EXPECT_FALSE(fileExists(userEntry()));
    EXPECT_FALSE(fileExists(machineEntry()));
    EXPECT_TRUE(fileExists(machineFolder() + "/other.desktop")) << "only the program's own entries go";
    EXPECT_EQ(describeStartupChange(0, change), "Start at login: removed " + userEntry() + " and " + machineEntry());

    // Something that cannot be removed stays and is named with the reason.
    std::filesystem::create_directories(machineEntry() + "/inside");
    const StartupEntryChange stuck = SetStartupEntry(0, "Kirvo2", "");
    EXPECT_TRUE(stuck.removed.empty());
    ASSERT_EQ(stuck.notRemoved.size(), 1u);
    EXPECT_EQ(stuck.notRemoved[0].rfind(machineEntry() + ": ", 0), 0u) << stuck.notRemoved[0];
    EXPECT_EQ(describeStartupChange(0, stuck), "Start at login: could not remove " + stuck.notRemoved[0]);
}

TEST_F(StartupEntryTest, WhatWasDoneInOneLine)
{
    struct Case {
        int mode;
        StartupEntryChange change;
        std::string text;
    };
    // Fields in order are written, removed, notRemoved; mode 1 with nothing written gives the
    // message that no folder could be used, and mode 2 gives an empty text.
    const Case cases[] = {
        { 1, { "/home/ann/.config/autostart/Kirvo2.desktop", {}, {} },
            "Start at login: added /home/ann/.config/autostart/Kirvo2.desktop" },
        { 1, {}, "Start at login: no autostart folder could be used; nothing was added" },
        { 0, {}, "Start at login: there was no entry to remove" },
        { 0, { "", { "/u/Kirvo2.desktop" }, {} }, "Start at login: removed /u/Kirvo2.desktop" },
        { 0, { "", { "/u/Kirvo2.desktop" }, { "/m/Kirvo2.desktop: Permission denied" } },
            "Start at login: removed /u/Kirvo2.desktop; could not remove /m/Kirvo2.desktop: Permission denied" },
        { 2, {}, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeStartupChange(c.mode, c.change), c.text);
}

TEST_F(StartupEntryTest, NoUsableFolderDoesNothingAndSaysSo)
{
    // A regular file where the user's folder would be, so that folder cannot be made and no error
    // is raised.
    writeFile(dir.file("home"), "a file where the user's folder would be");
    StartupEntryChange change;
    EXPECT_NO_THROW(change = SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2")));
    EXPECT_TRUE(change.written.empty());
    EXPECT_NO_THROW(change = SetStartupEntry(0, "Kirvo2", ""));
    EXPECT_TRUE(change.removed.empty());
    EXPECT_TRUE(change.notRemoved.empty()) << "a file in the folder's place holds no entry";
    // There is no fallback to the machine folder.
    EXPECT_FALSE(fileExists(machineFolder()));
}

TEST_F(StartupEntryTest, AFailedWriteNamesTheEntry)
{
    // A folder at the entry's path makes the write fail; the message quotes the entry's name.
    std::filesystem::create_directories(userEntry()); // a folder where the file goes
    try {
        SetStartupEntry(1, "Kirvo2", startupCommandLine("/opt/kirvo2"));
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("'Kirvo2'"), std::string::npos) << e.what();
    }
    // Only that folder remains; no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(userFolder()), {}), 1) << "no temporary file is left";
}

} // namespace
