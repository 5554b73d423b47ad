// The common base of the objects a thread can wait for (events, semaphores), and the wait for
// the first of several of them with a time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
// WaitForAny's answer when it is given no objects or a null one.
inline constexpr int kWaitFailed = -1;

class Waitable {
  public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

  protected:
    Waitable() = default;
    ~Waitable() = default;

    // Takes the object's signal when it has one (an auto-reset event clears, a semaphore counts
    // down, a manual-reset event stays set). Called with mutex_ held.
    virtual bool TryAcquireLocked() = 0;
    // Wakes every thread waiting on this object; they compete for the signal. Called with
    // `lock` holding mutex_, which it releases before the wake-up calls, so that a woken thread
    // does not at once block on the mutex its waker still holds.
    void NotifyWaiters(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;

  private:
    friend int WaitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);
    // One blocked WaitForAny. Shared with the objects it waits on, so that a waker that took it
    // from an object's list may still wake it after the wait has ended and unregistered.
    // `state` is the futex word: kIdle, kNotified, or kAsleep while the waiting thread sleeps
    // on it (only then does a waker make the wake-up call).
    struct Waiter {
        static constexpr std::uint32_t kIdle = 0;
        static constexpr std::uint32_t kNotified = 1;
        static constexpr std::uint32_t kAsleep = 2;
        std::atomic<std::uint32_t> state{kIdle};
    };
    bool TryAcquire();
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Waits until one of the objects is signalled and takes its signal. Returns the index of that
// object (the lowest index when several are signalled; only that one is taken), kWaitTimeout
// (258) when the time ran out, or kWaitFailed for an empty list or a null entry.
int WaitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);

}  // namespace platform
