#include "launch/remoteagent/agent_worker.h"

namespace remoteagent {

AgentWorker::AgentWorker() : thread_([this] { Loop(); }) {}

AgentWorker::~AgentWorker() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool AgentWorker::Run(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return false;
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
    return true;
}

void AgentWorker::Loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !work_.empty(); });
            if (work_.empty()) return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
}

}  // namespace remoteagent
