/*
 * Checks ServiceStartPolicy, which tracks start failures per service. failed() records one at a
 * given time and returns true only when it gives the service up. mayStart() says whether a start
 * may begin at a time, and reasonChanged() says whether a failure reason is new. cameUp() and
 * clear() forget the history. All times are offsets from a default TimePoint, so the tests need no
 * real clock.
 */
#include "core/services/service_start_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using TimePoint = ServiceStartPolicy::TimePoint;

const TimePoint T0 {};

// The earliest whole second after `from` at which a start may begin.
seconds waitAfter(const ServiceStartPolicy& policy, const std::string& service, TimePoint from)
{
    // Tries each whole second up to two hours, and -1 means no start is allowed in that span, as
    // for a given-up service. After a single failure at T0, seconds 0 to 4 are refused and 5 s is
    // returned.
    for (seconds s { 0 }; s <= hours(2); ++s)
        if (policy.mayStart(service, from + s))
            return s;
    return seconds(-1);
}

TEST(ServiceStartPolicyTest, EachFailureInARowDoublesTheWaitUpToFiveMinutes)
{
    ServiceStartPolicy policy;
    EXPECT_TRUE(policy.mayStart("a.service", T0));
    // Failures an hour apart never give up, so the back-off can reach its cap.
    const std::vector<seconds> waits { seconds(5), seconds(10), seconds(20), seconds(40), seconds(80), seconds(160),
        seconds(300), seconds(300) };
    // The expected waits double from 5 s and stop at 300 s, because the next doubling, 320 s,
    // would pass the cap.
    TimePoint at = T0;
    for (const seconds expected : waits) {
        EXPECT_FALSE(policy.failed("a.service", at));
        EXPECT_EQ(waitAfter(policy, "a.service", at), expected);
        at += hours(1);
    }
    EXPECT_TRUE(policy.mayStart("b.service", T0)) << "other services are not held back";
}

TEST(ServiceStartPolicyTest, FiveFailuresWithinAnHourGiveUpOnce)
{
    struct Case {
        const char* what;
        std::vector<seconds> failures; // from T0
        int givesUpAt; // index of the failure that gives up; -1: none
    };
    // In the third case the failure at 61 min leaves the one at 0 more than an hour behind, so
    // only four fall within the hour. In the fourth, the hour ending at 62 min holds 20, 40, 59,
    // 61 and 62, which gives up at index 5. The second case shows a further failure after the
    // give-up returns false.
    const Case cases[] = {
        { "five quick failures", { seconds(0), seconds(5), seconds(15), seconds(35), seconds(75) }, 4 },
        { "the sixth is no second give-up",
            { seconds(0), seconds(5), seconds(15), seconds(35), seconds(75), seconds(400) }, 4 },
        { "the first fell out of the hour", { seconds(0), minutes(20), minutes(40), minutes(59), minutes(61) }, -1 },
        { "then one more within the hour",
            { seconds(0), minutes(20), minutes(40), minutes(59), minutes(61), minutes(62) }, 5 },
    };
    for (const Case& c : cases) {
        ServiceStartPolicy policy;
        for (std::size_t i = 0; i < c.failures.size(); ++i)
            EXPECT_EQ(policy.failed("s.service", T0 + c.failures[i]), static_cast<int>(i) == c.givesUpAt)
                << c.what << ", failure " << i;
        const bool gaveUp = c.givesUpAt >= 0;
        // Ten hours on, only a service that was given up is still refused.
        EXPECT_EQ(policy.mayStart("s.service", T0 + hours(10)), !gaveUp) << c.what;
    }
}

TEST(ServiceStartPolicyTest, AServiceSeenUpStartsAfresh)
{
    ServiceStartPolicy policy;
    for (int i = 0; i < 5; ++i)
        policy.failed("s.service", T0 + seconds(i * 100));
    // The five failures, 100 s apart, all fall within an hour and give the service up.
    EXPECT_FALSE(policy.mayStart("s.service", T0 + hours(1)));
    EXPECT_FALSE(policy.reasonChanged("s.service", "")) << "no reason told yet";
    EXPECT_TRUE(policy.reasonChanged("s.service", "refused"));
    EXPECT_FALSE(policy.reasonChanged("s.service", "refused"));

    policy.cameUp("s.service");
    EXPECT_TRUE(policy.mayStart("s.service", T0 + hours(1)));
    EXPECT_TRUE(policy.reasonChanged("s.service", "refused")) << "told again after the service was up";
    // After cameUp the count starts again: one failure no longer gives up, and the wait is back to
    // the first 5 s.
    EXPECT_FALSE(policy.failed("s.service", T0 + hours(1)));
    EXPECT_EQ(waitAfter(policy, "s.service", T0 + hours(1)), seconds(5));

    for (int i = 0; i < 5; ++i)
        policy.failed("t.service", T0);
    // clear forgets every service, not only the last one used.
    policy.clear();
    EXPECT_TRUE(policy.mayStart("t.service", T0));
    EXPECT_TRUE(policy.mayStart("s.service", T0 + hours(1)));
}

} // namespace
