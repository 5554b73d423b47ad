#include "platform/waitable.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/errors.h"

namespace platform {
namespace {

using Word = std::atomic<std::uint32_t>;
static_assert(sizeof(Word) == sizeof(std::uint32_t) && Word::is_always_lock_free,
              "the futex calls take the atomic's own storage");

// Sleeps while *word holds `expected`, at most `timeout` (null: no limit). Returns early on a
// wake-up, when the word no longer holds `expected`, or on a signal: the caller looks again.
void FutexWait(Word& word, std::uint32_t expected, const timespec* timeout) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
              timeout, nullptr, 0);
}

void FutexWakeOne(Word& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0);
}

}  // namespace

void Waitable::NotifyWaiters(std::unique_lock<std::mutex>& lock) {
    // Nearly always one waiter or none: no allocation for a handful.
    constexpr std::size_t kInline = 4;
    std::array<std::shared_ptr<Waiter>, kInline> few;
    std::vector<std::shared_ptr<Waiter>> more;
    if (waiters_.size() <= kInline) {
        std::copy(waiters_.begin(), waiters_.end(), few.begin());
    } else {
        more = waiters_;
    }
    lock.unlock();
    const auto wake = [](const std::shared_ptr<Waiter>& waiter) {
        if (waiter && waiter->state.exchange(Waiter::kNotified) == Waiter::kAsleep) {
            FutexWakeOne(waiter->state);
        }
    };
    std::for_each(few.begin(), few.end(), wake);
    std::for_each(more.begin(), more.end(), wake);
}

bool Waitable::TryAcquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    return TryAcquireLocked();
}

int WaitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    if (objects.empty()) return kWaitFailed;
    for (Waitable* object : objects)
        if (object == nullptr) return kWaitFailed;

    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->TryAcquire()) return static_cast<int>(i);
    if (timeoutMs == 0) return kWaitTimeout;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto waiter = std::make_shared<Waitable::Waiter>();
    for (Waitable* object : objects) {
        std::lock_guard<std::mutex> lock(object->mutex_);
        object->waiters_.push_back(waiter);
    }
    // Unregisters when the wait ends. A waker that took the waiter from a list before this
    // holds its own reference and may still mark it: that is harmless once the wait is over.
    struct Unregister {
        std::span<Waitable* const> objects;
        const Waitable::Waiter* waiter;
        ~Unregister() {
            for (Waitable* object : objects) {
                std::lock_guard<std::mutex> lock(object->mutex_);
                auto& list = object->waiters_;
                auto it = std::find_if(list.begin(), list.end(),
                                       [this](const auto& each) { return each.get() == waiter; });
                if (it != list.end()) list.erase(it);
            }
        }
    } unregister{objects, waiter.get()};

    Word& state = waiter->state;
    for (;;) {
        state.store(Waitable::Waiter::kIdle);
        // Registered before this pass, so a signal that comes after it marks the waiter.
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->TryAcquire()) return static_cast<int>(i);

        // Sleeps until marked; a mark that came since the pass leaves the exchange failing.
        std::uint32_t idle = Waitable::Waiter::kIdle;
        if (!state.compare_exchange_strong(idle, Waitable::Waiter::kAsleep)) continue;
        while (state.load() == Waitable::Waiter::kAsleep) {
            if (timeoutMs == kInfinite) {
                FutexWait(state, Waitable::Waiter::kAsleep, nullptr);
                continue;
            }
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return kWaitTimeout;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec relative{
                static_cast<time_t>(seconds.count()),
                static_cast<long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
            FutexWait(state, Waitable::Waiter::kAsleep, &relative);
        }
    }
}

}  // namespace platform
