#pragma once

#include <functional>

class Monitor;

// How long the end waits for a cancelled action list to reach its end.
inline constexpr int EndWaitMs = 1500;

// "Stop Monitor"'s log line at the end (the END button, SIGTERM, SIGINT), or
// none (the tray's "Exit Kirvo2").
enum class EndLine { Stopped, None };

// The one end of both programs. Stops monitoring when it runs, with or
// without its log line (the queue's journal records the clean stop either
// way, so the next start does not take it for a crash), which cancels the
// action list that runs; waits up to `waitMs` for that list; writes the log
// and what `flush` writes (kirvo2d's standard error); and returns `status`
// for the event loop to end with. A pause or a mail send ends at the cancel;
// any other step ends first, or at its own deadline. A list still running
// after the wait (a long copy, a system call stuck past its deadline) is not
// waited for: the process leaves at once through `leaveNow` (_exit unless a
// test gives another) with `status`, so no thread runs on into the
// destruction of the program's objects; its file stays in the journal and
// is queued again at the next start.
int leaveProgram(Monitor& monitor, EndLine line, int status = 0, const std::function<void()>& flush = {},
    int waitMs = EndWaitMs, void (*leaveNow)(int status) = nullptr);
