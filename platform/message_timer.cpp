#include "platform/message_timer.h"

namespace platform {

void MessageTimer::Start(WindowHandle window, std::uint32_t message, std::chrono::milliseconds interval) {
    Stop();
    stop_ = false;
    if (interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
    thread_ = std::thread([this, window, message, interval] {
        std::unique_lock guard(lock_);
        auto due = std::chrono::steady_clock::now() + interval;
        for (;;) {
            if (wake_.wait_until(guard, due, [this] { return stop_; })) return;
            // A late tick does not make up for the ticks it missed.
            due += interval;
            const auto now = std::chrono::steady_clock::now();
            if (due < now) due = now + interval;
            guard.unlock();
            PostMessage(window, message, 0, 0);
            guard.lock();
        }
    });
}

void MessageTimer::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace platform
