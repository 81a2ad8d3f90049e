#pragma once

#include <string>
#include <string_view>

// One row of the action list: the line "key=display". The key carries the
// kind, two arguments and the filter flag separated by "/"; the display text
// is for the user and never parsed.
//
// Texts the user typed go into the key escaped ("%" -> "%25", "/" -> "%2F",
// "=" -> "%3D", a blank at either end -> "%20"), because every path here
// holds "/" and a "/" or "=" would shift the fields, and the fields are
// trimmed when read. Rows stored before the escaping read as they always
// did.

// Appended to the display text of a row that uses the exception filter.
inline constexpr std::string_view FilterSuffixText = " [Using Exception Filter]";

// FilterSuffixText when `useFilter`, empty otherwise.
std::string FilterSuffix(bool useFilter);

// The key's filter flag field: "-1" or "0".
std::string filterFlagText(bool useFilter);

// Escapes "%", "/" and "=" for the key, and blanks and tabs at either end
// ("%20", "%09"), which reading the row would otherwise trim away.
std::string escapeKeyText(const std::string& text);

// Undoes escapeKeyText: decodes "%25", "%2F", "%3D", "%20" and "%09" (hex in
// either case) in one pass; any other "%" stays as it is.
std::string unescapeKeyText(const std::string& text);

struct ActionRowText {
    std::string key;
    std::string display;

    std::string line() const { return key + "=" + display; }
};

// Sub-action words of the action pages' drop-down lists, as they stand.
inline constexpr std::string_view StopProcessAction = "Stop Process";
inline constexpr std::string_view StartProcessAction = "Start Process";
inline constexpr std::string_view FileCopyAction = "FileCopy";
inline constexpr std::string_view FileMoveAction = "FileMove";
inline constexpr std::string_view FileDeleteAction = "FileDelete";
// The target stored for a delete row.
inline constexpr std::string_view DeleteTarget = "NA";

// "Process  /  <subAction>  /  <name> / <flag>" = "<subAction> --> <name>".
// For "Stop Process" the caller first reduces the name with
// stopProcessFileName; "Start Process" keeps the whole program path.
ActionRowText processRow(const std::string& subAction, const std::string& processOrProgram, bool useFilter);

// What a "Stop Process" row stores of the typed name: its file-name part.
std::string stopProcessFileName(const std::string& typedName);

// "FILE  /  <subAction>  /  <target> / <flag>"; a delete row passes
// DeleteTarget as the target. An empty sub-action is stored as it is.
ActionRowText fileRow(const std::string& subAction, const std::string& target, bool useFilter);

// "External  /  <application>  /  <commandLine> / <flag>" =
// "<application> --> <commandLine>".
ActionRowText externalRow(const std::string& application, const std::string& commandLine, bool useFilter);

// One second gives the "RealPause" row ("Pause 1 Sec "), any other length
// the "PauseAdd" row ("Pause <n> Secs ").
ActionRowText pauseRow(int seconds, bool useFilter);

// The seconds an item of the pause list names: its leading number ("1 sec"
// gives 1, "60 Secs" 60); 0 when it starts with no number.
int pauseSecondsOfItem(const std::string& item);

// "SENDMAIL / SENDMAIL / SENDMAIL' / <flag>" = "Sending Mail --> <recipient>".
// The recipient is only shown; the mail settings are read when the row runs.
ActionRowText sendMailRow(const std::string& recipient, bool useFilter);

// "NETSEND / <recipient> / NETSEND /<flag>" = "NET Send message --> <recipient>".
ActionRowText netSendRow(const std::string& recipient, bool useFilter);

// A row as the executor reads it. Kinds, sub-actions, tags and net-send
// recipients are upper case; what reaches the file system or starts a
// program (a target, a process name or program path, an application and its
// command line) keeps the letter case it was typed in, because names here
// are case-sensitive.
struct ActionRow {
    std::string kind; // trimmed, upper case
    std::string firstArgument; // trimmed, cut before "=", unescaped
    std::string secondArgument; // the same
    bool filterFlag = false;
};

// Reads the line field by field: field 0, 1 and 2 of the whole line split at
// "/"; an argument holding "=" is cut before it. The flag is read only when
// the line has at least four "/" fields, as field 3 of the part before the
// first "=". Raises EConvertError when that flag field is not a boolean.
ActionRow readActionRow(const std::string& line);
