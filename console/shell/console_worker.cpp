#include "console/shell/console_worker.h"

namespace console {

ConsoleWorker::ConsoleWorker() : thread_([this] { Loop(); }) {}

ConsoleWorker::~ConsoleWorker() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool ConsoleWorker::Run(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return false;
        work_.push_back(std::move(work));
    }
    wake_.notify_all();
    return true;
}

void ConsoleWorker::Loop() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !work_.empty(); });
            if (work_.empty()) return;
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
    }
}

}  // namespace console
