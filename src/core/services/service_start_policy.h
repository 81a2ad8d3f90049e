#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

// When the service watchdog may start a stopped service again. After a
// start that did not bring the service up, the next one waits: 5 s, then
// twice as long after each further failure, at most 5 minutes. After 5
// failed starts within an hour the service is given up: it is not started
// again until it is seen up or the policy is cleared. A service seen up
// starts afresh. Like systemd's StartLimitBurst, it keeps a service that
// cannot start from being restarted for ever.
class ServiceStartPolicy {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds FirstBackOff { 5 };
    static constexpr std::chrono::seconds LongestBackOff { 300 };
    static constexpr int FailuresToGiveUp = 5;
    static constexpr std::chrono::hours FailureWindow { 1 };

    // Whether a start may begin now: the service is not given up and its
    // back-off has passed.
    bool mayStart(const std::string& service, TimePoint now) const;
    // A start begun at `began` did not bring the service up. True when this
    // failure gives the service up; that happens once.
    bool failed(const std::string& service, TimePoint began);
    // Whether `reason` differs from the reason last given for the service;
    // remembers it, so the same reason is told once.
    bool reasonChanged(const std::string& service, const std::string& reason);
    // The service was seen up: its failures, back-off, reason and give-up
    // are forgotten.
    void cameUp(const std::string& service);
    void clear();

private:
    struct Record {
        std::deque<TimePoint> failures; // within the window, oldest first
        int inARow = 0; // failures since the service was last up
        TimePoint nextTry {};
        bool givenUp = false;
        std::string reason;
    };
    std::map<std::string, Record> records_;
};
