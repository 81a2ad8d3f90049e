#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Brings a view up to date at most every `everyMs`: a change after a quiet
// spell updates at once, the changes of a burst that follow it are taken
// together once the pace allows. For views whose every update lays out and
// paints, which in a burst of thousands of changes would cost far more than
// the work they show.
class PacedUpdate {
public:
    PacedUpdate(int everyMs, std::function<void()> update);

    // Something changed: updates now, or sees that an update follows.
    void changed();
    // The view was brought up to date (by the update or otherwise): the pace
    // counts from now, and no update is due.
    void updated();

private:
    int everyMs_;
    std::function<void()> update_;
    QTimer timer_;
    QElapsedTimer sinceUpdated_;
};
