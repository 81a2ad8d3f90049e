/*
 * Tests the store that loads the window's settings from CRLF text files in a Config folder and
 * saves them back. The host is a fake whose controls are plain maps. Each test writes files into a
 * temporary folder, then calls loadSettings, loadWatchedServices or a save method, and checks the
 * controls, the files on disk or the error raised. A missing task file makes loading skip the rest
 * without error, while a missing settings file beside it is an error, and the first bad line ends
 * loading. hasUnsavedChanges compares some of the controls with what was last loaded or saved.
 */
#include "common/errors.h"
#include "core/settings/config_store.h"
#include "core/watch/log_text.h"
#include "platform/file_system.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

namespace {

using Flag = SettingsHost::Flag;
using Text = SettingsHost::Text;
using List = SettingsHost::List;

// The window's controls as plain values, with their design values.
class FakeControls : public SettingsHost {
public:
    // These five flags start true and any other flag reads false through flag(), so a test can
    // tell whether loading changed a control from its design value.
    std::map<Flag, bool> flags { { Flag::OnFileCreation, true }, { Flag::AdvancedChecker, true },
        { Flag::MonitorShellActivity, true }, { Flag::MailLogAsBody, true }, { Flag::MailUseExceptionFilter, true } };
    std::map<Text, std::string> texts { { Text::SizeBelowLimit, "10" }, { Text::SizeAboveLimit, "100" } };
    // A single "=" row stands for the design rows; tests compare against it to see whether loading
    // replaced them.
    std::map<List, std::vector<std::string>> lists { { List::ActionRows, { "=" } } };

    // count then at, rather than operator[], so reading an absent key leaves the maps as they
    // were; the text and list getters below do the same.
    bool flag(Flag which) const override { return flags.count(which) ? flags.at(which) : false; }
    void setFlag(Flag which, bool value) override { flags[which] = value; }
    std::string text(Text which) const override { return texts.count(which) ? texts.at(which) : ""; }
    void setText(Text which, const std::string& value) override { texts[which] = value; }
    std::vector<std::string> list(List which) const override
    {
        return lists.count(which) ? lists.at(which) : std::vector<std::string> {};
    }
    void setList(List which, const std::vector<std::string>& items) override { lists[which] = items; }
};

class ConfigStoreTest : public ::testing::Test {
protected:
    // The store is given the temporary folder as its base and works in its Config subfolder, which
    // each test starts with empty.
    ConfigStoreTest() { std::filesystem::create_directory(dir.file("Config")); }
    std::string config(const char* name) const { return dir.file("Config/") + name; }

    TempDir dir;
    FakeControls controls;
    // Members are built in declaration order, so dir and controls exist when the store is built
    // from them; the base path ends in "/" and the store's files land in Config/ under it.
    ConfigStore store { controls, dir.path() + "/" };
};

TEST_F(ConfigStoreTest, SettingsSurviveARoundTripByteForByte)
{
    std::filesystem::create_directory(dir.file("in"));
    std::filesystem::create_directory(dir.file("in two"));
    // Three flag lines, then one monitored folder per line; these two folders give the count of 2
    // checked below.
    const std::string settings = "-1\r\n0\r\n-1\r\n" + dir.file("in") + "\r\n" + dir.file("in two") + "\r\n";
    // The saved file must equal this text, so the irregular spacing and the %2F in the first row
    // must come through loading and saving unchanged.
    const std::string task = "FILE  /  FileCopy  /  %2Fsrv%2Fout / 0=FileCopy --> /srv/out\r\n"
                             "PAUSE/5/PauseAdd/-1=Pause 5 Secs  [Using Exception Filter]\r\n";
    // Twelve lines: six flags, the two size limits, three lines of text and a final empty line,
    // which must also be written back.
    const std::string filter = "-1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n10\r\n100\r\n.exe .bat\r\n.txt\r\nKirvo\r\n\r\n";
    // Eight lines; the sixth becomes MailBodyFile as checked below, and the doubled %% must not be
    // collapsed on the way through.
    const std::string mail = "0\r\nadmin@example.org\r\nNew file: %%1\r\nkirvo@example.org\r\nmail.example.org\r\n"
                             "/srv/body.txt\r\nKirvo2Monitor\r\n-1\r\n";
    const std::string services = "ssh\r\ncron\r\n";
    writeFile(config("KirvoDiff.lst"), settings);
    writeFile(config("KirvoTask.lst"), task);
    writeFile(config("KirvoExpt.lst"), filter);
    writeFile(config("Kirvo2Mail.cfg"), mail);
    writeFile(config("KirvoTaskSVC.lst"), services);

    store.loadSettings();
    store.loadWatchedServices();
    EXPECT_FALSE(controls.flag(Flag::AdvancedChecker));
    EXPECT_EQ(controls.list(List::MonitoredDirectories).size(), 2u);
    EXPECT_EQ(controls.text(Text::MailBodyFile), "/srv/body.txt");
    // Loading sets the baseline, so the controls just filled from the files count as saved.
    EXPECT_FALSE(store.hasUnsavedChanges());

    // The files are removed so that only the save can make them; leftover copies cannot make the
    // comparisons pass.
    for (const char* name : { "KirvoDiff.lst", "KirvoTask.lst", "KirvoExpt.lst", "Kirvo2Mail.cfg", "KirvoTaskSVC.lst" })
        std::filesystem::remove(config(name));
    store.SaveAllSettings();
    EXPECT_EQ(readFile(config("KirvoDiff.lst")), settings);
    EXPECT_EQ(readFile(config("KirvoTask.lst")), task);
    EXPECT_EQ(readFile(config("KirvoExpt.lst")), filter);
    EXPECT_EQ(readFile(config("Kirvo2Mail.cfg")), mail);
    EXPECT_EQ(readFile(config("KirvoTaskSVC.lst")), services);
    // Exactly five entries means no temporary file from any of the five saves remains in the
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("Config")), {}), 5) << "no temporary left";
}

TEST_F(ConfigStoreTest, SettingsFileWithoutTaskFileIsNotRead)
{
    writeFile(config("KirvoDiff.lst"), "0\r\n0\r\n0\r\n");
    store.loadSettings();
    // The settings file says 0 but is not read without the task file, so the flag keeps its design
    // value true and no error is raised.
    EXPECT_TRUE(controls.flag(Flag::OnFileCreation));
    EXPECT_TRUE(store.lastSettingsText().empty());
    // With nothing loaded there is no baseline to match, so the controls count as unsaved.
    EXPECT_TRUE(store.hasUnsavedChanges()) << "nothing saved yet";
}

TEST_F(ConfigStoreTest, TaskFileWithoutSettingsFileStopsTheLoading)
{
    writeFile(config("KirvoTask.lst"), "PAUSE/1/RealPause/0=Pause 1 Sec \r\n");
    writeFile(config("KirvoExpt.lst"), "-1\r\n-1\r\n-1\r\n-1\r\n-1\r\n-1\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    // Here the task file exists, so the missing settings file is an open error rather than a
    // silent skip.
    EXPECT_THROW(store.loadSettings(), EFOpenError);
    // The task row written above is not applied to the controls, which still hold the design row.
    EXPECT_EQ(controls.list(List::ActionRows), std::vector<std::string> { "=" });
    EXPECT_FALSE(controls.flag(Flag::SizeBelow)) << "the filter is not reached";
}

TEST_F(ConfigStoreTest, BadBooleanStopsAtItsLineAndQuotesIt)
{
    writeFile(config("KirvoTask.lst"), "");
    writeFile(config("KirvoDiff.lst"), "0\r\nTrue\r\nmaybe\r\n");
    try {
        store.loadSettings();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("'maybe'"), std::string::npos);
    }
    EXPECT_FALSE(controls.flag(Flag::OnFileCreation)) << "set before the error";
    EXPECT_TRUE(controls.flag(Flag::AdvancedChecker));

    // Only two lines: the absent third boolean raises a conversion error rather than taking a
    // default.
    writeFile(config("KirvoDiff.lst"), "0\r\n1\r\n");
    EXPECT_THROW(store.loadSettings(), EConvertError) << "a missing boolean line";
}

// A file that is there but cannot be read is no missing file: it ends the
// loading with an error that names it, like a file that cannot be opened,
// and a FIFO is never opened (the read would wait for a writer). The
// options file, which its own object reads as absent then, is checked last.
TEST_F(ConfigStoreTest, EveryUnreadableFileEndsTheLoadingNamingIt)
{
    // Each odd kind of file, whether it is reached through a symbolic link, and the reason text
    // expected at the end of the message; Nothing through a link is a dangling link, hence ENOENT.
    const struct {
        Odd kind;
        bool viaLink;
        std::string reason;
    } kinds[] = {
        { Odd::Folder, false, errorText(EISDIR) },
        { Odd::Fifo, false, errorText(ENotRegularFile) },
        { Odd::DeviceNode, false, errorText(ENotRegularFile) },
        { Odd::Nothing, true, errorText(ENOENT) },
    };
    // Every file the store reads, including the options file; for each one the Config folder is
    // rebuilt so earlier cases leave nothing behind.
    for (const char* name : { "KirvoTask.lst", "KirvoDiff.lst", "KirvoExpt.lst", "Kirvo2Mail.cfg", "KirvoOptions.lst",
             "KirvoTaskSVC.lst" }) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(name) + " as " + oddName(kind.kind));
            std::filesystem::remove_all(dir.file("Config"));
            std::filesystem::create_directory(dir.file("Config"));
            // Valid task and settings files let loading get as far as the file under test; the
            // folder "/in" need not exist.
            writeFile(config("KirvoTask.lst"), "PAUSE/1/RealPause/0=Pause 1 Sec \r\n");
            writeFile(config("KirvoDiff.lst"), "0\r\n0\r\n0\r\n/in\r\n");
            // The valid copy is removed so that the odd kind can take its name.
            std::filesystem::remove(config(name));
            const std::string target = kind.viaLink ? dir.file("elsewhere") : config(name);
            // makeOdd returns false when the kind cannot be made here, and that case is skipped.
            if (!makeOdd(kind.kind, target))
                continue; // a device node needs root
            if (kind.viaLink)
                std::filesystem::create_symlink(target, config(name));
            // A fresh store for each case, so nothing loaded or saved in an earlier case is
            // reused.
            ConfigStore fresh(controls, dir.path() + "/");
            try {
                fresh.loadSettings();
                // Both calls are inside the try, so whichever of them opens the file under test
                // must raise.
                fresh.loadWatchedServices();
                ADD_FAILURE() << "loaded";
            } catch (const EFOpenError& e) {
                // The whole message is compared: the full path in double quotes, then the reason.
                EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + config(name) + "\". " + kind.reason);
            }
            std::filesystem::remove(config(name));
            if (kind.viaLink)
                std::filesystem::remove(target);
        }
    }
}

// A bad value is quoted as the log shows it, cut short when it is long (a
// binary file put in place of the settings), with its whole length, the
// line and the file.
TEST_F(ConfigStoreTest, BadValueIsQuotedShortWithItsLineAndFile)
{
    std::string binary;
    for (int i = 0; i < 3000; ++i) {
        const char c = static_cast<char>((i * 37 + 1) % 256);
        binary += c == '\r' || c == '\n' ? 'x' : c;
    }
    writeFile(config("KirvoTask.lst"), "");
    writeFile(config("KirvoDiff.lst"), "0\r\n" + binary + "\r\n0\r\n");
    try {
        store.loadSettings();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        const std::string text = e.what();
        // The message ends with the value's full length of 3000 bytes, the line number and the
        // quoted path, whatever prefix came before it.
        const std::string tail
            = "...' (3000 bytes) is not a valid boolean value (line 2 of \"" + config("KirvoDiff.lst") + "\")";
        ASSERT_GT(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        const std::string quoted = text.substr(0, text.size() - tail.size());
        // The quote opens with a single quote and holds an unaltered prefix of the value;
        // quoted.size() - 1 is that prefix's length.
        EXPECT_EQ(quoted, "'" + binary.substr(0, quoted.size() - 1));
        // The shown prefix is measured after log escaping, where binary bytes grow, and must fit
        // within 61 bytes.
        EXPECT_LE(EscapeLogText(quoted).size(), 61u) << "as the log shows it";
    }
    EXPECT_FALSE(controls.flag(Flag::OnFileCreation)) << "set before the error";

    writeFile(config("KirvoExpt.lst"), "0\r\n1\r\n0\r\n1\r\nno\tway\r\n");
    // A valid settings file, so loading reaches the filter file.
    writeFile(config("KirvoDiff.lst"), "0\r\n0\r\n0\r\n");
    try {
        store.loadSettings();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
            "'no\tway' is not a valid boolean value (line 5 of \"" + config("KirvoExpt.lst") + "\")");
    }
}

// A folder that is not there at load (a share not mounted yet) stays in the
// list, so monitoring can watch for it; blank lines are no folders.
TEST_F(ConfigStoreTest, AMissingDirectoryStaysListedUnchanged)
{
    // "kept" exists and "later" does not, yet both must come back in file order.
    std::filesystem::create_directory(dir.file("kept"));
    writeFile(config("KirvoTask.lst"), "=\r\n");
    writeFile(config("KirvoDiff.lst"), "-1\r\n-1\r\n-1\r\n" + dir.file("kept") + "\r\n" + dir.file("later") + "\r\n");
    store.loadSettings();
    EXPECT_EQ(
        controls.list(List::MonitoredDirectories), (std::vector<std::string> { dir.file("kept"), dir.file("later") }));
    EXPECT_FALSE(store.hasUnsavedChanges());
}

TEST_F(ConfigStoreTest, UnsavedChangesFollowRowsDirectoriesServicesButNotFilterOrMail)
{
    writeFile(config("KirvoTask.lst"), "=\r\n");
    writeFile(config("KirvoDiff.lst"), "-1\r\n-1\r\n-1\r\n");
    writeFile(config("KirvoTaskSVC.lst"), "");
    store.loadSettings();
    store.loadWatchedServices();
    EXPECT_FALSE(store.hasUnsavedChanges());

    // SizeBelow comes from the filter file and the mail host from the mail file, and neither
    // changes the result.
    controls.setFlag(Flag::SizeBelow, true);
    controls.setText(Text::MailHostText, "other");
    EXPECT_FALSE(store.hasUnsavedChanges());

    controls.lists[List::ActionRows] = { "PAUSE/1/RealPause/0=Pause 1 Sec " };
    EXPECT_TRUE(store.hasUnsavedChanges());
    // The rows are put back to the baseline so that only the services change is tested next.
    controls.lists[List::ActionRows] = { "=" };
    controls.lists[List::WatchedServices] = { "cron" };
    EXPECT_TRUE(store.hasUnsavedChanges());
    controls.lists[List::WatchedServices] = {};
    // A flag from the settings file counts as a change, like the rows and the folders.
    controls.setFlag(Flag::AdvancedChecker, false);
    EXPECT_TRUE(store.hasUnsavedChanges());

    // Saving sets a new baseline from the current controls.
    store.SaveAllSettings();
    EXPECT_FALSE(store.hasUnsavedChanges());
}

TEST_F(ConfigStoreTest, SavingIntoAMissingFolderRaisesAndWritesNothingAfter)
{
    std::filesystem::remove_all(dir.file("Config"));
    // With the Config folder gone the first save raises, and the folder is not made again.
    EXPECT_THROW(store.SaveAllSettings(), EFCreateError);
    EXPECT_FALSE(fileExists(dir.file("Config")));
}

// A settings file that is a symbolic link (kept in a shared or versioned
// folder) is written where it points; a read-only one is reported.
TEST_F(ConfigStoreTest, LinkedFilesAreWrittenThroughAndReadOnlyOnesReported)
{
    std::filesystem::create_directory(dir.file("shared"));
    writeFile(dir.file("shared/KirvoExpt.lst"), "old");
    // A relative link target, resolved from the Config folder to the shared folder.
    std::filesystem::create_symlink("../shared/KirvoExpt.lst", config("KirvoExpt.lst"));
    store.SaveExceptionFilter();
    EXPECT_TRUE(std::filesystem::is_symlink(config("KirvoExpt.lst")));
    // The link itself stays in place and its target now starts with the newly saved filter text in
    // place of "old".
    EXPECT_EQ(readFile(dir.file("shared/KirvoExpt.lst")).rfind("0\r\n", 0), 0u);

    writeFile(config("Kirvo2Mail.cfg"), "keep");
    // Owner read only, so replacing the file must fail and name it.
    std::filesystem::permissions(config("Kirvo2Mail.cfg"), std::filesystem::perms::owner_read);
    try {
        store.SaveMailSettings();
        FAIL() << "replaced";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find(config("Kirvo2Mail.cfg")), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(config("Kirvo2Mail.cfg")), "keep");
}

// A link is followed only to a regular file: one to a device node, a FIFO,
// a folder or nothing is refused, naming the settings file and why, and
// what it leads to is left as it was.
TEST_F(ConfigStoreTest, LinksToAnythingButARegularFileAreRefused)
{
    std::filesystem::create_directory(dir.file("shared"));
    const struct {
        Odd kind;
        const char* reason;
    } cases[] = {
        { Odd::DeviceNode, "which is not a regular file" },
        { Odd::Fifo, "which is not a regular file" },
        { Odd::Folder, "which is not a regular file" },
        { Odd::Nothing, "which does not exist" },
    };
    // The link from the previous case is removed before each new one is made.
    for (const auto& c : cases) {
        SCOPED_TRACE(oddName(c.kind));
        const std::string target = dir.file("shared/") + oddName(c.kind);
        if (!makeOdd(c.kind, target))
            continue; // a device node needs root
        std::filesystem::remove(config("KirvoExpt.lst"));
        std::filesystem::create_symlink(target, config("KirvoExpt.lst"));
        try {
            store.SaveExceptionFilter();
            ADD_FAILURE() << "saved";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()),
                fileCreateMessage(config("KirvoExpt.lst"), "It is a symbolic link to \"" + target + "\", " + c.reason));
        }
        // Saving neither writes into nor replaces what the link leads to.
        EXPECT_TRUE(isUntouched(c.kind, target));
        EXPECT_TRUE(std::filesystem::is_symlink(config("KirvoExpt.lst")));
    }
}

// One bad line must not cost the user the other settings: the files as they
// were are kept before a save could write the defaults over them.
TEST_F(ConfigStoreTest, FailedLoadingKeepsTheFilesAsTheyWere)
{
    writeFile(config("KirvoTask.lst"), "row=1\r\n");
    writeFile(config("KirvoDiff.lst"), "-1\r\nyes\r\n");
    writeFile(config("KirvoExpt.lst"), "filter");
    EXPECT_THROW(store.loadSettings(), EConvertError);
    const std::string backup = store.backupDirectory();
    ASSERT_FALSE(backup.empty());
    // The backup is a new folder whose name starts with "backup-" inside Config.
    EXPECT_EQ(backup.rfind(dir.file("Config/backup-"), 0), 0u) << backup;
    EXPECT_EQ(readFile(backup + "KirvoDiff.lst"), "-1\r\nyes\r\n");
    EXPECT_EQ(readFile(backup + "KirvoTask.lst"), "row=1\r\n");
    EXPECT_EQ(readFile(backup + "KirvoExpt.lst"), "filter");
    // Only files that existed are copied; the mail file was never written.
    EXPECT_FALSE(fileExists(backup + "Kirvo2Mail.cfg"));

    // A later save writes the Config files but leaves the backup as it was.
    store.SaveAllSettings();
    EXPECT_EQ(readFile(backup + "KirvoDiff.lst"), "-1\r\nyes\r\n");
}

TEST_F(ConfigStoreTest, TemporaryFilesOfInterruptedSavesAreRemoved)
{
    // Temporaries take the form name.tmp-XXXXXX; only those whose name is one of the store's own
    // files are removed, in Config and beside the log in the base folder.
    writeFile(config("KirvoDiff.lst.tmp-Ab12Cd"), "half");
    writeFile(config("KirvoTask.lst"), "kept");
    writeFile(config("notes.tmp-Ab12Cd"), "not ours");
    writeFile(dir.file("Kirvo2.log.tmp-xY9zQ1"), "half a log");
    writeFile(dir.file("other.log.tmp-xY9zQ1"), "not ours");
    // The base folder is passed in, so this needs no load first.
    store.removeStaleTemporaryFiles(dir.path() + "/");
    EXPECT_FALSE(fileExists(config("KirvoDiff.lst.tmp-Ab12Cd")));
    EXPECT_FALSE(fileExists(dir.file("Kirvo2.log.tmp-xY9zQ1")));
    EXPECT_TRUE(fileExists(config("KirvoTask.lst")));
    // Files that are not temporaries and temporaries of unknown names are kept.
    EXPECT_TRUE(fileExists(config("notes.tmp-Ab12Cd")));
    EXPECT_TRUE(fileExists(dir.file("other.log.tmp-xY9zQ1")));
}

} // namespace
