#include "platform/event.h"

#include <algorithm>
#include <array>
#include <vector>

namespace platform {

Event::Event(ResetMode mode, bool initiallySet) : mode_(mode), signalled_(initiallySet) {}

void Event::Set() {
    std::unique_lock<std::mutex> lock(mutex_);
    signalled_ = true;
    NotifyWaiters(lock);
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

bool Event::Wait(std::uint32_t timeoutMs) {
    Waitable* self = this;
    return WaitForAny(std::span<Waitable* const>(&self, 1), timeoutMs) == 0;
}

bool Event::TryAcquireLocked() {
    if (!signalled_) return false;
    if (mode_ == ResetMode::Auto) signalled_ = false;
    return true;
}

int WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs) {
    // Waits are on a handful of events: their base pointers stay on the stack.
    constexpr std::size_t kInline = 8;
    if (events.size() <= kInline) {
        std::array<Waitable*, kInline> objects{};
        std::copy(events.begin(), events.end(), objects.begin());
        return WaitForAny(std::span<Waitable* const>(objects.data(), events.size()), timeoutMs);
    }
    std::vector<Waitable*> objects(events.begin(), events.end());
    return WaitForAny(std::span<Waitable* const>(objects), timeoutMs);
}

}  // namespace platform
