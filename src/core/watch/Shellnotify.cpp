/*
 * Turns the reports of a ChangeNotifier into calls of the On handlers, one report at a time and in
 * order. While the component is active, each property setter re-registers: a new notifier is
 * opened and its descriptor is given to the socket notifier, whose activation reads the reports.
 * take appends them to queued_ and deliverQueued drains that queue. One single-shot timer flushes
 * a move whose second half has not arrived, and another resumes delivery when a handler's nested
 * event processing or an error interrupts the loop. Handler exceptions are passed to
 * OnHandlerError, or printed to stderr when no handler is set.
 */
#include "core/watch/Shellnotify.h"

#include "common/text_helpers.h"

#include <cstdio>
#include <iterator>

namespace {

// The second half of a move is queued right after the first; the wait only
// covers a read that fell between the two.
constexpr int pendingMoveDelayMs = 50;

// find gives npos when there is no NUL, and substr then keeps the whole text.
std::string upToNul(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

} // namespace

TShellNOTIFICATION::TShellNOTIFICATION(QObject* AOwner)
    : QObject(AOwner)
{
    connect(&reader_, &QSocketNotifier::activated, this, &TShellNOTIFICATION::readNotifier);
    pendingMoveTimer_.setSingleShot(true);
    pendingMoveTimer_.setInterval(pendingMoveDelayMs);
    connect(&pendingMoveTimer_, &QTimer::timeout, this, &TShellNOTIFICATION::flushPendingMove);
    resumeTimer_.setSingleShot(true);
    resumeTimer_.setInterval(0);
    connect(&resumeTimer_, &QTimer::timeout, this, &TShellNOTIFICATION::deliverQueued);
}

TShellNOTIFICATION::~TShellNOTIFICATION()
{
    // When the component is active, this closes the notifier and stops the reader before the
    // members it uses are destroyed.
    setActive(false);
}

void TShellNOTIFICATION::setPath(const std::string& value)
{
    if (value == path_)
        return;
    path_ = value;
    // Each setter re-registers only while the component is active; when it is inactive, the new
    // value takes effect at the next setActive(true).
    if (active_)
        RegisterNotify();
}

void TShellNOTIFICATION::setActive(bool value)
{
    if (value == active_)
        return;
    active_ = value;
    if (value)
        RegisterNotify();
    else
        UnregisterNotify();
}

void TShellNOTIFICATION::setWatchSubTree(bool value)
{
    if (value == watchSubTree_)
        return;
    watchSubTree_ = value;
    if (active_)
        RegisterNotify();
}

void TShellNOTIFICATION::setWatchEvents(TNOTIFICATIONEvents value)
{
    if (value == watchEvents_)
        return;
    watchEvents_ = value;
    if (active_)
        RegisterNotify();
}

void TShellNOTIFICATION::RegisterNotify()
{
    // Unregistering first drops the old notifier's queued reports and pending-move timer, so
    // reports for the old path are not delivered after the change.
    UnregisterNotify();
    try {
        notifyHandle_ = std::make_unique<ChangeNotifier>(path_, watchSubTree_, shellEventMask(watchEvents_));
    } catch (const EChangeNotifierError& error) {
        // A refused registration leaves none, so Active reads false until
        // a change of the properties tries again.
        if (error.watchLimit())
            giveWatchLimitMessage(error.what());
        else if (OnRegisterFailure)
            OnRegisterFailure(error.what());
        return;
    }
    // The descriptor is handed to the reader only after the notifier was built; on failure the
    // early return leaves the reader without a socket.
    reader_.setSocket(notifyHandle_->fd());
    reader_.setEnabled(true);
}

void TShellNOTIFICATION::UnregisterNotify()
{
    // The reader lets go of the descriptor before it is closed.
    reader_.setSocket(-1);
    pendingMoveTimer_.stop();
    queued_.clear();
    notifyHandle_.reset();
}

void TShellNOTIFICATION::readNotifier()
{
    try {
        if (notifyHandle_)
            take(notifyHandle_->readReports());
    } catch (...) {
        handlerFailed(std::current_exception());
    }
}

void TShellNOTIFICATION::flushPendingMove()
{
    try {
        if (notifyHandle_)
            take(notifyHandle_->flushPendingMove());
    } catch (...) {
        handlerFailed(std::current_exception());
    }
}

void TShellNOTIFICATION::take(std::vector<ChangeReport> reports)
{
    // The timer restarts with each batch, so a pending move half is flushed 50 ms after the last
    // read; the timer stops once no half is pending.
    if (notifyHandle_->hasPendingMove())
        pendingMoveTimer_.start();
    else
        pendingMoveTimer_.stop();
    const std::string limitMessage = notifyHandle_->takeWatchLimitMessage();
    queued_.insert(queued_.end(), std::make_move_iterator(reports.begin()), std::make_move_iterator(reports.end()));
    // resumeTimer_ is armed before the limit handler runs. If OnWatchLimit throws or processes
    // events, the reports already queued still go out afterwards.
    if (!limitMessage.empty()) {
        if (!queued_.empty())
            resumeTimer_.start();
        giveWatchLimitMessage(limitMessage);
    }
    deliverQueued();
}

void TShellNOTIFICATION::deliverQueued()
{
    while (!queued_.empty()) {
        // The report is moved out and popped before its handler runs, so a nested deliverQueued
        // started from inside the handler does not deliver it a second time.
        const ChangeReport report = std::move(queued_.front());
        queued_.pop_front();
        // A handler that processes pending events meanwhile receives the
        // following reports in order; after a handler's error they still come.
        if (!queued_.empty())
            resumeTimer_.start();
        try {
            NotifyWndProc(report.event, report.path1, report.path2);
        } catch (...) {
            handlerFailed(std::current_exception());
        }
    }
}

void TShellNOTIFICATION::handlerFailed(std::exception_ptr error)
{
    // When OnHandlerError is set it receives the error as it is; otherwise the error's text is
    // printed and the error goes no further.
    if (OnHandlerError) {
        OnHandlerError(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kirvo2: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Kirvo2: unknown error in a change handler\n");
    }
}

void TShellNOTIFICATION::giveWatchLimitMessage(const std::string& message)
{
    // Nothing here resets watchLimitGiven_, so OnWatchLimit hears at most one message per object.
    // With no handler set, nothing is marked, and a later message can still be given.
    if (watchLimitGiven_ || !OnWatchLimit)
        return;
    watchLimitGiven_ = true;
    OnWatchLimit(message);
}

void TShellNOTIFICATION::NotifyWndProc(std::uint32_t event, const std::string& path1, const std::string& path2)
{
    // Bits outside AllEvents are dropped before the comparison. A report equal in event and both
    // paths to the last one handled is skipped: two Create reports for /tmp/a in a row give one
    // OnFILECreate, while Create, Delete, Create for /tmp/a give three calls.
    event &= ShellChange::AllEvents;
    const std::string first = upToNul(path1);
    const std::string second = upToNul(path2);
    if (event == lastEvent_ && first == lastPath1_ && second == lastPath2_)
        return;
    lastEvent_ = event;
    lastPath1_ = first;
    lastPath2_ = second;
    switch (event) {
    case ShellChange::RenameItem:
        DoItemRename(first, second);
        break;
    case ShellChange::Create:
        DoFILECreate(first);
        break;
    case ShellChange::Delete:
        DoFILEDelete(first);
        break;
    case ShellChange::MakeDirectory:
        DoDirCreate(first);
        break;
    case ShellChange::RemoveDirectory:
        DoFolderRemove(first);
        break;
    case ShellChange::MediaInserted:
        DoMediaInserted(first);
        break;
    case ShellChange::MediaRemoved:
        DoMediaRemove(first);
        break;
    case ShellChange::DriveRemoved:
        DoDriveRemove(first);
        break;
    case ShellChange::DriveAdd:
        DoDriveAdd(first);
        break;
    case ShellChange::NetShare:
        DoNetShare(first);
        break;
    case ShellChange::NetUnshare:
        DoNetUnShare(first);
        break;
    case ShellChange::Attributes:
        DoAttributesChange(first, second);
        break;
    case ShellChange::UpdateDirectory:
        // UpdateDirectory and ServerDisconnect are reported with the watched path, not with the
        // report's own paths.
        DoFolderUpdate(upToNul(path_));
        break;
    case ShellChange::ServerDisconnect:
        DoServerDisconnect(upToNul(path_));
        break;
    case ShellChange::DriveAddGui:
        DoDriveAddGui(first);
        break;
    case ShellChange::RenameFolder:
        DoFolderRename(first, second);
        break;
    case ShellChange::AssociationChanged:
        DoAssociationChange();
        break;
    // An event equal to the whole mask is handled as a creation of the first path.
    case ShellChange::AllEvents:
        DoFILECreate(first);
        break;
    default:
        break;
    }
}

void TShellNOTIFICATION::DoAssociationChange()
{
    // This is the only handler also gated by the watch-event set; every other handler is called
    // whenever it is set.
    if (watchEvents_.contains(neAssociationChange) && OnAssociationChange)
        OnAssociationChange(this);
}

void TShellNOTIFICATION::DoAttributesChange(const std::string& path1, const std::string& path2)
{
    if (OnAttributesChange)
        OnAttributesChange(this, path1, path2);
}

void TShellNOTIFICATION::DoFILECreate(const std::string& path)
{
    if (OnFILECreate)
        OnFILECreate(this, path);
}

void TShellNOTIFICATION::DoFILEDelete(const std::string& path)
{
    if (OnFILEDelete)
        OnFILEDelete(this, path);
}

void TShellNOTIFICATION::DoDriveAdd(const std::string& path)
{
    if (OnDriveAdd)
        OnDriveAdd(this, path);
}

void TShellNOTIFICATION::DoDriveAddGui(const std::string& path)
{
    if (OnDriveAddGui)
        OnDriveAddGui(this, path);
}

void TShellNOTIFICATION::DoDriveRemove(const std::string& path)
{
    if (OnDriveRemove)
        OnDriveRemove(this, path);
}

void TShellNOTIFICATION::DoMediaInserted(const std::string& path)
{
    if (OnMediaInserted)
        OnMediaInserted(this, path);
}

void TShellNOTIFICATION::DoMediaRemove(const std::string& path)
{
    if (OnMediaRemove)
        OnMediaRemove(this, path);
}

void TShellNOTIFICATION::DoDirCreate(const std::string& path)
{
    if (OnDirCreate)
        OnDirCreate(this, path);
}

void TShellNOTIFICATION::DoNetShare(const std::string& path)
{
    if (OnNetShare)
        OnNetShare(this, path);
}

void TShellNOTIFICATION::DoNetUnShare(const std::string& path)
{
    if (OnNetUnShare)
        OnNetUnShare(this, path);
}

void TShellNOTIFICATION::DoFolderRename(const std::string& path1, const std::string& path2)
{
    if (OnFolderRename)
        OnFolderRename(this, path1, path2);
}

void TShellNOTIFICATION::DoItemRename(const std::string& path1, const std::string& path2)
{
    if (OnItemRename)
        OnItemRename(this, path1, path2);
}

void TShellNOTIFICATION::DoFolderRemove(const std::string& path)
{
    if (OnFolderRemove)
        OnFolderRemove(this, path);
}

void TShellNOTIFICATION::DoServerDisconnect(const std::string& path)
{
    if (OnServerDisconnect)
        OnServerDisconnect(this, path);
}

void TShellNOTIFICATION::DoFolderUpdate(const std::string& path)
{
    if (OnFolderUpdate)
        OnFolderUpdate(this, path);
}
