// The plug-ins' worker: the handler is made and started on the worker before any call reaches
// it, the timer follows the worker's clock and its check never overlaps a call, and the
// worker deletes the handler once no call is inside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/wait_clock.h"
#include "plugins/common/host_thread.h"

namespace {

using namespace std::chrono_literals;
using plugin::HostThread;
using plugin::WorkerHandler;

// Waits for a condition in real time, within a generous bound.
template <typename Test>
bool Eventually(Test test, std::chrono::milliseconds bound = 20s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!test()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Record {
    std::atomic<int> timers{0};
    std::atomic<int> inside{0};   // calls and checks inside the handler now
    std::atomic<bool> overlap{false};
    std::atomic<bool> deleted{false};
    std::atomic<bool> startedUp{false};
    std::thread::id madeOn;
};

class RecordingHandler : public WorkerHandler {
  public:
    explicit RecordingHandler(Record& record) : record_(record) {}
    ~RecordingHandler() override { record_.deleted = true; }
    void OnTimer() override {
        Enter();
        ++record_.timers;
        std::this_thread::sleep_for(holdMs);
        Leave();
    }
    void Enter() {
        if (++record_.inside > 1) record_.overlap = true;
    }
    void Leave() { --record_.inside; }

    std::chrono::milliseconds holdMs{0};

  private:
    Record& record_;
};

TEST(HostThread, TheHandlerIsMadeAndStartedBeforeAnyCallAndGoesWithTheWorker) {
    Record record;
    std::atomic<bool> releaseStart{false};
    HostThread worker(std::make_shared<platform::ManualWaitClock>());
    worker.Start([&](const HostThread::ArmTimer&) {
        record.madeOn = std::this_thread::get_id();
        // The start-up step: a call that comes meanwhile waits for it.
        while (!releaseStart) std::this_thread::sleep_for(1ms);
        record.startedUp = true;
        return std::make_unique<RecordingHandler>(record);
    });

    std::atomic<bool> called{false};
    std::atomic<bool> sawStartUp{false};
    std::thread caller([&] {
        called = worker.Call([&](WorkerHandler&) { sawStartUp = record.startedUp.load(); }, 20000);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(called);
    releaseStart = true;
    caller.join();
    EXPECT_TRUE(called);
    EXPECT_TRUE(sawStartUp);
    EXPECT_NE(record.madeOn, std::this_thread::get_id());

    EXPECT_TRUE(worker.Stop(20000));
    EXPECT_TRUE(record.deleted);
    // After the stop, a call is dropped at once.
    EXPECT_FALSE(worker.Call([](WorkerHandler&) { ADD_FAILURE(); }, 20000));
}

TEST(HostThread, CallsWithoutAHandlerAreDroppedWithinTheirBound) {
    HostThread never;  // not started: the bound ends the wait
    EXPECT_FALSE(never.Call([](WorkerHandler&) { ADD_FAILURE(); }, 50));

    HostThread none;  // the maker makes nothing
    none.Start([](const HostThread::ArmTimer&) { return std::unique_ptr<WorkerHandler>(); });
    EXPECT_FALSE(none.Call([](WorkerHandler&) { ADD_FAILURE(); }, 20000));

    // A stop releases a call that waits for the handler.
    HostThread slow;
    std::atomic<bool> release{false};
    slow.Start([&](const HostThread::ArmTimer&) {
        while (!release) std::this_thread::sleep_for(1ms);
        return std::unique_ptr<WorkerHandler>();
    });
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        slow.Call([](WorkerHandler&) {}, 600000);
        returned = true;
    });
    std::this_thread::sleep_for(20ms);
    slow.RequestStop();
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    caller.join();
    release = true;
    EXPECT_TRUE(slow.Stop(20000));
}

TEST(HostThread, TheTimerFollowsTheClockAndAnArmingReplacesTheOneBefore) {
    auto clock = std::make_shared<platform::ManualWaitClock>(1000);
    Record record;
    HostThread worker(clock);
    HostThread::ArmTimer arm;
    worker.Start([&](const HostThread::ArmTimer& a) {
        arm = a;
        return std::make_unique<RecordingHandler>(record);
    });
    ASSERT_TRUE(worker.Call([](WorkerHandler&) {}, 20000));  // handed over: arm is set

    arm(600000);
    arm(60000);  // replaces the 600 s
    ASSERT_TRUE(clock->WaitForWaitsBegun(2, 20000));
    clock->Advance(59999);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(record.timers, 0);
    clock->Advance(1);
    EXPECT_TRUE(Eventually([&] { return record.timers == 1; }));
    // One-shot: moving on much further does not fire again.
    clock->Advance(600000);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(record.timers, 1);

    // Armed again from inside a call.
    worker.Call([&](WorkerHandler&) { arm(10); }, 20000);
    clock->Advance(10);
    EXPECT_TRUE(Eventually([&] { return record.timers == 2; }));
    EXPECT_TRUE(worker.Stop(20000));
    arm(5);  // after the worker: nothing happens
}

TEST(HostThread, TimerChecksAndCallsNeverOverlap) {
    auto clock = std::make_shared<platform::ManualWaitClock>();
    Record record;
    HostThread worker(clock);
    HostThread::ArmTimer arm;
    worker.Start([&](const HostThread::ArmTimer& a) {
        arm = a;
        auto made = std::make_unique<RecordingHandler>(record);
        made->holdMs = 20ms;
        return made;
    });
    ASSERT_TRUE(worker.Call([](WorkerHandler&) {}, 20000));

    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                worker.Call(
                    [&](WorkerHandler& h) {
                        auto& r = static_cast<RecordingHandler&>(h);
                        r.Enter();
                        std::this_thread::sleep_for(3ms);
                        r.Leave();
                    },
                    20000);
            }
        });
    }
    std::thread ticker([&] {
        for (int i = 0; i < 10 && !done; ++i) {
            arm(1);
            clock->Advance(1);
            std::this_thread::sleep_for(5ms);
        }
    });
    for (auto& t : callers) t.join();
    done = true;
    ticker.join();
    EXPECT_TRUE(Eventually([&] { return record.timers >= 1; }));
    EXPECT_FALSE(record.overlap);
    EXPECT_TRUE(worker.Stop(20000));
    EXPECT_TRUE(record.deleted);
}

TEST(HostThread, TheWorkerDeletesTheHandlerOnlyAfterTheCallInsideItLeaves) {
    Record record;
    HostThread worker;
    worker.Start([&](const HostThread::ArmTimer&) { return std::make_unique<RecordingHandler>(record); });
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> deletedWhileInside{false};
    std::thread caller([&] {
        worker.Call(
            [&](WorkerHandler&) {
                inside = true;
                while (!release) std::this_thread::sleep_for(1ms);
                deletedWhileInside = record.deleted.load();
            },
            20000);
    });
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] { stopped = worker.Stop(20000); });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(record.deleted);
    release = true;
    caller.join();
    stopper.join();
    EXPECT_FALSE(deletedWhileInside);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(record.deleted);
}

}  // namespace
