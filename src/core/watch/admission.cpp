/*
 * Implements the one admission decision. admit asks the facts in a fixed order and returns the
 * first refusal it meets, or Queue when none applies. The two helpers pick which sources are asked
 * whether the file's list runs and which are asked about its write time. admissionText maps each
 * result to a short reason.
 */
#include "core/watch/admission.h"

namespace {

// A close, move-in or creation report is news of a new version, so it is queued even while the
// file's list runs.
bool asksRunning(ArrivalSource source)
{
    return source == ArrivalSource::Listing || source == ArrivalSource::Renamed || source == ArrivalSource::Journal;
}

bool asksTime(ArrivalSource source)
{
    return source == ArrivalSource::Listing || source == ArrivalSource::Closed;
}

} // namespace

// For example, a Closed arrival of a running file skips the running check and goes on to
// regularFile().
Admission admit(ArrivalSource source, const ArrivalFacts& facts)
{
    if (!facts.inMonitoredFolder())
        return Admission::NotMonitored;
    if (facts.temporaryName())
        return Admission::TemporaryName;
    if (facts.queued())
        return Admission::AlreadyQueued;
    if (asksRunning(source) && facts.running())
        return Admission::Running;
    if (!facts.regularFile())
        return Admission::NotRegularFile;
    if (asksTime(source) && !facts.writtenAfterStart())
        return Admission::Old;
    if (facts.handledAndUnchanged())
        return Admission::HandledOnce;
    if (facts.writtenByThisRun())
        return Admission::WrittenByThisRun;
    return Admission::Queue;
}

std::string_view admissionText(Admission admission)
{
    switch (admission) {
    case Admission::Queue:
        return "queued";
    case Admission::NotMonitored:
        return "not in a monitored directory";
    case Admission::TemporaryName:
        return "a temporary name";
    case Admission::AlreadyQueued:
        return "queued already";
    case Admission::Running:
        return "its action list runs";
    case Admission::NotRegularFile:
        return "not a regular file";
    case Admission::Old:
        return "written before monitoring started";
    case Admission::HandledOnce:
        return "handled once already";
    case Admission::WrittenByThisRun:
        return "written by an action of this run";
    }
    // Reached only for a value outside the enum's cases.
    return "";
}
