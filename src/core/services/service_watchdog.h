#pragma once

#include "core/services/service_start_policy.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ServiceThread;
struct TServiceStartResult;

// Settings a test changes; the program uses the defaults.
struct ServiceWatchdogOptions {
    // Bounds each call to the service manager.
    int callTimeoutMs = 5000;
    // Bounds the wait for a started service to run.
    int startWaitMs = 30000;
    // The clock of the back-off and of the give-up window; called on the
    // watchdog's thread. Empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The service watchdog: a pass looks at each watched service and starts
// the stopped ones, logging what it sees:
//   "Service <name> --> Service Registered as Stopping."
//   "Service <name> --> Service is Starting/Pending."
//   "Service <name> --> Stopped. Now starting"
// A start that does not bring the service up adds its reason as a second
// line, "  <reason>", when that reason differs from the one told last for
// the service; ServiceStartPolicy decides when the next start may begin and
// when the service is given up, which is logged once:
//   "Service <name> --> Not started again: 5 starts failed within an hour"
//
// The manager connection, every call to it and the wait after a start live
// on the watchdog's own thread, so nothing here blocks the caller's thread.
// Its functions are called on the thread that made it; log lines, the
// give-up alert and passFinished arrive there, in order, through that
// thread's event loop, so `log` and the alert must not throw. A service
// that is given up, or waits out its back-off, is passed over without a
// line; one seen up again starts afresh.
class ServiceWatchdog : public QObject {
    Q_OBJECT
public:
    using LogFunction = std::function<void(const std::string&)>;
    using GiveUpAlert = std::function<void(const std::string& service, const std::string& reason)>;

    explicit ServiceWatchdog(LogFunction log, QObject* parent = nullptr);
    ServiceWatchdog(LogFunction log, ServiceWatchdogOptions options, QObject* parent = nullptr);
    // Stops and ends the thread: a pending start wait ends at its next step;
    // at worst a call to the manager under way is waited for.
    ~ServiceWatchdog() override;

    // Called when the watchdog gives up on a service, with the latest reason.
    void setGiveUpAlert(GiveUpAlert alert);

    // One pass over the watched services (short names, in order). Returns at
    // once. A pass asked for while one runs (its start wait included) is
    // dropped, so passes never overlap; so is one asked for after stop().
    void pass(std::vector<std::string> watched);
    // Monitoring starts: counts, back-offs and given-up services are
    // forgotten, and passes are taken again.
    void reset();
    // Monitoring stops: no new start begins, a pending start wait ends at
    // its next step, and no log line, alert or passFinished arrives after
    // this returns.
    void stop();

    // Whether a pass is under way.
    bool busy() const { return busy_; }

signals:
    // A pass has ended (not sent for a pass that stop() cut short).
    void passFinished();

private:
    struct Pass;

    // On the watchdog's thread.
    void runPass(const std::shared_ptr<Pass>& pass);
    void continuePass(const std::shared_ptr<Pass>& pass);
    void startEnded(const std::shared_ptr<Pass>& pass, const std::string& service, ServiceStartPolicy::TimePoint began,
        const TServiceStartResult& result);
    void finishPass(const std::shared_ptr<Pass>& pass);
    bool current(const Pass& pass) const;
    ServiceStartPolicy::TimePoint now() const;
    // Runs `deliver` on the caller's thread, unless the pass's run was
    // stopped or reset by then.
    void toCaller(const Pass& pass, std::function<void()> deliver);
    void log(const Pass& pass, const std::string& line);

    LogFunction log_;
    GiveUpAlert alert_;
    ServiceWatchdogOptions options_;
    // Written on the caller's thread only; the watchdog's thread reads the
    // generation to tell whether its pass still belongs to the current run.
    std::atomic<int> generation_ { 0 };
    bool stopped_ = false;
    std::atomic<bool> busy_ { false };
    // The watchdog's thread only.
    ServiceStartPolicy policy_;
    std::unique_ptr<ServiceThread> thread_;
};
