// Hands a block to a window of another thread and waits until its handler has run.
//
// The message is posted exactly once, with lParam pointing to a parcel that holds the block.
// The sender's wait ends when the handler has run, when the message is dropped (the window or
// its thread went), or when the stop event is set. The block then belongs to the handler if
// it took it with TakeParcel; otherwise SendToWindow frees it before it returns, and a
// handler that runs later (after the stop) finds nothing to take. So a false answer always
// means that the receiver did not get the block.
//
// The target must live on another thread (the caller's own queue is not pumped while it
// waits). The stop event should be manual-reset: the wait takes an automatic one's signal.
// TakeParcel is valid only inside the handler of the message that carried the parcel.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "platform/event.h"
#include "platform/window_messages.h"

namespace plugin {

// What the receiving handlers answer; kept for handlers that also serve plain senders.
inline constexpr platform::LRESULT kHandledReply = 12345;

// Without a stop event, how long SendToWindow waits for the handler.
inline constexpr std::uint32_t kSendToWindowNoStopWaitMs = 30000;

namespace detail {

using BlockDeleter = void (*)(void*);

// Posts the parcel; true when the handler ran before the stop (and before the bound when no
// stop event is given).
bool SendParcel(platform::WindowHandle window, std::uint32_t message, platform::WPARAM wParam,
                void* block, const std::type_info& type, BlockDeleter deleter,
                platform::Event* stop);

// The parcel's block when lParam carries a live parcel of that type that nobody has taken
// or cancelled; else null. Taking it marks the delivery done.
void* TakeParcelBlock(platform::LPARAM lParam, const std::type_info& type);

}  // namespace detail

// True when the window's handler ran (having taken the block, or having let the parcel free
// it); false when the window is gone, the message was dropped, or the stop event came first.
template <typename T>
bool SendToWindow(platform::WindowHandle window, std::uint32_t message, platform::WPARAM wParam,
                  std::unique_ptr<T> block, platform::Event* stop) {
    return detail::SendParcel(
        window, message, wParam, block.release(), typeid(T),
        [](void* p) { delete static_cast<T*>(p); }, stop);
}

// In the handler of a message sent with SendToWindow: takes the block (the handler owns it
// from then on). Null when the sender has given up, or for a parcel of another type.
template <typename T>
std::unique_ptr<T> TakeParcel(platform::LPARAM lParam) {
    return std::unique_ptr<T>(static_cast<T*>(detail::TakeParcelBlock(lParam, typeid(T))));
}

}  // namespace plugin
