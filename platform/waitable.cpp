#include "platform/waitable.h"

#include <algorithm>
#include <chrono>

#include "platform/errors.h"

namespace platform {

void Waitable::NotifyWaitersLocked() {
    for (Waiter* waiter : waiters_) {
        std::lock_guard<std::mutex> lock(waiter->mutex);
        waiter->notified = true;
        waiter->wake.notify_one();
    }
}

bool Waitable::TryAcquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    return TryAcquireLocked();
}

int WaitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs) {
    if (objects.empty()) return kWaitFailed;
    for (Waitable* object : objects)
        if (object == nullptr) return kWaitFailed;

    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->TryAcquire()) return static_cast<int>(i);
    if (timeoutMs == 0) return kWaitTimeout;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Waitable::Waiter waiter;
    for (Waitable* object : objects) {
        std::lock_guard<std::mutex> lock(object->mutex_);
        object->waiters_.push_back(&waiter);
    }
    // Unregisters before the waiter leaves the stack; a notifier holds the object's mutex while
    // it touches the waiter, so nothing reaches it afterwards.
    struct Unregister {
        std::span<Waitable* const> objects;
        Waitable::Waiter* waiter;
        ~Unregister() {
            for (Waitable* object : objects) {
                std::lock_guard<std::mutex> lock(object->mutex_);
                auto& list = object->waiters_;
                auto it = std::find(list.begin(), list.end(), waiter);
                if (it != list.end()) list.erase(it);
            }
        }
    } unregister{objects, &waiter};

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            waiter.notified = false;
        }
        // Registered before this pass, so a signal that comes after it sets `notified`.
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->TryAcquire()) return static_cast<int>(i);

        std::unique_lock<std::mutex> lock(waiter.mutex);
        if (timeoutMs == kInfinite) {
            waiter.wake.wait(lock, [&] { return waiter.notified; });
        } else if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.notified; })) {
            return kWaitTimeout;
        }
    }
}

}  // namespace platform
