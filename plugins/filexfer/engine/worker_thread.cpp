#include "plugins/filexfer/engine/worker_thread.h"

namespace ftx {

WorkerThread::WorkerThread(std::function<void(platform::Event& quit)> body)
    : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, body = std::move(body)]() mutable {
        body(state->quit);
        body = nullptr;  // what the body held goes before done is signalled
        state->done.Set();
    });
}

WorkerThread::~WorkerThread() {
    state_->quit.Set();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    if (state_->done.Wait(kWorkerDoneWaitMs))
        thread_.join();
    else
        thread_.detach();
}

}  // namespace ftx
