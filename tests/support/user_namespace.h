#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Runs the current test again in a child process with a user namespace of
// its own, mapped to the test's user as root. The kernel keeps some limits
// per user namespace (the inotify watches and instances under
// /proc/sys/user): the child may lower them there, and no other process on
// the machine sees the change.
//
//   TEST(Suite, Name)
//   {
//       RUN_IN_OWN_USER_NAMESPACE();
//       // From here on, the child only.
//   }
//
// The test passes when the child's run of it passes, and is skipped where
// user namespaces cannot be made (a kernel or container that forbids them).
#define RUN_IN_OWN_USER_NAMESPACE()                                                                                    \
    do {                                                                                                               \
        if (!::user_namespace::inside()) {                                                                             \
            const int code = ::user_namespace::runCurrentTest();                                                       \
            if (code == ::user_namespace::Unavailable)                                                                 \
                GTEST_SKIP() << "no user namespace can be made here";                                                  \
            ASSERT_EQ(code, 0) << "the test failed in its own user namespace (its output is above)";                   \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

namespace user_namespace {

inline constexpr const char* Marker = "KIRVO_TEST_IN_OWN_USER_NAMESPACE";
// The child's exit code when the namespace cannot be made.
inline constexpr int Unavailable = 77;

inline bool inside()
{
    return std::getenv(Marker) != nullptr;
}

namespace detail {
// Only calls that are safe between fork and exec.
inline bool writeAll(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<size_t>(size)) == size;
    ::close(fd);
    return ok;
}
} // namespace detail

// The child's exit code (0: its test passed or skipped), Unavailable, or -1
// when it died or did not end within `timeoutMs` (it is then killed).
inline int runCurrentTest(int timeoutMs = 240000)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    self[length] = '\0';
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<char*> args { self, filter.data(), nullptr };
    std::string marker = std::string(Marker) + "=1";
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.push_back(*variable);
    environment.push_back(marker.data());
    environment.push_back(nullptr);
    char uidMap[64];
    char gidMap[64];
    std::snprintf(uidMap, sizeof uidMap, "0 %u 1\n", static_cast<unsigned>(::geteuid()));
    std::snprintf(gidMap, sizeof gidMap, "0 %u 1\n", static_cast<unsigned>(::getegid()));
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::unshare(CLONE_NEWUSER) != 0 || !detail::writeAll("/proc/self/setgroups", "deny")
            || !detail::writeAll("/proc/self/uid_map", uidMap) || !detail::writeAll("/proc/self/gid_map", gidMap))
            ::_exit(Unavailable);
        ::execve(self, args.data(), environment.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace user_namespace
