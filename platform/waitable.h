// The common base of the objects a thread can wait for (events, semaphores), and the wait for
// the first of several of them with a time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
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
    // Wakes every thread waiting on this object; they compete for the signal. mutex_ held.
    void NotifyWaitersLocked();

    mutable std::mutex mutex_;

  private:
    friend int WaitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);
    struct Waiter {
        std::mutex mutex;
        std::condition_variable wake;
        bool notified = false;
    };
    bool TryAcquire();
    std::vector<Waiter*> waiters_;
};

// Waits until one of the objects is signalled and takes its signal. Returns the index of that
// object (the lowest index when several are signalled; only that one is taken), kWaitTimeout
// (258) when the time ran out, or kWaitFailed for an empty list or a null entry.
int WaitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);

}  // namespace platform
