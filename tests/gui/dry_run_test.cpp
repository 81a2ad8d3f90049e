/*
 * Checks that the form's dry run for a picked file only describes the work of each action row and
 * does none of it. The test inserts copy, move, external-program, process and pause rows, turns on
 * the exception filter, then reads the text of the dialog's DryRunText view. It also checks that
 * the file system is unchanged afterwards.
 */
#include "core/actions/action_row.h"
#include "gui/kirvoUnit1.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The dry run lists what each row would do with the picked file and does
// nothing: no copy, no move, no program started.
TEST(DryRun, ListsWhatEachRowWouldDoAndDoesNothing)
{
    TempDir dir;
    ScriptedBoxes boxes;
    // The temp directory, with a trailing slash, is the form's base path, and the single argument
    // is the program name, so no start-up switch applies.
    TForm1 form(dir.path() + "/", { "kirvo2" });
    std::filesystem::create_directories(dir.file("out"));
    const std::string file = dir.file("in/My Report.txt");
    std::filesystem::create_directories(dir.file("in"));
    writeFile(file, "x");

    // The move target "missing" is never created, so the move line must be listed without checking
    // that the directory exists. In the external row, %%1 must become the bare file name and %%2
    // the full path. The process row quotes a path, and the expected argument shows it without
    // quotes.
    const ActionRowText rows[] = {
        fileRow("FileCopy", dir.file("out"), false),
        fileRow("FileMove", dir.file("missing"), false),
        externalRow("/bin/echo", "--name=%%1 %%2", false),
        processRow("Start Process", "/usr/bin/touch '" + dir.file("made") + "'", false),
        pauseRow(5, true),
    };
    for (const ActionRowText& row : rows)
        form.insertActionRow(row.key, row.display);
    // This filter word is lower case, while the file name holds "Report", yet the expected skip
    // line still names it, so the match ignores case.
    form.ProcessFN1->setChecked(true);
    form.Edit7->setText(QStringLiteral("report"));

    QDialog* dialog = form.showDryRun(file);
    const auto* view = dialog->findChild<QPlainTextEdit*>(QStringLiteral("DryRunText"));
    ASSERT_NE(view, nullptr);
    const std::string text = view->toPlainText().toStdString();
    // Appending "\n" to each expected line requires it to end there, so a listed line that runs on
    // past the expected text does not count.
    for (const std::string& expected : std::vector<std::string> {
             "    copy to " + dir.file("out/My Report.txt"),
             "    move to " + dir.file("missing/My Report.txt"),
             "    program: /bin/echo",
             "    argument 1: --name=My Report.txt",
             "    argument 2: " + file,
             "    program: /usr/bin/touch",
             "    argument 1: " + dir.file("made"),
             "    skipped by the exception filter: name contains \"report\"",
         })
        EXPECT_NE(text.find(expected + "\n"), std::string::npos) << expected << "\n" << text;
    // The copy target stays empty, touch never created "made", and the source file is still in
    // place, so no copy, process or move ran.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("made")));
    EXPECT_TRUE(std::filesystem::exists(file));
    dialog->close();
}

} // namespace
