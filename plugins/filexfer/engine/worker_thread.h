// A worker thread with a quit event (set to ask it to end) and a done event (set when its
// body has returned). Whatever the body uses must be kept alive by the body itself (shared
// ownership): deleting a WorkerThread waits for it only within bounds and then lets it go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/event.h"

namespace ftx {

inline constexpr std::uint32_t kWorkerDoneWaitMs = 30000;

class WorkerThread {
  public:
    // Starts body(quit event) at once.
    explicit WorkerThread(std::function<void(platform::Event& quit)> body);
    // Sets the quit event, waits up to kWorkerDoneWaitMs for the done event, then joins the
    // thread or, when it has not finished, detaches it.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Quit() { state_->quit.Set(); }
    bool WaitDone(std::uint32_t timeoutMs) { return state_->done.Wait(timeoutMs); }
    bool IsDone() const { return state_->done.IsSet(); }

  private:
    struct State {
        platform::Event quit{platform::ResetMode::Manual, false};
        platform::Event done{platform::ResetMode::Manual, false};
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace ftx
