// MessageTimer: a window's timer. While it runs, it posts one message to the window every
// interval from a thread of its own, so that the window's thread does the timed work in its
// message loop, as a Windows timer would. Stopping it (or destroying it) waits for that thread,
// which never waits for the window: a tick already posted may still arrive afterwards, so the
// handler checks that its work is still wanted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/window_messages.h"

namespace platform {

class MessageTimer {
  public:
    MessageTimer() = default;
    ~MessageTimer() { Stop(); }
    MessageTimer(const MessageTimer&) = delete;
    MessageTimer& operator=(const MessageTimer&) = delete;

    // Replaces any running timer: the first message goes out one interval from now.
    void Start(WindowHandle window, std::uint32_t message, std::chrono::milliseconds interval);
    void Stop();
    bool Running() const { return thread_.joinable(); }

  private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform
