// Stands in for the console's main window in the screen-sharing tests: a platform message
// window on a thread of its own that keeps the notices the plug-ins send it (1245 and 1246
// with the copy they carry, 1374, 1247 ...).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"

namespace rchosttest {

class NotifyWindow {
  public:
    struct Notice {
        std::uint32_t message = 0;
        platform::WPARAM wParam = 0;
        platform::LPARAM lParam = 0;
        std::string userId;  // 1245 and 1246: the copy they carry
        std::int32_t value = -100;
    };
    NotifyWindow();
    ~NotifyWindow();
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    // The window as GetData takes it.
    void* Pointer() const;
    // The last notice of that message, once one has come within the bound.
    std::optional<Notice> WaitFor(std::uint32_t message,
                                  std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Every notice so far, in order of arrival.
    std::vector<Notice> All();
    // The messages so far, in order.
    std::vector<std::uint32_t> Messages();
    void Clear();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
    platform::WindowHandle window_{};
    platform::MessageQueueId queue_{};
    bool ready_ = false;
    std::thread thread_;
};

}  // namespace rchosttest
