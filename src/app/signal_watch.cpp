/*
 * Routes POSIX signals to a callback on the event loop's thread through a socket pair. The handler
 * writes one byte per signal into one end, and a read notifier on the other end drains it and
 * calls the callback. The pair and the handlers belong to the whole process: the constructor
 * installs them, and the destructor restores the default handlers and closes both ends.
 */
#include "app/signal_watch.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Global because the signal handler can reach only globals; the loop reads [0] and the handler
// writes [1].
int signalPipe[2] = { -1, -1 };

void onSignalArrived(int number)
{
    const char byte = static_cast<char>(number);
    // A full pipe already holds a signal that the loop will see.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent)
    , onSignal_(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onSignalArrived;
    sigemptyset(&action.sa_mask);
    // Lets system calls that the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(number, &action, nullptr);
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        // The socket is non-blocking, so the loop stops at an empty pipe, and several signals
        // queued before the notifier fires are all delivered.
        while (::read(signalPipe[0], &number, 1) == 1)
            onSignal_(number);
    });
}

void SignalWatch::alsoWatch(int signalNumber)
{
    if (notifier_ == nullptr)
        return;
    struct sigaction action { };
    action.sa_handler = onSignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, nullptr) == 0)
        extraSignals_.push_back(signalNumber);
}

SignalWatch::~SignalWatch()
{
    if (notifier_ == nullptr)
        return;
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(number, &action, nullptr);
    for (const int number : extraSignals_)
        ::sigaction(number, &action, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
}
