#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QWidget;

// Shows an error that a handler raised, the way the application's error box
// does, with `owner` as the box's parent.
void reportHandlerError(QWidget* owner, std::exception_ptr error);

// Wraps a handler for connect(). A throw out of a slot that a signal invoked
// is undefined behaviour in Qt, so every handler of the window runs inside
// this: what it raises is shown and the signal's sender carries on. The
// handler gets the signal's arguments when it takes them, none otherwise.
template <typename Handler> auto guarded(QWidget* owner, Handler handler)
{
    return [owner, handler = std::move(handler)](const auto&... args) {
        try {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>)
                std::invoke(handler, args...);
            else
                std::invoke(handler);
        } catch (...) {
            reportHandlerError(owner, std::current_exception());
        }
    };
}

// The same for a member function without arguments of the owner.
template <typename Owner> auto guarded(Owner* owner, void (Owner::*member)())
{
    return guarded(static_cast<QWidget*>(owner), [owner, member] { (owner->*member)(); });
}
