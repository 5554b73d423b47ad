/*
 * Runs a message window on its own thread and records the notices posted or sent to it, so a test
 * can wait for them. The window procedure appends under the mutex and signals the condition
 * variable; the test's thread reads copies under the same mutex. The constructor returns only once
 * the window exists, and the destructor ends the message loop and joins.
 */
#include "plugins/screen/rchost/tests/notify_window.h"

#include "console/shell/console_messages.h"
#include "plugins/common/send_to_window.h"
#include "plugins/screen/common/host_notices.h"

namespace rchosttest {

NotifyWindow::NotifyWindow() {
    thread_ = std::thread([this] {
        // Created, served and destroyed on this one thread.
        const auto window = platform::CreateMessageWindow(
            [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                   platform::LPARAM l) -> platform::LRESULT {
                // Messages below WM_USER are not recorded.
                if (m < platform::WM_USER) return 0;
                Notice notice;
                notice.message = m;
                notice.wParam = w;
                notice.lParam = l;
                if (m == console::UM_USER_CONTROL_STATE || m == console::UM_USER_WHITEBOARD_STATE) {
                    // The fields are copied out here so readers need not touch lParam; without a
                    // parcel, userId stays empty and value stays -100.
                    if (auto copy = plugin::TakeParcel<rc::UserStateNotice>(l)) {
                        notice.userId = copy->userId;
                        notice.value = copy->value;
                    }
                }
                std::lock_guard<std::mutex> lock(mutex_);
                notices_.push_back(notice);
                changed_.notify_all();
                return plugin::kHandledReply;
            });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            queue_ = platform::CurrentThreadQueueId();
            ready_ = true;
        }
        changed_.notify_all();
        platform::RunMessageLoop();
        platform::DestroyWindow(window);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag covers a signal that came before this wait. After it, window_ and queue_ are set
    // and no longer change, so Pointer reads without the lock.
    changed_.wait(lock, [&] { return ready_; });
}

NotifyWindow::~NotifyWindow() {
    // The join must finish before the members go, because the window procedure uses them.
    platform::PostQuitMessage(queue_, 0);
    thread_.join();
}

std::vector<NotifyWindow::Notice> NotifyWindow::All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

std::vector<std::uint32_t> NotifyWindow::Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> messages;
    for (const Notice& n : notices_) messages.push_back(n.message);
    return messages;
}

void NotifyWindow::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
}

void* NotifyWindow::Pointer() const { return platform::WindowHandleToPointer(window_); }

// A notice that came before the call counts too, and stays in the list, so call Clear first to
// wait for a fresh one. Returns nothing on timeout.
std::optional<NotifyWindow::Notice> NotifyWindow::WaitFor(std::uint32_t message,
                                                          std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Notice> found;
    changed_.wait_for(lock, bound, [&] {
        // No break: the last match wins.
        for (const Notice& n : notices_)
            if (n.message == message) found = n;
        return found.has_value();
    });
    return found;
}

}  // namespace rchosttest
