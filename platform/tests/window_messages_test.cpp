#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WindowHandle;
using platform::WPARAM;
using namespace std::chrono_literals;

constexpr std::uint32_t kPing = platform::WM_USER + 1;

platform::SendOptions Within(unsigned ms) {
    platform::SendOptions options;
    options.timeoutMs = ms;
    return options;
}

// A thread that owns one window and runs its message loop until WM_QUIT.
class WindowThread {
  public:
    explicit WindowThread(platform::WindowProc proc) {
        std::promise<std::pair<WindowHandle, platform::MessageQueueId>> ready;
        auto readyFuture = ready.get_future();
        thread_ = std::thread([&ready, proc = std::move(proc), this] {
            const auto window = platform::CreateMessageWindow(proc);
            ready.set_value({window, platform::CurrentThreadQueueId()});
            exitCode_ = platform::RunMessageLoop();
        });
        std::tie(window_, queue_) = readyFuture.get();
    }
    ~WindowThread() { Stop(); }

    int Stop(int code = 0) {
        if (thread_.joinable()) {
            platform::PostQuitMessage(queue_, code);
            thread_.join();
        }
        return exitCode_;
    }

    WindowHandle window() const { return window_; }
    platform::MessageQueueId queue() const { return queue_; }

  private:
    std::thread thread_;
    WindowHandle window_{};
    platform::MessageQueueId queue_{};
    int exitCode_ = -1;
};

TEST(WindowMessages, PostedMessagesArriveInOrderOnTheWindowsThread) {
    std::mutex mutex;
    std::vector<WPARAM> seen;
    std::thread::id handler;
    WindowThread owner([&](WindowHandle, std::uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == kPing) {
            std::lock_guard lock(mutex);
            seen.push_back(w);
            handler = std::this_thread::get_id();
        }
        return 0;
    });
    for (WPARAM i = 0; i < 50; ++i) ASSERT_TRUE(platform::PostMessage(owner.window(), kPing, i, 0));
    EXPECT_EQ(owner.Stop(7), 7);  // WM_QUIT comes after the queued messages
    ASSERT_EQ(seen.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_NE(handler, std::this_thread::get_id());
}

TEST(WindowMessages, QuitPostedToAWindowEndsItsLoopWithTheCode) {
    std::promise<int> result;
    std::promise<WindowHandle> created;
    std::thread t([&] {
        created.set_value(platform::CreateMessageWindow(
            [](WindowHandle, std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 0; }));
        result.set_value(platform::RunMessageLoop());
    });
    const auto window = created.get_future().get();
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_QUIT, 42, 0));
    EXPECT_EQ(result.get_future().get(), 42);
    t.join();
    // The thread has ended: its window and its queue are gone.
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_FALSE(platform::PostMessage(window, kPing, 0, 0));
}

TEST(WindowMessages, StaleAndNullHandlesFailEverywhere) {
    int calls = 0;
    const auto window = platform::CreateMessageWindow(
        [&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) -> LRESULT {
            ++calls;
            return msg == platform::WM_DESTROY ? 0 : 5;
        });
    EXPECT_EQ(platform::SendMessage(window, kPing, 0, 0), 5);
    ASSERT_TRUE(platform::DestroyWindow(window));
    EXPECT_EQ(calls, 2);  // the ping and WM_DESTROY

    bool dropped = false;
    for (const auto handle : {window, WindowHandle{}, static_cast<WindowHandle>(~0ull)}) {
        EXPECT_FALSE(platform::IsWindow(handle));
        EXPECT_FALSE(platform::PostMessage(handle, kPing, 0, 0, [&] { dropped = true; }));
        EXPECT_EQ(platform::SendMessageEx(handle, kPing, 0, 0, {}).status,
                  platform::SendStatus::NoWindow);
        EXPECT_FALSE(platform::DestroyWindow(handle));
    }
    EXPECT_FALSE(dropped);  // a refused post leaves the release to the poster
    EXPECT_EQ(calls, 2);
}

TEST(WindowMessages, MessagesQueuedForAWindowThatGoesAreDroppedNotHandled) {
    // Window destroyed while messages wait, then the thread ends with messages waiting.
    std::atomic<int> handled{0};
    std::atomic<int> dropped{0};
    const auto window = platform::CreateMessageWindow(
        [&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == kPing) ++handled;
            return 0;
        });
    ASSERT_TRUE(platform::PostMessage(window, kPing, 0, 0, [&] { ++dropped; }));
    ASSERT_TRUE(platform::DestroyWindow(window));
    EXPECT_EQ(platform::PumpMessages(0), platform::PumpResult::Idle);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(dropped, 1);

    std::promise<WindowHandle> created;
    std::promise<void> posted;
    std::thread t([&] {
        created.set_value(platform::CreateMessageWindow(
            [&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) -> LRESULT {
                if (msg == kPing) ++handled;
                return 0;
            }));
        posted.get_future().wait();  // ends without running a loop
    });
    const auto other = created.get_future().get();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(platform::PostMessage(other, kPing, 0, 0, [&] { ++dropped; }));
    posted.set_value();
    t.join();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(dropped, 4);
}

// What a window's maker hands over (its procedure, the drop actions of its messages) is let go
// when the window goes, not when a queued message is handled later: by then the maker's code
// may be unloaded. A procedure that destroys its own window lets go once its call returns.
TEST(WindowMessages, AGoneWindowKeepsNothingOfItsMakersForTheMessagesStillQueued) {
    auto made = std::make_shared<int>(0);  // stands for the maker's state
    std::weak_ptr<int> watch = made;
    int dropped = 0;
    const auto window = platform::CreateMessageWindow(
        [made](WindowHandle, std::uint32_t, WPARAM, LPARAM) -> LRESULT { return ++*made; });
    made.reset();
    auto carried = std::make_shared<int>(7);
    std::weak_ptr<int> carriedWatch = carried;
    ASSERT_TRUE(platform::PostMessage(window, kPing, 0, 0, [carried, &dropped] { dropped += *carried; }));
    ASSERT_TRUE(platform::PostMessage(window, kPing, 0, 0));
    carried.reset();
    ASSERT_TRUE(platform::DestroyWindow(window));
    // The queued messages are still there; the window's end ran the drop and released both.
    EXPECT_EQ(dropped, 7);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(carriedWatch.expired());
    EXPECT_FALSE(platform::PostMessage(window, kPing, 0, 0));
    EXPECT_EQ(platform::PumpMessages(0), platform::PumpResult::Idle);
    EXPECT_EQ(dropped, 7);

    auto self = std::make_shared<int>(0);
    std::weak_ptr<int> selfWatch = self;
    bool releasedDuringCall = false;
    WindowHandle own{};
    own = platform::CreateMessageWindow(
        [self, &own, &selfWatch, &releasedDuringCall](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) -> LRESULT {
            if (msg != kPing) return 0;
            EXPECT_TRUE(platform::DestroyWindow(own));
            releasedDuringCall = selfWatch.expired();
            return ++*self;  // the procedure's state is still there while it runs
        });
    self.reset();
    EXPECT_EQ(platform::SendMessage(own, kPing, 0, 0), 1);
    EXPECT_FALSE(releasedDuringCall);
    EXPECT_TRUE(selfWatch.expired());
    EXPECT_FALSE(platform::IsWindow(own));
}

TEST(WindowMessages, SendIsADirectCallOnTheOwnThreadAndWaitsForTheAnswerElsewhere) {
    const auto here = platform::CreateMessageWindow(
        [](WindowHandle, std::uint32_t, WPARAM w, LPARAM l) -> LRESULT { return w + l; });
    EXPECT_EQ(platform::SendMessage(here, kPing, 2, 3), 5);  // no loop runs: a direct call
    platform::DestroyWindow(here);

    std::thread::id handler;
    WindowThread owner([&](WindowHandle, std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        handler = std::this_thread::get_id();
        return static_cast<LRESULT>(w) * l;
    });
    LRESULT result = 0;
    EXPECT_TRUE(platform::SendMessageTimeout(owner.window(), kPing, 6, 7, platform::SMTO_BLOCK,
                                             2000, &result));
    EXPECT_EQ(result, 42);
    EXPECT_NE(handler, std::this_thread::get_id());
}

TEST(WindowMessages, ABoundedSendThatTimesOutIsNeverHandledLater) {
    std::atomic<int> handled{0};
    std::promise<WindowHandle> created;
    std::promise<void> release;
    std::promise<platform::PumpResult> pumped;
    std::thread t([&] {
        created.set_value(platform::CreateMessageWindow(
            [&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) -> LRESULT {
                if (msg == kPing) ++handled;
                return 1;
            }));
        release.get_future().wait();  // not pumping while the sender waits
        pumped.set_value(platform::PumpMessages(0));
    });
    const auto window = created.get_future().get();
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = platform::SendMessageEx(window, kPing, 0, 0, Within(100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(outcome.status, platform::SendStatus::TimedOut);
    release.set_value();
    EXPECT_EQ(pumped.get_future().get(), platform::PumpResult::Idle);
    t.join();
    EXPECT_EQ(handled, 0);
}

TEST(WindowMessages, ASendThatTimesOutInTheHandlerGetsTheLateAnswer) {
    std::promise<void> inHandler;
    std::promise<void> finishHandler;
    auto finish = finishHandler.get_future().share();
    WindowThread owner([&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        if (msg != kPing) return 0;
        inHandler.set_value();
        finish.wait();
        return 99;
    });
    std::promise<LRESULT> late;
    platform::SendOptions options;
    options.timeoutMs = 50;
    options.onLateResult = [&](LRESULT r) { late.set_value(r); };
    std::thread unblock([&] {
        inHandler.get_future().wait();
        std::this_thread::sleep_for(150ms);
        finishHandler.set_value();
    });
    const auto outcome = platform::SendMessageEx(owner.window(), kPing, 0, 0, options);
    EXPECT_EQ(outcome.status, platform::SendStatus::TimedOutInHandler);
    EXPECT_EQ(late.get_future().get(), 99);
    unblock.join();
}

TEST(WindowMessages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // A waits in a send to B's window; B's handler sends back to A's window.
    const auto aWindow = platform::CreateMessageWindow(
        [](WindowHandle, std::uint32_t, WPARAM w, LPARAM) -> LRESULT { return w + 1; });
    WindowThread b([&](WindowHandle, std::uint32_t msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != kPing) return 0;
        return platform::SendMessage(aWindow, kPing, w * 10, 0);
    });
    const auto outcome = platform::SendMessageEx(b.window(), kPing, 4, 0, Within(2000));
    EXPECT_EQ(outcome.status, platform::SendStatus::Handled);
    EXPECT_EQ(outcome.result, 41);
    b.Stop();
    platform::DestroyWindow(aWindow);
}

TEST(WindowMessages, OnlyTheOwnThreadDestroysAndASenderLearnsWhenTheThreadEnds) {
    std::promise<void> entered;
    std::promise<WindowHandle> created;
    std::promise<void> end;
    std::thread t([&] {
        created.set_value(platform::CreateMessageWindow(
            [](WindowHandle, std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 1; }));
        end.get_future().wait();
    });
    const auto window = created.get_future().get();
    EXPECT_FALSE(platform::DestroyWindow(window));  // not this thread's window
    EXPECT_TRUE(platform::IsWindow(window));
    auto waiting = std::async(std::launch::async, [&] {
        entered.set_value();
        return platform::SendMessageEx(window, kPing, 0, 0, Within(5000));
    });
    entered.get_future().wait();
    std::this_thread::sleep_for(50ms);
    end.set_value();  // the thread ends without handling the send
    t.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiting.get().status, platform::SendStatus::NoWindow);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
}

}  // namespace
