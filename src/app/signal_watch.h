#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into calls on the event loop's thread: a
// signal handler may do next to nothing, so it writes the signal's number
// into a socket pair that the event loop watches.
class SignalWatch : public QObject {
public:
    // `onSignal` runs on the thread that made the watch, once per signal.
    explicit SignalWatch(std::function<void(int signalNumber)> onSignal, QObject* parent = nullptr);
    ~SignalWatch() override;

    // False when the socket pair could not be made; nothing is watched then.
    bool isWatching() const { return notifier_ != nullptr; }
    // Turns one more signal into calls, such as SIGUSR1.
    void alsoWatch(int signalNumber);

private:
    std::function<void(int)> onSignal_;
    std::vector<int> extraSignals_;
    QSocketNotifier* notifier_ = nullptr;
};
