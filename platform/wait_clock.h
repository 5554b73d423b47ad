// A clock for intervals and the waits that go with them. Threads that wake on a schedule (the
// heartbeat, idle checks) take their time and their timed waits from one WaitClock, so that
// tests can drive the schedule with a ManualWaitClock instead of waiting in real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/event.h"

namespace platform {

class WaitClock {
  public:
    virtual ~WaitClock() = default;
    // Milliseconds on this clock's monotonic scale.
    virtual std::uint64_t NowMs() = 0;
    // Waits until one of the events is set (its index, the lowest when several are) or until
    // timeoutMs of this clock's time have passed (kWaitTimeout); kWaitFailed for an empty
    // list or a null entry.
    virtual int WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs) = 0;
};

// The steady clock of the machine.
std::shared_ptr<WaitClock> SystemWaitClock();

// A clock that moves only when told. A timed wait ends when its events are set or when
// Advance has moved the clock past its deadline.
class ManualWaitClock final : public WaitClock {
  public:
    explicit ManualWaitClock(std::uint64_t startMs = 0) : now_(startMs) {}

    std::uint64_t NowMs() override;
    int WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs) override;

    void Advance(std::uint64_t ms);
    // Waits in real time, up to realTimeoutMs, until at least count timed waits are in
    // progress. False on time-out.
    bool WaitForWaiters(std::size_t count, std::uint32_t realTimeoutMs);
    // Waits in real time, up to realTimeoutMs, until at least count waits have begun on this
    // clock since it was made. False on time-out.
    bool WaitForWaitsBegun(std::size_t count, std::uint32_t realTimeoutMs);

  private:
    // Waits in real time until the test (called under mutex_) holds.
    bool WaitUntil(const std::function<bool()>& test, std::uint32_t realTimeoutMs);

    std::mutex mutex_;
    std::uint64_t now_;
    std::vector<Event*> waiters_;
    std::size_t waitsBegun_ = 0;
    Event waitersChanged_{ResetMode::Auto, false};
};

}  // namespace platform
