#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>

// User and group ids of two other users than the tests' own, for writers and
// readers the test process cannot look into: nobody's, and one that no
// account has. Only root may take them.
inline constexpr uid_t OtherUserId = 65534;
inline constexpr gid_t OtherGroupId = 65534;
inline constexpr uid_t ThirdUserId = 65533;
inline constexpr gid_t ThirdGroupId = 65533;

inline bool canTakeOtherUserIds()
{
    return ::geteuid() == 0;
}

// Runs `body` in a forked child, as another user when ids are given, so that
// a test can have a real process of another user write or read a file. The
// child reports through its exit code (body's result; 90 when the ids
// cannot be taken, 91 when body throws) and may tell the parent it is ready.
// It never returns into the test: it ends with _exit. A child still running
// when the object goes is killed.
class ForkedChild {
public:
    using Ready = std::function<void()>;

    explicit ForkedChild(const std::function<int(const Ready& ready)>& body, uid_t uid = static_cast<uid_t>(-1),
        gid_t gid = static_cast<gid_t>(-1))
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipeFds[0]);
            int code = 90;
            if (gid == static_cast<gid_t>(-1)
                || (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)) {
                const int readyFd = pipeFds[1];
                try {
                    code = body([readyFd] {
                        const char byte = 1;
                        [[maybe_unused]] const ssize_t n = ::write(readyFd, &byte, 1);
                    });
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "child: %s\n", e.what());
                    code = 91;
                } catch (...) {
                    code = 91;
                }
            }
            std::fflush(stderr);
            ::_exit(code);
        }
        ::close(pipeFds[1]);
        readyFd_ = pipeFds[0];
    }
    ~ForkedChild()
    {
        if (readyFd_ >= 0)
            ::close(readyFd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool started() const { return pid_ > 0; }

    // Whether the child said it is ready within `timeoutMs`.
    bool waitReady(int timeoutMs = 30000) const
    {
        pollfd p { readyFd_, POLLIN, 0 };
        char byte = 0;
        return ::poll(&p, 1, timeoutMs) == 1 && ::read(readyFd_, &byte, 1) == 1;
    }

    // The child's exit code once it has ended; -1 when it was killed by a
    // signal or has not ended within `timeoutMs` (it is then killed).
    int wait(int timeoutMs = 60000)
    {
        if (pid_ <= 0)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            if (done < 0 && errno != EINTR)
                return -1;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int readyFd_ = -1;
};
