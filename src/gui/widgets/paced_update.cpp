/*
 * Runs the update at once when the last one is at least everyMs old; otherwise it arms a one-shot
 * timer for the remainder. updated() restarts the clock and cancels any pending timer.
 */
#include "gui/widgets/paced_update.h"

PacedUpdate::PacedUpdate(int everyMs, std::function<void()> update)
    : everyMs_(everyMs)
    , update_(std::move(update))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { update_(); });
}

void PacedUpdate::changed()
{
    if (timer_.isActive())
        return;
    // Before the first update the clock is invalid and counts as a full interval. With everyMs
    // 100, a change 40 ms after an update waits 60.
    const qint64 since = sinceUpdated_.isValid() ? sinceUpdated_.elapsed() : everyMs_;
    if (since >= everyMs_)
        update_();
    else
        timer_.start(static_cast<int>(everyMs_ - since));
}

void PacedUpdate::updated()
{
    timer_.stop();
    sinceUpdated_.start();
}
