/*
 * Checks the one-line text form of a configured action. The builders write a key part of
 * slash-separated fields, a flag of -1 or 0, then "=" and a display text, with a suffix added when
 * the filter flag is set. readActionRow parses such a line back into the kind, two arguments and
 * the flag. Key fields are escaped so that "/", "=", "%" and blanks at either end survive the
 * round trip. Lines stored without escaping must still read, and a flag field that is not a
 * boolean must raise EConvertError.
 */
#include "core/actions/action_row.h"

#include "common/errors.h"
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Only the key fields are escaped: the "/usr/bin/gedit" case stores "%2Fusr%2Fbin%2Fgedit" in the
// key, but the raw path after the arrow. Process, file and external rows put "  /  " between key
// fields, while pause rows use a bare "/". An empty file operation still keeps its field, which is
// why the key shows "FILE  /    /".
TEST(ActionRow, BuildersGiveTheExactLines)
{
    // Pause rows pick their words by count: 1 gives "RealPause" and "Sec", and 10 or 35 give
    // "PauseAdd" and "Secs". The display text always ends in a blank, so a set flag leaves two
    // blanks before "[Using Exception Filter]".
    const std::pair<std::string, std::string> cases[] = {
        { processRow("Stop Process", "notepad.exe", true).line(),
            "Process  /  Stop Process  /  notepad.exe / -1=Stop Process --> notepad.exe [Using Exception Filter]" },
        { processRow("Start Process", "/usr/bin/gedit", false).line(),
            "Process  /  Start Process  /  %2Fusr%2Fbin%2Fgedit / 0=Start Process --> /usr/bin/gedit" },
        { fileRow("FileCopy", "/srv/out", false).line(),
            "FILE  /  FileCopy  /  %2Fsrv%2Fout / 0=FileCopy --> /srv/out" },
        { fileRow("FileMove", "/srv/out", true).line(),
            "FILE  /  FileMove  /  %2Fsrv%2Fout / -1=FileMove --> /srv/out [Using Exception Filter]" },
        { fileRow("FileDelete", "NA", false).line(), "FILE  /  FileDelete  /  NA / 0=FileDelete --> NA" },
        { fileRow("", "/srv/out", false).line(), "FILE  /    /  %2Fsrv%2Fout / 0= --> /srv/out" },
        { externalRow("/opt/tools/conv", "-q", false).line(),
            "External  /  %2Fopt%2Ftools%2Fconv  /  -q / 0=/opt/tools/conv --> -q" },
        { externalRow("/opt/conv", "/Par1 a=b 100%", false).line(),
            "External  /  %2Fopt%2Fconv  /  %2FPar1 a%3Db 100%25 / 0=/opt/conv --> /Par1 a=b 100%" },
        { pauseRow(1, true).line(), "PAUSE/1/RealPause/-1=Pause 1 Sec  [Using Exception Filter]" },
        { pauseRow(10, false).line(), "PAUSE/10/PauseAdd/0=Pause 10 Secs " },
        { pauseRow(35, true).line(), "PAUSE/35/PauseAdd/-1=Pause 35 Secs  [Using Exception Filter]" },
        { sendMailRow("ops@example.org", false).line(),
            "SENDMAIL / SENDMAIL / SENDMAIL' / 0=Sending Mail --> ops@example.org" },
        { sendMailRow("a@b.c", true).line(),
            "SENDMAIL / SENDMAIL / SENDMAIL' / -1=Sending Mail --> a@b.c [Using Exception Filter]" },
        { netSendRow("PC12", true).line(),
            "NETSEND / PC12 / NETSEND /-1=NET Send message --> PC12 [Using Exception Filter]" },
        { netSendRow("\"Name\"", false).line(), "NETSEND / \"Name\" / NETSEND /0=NET Send message --> \"Name\"" },
    };
    for (const auto& [built, expected] : cases)
        EXPECT_EQ(built, expected);
}

// Covers the small helpers the builders are made of, plus the parse of a pause list item.
TEST(ActionRow, BuilderPieces)
{
    EXPECT_EQ(FilterSuffix(true), " [Using Exception Filter]");
    EXPECT_EQ(FilterSuffix(false), "");
    EXPECT_EQ(filterFlagText(true), "-1");
    EXPECT_EQ(filterFlagText(false), "0");
    // Only the part after the last "/" is kept, and a bare name comes back unchanged.
    EXPECT_EQ(stopProcessFileName("/usr/bin/gedit"), "gedit");
    EXPECT_EQ(stopProcessFileName("gedit"), "gedit");

    // An item of the pause list gives the seconds it names.
    const std::pair<std::string, int> items[] = { { "1 sec", 1 }, { "5 Secs", 5 }, { "15 Secs", 15 }, { "30 Secs", 30 },
        { "60 Secs", 60 }, { " 90 Secs", 90 }, { "", 0 }, { "Secs", 0 }, { "-5 Secs", 0 }, { "0 Secs", 0 },
        { "99999999999 Secs", 0 } };
    // A count is accepted only if it is positive and fits. "-5", "0", an empty item, a bare "Secs"
    // and an eleven-digit number all give 0. A leading blank and the lower-case "sec" are still
    // read.
    for (const auto& [item, seconds] : items)
        EXPECT_EQ(pauseSecondsOfItem(item), seconds) << item;
    // A parsed item fed back into pauseRow picks the word form by its value: 60 gives "PauseAdd",
    // while 1 gives "RealPause" with the singular "Sec".
    EXPECT_EQ(pauseRow(pauseSecondsOfItem("60 Secs"), false).line(), "PAUSE/60/PauseAdd/0=Pause 60 Secs ");
    EXPECT_EQ(pauseRow(pauseSecondsOfItem("1 sec"), false).line(), "PAUSE/1/RealPause/0=Pause 1 Sec ");

    // Whatever is typed, the key keeps exactly its three separators.
    const auto key = externalRow("/a/b=c/", "/x /y", true).key;
    // Three "/" separators split the key into 4 fields.
    EXPECT_EQ(CountFields(key, "/"), 4) << key;
    EXPECT_EQ(key.find('='), std::string::npos) << key;
}

// escapeKeyText writes "%" as "%25", "/" as "%2F" and "=" as "%3D". Blanks and tabs are escaped
// only at either end, as "%20" and "%09". unescapeKeyText must give back exactly the typed text.
TEST(ActionRow, EscapingRoundTrips)
{
    const std::pair<const char*, const char*> cases[] = {
        { "a%b/c=d", "a%25b%2Fc%3Dd" },
        { "", "" },
        { "%2F", "%252F" },
        { "plain text", "plain text" },
        { "///", "%2F%2F%2F" },
        // Blanks at the ends survive the trimming of the fields.
        { " /out/dir ", "%20%2Fout%2Fdir%20" },
        { "\t two  words\t", "%09%20two  words%09" },
        { "   ", "%20%20%20" },
    };
    for (const auto& [typed, escaped] : cases) {
        EXPECT_EQ(escapeKeyText(typed), escaped);
        EXPECT_EQ(unescapeKeyText(escaped), typed);
    }
    // Lower-case hex decodes; any other "%" stays as it is.
    const std::pair<const char*, const char*> decodeOnly[] = {
        { "%2f%3d", "/=" },
        { "%41", "%41" },
        { "100%", "100%" },
        { "%2", "%2" },
        { "C:\\Out", "C:\\Out" },
        { "%%2F", "%/" },
    };
    for (const auto& [stored, read] : decodeOnly)
        EXPECT_EQ(unescapeKeyText(stored), read) << stored;
}

// Pairs a stored line with the row it should read as. Only kind, the two arguments and filterFlag
// are compared.
struct ReadCase {
    std::string line;
    ActionRow expected;
};

// Old rows such as the "C:\Out" one hold no escapes, and reading them unchanged depends on
// unescaping touching only the codes the writer emits. "%41" in the old file row shows this. The
// flag field is read as "-1", "0" or "TRUE", in either case, and surrounding blanks are trimmed.
TEST(ActionRow, ReadBackTable)
{
    // In the rows with fewer than three "/", the expected second argument repeats the text of the
    // first field after the kind, such as "FileDelete" or "5".
    const ReadCase cases[] = {
        // Rows built here, with texts holding "/", "=" and "%".
        { fileRow("FileCopy", "/srv/out=x", true).line(), { "FILE", "FILECOPY", "/srv/out=x", true } },
        { externalRow("/opt/conv", "/Par1 /Par2", false).line(), { "EXTERNAL", "/opt/conv", "/Par1 /Par2", false } },
        { fileRow("FileMove", "/srv/out ", false).line(), { "FILE", "FILEMOVE", "/srv/out ", false } },
        { processRow("Start Process", "/opt/My Tools/run 50%", false).line(),
            { "PROCESS", "START PROCESS", "/opt/My Tools/run 50%", false } },
        { netSendRow("pc/12", true).line(), { "NETSEND", "PC/12", "NETSEND", true } },
        { pauseRow(10, false).line(), { "PAUSE", "10", "PAUSEADD", false } },
        { sendMailRow("x/y=z", false).line(), { "SENDMAIL", "SENDMAIL", "SENDMAIL'", false } },
        // Rows stored before the escaping read as they always did.
        { "FILE  /  FileCopy  /  C:\\Out / 0=FileCopy --> C:\\Out", { "FILE", "FILECOPY", "C:\\Out", false } },
        { "Process  /  Stop Process  /  notepad.exe / -1=Stop Process --> notepad.exe [Using Exception Filter]",
            { "PROCESS", "STOP PROCESS", "notepad.exe", true } },
        { "External  /  C:\\Tools\\conv.exe  /  -q / 0=C:\\Tools\\conv.exe --> -q",
            { "EXTERNAL", "C:\\Tools\\conv.exe", "-q", false } },
        { "PAUSE/1/RealPause/-1=Pause 1 Sec  [Using Exception Filter]", { "PAUSE", "1", "REALPAUSE", true } },
        { "NETSEND / pc12 / netsend /-1=NET Send message --> pc12", { "NETSEND", "PC12", "NETSEND", true } },
        { "FILE  /  FileCopy  /  C:\\100%41 / 0=x", { "FILE", "FILECOPY", "C:\\100%41", false } },
        // Words are read upper case; what reaches the system keeps its case.
        { "file  /  filecopy  /  %2fx / TRUE=", { "FILE", "FILECOPY", "/x", true } },
        { "hello / a / b / 0=", { "HELLO", "A", "B", false } },
        // The initial empty row, and rows with fewer than three "/" (no flag;
        // an argument running into the display text is cut at the "=").
        { "=", { "", "", "", false } },
        { "FILE / FileDelete=x", { "FILE", "FILEDELETE", "FileDelete", false } },
        { "PAUSE/5=Pause 5 Secs ", { "PAUSE", "5", "5", false } },
    };
    for (const auto& c : cases) {
        const ActionRow row = readActionRow(c.line);
        EXPECT_EQ(row.kind, c.expected.kind) << c.line;
        EXPECT_EQ(row.firstArgument, c.expected.firstArgument) << c.line;
        EXPECT_EQ(row.secondArgument, c.expected.secondArgument) << c.line;
        EXPECT_EQ(row.filterFlag, c.expected.filterFlag) << c.line;
    }
}

// The fourth key field must read as a boolean. Anything else, including text pushed into that
// place by an unescaped "/" or "=", raises EConvertError instead of being taken as false.
TEST(ActionRow, FlagThatIsNotABooleanRaises)
{
    const char* lines[] = {
        "PAUSE/5/PauseAdd/maybe=Pause 5 Secs ",
        // Unescaped "/" or "=" in an old row shifts the flag onto other text.
        "External  /  C:\\Tools\\conv.exe  /  /Par1 /Par2 / 0=C:\\Tools\\conv.exe --> /Par1 /Par2",
        "FILE  /  FileMove  /  C:\\a=b / 0=FileMove --> C:\\a=b",
        // Three "/" only in the display text: the key part has no field 3.
        "FILE=a/b/c/d",
    };
    for (const char* line : lines)
        EXPECT_THROW(readActionRow(line), EConvertError) << line;
}

} // namespace
