#pragma once

#include "platform/change_notifier.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// The kinds of change the component can watch, each standing for one shell
// change-event bit (shellEventBit).
enum TNOTIFICATIONEvent {
    neAssociationChange,
    neAttributesChange,
    neFILEChange,
    neFILECreate,
    neFILEDelete,
    neFILERename,
    neDriveAdd,
    neDriveRemove,
    neShellDriveAdd,
    neDriveSpaceChange,
    neMediaInsert,
    neMediaRemove,
    neFolderCreate,
    neFolderDelete,
    neFolderRename,
    neFolderUpdate,
    neNetShare,
    neNetUnShare,
    neServerDisconnect,
    neImageListChange,
};

inline constexpr int notificationEventCount = 20;

// A set of TNOTIFICATIONEvent.
class TNOTIFICATIONEvents {
public:
    constexpr TNOTIFICATIONEvents() = default;
    constexpr TNOTIFICATIONEvents(std::initializer_list<TNOTIFICATIONEvent> events)
    {
        for (const TNOTIFICATIONEvent event : events)
            insert(event);
    }
    static constexpr TNOTIFICATIONEvents all()
    {
        TNOTIFICATIONEvents events;
        events.bits_ = (1u << notificationEventCount) - 1;
        return events;
    }

    constexpr bool contains(TNOTIFICATIONEvent event) const { return (bits_ >> event) & 1u; }
    constexpr void insert(TNOTIFICATIONEvent event) { bits_ |= 1u << event; }
    constexpr void erase(TNOTIFICATIONEvent event) { bits_ &= ~(1u << event); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const TNOTIFICATIONEvents&) const = default;

private:
    std::uint32_t bits_ = 0;
};

// The shell change-event bit of a kind.
constexpr std::uint32_t shellEventBit(TNOTIFICATIONEvent event)
{
    using namespace ShellChange;
    constexpr std::array<std::uint32_t, notificationEventCount> bits = {
        AssociationChanged, // neAssociationChange
        Attributes, // neAttributesChange
        UpdateItem, // neFILEChange
        Create, // neFILECreate
        Delete, // neFILEDelete
        RenameItem, // neFILERename
        DriveAdd, // neDriveAdd
        DriveRemoved, // neDriveRemove
        DriveAddGui, // neShellDriveAdd
        FreeSpace, // neDriveSpaceChange
        MediaInserted, // neMediaInsert
        MediaRemoved, // neMediaRemove
        MakeDirectory, // neFolderCreate
        RemoveDirectory, // neFolderDelete
        RenameFolder, // neFolderRename
        UpdateDirectory, // neFolderUpdate
        NetShare, // neNetShare
        NetUnshare, // neNetUnShare
        ServerDisconnect, // neServerDisconnect
        UpdateImage, // neImageListChange
    };
    return bits[static_cast<std::size_t>(event)];
}

// The OR of the bits of all kinds in the set.
constexpr std::uint32_t shellEventMask(TNOTIFICATIONEvents events)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < notificationEventCount; ++i)
        if (events.contains(static_cast<TNOTIFICATIONEvent>(i)))
            mask |= shellEventBit(static_cast<TNOTIFICATIONEvent>(i));
    return mask;
}

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TShellNOTIFICATIONEvent1 = std::function<void(QObject* Sender, const std::string& Path)>;
using TShellNOTIFICATIONEvent2
    = std::function<void(QObject* Sender, const std::string& path1, const std::string& path2)>;

// Reports changes under one folder as typed events with one or two paths, on
// the thread that made it, in the order they happened (also to handlers that
// process pending events while they work). The reports come from a
// ChangeNotifier whose descriptor is read when it becomes readable.
class TShellNOTIFICATION : public QObject {
    Q_OBJECT

public:
    explicit TShellNOTIFICATION(QObject* AOwner = nullptr);
    ~TShellNOTIFICATION() override;

    const std::string& Path() const { return path_; }
    void setPath(const std::string& value);
    // True only while switched on and registered: a registration that could
    // not be made (missing folder, no permission, watch limit) reads false.
    bool Active() const { return active_ && notifyHandle_ != nullptr; }
    void setActive(bool value);
    bool WatchSubTree() const { return watchSubTree_; }
    void setWatchSubTree(bool value);
    TNOTIFICATIONEvents WatchEvents() const { return watchEvents_; }
    void setWatchEvents(TNOTIFICATIONEvents value);

    TNotifyEvent OnAssociationChange;
    TShellNOTIFICATIONEvent2 OnAttributesChange;
    TShellNOTIFICATIONEvent1 OnFILECreate;
    TShellNOTIFICATIONEvent1 OnFILEDelete;
    TShellNOTIFICATIONEvent1 OnDriveAdd;
    TShellNOTIFICATIONEvent1 OnDriveAddGui;
    TShellNOTIFICATIONEvent1 OnDriveRemove;
    TShellNOTIFICATIONEvent1 OnMediaInserted;
    TShellNOTIFICATIONEvent1 OnMediaRemove;
    TShellNOTIFICATIONEvent1 OnDirCreate;
    TShellNOTIFICATIONEvent1 OnNetShare;
    TShellNOTIFICATIONEvent1 OnNetUnShare;
    TShellNOTIFICATIONEvent2 OnFolderRename;
    TShellNOTIFICATIONEvent2 OnItemRename;
    TShellNOTIFICATIONEvent1 OnFolderRemove;
    TShellNOTIFICATIONEvent1 OnServerDisconnect;
    TShellNOTIFICATIONEvent1 OnFolderUpdate;

    // Told once per component, with a message naming the limit to raise, when
    // a folder could not be watched because the system's watch limit was
    // reached.
    std::function<void(const std::string& Message)> OnWatchLimit;

    // Told, with a message naming the folder and the system's reason, when a
    // registration is refused for another reason than the watch limit (a
    // missing folder, no permission).
    std::function<void(const std::string& Message)> OnRegisterFailure;

    // Told what a handler raised; the following reports are still delivered.
    // Reports arrive through the event loop, which must never see an
    // exception, so without this handler the error is written to standard
    // error.
    std::function<void(std::exception_ptr Error)> OnHandlerError;

protected:
    virtual void DoAssociationChange();
    virtual void DoAttributesChange(const std::string& path1, const std::string& path2);
    virtual void DoFILECreate(const std::string& path);
    virtual void DoFILEDelete(const std::string& path);
    virtual void DoDriveAdd(const std::string& path);
    virtual void DoDriveAddGui(const std::string& path);
    virtual void DoDriveRemove(const std::string& path);
    virtual void DoMediaInserted(const std::string& path);
    virtual void DoMediaRemove(const std::string& path);
    virtual void DoDirCreate(const std::string& path);
    virtual void DoNetShare(const std::string& path);
    virtual void DoNetUnShare(const std::string& path);
    virtual void DoFolderRename(const std::string& path1, const std::string& path2);
    virtual void DoItemRename(const std::string& path1, const std::string& path2);
    virtual void DoFolderRemove(const std::string& path);
    virtual void DoServerDisconnect(const std::string& path);
    virtual void DoFolderUpdate(const std::string& path);

    void RegisterNotify();
    void UnregisterNotify();

    // Handles one report: drops a repeat of the last one (same event, same
    // paths), otherwise remembers and dispatches it. Paths compare exactly:
    // names that differ only in letter case are two files here.
    void NotifyWndProc(std::uint32_t event, const std::string& path1, const std::string& path2);

private:
    void readNotifier();
    void flushPendingMove();
    void take(std::vector<ChangeReport> reports);
    void deliverQueued();
    void handlerFailed(std::exception_ptr error);
    void giveWatchLimitMessage(const std::string& message);

    TNOTIFICATIONEvents watchEvents_ = TNOTIFICATIONEvents::all();
    std::string path_;
    bool active_ = false;
    bool watchSubTree_ = false;
    std::string lastPath1_;
    std::string lastPath2_;
    std::uint32_t lastEvent_ = 0;
    // Stands in for the shell's registration; null when there is none.
    std::unique_ptr<ChangeNotifier> notifyHandle_;
    QSocketNotifier reader_ { QSocketNotifier::Read, this };
    QTimer pendingMoveTimer_;
    QTimer resumeTimer_;
    std::deque<ChangeReport> queued_;
    bool watchLimitGiven_ = false;
};
