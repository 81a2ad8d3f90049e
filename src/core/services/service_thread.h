#pragma once

#include <functional>
#include <memory>

class QObject;
class TNTServerServices;

// A thread of its own for talking to the service manager. Every call to
// the manager waits for its answer (at most the call time-out), so none may
// run on the thread that draws the window or drives the monitor: they run
// here, one task at a time, in the order posted. The manager connection is
// made, used and closed on this thread.
class ServiceThread {
public:
    using Open = std::function<std::unique_ptr<TNTServerServices>()>;

    // `open` makes a manager connection; it is called on the thread.
    explicit ServiceThread(Open open);
    // Ends the thread: tasks and timer steps not yet begun are dropped; a
    // task under way is waited for, which at worst is one call to the
    // manager up to its time-out.
    ~ServiceThread();
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // Ends the thread as the destructor does, while this object is still
    // whole: a task under way may still post (its post is dropped).
    void finish();

    // Runs `task` on the thread after the tasks posted before it.
    void post(std::function<void()> task);

    // On the thread: the manager, opened (again) when there is none yet,
    // it was not reached, or its connection was lost. A start that is being
    // waited for keeps using the manager it began with, so only ask for it
    // when no such wait is pending.
    TNTServerServices& manager();
    // On the thread: an object that lives there, the context of timer steps.
    QObject* context() const;

private:
    class Thread;
    std::unique_ptr<Thread> thread_;
};
