#include "platform/wait_clock.h"

#include <algorithm>
#include <functional>

#include "platform/clock.h"
#include "platform/errors.h"

namespace platform {
namespace {

class SteadyWaitClock final : public WaitClock {
  public:
    std::uint64_t NowMs() override { return SteadyMs(); }
    int WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs) override {
        return platform::WaitForAny(events, timeoutMs);
    }
};

}  // namespace

std::shared_ptr<WaitClock> SystemWaitClock() {
    return std::make_shared<SteadyWaitClock>();
}

std::uint64_t ManualWaitClock::NowMs() {
    std::lock_guard lock(mutex_);
    return now_;
}

int ManualWaitClock::WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs) {
    if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end()) {
        return kWaitFailed;
    }
    Event tick(ResetMode::Auto, false);
    std::vector<Event*> all(events.begin(), events.end());
    all.push_back(&tick);
    std::uint64_t deadline = 0;
    {
        std::lock_guard lock(mutex_);
        deadline = timeoutMs == kInfinite ? UINT64_MAX : now_ + timeoutMs;
        waiters_.push_back(&tick);
        ++waitsBegun_;
    }
    waitersChanged_.Set();
    int result = kWaitTimeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (now_ >= deadline) break;
        }
        const int index = platform::WaitForAny(all, kInfinite);
        if (index != static_cast<int>(events.size())) {
            result = index;
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &tick));
    }
    waitersChanged_.Set();
    return result;
}

void ManualWaitClock::Advance(std::uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    for (Event* waiter : waiters_) waiter->Set();
}

bool ManualWaitClock::WaitForWaiters(std::size_t count, std::uint32_t realTimeoutMs) {
    return WaitUntil([&] { return waiters_.size() >= count; }, realTimeoutMs);
}

bool ManualWaitClock::WaitForWaitsBegun(std::size_t count, std::uint32_t realTimeoutMs) {
    return WaitUntil([&] { return waitsBegun_ >= count; }, realTimeoutMs);
}

bool ManualWaitClock::WaitUntil(const std::function<bool()>& test, std::uint32_t realTimeoutMs) {
    const std::uint64_t deadline = SteadyMs() + realTimeoutMs;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (test()) return true;
        }
        const std::uint64_t now = SteadyMs();
        if (now >= deadline) return false;
        waitersChanged_.Wait(static_cast<std::uint32_t>(deadline - now));
    }
}

}  // namespace platform
