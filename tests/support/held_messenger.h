#pragma once

#include "core/notify/NetSend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// A net message that blocks until it is released or its own deadline
// passes, as a peer that takes the connection and never answers holds a
// real one; it then fails.
class HeldMessenger : public MessengerTransport {
public:
    explicit HeldMessenger(int deadlineMs)
        : deadlineMs_(deadlineMs)
        , previous_(setMessengerTransport(this))
    {
    }
    ~HeldMessenger() override
    {
        release();
        setMessengerTransport(previous_);
    }
    HeldMessenger(const HeldMessenger&) = delete;
    HeldMessenger& operator=(const HeldMessenger&) = delete;

    std::int32_t send(const std::string&, const std::string&) override
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        wake_.wait_for(lock, std::chrono::milliseconds(deadlineMs_), [this] { return released_; });
        returned_ = true;
        return 53; // the network path was not found
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    bool entered() const
    {
        const std::lock_guard lock(mutex_);
        return entered_;
    }
    bool returned() const
    {
        const std::lock_guard lock(mutex_);
        return returned_;
    }

private:
    int deadlineMs_;
    MessengerTransport* previous_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool entered_ = false;
    bool released_ = false;
    bool returned_ = false;
};
