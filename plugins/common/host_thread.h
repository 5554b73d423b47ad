// The worker thread of a plug-in whose requests run on the thread that delivers them (the
// recovery agent, the system-information collector). The worker makes the plug-in's handler,
// runs its start-up step (inside the maker), and only then hands the handler over, so that
// requests start to reach it. It owns the handler's lifetime and deletes it when it ends.
//
// It also carries a one-shot timer. The timer waits on the worker's stop event with the
// deadline, on the clock it was given; when the deadline comes, the worker runs the handler's
// OnTimer under the same lock as the requests, so that a timer check and a request never
// overlap.
//
// The control object keeps one HostThread. Everything the worker uses lives in a state that
// the worker shares: a worker that does not end within Stop's bound is left alone, and
// nothing it uses is freed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "platform/wait_clock.h"

namespace plugin {

// What the worker owns and hands to the requests.
class WorkerHandler {
  public:
    WorkerHandler() = default;
    virtual ~WorkerHandler() = default;
    WorkerHandler(const WorkerHandler&) = delete;
    WorkerHandler& operator=(const WorkerHandler&) = delete;

    // On the worker, when the armed timer has elapsed, under the request lock.
    virtual void OnTimer() {}
};

class HostThread {
  public:
    // Arms the timer to elapse once after the given milliseconds of the worker's clock; an
    // arming replaces the one before. Callable from any thread, also inside the handler, and
    // after the HostThread has gone (it then does nothing).
    using ArmTimer = std::function<void(std::uint64_t ms)>;
    // Makes the handler, on the worker thread, and runs its start-up step; no request reaches
    // it before this returns. Null: there is no handler, and every call is dropped.
    using MakeHandler = std::function<std::unique_ptr<WorkerHandler>(const ArmTimer& arm)>;

    // How long Stop waits by default for the worker to end, and the worker, as it ends, for a
    // request still inside the handler.
    static constexpr std::uint32_t kExitWaitMs = 30000;

    explicit HostThread(std::shared_ptr<platform::WaitClock> clock = platform::SystemWaitClock());
    // Stops the worker and waits for it within kExitWaitMs.
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    // Starts the worker; only the first call does anything.
    void Start(MakeHandler make);
    // Asks the worker to end and releases every call that waits for the handler. Never blocks.
    void RequestStop();
    // RequestStop, then waits up to timeoutMs for the worker to end (it deletes the handler
    // first, once no request is inside it). True when it has ended or never started.
    bool Stop(std::uint32_t timeoutMs = kExitWaitMs);

    // Runs the call with the handler on the calling thread, under the request lock. Waits up
    // to waitMs for the worker to hand the handler over (RequestStop ends the wait); false,
    // without running the call, when no handler came or the worker is ending.
    bool Call(const std::function<void(WorkerHandler&)>& call, std::uint32_t waitMs);

    // The timer's arming, as the handler gets it.
    ArmTimer Arm() const;

  private:
    struct State;
    static void Run(const std::shared_ptr<State>& state, const MakeHandler& make,
                    const ArmTimer& arm);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace plugin
