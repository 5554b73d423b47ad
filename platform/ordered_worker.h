// One thread that runs work in the order it was handed in: a program's calls into netsession
// that can wait, so that neither its GUI thread nor netsession's dispatch thread waits for
// them. Results go back to the caller's own thread by whatever channel the work itself uses.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class OrderedWorker {
  public:
    OrderedWorker() : thread_([this] { Loop(); }) {}
    // Runs what is queued, then ends the thread.
    ~OrderedWorker() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    // Queues work; false once the worker is ending (the work is then dropped).
    bool Run(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            if (ending_) return false;
            work_.push_back(std::move(work));
        }
        wake_.notify_one();
        return true;
    }
    // True on the worker's own thread.
    bool OnWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void Loop() {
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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool ending_ = false;
    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace platform
