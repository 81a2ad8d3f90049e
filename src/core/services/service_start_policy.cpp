/*
 * Keeps one record per service, made on its first failure or reason and erased when the service is
 * seen up, and decides from it when the next start may begin.
 */
#include "core/services/service_start_policy.h"

#include <algorithm>

bool ServiceStartPolicy::mayStart(const std::string& service, TimePoint now) const
{
    const auto found = records_.find(service);
    if (found == records_.end())
        return true;
    // A service with no record, one never failed, may start at once.
    return !found->second.givenUp && now >= found->second.nextTry;
}

bool ServiceStartPolicy::failed(const std::string& service, TimePoint began)
{
    Record& r = records_[service];
    r.failures.push_back(began);
    // Failures one hour or more before this start are dropped, so the count is of the last hour.
    while (!r.failures.empty() && r.failures.front() <= began - FailureWindow)
        r.failures.pop_front();
    ++r.inARow;
    // 5 s doubled per failure in a row; the shift stops long before it could
    // overflow, the cap long before that.
    const auto backOff
        = std::min<std::chrono::seconds>(FirstBackOff * (1LL << std::min(r.inARow - 1, 16)), LongestBackOff);
    // The third failure in a row waits 5 s × 4 = 20 s; from the seventh on, 320 s is capped to 300
    // s.
    r.nextTry = began + backOff;
    // Only the failure that brings the count to FailuresToGiveUp returns true; a given-up service
    // returns false after that.
    if (r.givenUp || static_cast<int>(r.failures.size()) < FailuresToGiveUp)
        return false;
    r.givenUp = true;
    return true;
}

bool ServiceStartPolicy::reasonChanged(const std::string& service, const std::string& reason)
{
    Record& r = records_[service];
    if (r.reason == reason)
        return false;
    r.reason = reason;
    return true;
}

void ServiceStartPolicy::cameUp(const std::string& service)
{
    records_.erase(service);
}

void ServiceStartPolicy::clear()
{
    records_.clear();
}
