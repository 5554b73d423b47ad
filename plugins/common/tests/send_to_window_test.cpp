/*
 * Checks that SendToWindow hands a block to a window on another thread once or not at all, and
 * that the block is freed once in either case. A WindowThread runs the receiving window with its
 * message loop and counts what its handler sees, while the test sends from its own or a further
 * thread. Each Payload adds to a counter when it is destroyed, so a leak or a double release
 * changes the final number. The gate event holds the handler of kBusy or kDestroySelf, which lets
 * a test choose what happens while a sent message is still waiting.
 */
#include "plugins/common/send_to_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace plugin {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kBusy = platform::WM_APP + 1;     // holds the window's thread
constexpr std::uint32_t kDeliver = platform::WM_APP + 2;  // carries a parcel
constexpr std::uint32_t kIgnore = platform::WM_APP + 3;   // handled without taking the parcel
// The handler asks for an int where a Payload was sent.
constexpr std::uint32_t kWrongType = platform::WM_APP + 4;
constexpr std::uint32_t kDestroySelf = platform::WM_APP + 5;

struct Payload {
    Payload(int v, std::atomic<int>& d) : value(v), destroyed(d) {}
    ~Payload() { ++destroyed; }
    int value;
    std::atomic<int>& destroyed;
};

// A window on a thread of its own with its message loop, as a plug-in's user-interface
// thread has.
class WindowThread {
  public:
    // The window is created on the thread that runs its loop. queue_ is written before the promise
    // is fulfilled, so the destructor can use it once the constructor has returned.
    WindowThread() {
        std::promise<platform::WindowHandle> made;
        thread_ = std::thread([this, &made] {
            const auto window = platform::CreateMessageWindow(
                [this](platform::WindowHandle self, std::uint32_t message, platform::WPARAM,
                       platform::LPARAM lParam) { return Handle(self, message, lParam); });
            queue_ = platform::CurrentThreadQueueId();
            made.set_value(window);
            platform::RunMessageLoop();
            platform::DestroyWindow(window);
        });
        window_ = made.get_future().get();
    }
    // The gate is opened first: a handler still waiting on it would otherwise hold the thread for
    // up to 10 seconds before the loop saw the quit message.
    ~WindowThread() {
        gate.Set();
        platform::PostQuitMessage(queue_, 0);
        thread_.join();
    }

    platform::WindowHandle Window() const { return window_; }

    platform::Event gate{platform::ResetMode::Manual, false};  // ends a kBusy handler
    std::atomic<int> busyStarted{0};
    std::atomic<int> handled{0};
    std::atomic<int> taken{0};
    std::atomic<int> emptyHanded{0};
    std::atomic<int> lastValue{0};

  private:
    platform::LRESULT Handle(platform::WindowHandle self, std::uint32_t message,
                             platform::LPARAM lParam) {
        switch (message) {
            case kBusy:
                ++busyStarted;
                gate.Wait(10000);
                return 0;
            case kDeliver:
                ++handled;
                // TakeParcel gives nothing when the sender has already given up and freed the
                // block, so that case is counted apart.
                if (auto block = TakeParcel<Payload>(lParam)) {
                    ++taken;
                    lastValue = block->value;
                } else {
                    ++emptyHanded;
                }
                return kHandledReply;
            case kIgnore:
                ++handled;
                return 0;
            case kWrongType:
                ++handled;
                if (TakeParcel<int>(lParam)) ++taken;
                return 0;
            case kDestroySelf:
                gate.Wait(10000);
                platform::DestroyWindow(self);
                return 0;
        }
        return 0;
    }

    std::thread thread_;
    platform::WindowHandle window_{};
    platform::MessageQueueId queue_{};
};

TEST(SendToWindow, DeliversExactlyOnceToABusyWindow) {
    WindowThread target;
    platform::Event stop(platform::ResetMode::Manual, false);
    std::atomic<int> destroyed{0};

    ASSERT_TRUE(platform::PostMessage(target.Window(), kBusy, 0, 0));
    // Busy for longer than a send's time-out of old, so a retry would have doubled it.
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(4500ms);
        target.gate.Set();
    });
    // The 4500 ms sleep may have begun shortly before this clock starts, so the check below asks
    // for only 4 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendToWindow(target.Window(), kDeliver, 0, std::make_unique<Payload>(42, destroyed),
                             &stop));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
    release.get();

    // Let anything that could still be queued come through.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(target.handled, 1);
    EXPECT_EQ(target.taken, 1);
    EXPECT_EQ(target.lastValue, 42);
    EXPECT_EQ(destroyed, 1);
}

TEST(SendToWindow, GivesUpWhenTheStopEventIsSetAndTheLateHandlerGetsNothing) {
    WindowThread target;
    platform::Event stop(platform::ResetMode::Manual, false);
    std::atomic<int> destroyed{0};
    ASSERT_TRUE(platform::PostMessage(target.Window(), kBusy, 0, 0));
    while (target.busyStarted == 0) std::this_thread::sleep_for(5ms);

    auto sender = std::async(std::launch::async, [&] {
        return SendToWindow(target.Window(), kDeliver, 0, std::make_unique<Payload>(7, destroyed),
                            &stop);
    });
    // Still waiting after 200 ms, since the window is held in kBusy and the stop event is not set.
    EXPECT_EQ(sender.wait_for(200ms), std::future_status::timeout);
    stop.Set();
    ASSERT_EQ(sender.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(sender.get());
    EXPECT_EQ(destroyed, 1) << "the block that nobody took is freed at once";

    // The message is still waiting although its sender has left, so the handler runs with a parcel
    // that can no longer be taken. The counter staying at 1 shows that the block is not freed
    // again.
    target.gate.Set();  // now the window handles the message it was sent
    for (int i = 0; i < 200 && target.handled == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(target.handled, 1);
    EXPECT_EQ(target.taken, 0);
    EXPECT_EQ(target.emptyHanded, 1);
    EXPECT_EQ(destroyed, 1);
}

// Stop and delivery race here, so the test fixes no result. In either outcome the message is
// handled once and the block freed once.
TEST(SendToWindow, StopAlreadySetWithAnIdleWindowStillAnswersTruthfully) {
    WindowThread target;
    platform::Event stop(platform::ResetMode::Manual, true);
    std::atomic<int> destroyed{0};
    const bool delivered =
        SendToWindow(target.Window(), kDeliver, 0, std::make_unique<Payload>(1, destroyed), &stop);
    std::this_thread::sleep_for(200ms);
    // Either the handler took it in time (true) or it was cancelled and got nothing (false).
    EXPECT_EQ(delivered, target.taken == 1);
    EXPECT_EQ(target.handled, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(SendToWindow, FailsForAWindowThatIsGoneAndFreesTheBlock) {
    std::atomic<int> destroyed{0};
    platform::WindowHandle stale;
    {
        WindowThread target;
        // The thread destroys its window and is joined at the end of this block, so the handle is
        // out of date when it is used.
        stale = target.Window();
    }
    EXPECT_FALSE(
        SendToWindow(stale, kDeliver, 0, std::make_unique<Payload>(1, destroyed), nullptr));
    EXPECT_EQ(destroyed, 1);

    // A window that goes while the message waits in its queue: dropped, not delivered.
    WindowThread target;
    platform::Event stop(platform::ResetMode::Manual, false);
    // This handler waits on the gate before it destroys its window, and the 100 ms below give the
    // send time to queue behind it. The stop event is never set, so the false result comes from
    // the window's end.
    ASSERT_TRUE(platform::PostMessage(target.Window(), kDestroySelf, 0, 0));
    auto sender = std::async(std::launch::async, [&] {
        return SendToWindow(target.Window(), kDeliver, 0, std::make_unique<Payload>(2, destroyed),
                            &stop);
    });
    std::this_thread::sleep_for(100ms);
    target.gate.Set();
    ASSERT_EQ(sender.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(sender.get());
    EXPECT_EQ(target.handled, 0);
    // One from each half of the test, as both share the counter.
    EXPECT_EQ(destroyed, 2);
}

// Both handlers return 0 and take nothing, yet the send reports success: what counts is that the
// handler ran. The block left behind is freed by the time the send returns, one for each of the
// two sends.
TEST(SendToWindow, HandlerThatDoesNotTakeTheBlockCountsAsDeliveredAndTheBlockIsFreed) {
    WindowThread target;
    platform::Event stop(platform::ResetMode::Manual, false);
    std::atomic<int> destroyed{0};
    EXPECT_TRUE(
        SendToWindow(target.Window(), kIgnore, 0, std::make_unique<Payload>(1, destroyed), &stop));
    EXPECT_TRUE(SendToWindow(target.Window(), kWrongType, 0,
                             std::make_unique<Payload>(2, destroyed), &stop));
    EXPECT_EQ(target.taken, 0) << "a parcel of another type is never handed out";
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace plugin
