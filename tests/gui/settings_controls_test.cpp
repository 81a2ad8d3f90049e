#include "core/settings/config_store.h"
#include "core/settings/memory_settings.h"
#include "gui/kirvoUnit1.h"
#include "gui/settings/settings_controls.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Every line of every settings file differs from every other, so a control
// that reads the wrong line, or two controls that swapped their settings,
// show up as a wrong value in a named control.
TEST(SettingsControls, EveryLineLandsInItsNamedControl)
{
    TempDir dir;
    ScriptedBoxes boxes;
    const std::string config = dir.file("Config/");
    std::filesystem::create_directories(config + "watched");
    writeFile(config + "KirvoDiff.lst", "-1\r\n0\r\n-1\r\n" + config + "watched\r\n");
    writeFile(config + "KirvoTask.lst", "PAUSE/1///0=PAUSE   1Secs\r\n");
    writeFile(config + "KirvoExpt.lst",
        "-1\r\n0\r\n-1\r\n0\r\n-1\r\n0\r\n11\r\n22\r\n.ein\r\n.enotin\r\ncontains\r\nnotcontains\r\n");
    writeFile(config + "Kirvo2Mail.cfg",
        "0\r\nto@example.org\r\nsubject %%1\r\nfrom@example.org\r\nrelay.example.org\r\n/srv/body.txt\r\nSender "
        "Name\r\n-1\r\n");

    TForm1 form(dir.path() + "/", { "kirvo2" });
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;

    const std::pair<QCheckBox*, bool> boxesExpected[] = {
        { form.dxCheckbox1, true }, // on file creation
        { form.dxCheckbox3, false }, // advanced checker
        { form.dxCheckbox4, true }, // shell activity
        { form.ProcessFS1, true }, { form.ProcessFS2, false }, { form.ProcessFE1, true }, { form.ProcessFE2, false },
        { form.ProcessFN1, true }, { form.ProcessFN2, false }, { form.SMdxCheckbox2, false }, // log as body
        { form.SMdxCheckbox1, true }, // mail uses the exception filter
    };
    for (const auto& [box, checked] : boxesExpected)
        EXPECT_EQ(box->isChecked(), checked) << box->objectName().toStdString();

    const std::pair<QLineEdit*, const char*> editsExpected[] = {
        { form.Edit3, "11" },
        { form.Edit4, "22" },
        { form.Edit5, ".ein" },
        { form.Edit6, ".enotin" },
        { form.Edit7, "contains" },
        { form.Edit8, "notcontains" },
        { form.SMEdit1, "to@example.org" },
        { form.SMedit2, "subject %%1" },
        { form.SMedit3, "from@example.org" },
        { form.SMEdit4, "relay.example.org" },
        { form.SMEdit5, "/srv/body.txt" },
        { form.SMEdit6, "Sender Name" },
    };
    for (const auto& [edit, text] : editsExpected)
        EXPECT_EQ(edit->text().toStdString(), text) << edit->objectName().toStdString();

    ASSERT_EQ(form.Mondirs->count(), 1);
    EXPECT_EQ(form.Mondirs->item(0)->text().toStdString(), config + "watched");
    EXPECT_EQ(form.actionRowLines(), std::vector<std::string> { "PAUSE/1///0=PAUSE   1Secs" });

    // The filter and the mail values the executor reads come from the same
    // table.
    const ExceptionFilterSettings filter = exceptionFilterOf(form.settingsControls());
    EXPECT_TRUE(filter.sizeBelow);
    EXPECT_FALSE(filter.sizeAbove);
    EXPECT_EQ(filter.sizeAboveLimit, "22");
    EXPECT_EQ(filter.nameNotContainsText, "notcontains");
    const MailPageValues mail = mailPageValuesOf(form.settingsControls());
    EXPECT_EQ(mail.host, "relay.example.org");
    EXPECT_EQ(mail.fromName, "Sender Name");
    EXPECT_FALSE(mail.logAsBody);
}

// The program without a window starts from the values a fresh window shows,
// so both run alike when a settings file is missing.
TEST(SettingsControls, AFreshWindowAndTheSettingsInMemoryAgree)
{
    TempDir dir;
    ScriptedBoxes boxes;
    TForm1 form(dir.path() + "/", { "kirvo2" });
    const SettingsHost& window = form.settingsControls();
    const MemorySettings memory;
    using Flag = SettingsHost::Flag;
    using Text = SettingsHost::Text;
    for (int f = 0; f <= static_cast<int>(Flag::MailUseExceptionFilter); ++f)
        EXPECT_EQ(memory.flag(static_cast<Flag>(f)), window.flag(static_cast<Flag>(f))) << "flag " << f;
    for (int t = 0; t <= static_cast<int>(Text::MailFromNameText); ++t)
        EXPECT_EQ(memory.text(static_cast<Text>(t)), window.text(static_cast<Text>(t))) << "text " << t;
}

TEST(SettingsControls, SaveAllSaysSoInTheStatusLine)
{
    TempDir dir;
    ScriptedBoxes boxes;
    TForm1 form(dir.path() + "/", { "kirvo2" });
    form.dxButton13->click();
    EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), "All settings saved");
    EXPECT_TRUE(fileExists(dir.file("Config/KirvoDiff.lst")));
}

} // namespace
