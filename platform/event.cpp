#include "platform/event.h"

#include <vector>

namespace platform {

Event::Event(ResetMode mode, bool initiallySet) : mode_(mode), signalled_(initiallySet) {}

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    NotifyWaitersLocked();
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
    std::vector<Waitable*> objects(events.begin(), events.end());
    return WaitForAny(std::span<Waitable* const>(objects), timeoutMs);
}

}  // namespace platform
