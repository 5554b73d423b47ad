#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/ordered_worker.h"
#include "platform/semaphore.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(Event, ManualStaysSetAutoIsConsumedOnce) {
    Event manual(ResetMode::Manual);
    EXPECT_FALSE(manual.IsSet());
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(10));
    EXPECT_TRUE(manual.IsSet());
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    Event autoReset(ResetMode::Auto, true);
    EXPECT_TRUE(autoReset.IsSet());
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.IsSet());
    EXPECT_FALSE(autoReset.Wait(0));
}

TEST(Event, WaitForAnyReturnsLowestSignalledAndTakesOnlyThatOne) {
    Event a(ResetMode::Auto), b(ResetMode::Auto), c(ResetMode::Auto);
    Event* events[] = {&a, &b, &c};
    c.Set();
    b.Set();
    EXPECT_EQ(WaitForAny(events, 0), 1);
    EXPECT_TRUE(c.IsSet()) << "only the winner may be consumed";
    EXPECT_EQ(WaitForAny(events, 0), 2);
    EXPECT_EQ(WaitForAny(events, 0), kWaitTimeout);

    Event manual(ResetMode::Manual, true);
    Event* mixed[] = {&a, &manual};
    EXPECT_EQ(WaitForAny(mixed, 0), 1);
    EXPECT_EQ(WaitForAny(mixed, 0), 1) << "a manual-reset event stays set";
}

TEST(Event, WaitForAnyWakesWhenAnotherThreadSets) {
    Event a(ResetMode::Manual), b(ResetMode::Auto);
    Event* events[] = {&a, &b};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        b.Set();
    });
    const std::uint64_t start = SteadyMs();
    EXPECT_EQ(WaitForAny(events, 5000), 1);
    EXPECT_LT(SteadyMs() - start, 4000u);
    setter.join();
}

TEST(Event, TimeoutReturns258WithinBound) {
    Event a(ResetMode::Manual), b(ResetMode::Auto);
    Event* events[] = {&a, &b};
    const std::uint64_t start = SteadyMs();
    EXPECT_EQ(WaitForAny(events, 120), kWaitTimeout);
    const std::uint64_t elapsed = SteadyMs() - start;
    EXPECT_GE(elapsed, 115u);
    EXPECT_LT(elapsed, 2000u);

    const std::uint64_t start2 = SteadyMs();
    EXPECT_FALSE(a.Wait(60));
    EXPECT_GE(SteadyMs() - start2, 55u);
}

TEST(Event, WaitForAnyRefusesEmptyOrNullLists) {
    EXPECT_EQ(WaitForAny(std::span<Event* const>(), 0), kWaitFailed);
    Event* events[] = {nullptr};
    EXPECT_EQ(WaitForAny(events, 0), kWaitFailed);
}

// Each Set of an auto-reset event releases exactly one of the threads waiting on it.
TEST(Event, AutoResetWakesExactlyOneOfSeveralWaiters) {
    constexpr int kWaiters = 4;
    Event event(ResetMode::Auto);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(10000)) ++woken;
        });
    std::this_thread::sleep_for(100ms);  // let them all block
    for (int round = 1; round <= kWaiters; ++round) {
        event.Set();
        const std::uint64_t start = SteadyMs();
        while (woken.load() < round && SteadyMs() - start < 5000) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);  // time for a second, wrong wake-up to show
        EXPECT_EQ(woken.load(), round);
        EXPECT_FALSE(event.IsSet());
    }
    for (auto& t : waiters) t.join();
}

TEST(Event, ManualResetWakesEveryWaiter) {
    Event event(ResetMode::Manual);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(10000)) ++woken;
        });
    std::this_thread::sleep_for(50ms);
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(Semaphore, ReleaseBeyondMaximumFailsWithoutChange) {
    Semaphore sem(0, 2);
    EXPECT_FALSE(sem.Release(3));
    EXPECT_FALSE(sem.Release(0));
    EXPECT_FALSE(sem.Release(-1));
    EXPECT_EQ(sem.Count(), 0);
    EXPECT_TRUE(sem.Release(2));
    EXPECT_FALSE(sem.Release(1));
    EXPECT_EQ(sem.Count(), 2);
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(0));
    EXPECT_TRUE(sem.Release());

    Semaphore clamped(5, 3);
    EXPECT_EQ(clamped.Count(), 3);
}

// Many units released while consumers wait on a stop event and the semaphore together: every
// unit is taken exactly once and no consumer misses a wake-up.
TEST(Semaphore, EveryReleasedUnitIsTakenOnceThroughWaitForAny) {
    constexpr int kUnits = 2000;
    Semaphore sem(0, kUnits);
    Event stop(ResetMode::Manual);
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 4; ++i)
        consumers.emplace_back([&] {
            Waitable* objects[] = {&stop, &sem};
            for (;;) {
                const int which = WaitForAny(objects, 10000);
                if (which != 1) return;
                ++taken;
            }
        });
    for (int i = 0; i < kUnits; ++i) ASSERT_TRUE(sem.Release());
    const std::uint64_t start = SteadyMs();
    while (taken.load() < kUnits && SteadyMs() - start < 10000) std::this_thread::sleep_for(1ms);
    stop.Set();
    for (auto& t : consumers) t.join();
    EXPECT_EQ(taken.load(), kUnits);
    EXPECT_EQ(sem.Count(), 0);
}

// Two threads hand a turn back and forth through auto-reset events, each waiting on a stop
// event too: no wake-up is lost in tens of thousands of hand-offs.
TEST(Event, PingPongThroughWaitForAnyLosesNoWakeUp) {
    constexpr int kRounds = 20000;
    Event stop(ResetMode::Manual), ping(ResetMode::Auto), pong(ResetMode::Auto);
    std::atomic<int> answered{0};
    std::thread partner([&] {
        Event* waits[] = {&stop, &ping};
        while (WaitForAny(waits, 10000) == 1) {
            ++answered;
            pong.Set();
        }
    });
    Event* waits[] = {&stop, &pong};
    int rounds = 0;
    for (; rounds < kRounds; ++rounds) {
        ping.Set();
        if (WaitForAny(waits, 10000) != 1) break;
    }
    stop.Set();
    partner.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(answered.load(), kRounds);
}

// Waits that end by a time-out or by another object while a setter is waking them: the setter
// never touches a wait that has gone (ASan and ThreadSanitizer watch this one), and a waiter
// that leaves never takes a signal it did not report.
TEST(Event, WaitsThatEndWhileBeingWokenAreLeftAlone) {
    constexpr int kWaiters = 4;
    constexpr int kSets = 20000;
    Event busy(ResetMode::Auto), other(ResetMode::Auto), stop(ResetMode::Manual);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            Event* waits[] = {&stop, &other, &busy};
            for (;;) {
                const int which = WaitForAny(waits, 1);
                if (which == 0) return;
                if (which == 2) ++taken;
            }
        });
    std::thread otherSetter([&] {
        for (int i = 0; i < kSets; ++i) other.Set();
    });
    int sets = 0;
    for (int i = 0; i < kSets; ++i) {
        busy.Set();
        ++sets;
    }
    otherSetter.join();
    // Every Set either was taken or is still pending (an auto-reset event holds one signal).
    const std::uint64_t start = SteadyMs();
    while (busy.IsSet() && SteadyMs() - start < 10000) std::this_thread::sleep_for(1ms);
    stop.Set();
    for (auto& t : waiters) t.join();
    EXPECT_FALSE(busy.IsSet()) << "a pending signal was never taken";
    EXPECT_GT(taken.load(), 0);
    EXPECT_LE(taken.load(), sets);
}

TEST(OrderedWorker, RunsWorkFromSeveralThreadsInOrderOnItsOwnThread) {
    std::vector<int> order;  // written only on the worker's thread
    std::atomic<int> offThread{0};
    Event done(ResetMode::Manual);
    {
        OrderedWorker worker;
        // Each caller's items keep their order; the worker runs one item at a time.
        std::vector<std::thread> callers;
        for (int caller = 0; caller < 3; ++caller) {
            callers.emplace_back([&, caller] {
                for (int i = 0; i < 200; ++i) {
                    worker.Run([&, caller, i] {
                        if (!worker.OnWorkerThread()) ++offThread;
                        order.push_back(caller * 1000 + i);
                    });
                }
            });
        }
        for (auto& t : callers) t.join();
        EXPECT_FALSE(worker.OnWorkerThread());
        worker.Run([&] { done.Set(); });
        EXPECT_TRUE(done.Wait(10000));
    }
    ASSERT_EQ(order.size(), 600u);
    EXPECT_EQ(offThread.load(), 0);
    int last[3] = {-1, -1, -1};
    for (int item : order) {
        EXPECT_GT(item % 1000, last[item / 1000]) << item;
        last[item / 1000] = item % 1000;
    }
}

TEST(OrderedWorker, WorkQueuedBeforeTheEndStillRunsAndLaterWorkIsRefused) {
    std::atomic<int> ran{0};
    std::atomic<bool> refused{false};
    Event release(ResetMode::Manual);
    auto worker = std::make_unique<OrderedWorker>();
    OrderedWorker* raw = worker.get();
    // The first item holds the worker until the end has begun; it then asks for more.
    worker->Run([&] {
        release.Wait(10000);
        refused = !raw->Run([&] { ++ran; });
        ++ran;
    });
    for (int i = 0; i < 50; ++i) worker->Run([&] { ++ran; });
    std::thread ending([&] { worker.reset(); });
    // The destructor marks the end before it waits for the thread (which the first item
    // holds): from then on nothing more is taken.
    int accepted = 0;
    while (raw->Run([&] { ++ran; })) {
        ++accepted;
        std::this_thread::sleep_for(1ms);
    }
    release.Set();
    ending.join();
    EXPECT_EQ(ran.load(), 51 + accepted);
    EXPECT_TRUE(refused.load());
}

}  // namespace
}  // namespace platform
