#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Starting and stopping processes. Functions that return an int give 0 on
// success or the errno value of the failure.

// Splits a command line into words the way a POSIX shell does, without
// being one: blanks, tabs and line breaks separate words; '...' keeps
// everything literally; "..." keeps everything except that a backslash
// escapes $ ` " \ and a line break; outside quotes a backslash keeps the next
// character (a backslash before a line break removes both). Nothing is
// expanded and no character is an operator: $HOME, *, ~, >, | and ; are
// plain text. "" and '' give an empty word. nullopt when a quote is not
// closed.
std::optional<std::vector<std::string>> splitCommandLine(const std::string& commandLine);

// `word` written so that splitCommandLine reads it back as that one word:
// unchanged when it holds no blank, quote or backslash (and is not empty),
// otherwise inside double quotes with " \ $ and ` escaped by a backslash.
std::string quoteCommandWord(const std::string& word);

// Starts the program argv[0] (searched in PATH when it holds no "/") with
// `argv`, detached: in a new process group, with the caller's environment, no
// descriptor but 0, 1 and 2 inherited, signal mask and ignored signals reset.
// It runs in `workingFolder` when that is not empty, else in the caller's
// current directory; the caller's own current directory never changes. A
// relative program path that holds a "/" is read from that folder, as if the
// caller had entered it first. When the folder cannot be entered nothing runs
// and `folderFailed`, if given, is set. The new process is not our child, so
// no zombie is ever left behind. Returns once the program runs or could not
// be started.
int startDetached(
    const std::vector<std::string>& argv, const std::string& workingFolder = {}, bool* folderFailed = nullptr);

// Ends the process at once (SIGKILL).
int killProcess(pid_t pid);
