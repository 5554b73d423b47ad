/*
 * Runs one thread over a locked queue: Post appends and wakes it, Run takes from the front, and
 * Stop sets the flag both check.
 */
#include "plugins/screen/rcviewer/send_fifo.h"

namespace rcviewer {

SendFifo::SendFifo(std::function<bool(std::vector<std::uint8_t>)> queue)
    : queue_(std::move(queue)), thread_([this] { Run(); }) {}

SendFifo::~SendFifo() { Stop(); }

bool SendFifo::Post(std::vector<std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    pending_.push_back(std::move(message));
    changed_.notify_one();
    return true;
}

void SendFifo::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
        changed_.notify_all();
    }
    // A thread joining itself would deadlock, and once joined, a further call finds nothing to
    // join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SendFifo::Run() {
    for (;;) {
        std::vector<std::uint8_t> message;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            message = std::move(pending_.front());
            pending_.pop_front();
        }
        // Called without the lock, so Post does not block while this waits.
        if (!queue_(std::move(message))) return;
    }
}

}  // namespace rcviewer
