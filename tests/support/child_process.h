#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

// A child of the test process that waits for its end, so tests can look at
// a real process they control: its priority, its times, its death. The
// child runs only async-signal-safe code. It is killed and reaped when the
// object goes.
class ChildProcess {
public:
    enum class Kind {
        Waiting, // sleeps until killed
        BusyThenWaiting, // uses `busySeconds` of processor time first
        Exiting, // ends at once; a zombie until reaped
    };

    explicit ChildProcess(Kind kind, double busySeconds = 0)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (kind == Kind::Exiting)
                ::_exit(0);
            if (kind == Kind::BusyThenWaiting) {
                timespec used {};
                volatile unsigned long spin = 0;
                do {
                    for (int i = 0; i < 100000; ++i)
                        spin = spin + 1;
                    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
                } while (static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9 < busySeconds);
            }
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        readyFd_ = ready[0];
    }
    ~ChildProcess()
    {
        if (readyFd_ >= 0)
            ::close(readyFd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until a waiting child has done its work and waits, or until
    // `timeoutMs` passes.
    bool waitReady(int timeoutMs = 60000) const
    {
        pollfd p { readyFd_, POLLIN, 0 };
        char byte = 0;
        return ::poll(&p, 1, timeoutMs) == 1 && ::read(readyFd_, &byte, 1) == 1;
    }

    // Ends the child and collects it.
    void end()
    {
        ::kill(pid_, SIGKILL);
        reap();
    }

private:
    void reap()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int readyFd_ = -1;
};
