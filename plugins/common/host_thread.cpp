#include "plugins/common/host_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "platform/debug.h"
#include "platform/errors.h"

namespace plugin {
namespace {

void NoteException(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        platform::DebugLine(std::string("HostThread ") + where + ": " + e.what());
    } catch (...) {
        platform::DebugLine(std::string("HostThread ") + where + ": unknown exception");
    }
}

}  // namespace

struct HostThread::State {
    explicit State(std::shared_ptr<platform::WaitClock> c) : clock(std::move(c)) {}

    const std::shared_ptr<platform::WaitClock> clock;
    platform::Event stop{platform::ResetMode::Manual, false};
    platform::Event timerChanged{platform::ResetMode::Auto, false};
    platform::Event ended{platform::ResetMode::Manual, false};
    // Held by a request while it is inside the handler, and by the worker while the timer's
    // check runs and while it deletes the handler.
    std::timed_mutex requests;

    std::mutex mutex;  // guards what follows
    std::condition_variable changed;
    std::unique_ptr<WorkerHandler> handler;
    bool handedOver = false;
    bool stopping = false;
    std::optional<std::uint64_t> deadline;  // on the clock's scale
};

HostThread::HostThread(std::shared_ptr<platform::WaitClock> clock)
    : state_(std::make_shared<State>(clock ? std::move(clock) : platform::SystemWaitClock())) {}

HostThread::~HostThread() {
    Stop(kExitWaitMs);
}

HostThread::ArmTimer HostThread::Arm() const {
    std::weak_ptr<State> weak = state_;
    return [weak](std::uint64_t ms) {
        const auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            state->deadline = state->clock->NowMs() + ms;
        }
        state->timerChanged.Set();
    };
}

void HostThread::Start(MakeHandler make) {
    if (worker_.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
    }
    worker_ = std::thread(
        [state = state_, make = std::move(make), arm = Arm()] { Run(state, make, arm); });
}

void HostThread::Run(const std::shared_ptr<State>& state, const MakeHandler& make,
                     const ArmTimer& arm) {
    std::unique_ptr<WorkerHandler> made;
    try {
        if (make) made = make(arm);
    } catch (...) {
        NoteException("start");
    }
    {
        std::lock_guard lock(state->mutex);
        if (!state->stopping) state->handler = std::move(made);
        state->handedOver = true;
    }
    state->changed.notify_all();

    platform::Event* events[] = {&state->stop, &state->timerChanged};
    for (;;) {
        std::uint32_t wait = platform::kInfinite;
        {
            std::lock_guard lock(state->mutex);
            if (state->deadline) {
                const std::uint64_t now = state->clock->NowMs();
                wait = *state->deadline <= now
                           ? 0
                           : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                 *state->deadline - now, platform::kInfinite - 1));
            }
        }
        const int rc = state->clock->WaitForAny(events, wait);
        if (rc == 1) continue;  // armed anew
        if (rc != static_cast<int>(platform::kWaitTimeout)) break;
        bool due = false;
        {
            std::lock_guard lock(state->mutex);
            if (state->deadline && state->clock->NowMs() >= *state->deadline) {
                state->deadline.reset();
                due = true;
            }
        }
        if (!due) continue;
        std::lock_guard requests(state->requests);
        WorkerHandler* handler = nullptr;
        {
            std::lock_guard lock(state->mutex);
            if (!state->stopping) handler = state->handler.get();
        }
        if (handler == nullptr) continue;
        try {
            handler->OnTimer();
        } catch (...) {
            NoteException("timer");
        }
    }

    // The handler goes once no request is inside it; one that stays longer than the bound
    // keeps it, and it is left alone.
    std::unique_lock requests(state->requests, std::defer_lock);
    if (requests.try_lock_for(std::chrono::milliseconds(kExitWaitMs))) {
        std::unique_ptr<WorkerHandler> gone;
        {
            std::lock_guard lock(state->mutex);
            gone = std::move(state->handler);
        }
        try {
            gone.reset();
        } catch (...) {
            NoteException("exit");
        }
    } else {
        platform::DebugLine("HostThread: a request is still inside the handler; it is left alone");
    }
    made.reset();
    state->ended.Set();
}

void HostThread::RequestStop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->stop.Set();
}

bool HostThread::Stop(std::uint32_t timeoutMs) {
    RequestStop();
    if (!worker_.joinable()) return true;
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
        return false;
    }
    if (state_->ended.Wait(timeoutMs)) {
        worker_.join();
        return true;
    }
    platform::DebugLine("HostThread: the worker did not end in time; it is left alone");
    worker_.detach();
    return false;
}

bool HostThread::Call(const std::function<void(WorkerHandler&)>& call, std::uint32_t waitMs) {
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                                 [&] { return state_->handedOver || state_->stopping; });
        if (!state_->handedOver || state_->stopping) return false;
    }
    std::lock_guard requests(state_->requests);
    WorkerHandler* handler = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping) handler = state_->handler.get();
    }
    if (handler == nullptr) return false;
    call(*handler);
    return true;
}

}  // namespace plugin
