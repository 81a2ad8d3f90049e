#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Starts the command line as a detached process: split into program and
// arguments as a shell splits words, but without a shell; new process group,
// the caller's environment and current directory; nothing waits for it and
// no zombie is left. Nothing is raised; the reason of a failure (a quote
// not closed, a program that cannot be started) is returned, empty when the
// program runs.
std::string ExecuteCommand(const std::string& commandLine);

// The same, with "%%1" in any word standing for the name of `filePath`
// without its folder, "%%2" for the whole path and "%%3" for its folder
// (ending in "/"). They are replaced after the line is split into words,
// every occurrence once, so the file's name reaches the program as exactly
// the text of its word, whatever it holds, and is never read by a shell or
// replaced again.
std::string ExecuteCommand(const std::string& commandLine, const std::string& filePath);

// The same, with the program started in `workingFolder` when that is not
// empty; the program's own current directory is never changed. Raises
// std::runtime_error naming the folder and the system's reason when the
// folder cannot be entered; nothing is started then.
std::string ExecuteCommand(
    const std::string& commandLine, const std::string& filePath, const std::string& workingFolder);

// One word with the three placeholders replaced, as ExecuteCommand does.
std::string substituteFileInWord(const std::string& word, const std::string& filePath);

// Stops (SIGKILL) every process whose executable file name, or whole
// executable path, equals `name` ignoring letter case. True when the last
// stop request succeeded. The program never stops itself: when its own
// process matches, it is left running and `skippedOwnProcess` is called
// with its process id.
bool StopProcessByName(const std::string& name, const std::function<void(pid_t)>& skippedOwnProcess = {});
