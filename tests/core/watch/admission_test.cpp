#include "core/watch/admission.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Facts that all let a file through, but those a case turns around; it
// records which questions were asked.
struct TableFacts : ArrivalFacts {
    std::set<std::string> no;
    mutable std::vector<std::string> asked;

    bool answer(const char* question, bool passing) const
    {
        asked.emplace_back(question);
        return no.contains(question) ? !passing : passing;
    }
    bool inMonitoredFolder() const override { return answer("folder", true); }
    bool temporaryName() const override { return answer("temporary", false); }
    bool queued() const override { return answer("queued", false); }
    bool running() const override { return answer("running", false); }
    bool regularFile() const override { return answer("regular", true); }
    bool writtenAfterStart() const override { return answer("time", true); }
    bool handledAndUnchanged() const override { return answer("handled", false); }
    bool writtenByThisRun() const override { return answer("written", false); }
};

using S = ArrivalSource;
using A = Admission;

struct Case {
    const char* name;
    ArrivalSource source;
    std::set<std::string> no; // the questions answered against the file
    Admission expected;
};

const std::vector<Case> cases = {
    { "NewFileListed", S::Listing, {}, A::Queue },
    { "NewFileClosed", S::Closed, {}, A::Queue },
    { "OutsideTheFolders", S::Closed, { "folder" }, A::NotMonitored },
    { "TemporaryName", S::MovedIn, { "temporary" }, A::TemporaryName },
    { "QueuedAlready", S::Created, { "queued" }, A::AlreadyQueued },
    // The first reason found is the one given.
    { "OutsideAndTemporary", S::Listing, { "folder", "temporary" }, A::NotMonitored },
    { "FifoOrGone", S::Created, { "regular" }, A::NotRegularFile },
    { "OldListed", S::Listing, { "time" }, A::Old },
    { "OldClosed", S::Closed, { "time" }, A::Old },
    // A move or rename delivers a file now, whatever its stamp; the journal
    // admitted its entries when they were first queued.
    { "OldMovedIn", S::MovedIn, { "time" }, A::Queue },
    { "OldRenamed", S::Renamed, { "time" }, A::Queue },
    { "OldCreated", S::Created, { "time" }, A::Queue },
    { "OldInTheJournal", S::Journal, { "time" }, A::Queue },
    // A listing or a rename of a file whose list runs is stale news; a close
    // or a creation is a new version.
    { "RunningListed", S::Listing, { "running" }, A::Running },
    { "RunningRenamed", S::Renamed, { "running" }, A::Running },
    { "RunningInTheJournal", S::Journal, { "running" }, A::Running },
    { "RunningClosedAgain", S::Closed, { "running" }, A::Queue },
    { "RunningCreatedAgain", S::Created, { "running" }, A::Queue },
    { "HandledOnce", S::Listing, { "handled" }, A::HandledOnce },
    { "HandledOnceClosed", S::Closed, { "handled" }, A::HandledOnce },
    { "WrittenByThisRun", S::MovedIn, { "written" }, A::WrittenByThisRun },
    { "WrittenByThisRunListed", S::Listing, { "written" }, A::WrittenByThisRun },
};

class AdmitCases : public ::testing::TestWithParam<Case> { };

TEST_P(AdmitCases, Decides)
{
    const Case& c = GetParam();
    TableFacts facts;
    facts.no = c.no;
    EXPECT_EQ(admit(c.source, facts), c.expected) << admissionText(admit(c.source, facts));
}

INSTANTIATE_TEST_SUITE_P(
    Watch, AdmitCases, ::testing::ValuesIn(cases), [](const auto& test) { return std::string(test.param.name); });

// The disk is looked at only for a file the names and the queue let
// through, and the log line of a file this run wrote only for one that
// would otherwise be queued.
TEST(Admit, AsksTheCheapQuestionsFirstAndStopsAtTheFirstNo)
{
    TableFacts queued;
    queued.no = { "queued" };
    EXPECT_EQ(admit(S::Closed, queued), A::AlreadyQueued);
    EXPECT_EQ(queued.asked, (std::vector<std::string> { "folder", "temporary", "queued" }));

    TableFacts fresh;
    EXPECT_EQ(admit(S::Listing, fresh), A::Queue);
    EXPECT_EQ(fresh.asked,
        (std::vector<std::string> {
            "folder", "temporary", "queued", "running", "regular", "time", "handled", "written" }));

    TableFacts created;
    EXPECT_EQ(admit(S::Created, created), A::Queue);
    EXPECT_EQ(
        created.asked, (std::vector<std::string> { "folder", "temporary", "queued", "regular", "handled", "written" }));
}

} // namespace
