/*
 * Runs watchdog passes on a ServiceThread: pass() copies the watched names into a shared Pass and
 * posts it, and continuePass queries one service after another until it starts a stopped one. The
 * start's outcome comes back as a task of its own to startEnded, which feeds the policy and
 * resumes continuePass at the next name, so one pass spans several tasks; finishPass clears busy_
 * and reports. Each Pass holds the generation it began in; stop() and reset() raise generation_,
 * so the pass ends at its next check and what it still sends to the caller is dropped.
 */
#include "core/services/service_watchdog.h"

#include "common/text_helpers.h"
#include "core/services/Services.h"
#include "core/services/service_thread.h"

struct ServiceWatchdog::Pass {
    std::vector<std::string> watched;
    std::size_t next = 0;
    int generation = 0;
};

ServiceWatchdog::ServiceWatchdog(LogFunction log, QObject* parent)
    : ServiceWatchdog(std::move(log), ServiceWatchdogOptions {}, parent)
{
}

ServiceWatchdog::ServiceWatchdog(LogFunction log, ServiceWatchdogOptions options, QObject* parent)
    : QObject(parent)
    , log_(std::move(log))
    , options_(std::move(options))
{
    const int callTimeoutMs = options_.callTimeoutMs;
    const int startWaitMs = options_.startWaitMs;
    thread_ = std::make_unique<ServiceThread>(
        [callTimeoutMs, startWaitMs] { return std::make_unique<TNTServerServices>("", callTimeoutMs, startWaitMs); });
}

ServiceWatchdog::~ServiceWatchdog()
{
    // Stopping first makes a pending start wait's cancel check say yes and keeps anything more
    // from reaching the caller.
    stop();
    // The thread ends before the pointer to it goes: a start wait that ends
    // meanwhile posts its next step through it.
    thread_->finish();
    thread_.reset();
}

void ServiceWatchdog::setGiveUpAlert(GiveUpAlert alert)
{
    alert_ = std::move(alert);
}

void ServiceWatchdog::pass(std::vector<std::string> watched)
{
    // The exchange sets busy_ and tells whether it was already set, so only one of two quick calls
    // posts a pass; finishPass clears it on the thread.
    if (stopped_ || busy_.exchange(true))
        return;
    auto p = std::make_shared<Pass>();
    p->watched = std::move(watched);
    p->generation = generation_;
    thread_->post([this, p] { runPass(p); });
}

void ServiceWatchdog::reset()
{
    ++generation_;
    stopped_ = false;
    // The policy belongs to the thread, so it is cleared there, as a task after those posted
    // before it.
    thread_->post([this] { policy_.clear(); });
}

void ServiceWatchdog::stop()
{
    ++generation_;
    stopped_ = true;
}

bool ServiceWatchdog::current(const Pass& pass) const
{
    // generation_ is atomic because it is read here on the thread while the caller's thread raises
    // it.
    return pass.generation == generation_;
}

ServiceStartPolicy::TimePoint ServiceWatchdog::now() const
{
    return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void ServiceWatchdog::toCaller(const Pass& pass, std::function<void()> deliver)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = pass.generation, deliver = std::move(deliver)] {
            // Checked again on the caller's thread: a stop or reset made after the delivery was
            // queued drops it.
            if (!stopped_ && generation == generation_)
                deliver();
        },
        Qt::QueuedConnection);
}

void ServiceWatchdog::log(const Pass& pass, const std::string& line)
{
    toCaller(pass, [this, line] {
        if (log_)
            log_(line);
    });
}

void ServiceWatchdog::runPass(const std::shared_ptr<Pass>& pass)
{
    std::string text;
    for (const std::string& line : pass->watched)
        text += line + "\r\n";
    // Blank names only, or a pass stopped or reset before it ran, ends at once; finishPass still
    // clears busy_.
    if (Trim(text).empty() || !current(*pass)) {
        finishPass(pass);
        return;
    }
    // No start wait is pending between passes, so the manager may be
    // opened again here when it was lost.
    thread_->manager();
    continuePass(pass);
}

void ServiceWatchdog::continuePass(const std::shared_ptr<Pass>& pass)
{
    TNTServerServices& manager = thread_->manager();
    // pass->next is moved past each name as it is taken, so a pass resumed after a start goes on
    // at the following name.
    while (pass->next < pass->watched.size() && current(*pass)) {
        const std::string& service = pass->watched[pass->next++];
        manager.QueryService(service);
        // An empty Status means an unknown or unreadable service, which falls through every branch
        // and changes nothing.
        const std::string state = UpperCase(manager.Info.Status);
        if (state == "STOPPING") {
            log(*pass, "Service " + service + " --> Service Registered as Stopping.");
        } else if (state == "STARTING") {
            log(*pass, "Service " + service + " --> Service is Starting/Pending.");
        } else if (state == "STOPPED") {
            const ServiceStartPolicy::TimePoint began = now();
            // A given-up service, or one still in its back-off, is passed over without a line.
            if (!policy_.mayStart(service, began))
                continue;
            log(*pass, "Service " + service + " --> Stopped. Now starting");
            manager.StartServiceAndWait(
                service, thread_->context(), [this, pass] { return !current(*pass); },
                [this, pass, service, began](const TServiceStartResult& result) {
                    // Goes on as a task of its own, out of the manager's call.
                    thread_->post([this, pass, service, began, result] { startEnded(pass, service, began, result); });
                });
            // The pass pauses here and resumes in startEnded, which `done` posts as a separate
            // task even when it is called before StartServiceAndWait returns.
            return;
        } else if (!state.empty()) {
            // Any other known state, such as RUNNING, counts as up and clears the service's
            // record.
            policy_.cameUp(service);
        }
    }
    finishPass(pass);
}

void ServiceWatchdog::startEnded(const std::shared_ptr<Pass>& pass, const std::string& service,
    ServiceStartPolicy::TimePoint began, const TServiceStartResult& result)
{
    // A cancelled wait or a pass from an earlier generation ends without counting a failure.
    if (result.Cancelled || !current(*pass)) {
        finishPass(pass);
        return;
    }
    if (result.Running) {
        policy_.cameUp(service);
    } else if (!result.Reason.empty()) {
        if (policy_.reasonChanged(service, result.Reason))
            log(*pass, "  " + result.Reason);
        if (policy_.failed(service, began)) {
            log(*pass,
                "Service " + service + " --> Not started again: " + std::to_string(ServiceStartPolicy::FailuresToGiveUp)
                    + " starts failed within an hour");
            // Sent through toCaller, so a stop or reset drops the alert as it drops log lines.
            toCaller(*pass, [this, service, reason = result.Reason] {
                if (alert_)
                    alert_(service, reason);
            });
        }
    }
    // Goes on at the next name whatever the outcome.
    continuePass(pass);
}

void ServiceWatchdog::finishPass(const std::shared_ptr<Pass>& pass)
{
    // busy_ is cleared before passFinished is queued, so a pass asked for from its handler is
    // taken.
    busy_ = false;
    toCaller(*pass, [this] { emit passFinished(); });
}
