// Test support: an in-memory link that joins two engine instances in one process. A pump
// thread moves each side's frames to the other side as whole module messages, keeping their
// exact bytes; a test can count them, hold them back or change them on the way.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/semaphore.h"

namespace ftx::testing {

using Message = std::vector<std::uint8_t>;

class EngineLink {
  public:
    // take(side, frames): the side's queued frames; put(side, messages): hand messages to it.
    using Take = std::function<void(int side, std::vector<Message>& out)>;
    using Put = std::function<int(int side, std::vector<Message> messages)>;
    // A filter may change a message or drop it (return false); side is the sender.
    using Filter = std::function<bool(int fromSide, Message& message)>;

    EngineLink(std::shared_ptr<platform::Semaphore> data0,
               std::shared_ptr<platform::Semaphore> data1, Take take, Put put)
        : data_{std::move(data0), std::move(data1)}, take_(std::move(take)), put_(std::move(put)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~EngineLink() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void SetFilter(Filter f) {
        std::lock_guard lock(mutex_);
        filter_ = std::move(f);
    }
    // Every message that crossed, by sender side.
    std::vector<Message> Sent(int side) {
        std::lock_guard lock(mutex_);
        return sent_[side];
    }
    std::size_t BytesBothWays() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<int> PutResults() {
        std::lock_guard lock(mutex_);
        return results_;
    }

  private:
    void Run() {
        while (!stop_) {
            bool moved = false;
            for (int side = 0; side < 2; ++side) {
                if (!data_[side]->Wait(side == 0 ? 5 : 5)) continue;
                std::vector<Message> frames;
                take_(side, frames);
                std::vector<Message> pass;
                {
                    std::lock_guard lock(mutex_);
                    for (auto& f : frames) {
                        if (filter_ && !filter_(side, f)) continue;
                        sent_[side].push_back(f);
                        bytes_ += f.size();
                        pass.push_back(std::move(f));
                    }
                }
                for (auto& m : pass) {
                    std::vector<Message> one;
                    one.push_back(std::move(m));
                    const int rc = put_(1 - side, std::move(one));
                    std::lock_guard lock(mutex_);
                    results_.push_back(rc);
                }
                moved = true;
            }
            (void)moved;
        }
    }

    std::shared_ptr<platform::Semaphore> data_[2];
    Take take_;
    Put put_;
    std::mutex mutex_;
    Filter filter_;
    std::vector<Message> sent_[2];
    std::size_t bytes_ = 0;
    std::vector<int> results_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Waits for a condition, with a bound.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace ftx::testing
