#include "platform/semaphore.h"

#include <algorithm>

namespace platform {

Semaphore::Semaphore(int initial, int maximum)
    : maximum_(std::max(maximum, 1)), count_(std::clamp(initial, 0, std::max(maximum, 1))) {}

bool Semaphore::Release(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (count <= 0 || count > maximum_ - count_) return false;
    count_ += count;
    NotifyWaiters(lock);
    return true;
}

bool Semaphore::Wait(std::uint32_t timeoutMs) {
    Waitable* self = this;
    return WaitForAny(std::span<Waitable* const>(&self, 1), timeoutMs) == 0;
}

int Semaphore::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool Semaphore::TryAcquireLocked() {
    if (count_ == 0) return false;
    --count_;
    return true;
}

}  // namespace platform
