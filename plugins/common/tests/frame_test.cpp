#include "plugins/common/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace plugin {
namespace {

using namespace std::chrono_literals;

// What the test control objects saw, shared with the test.
struct Record {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> received;
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> dispatched;
    std::thread::id startupThread, readyThread, shutdownThread, destroyThread;
    std::atomic<int> created{0};
    std::atomic<int> alive{0};

    void Note(std::string what) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(what));
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

struct Behaviour {
    bool startupWaitsForStop = false;           // the object's start-up lasts until Stop
    std::chrono::milliseconds receiveTakes{0};  // OnPeerMessage takes this long
    std::uint32_t readyWaitMs = 5000;
};

class TestControl : public ControlObject {
  public:
    TestControl(Record& record, const Behaviour& behaviour)
        : record_(record), behaviour_(behaviour) {
        ++record_.created;
        ++record_.alive;
    }
    ~TestControl() override {
        record_.destroyThread = std::this_thread::get_id();
        record_.Note("destroyed");
        --record_.alive;
    }

    void Startup() override {
        record_.startupThread = std::this_thread::get_id();
        record_.Note("startup");
        window_ = platform::CreateMessageWindow(
            [](platform::WindowHandle, std::uint32_t, platform::WPARAM, platform::LPARAM) {
                return platform::LRESULT{0};
            });
        if (behaviour_.startupWaitsForStop) stop_.Wait(20000);
    }
    void OnReady() override {
        record_.readyThread = std::this_thread::get_id();
        record_.Note("ready");
    }
    void Shutdown() override {
        record_.shutdownThread = std::this_thread::get_id();
        record_.Note("shutdown");
        platform::DestroyWindow(window_);
    }
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override {
        record_.Note("receive-begin");
        std::this_thread::sleep_for(behaviour_.receiveTakes);
        {
            std::lock_guard<std::mutex> lock(record_.mutex);
            record_.received.emplace_back(sender, data);
        }
        if (!data.empty()) Outbox().Put(std::move(data));
        record_.Note("receive-end");
    }
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override {
        std::lock_guard<std::mutex> lock(record_.mutex);
        record_.dispatched.emplace_back(kind, std::vector<std::uint8_t>(data.begin(), data.end()));
    }
    platform::WindowHandle MainWindow() override { return window_; }
    void OnStopRequested() override { stop_.Set(); }

  private:
    Record& record_;
    Behaviour behaviour_;
    platform::Event stop_{platform::ResetMode::Manual, false};
    platform::WindowHandle window_{};
};

class TestDefinition : public PluginDefinition {
  public:
    explicit TestDefinition(Record& record, Behaviour behaviour = {})
        : record_(record), behaviour_(behaviour) {}
    void OnInit(const InitValues& values) override { lastInit = values; }
    std::unique_ptr<ControlObject> CreateControl() override {
        return std::make_unique<TestControl>(record_, behaviour_);
    }
    std::uint32_t ReadyWaitMs() const override { return behaviour_.readyWaitMs; }

    InitValues lastInit;

  private:
    Record& record_;
    Behaviour behaviour_;
};

// Start on a thread of its own, as the loader's start thread runs it.
struct StartThread {
    explicit StartThread(Frame& f)
        : frame(f), done(std::async(std::launch::async, [&f] {
              const auto id = std::this_thread::get_id();
              f.Start();
              return id;
          })) {}
    // A test that ends early still ends its start thread.
    ~StartThread() { frame.Stop(); }
    bool EndsWithin(std::chrono::milliseconds bound) {
        return done.wait_for(bound) == std::future_status::ready;
    }
    Frame& frame;
    std::future<std::thread::id> done;
};

// Stops the frame when a test ends early, so that no start thread is left running.
struct StopAtEnd {
    explicit StopAtEnd(Frame& f) : frame(f) {}
    ~StopAtEnd() { frame.Stop(); }
    Frame& frame;
};

std::int32_t Pull(Frame& frame, std::vector<char>& buffer) {
    std::int32_t flag = 0;
    return frame.SendMsg(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
}

template <typename F>
std::chrono::milliseconds Timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

TEST(Frame, RunsFromInitToStopOnTheStartThread) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    frame.Init({1, 100, 100, -1});
    EXPECT_EQ(definition.lastInit.a, 1);
    EXPECT_EQ(definition.lastInit.d, -1);
    EXPECT_TRUE(frame.IsStopped());

    // The loader's dispatch thread may call as soon as Init has returned: it waits for Start.
    const std::string payload = "hello";
    auto early = std::async(std::launch::async, [&] {
        frame.ReceiveMsg("user-7", payload.data(), static_cast<std::int32_t>(payload.size()));
    });
    std::this_thread::sleep_for(100ms);
    StartThread start(frame);

    std::vector<char> buffer(4096);
    ASSERT_EQ(Pull(frame, buffer), 5);
    EXPECT_EQ(std::string(buffer.data(), 5), "hello");
    early.get();
    EXPECT_FALSE(frame.IsStopped());

    const auto notices = static_cast<platform::WindowHandle>(77);
    const auto main = frame.GetData(notices);
    EXPECT_NE(main, platform::WindowHandle{});

    const std::uint8_t block[] = {9, 8, 7};
    frame.DispatchMsg(4, block, 3);

    frame.Stop();
    ASSERT_TRUE(start.EndsWithin(5s));
    const auto startThread = start.done.get();
    EXPECT_TRUE(frame.IsStopped());
    EXPECT_EQ(record.startupThread, startThread);
    EXPECT_EQ(record.readyThread, startThread);
    EXPECT_EQ(record.shutdownThread, startThread);
    EXPECT_EQ(record.destroyThread, startThread);
    EXPECT_EQ(record.alive, 0);
    ASSERT_EQ(record.received.size(), 1u);
    EXPECT_EQ(record.received[0].first, "user-7");
    ASSERT_EQ(record.dispatched.size(), 1u);
    EXPECT_EQ(record.dispatched[0].first, 4);
    // The ready hook ran once, between the start-up and the shutdown (calls that waited for
    // the ready state may run beside it).
    const auto events = record.Events();
    const auto ready = std::find(events.begin(), events.end(), "ready");
    ASSERT_NE(ready, events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "ready"), 1);
    EXPECT_EQ(events.front(), "startup");
    EXPECT_LT(ready, std::find(events.begin(), events.end(), "shutdown"));

    // After the stop every export answers at once.
    EXPECT_LT(Timed([&] { EXPECT_EQ(Pull(frame, buffer), 0); }), 500ms);
    EXPECT_EQ(frame.GetData(notices), platform::WindowHandle{});
}

// Posts a greeting in each of its states and keeps what PostOutbound answered and what was
// left of the message.
class PostingControl : public ControlObject {
  public:
    struct Seen {
        ControlState state;
        int result;
        std::vector<std::uint8_t> left;
    };
    explicit PostingControl(std::vector<Seen>& seen) : seen_(seen) { Post(); }
    void Startup() override { Post(); }
    void Shutdown() override { Post(); }

  private:
    void Post() {
        std::vector<std::uint8_t> message{'h', 'i'};
        const int result = PostOutbound(message);
        seen_.push_back({State(), result, message});
    }
    std::vector<Seen>& seen_;
};

class PostingDefinition : public PluginDefinition {
  public:
    std::unique_ptr<ControlObject> CreateControl() override {
        return std::make_unique<PostingControl>(seen);
    }
    std::vector<PostingControl::Seen> seen;
};

TEST(Frame, OnlyAStartedControlObjectsMailboxTakesAMessage) {
    PostingDefinition definition;
    Frame frame(definition);
    frame.Init({});
    StartThread start(frame);
    std::vector<char> buffer(16);
    ASSERT_EQ(Pull(frame, buffer), 2);
    EXPECT_EQ(std::string(buffer.data(), 2), "hi");
    frame.Stop();
    ASSERT_TRUE(start.EndsWithin(5s));

    // Made, started, cleaned up: only the started object took the message; the others
    // answered 6038 and the message stayed with the caller.
    const std::vector<std::uint8_t> whole{'h', 'i'};
    ASSERT_EQ(definition.seen.size(), 3u);
    EXPECT_EQ(definition.seen[0].state, ControlState::kCreated);
    EXPECT_EQ(definition.seen[0].result, kErrorNotStarted);
    EXPECT_EQ(definition.seen[0].left, whole);
    EXPECT_EQ(definition.seen[1].state, ControlState::kStarted);
    EXPECT_EQ(definition.seen[1].result, 0);
    EXPECT_TRUE(definition.seen[1].left.empty());
    EXPECT_EQ(definition.seen[2].state, ControlState::kCleanedUp);
    EXPECT_EQ(definition.seen[2].result, kErrorNotStarted);
    EXPECT_EQ(definition.seen[2].left, whole);
}

TEST(Frame, StopBeforeStartMakesStartReturnAtOnce) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    frame.Init({});
    frame.Stop();
    StartThread start(frame);
    ASSERT_TRUE(start.EndsWithin(1s));
    EXPECT_EQ(record.created, 0);
    std::vector<char> buffer(16);
    EXPECT_LT(Timed([&] { EXPECT_EQ(Pull(frame, buffer), 0); }), 500ms);
}

TEST(Frame, StopDuringStartupEndsStartAndReleasesWaiters) {
    Record record;
    Behaviour behaviour;
    behaviour.startupWaitsForStop = true;
    TestDefinition definition(record, behaviour);
    Frame frame(definition);
    frame.Init({});
    StartThread start(frame);
    auto sender = std::async(std::launch::async, [&] {
        std::vector<char> buffer(64);
        return Pull(frame, buffer);
    });
    while (record.Events().empty()) std::this_thread::sleep_for(5ms);  // in start-up now

    EXPECT_EQ(sender.wait_for(100ms), std::future_status::timeout);
    frame.Stop();
    ASSERT_TRUE(start.EndsWithin(3s));
    ASSERT_EQ(sender.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(sender.get(), 0);
    EXPECT_EQ(record.alive, 0);
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"startup", "shutdown", "destroyed"}));
}

TEST(Frame, PluginThatNeverBecomesReadyFailsEachCallWithinItsBound) {
    Record record;
    Behaviour behaviour;
    behaviour.startupWaitsForStop = true;
    behaviour.readyWaitMs = 300;
    TestDefinition definition(record, behaviour);
    Frame frame(definition);
    frame.Init({});
    StartThread start(frame);

    std::vector<char> buffer(64);
    const char data[] = "x";
    const auto took = Timed([&] {
        EXPECT_EQ(Pull(frame, buffer), 0);
        frame.ReceiveMsg(nullptr, data, 1);
        EXPECT_EQ(frame.GetData(platform::WindowHandle{}), platform::WindowHandle{});
    });
    EXPECT_GE(took, 800ms);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(record.received.empty());

    frame.Stop();
    ASSERT_TRUE(start.EndsWithin(3s));
}

TEST(Frame, CallsBeforeInitDoNothingAndDoNotWait) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    std::vector<char> buffer(16);
    const char data[] = "abc";
    EXPECT_LT(Timed([&] {
                  EXPECT_EQ(Pull(frame, buffer), 0);
                  frame.ReceiveMsg("a", data, 3);
                  frame.DispatchMsg(1, data, 3);
                  frame.Stop();
              }),
              500ms);
    StartThread start(frame);  // no Init: nothing to start
    ASSERT_TRUE(start.EndsWithin(1s));
    EXPECT_EQ(record.created, 0);
}

TEST(Frame, DispatchOnInitThreadBeforeStartIsHandedOverAfterStartup) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    std::promise<void> initDone;
    // The loader's start thread: Init, the start-time DispatchMsg, then Start, on one thread.
    auto startThread = std::async(std::launch::async, [&] {
        frame.Init({});
        initDone.set_value();
        const std::uint8_t block[32] = {1, 2, 3};
        const auto took = Timed([&] { frame.DispatchMsg(0, block, 32); });
        frame.Start();
        return took;
    });
    StopAtEnd stopAtEnd(frame);  // goes before the start thread is waited for
    initDone.get_future().wait();
    std::vector<char> buffer(16);
    const char data[] = "ping";
    frame.ReceiveMsg("u", data, 4);  // waits for the ready state
    ASSERT_EQ(Pull(frame, buffer), 4);
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        ASSERT_EQ(record.dispatched.size(), 1u);
        EXPECT_EQ(record.dispatched[0].first, 0);
        EXPECT_EQ(record.dispatched[0].second.size(), 32u);
        EXPECT_EQ(record.dispatched[0].second[2], 3);
    }
    frame.Stop();
    ASSERT_EQ(startThread.wait_for(3s), std::future_status::ready);
    EXPECT_LT(startThread.get(), 500ms) << "the start-time call must not wait for Start";
}

TEST(Frame, SecondStartWhileRunningReturnsAtOnce) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    frame.Init({});
    StartThread first(frame);
    std::vector<char> buffer(16);
    const char data[] = "a";
    frame.ReceiveMsg("u", data, 1);  // ready now
    ASSERT_EQ(Pull(frame, buffer), 1);

    StartThread second(frame);
    EXPECT_TRUE(second.EndsWithin(1s));
    EXPECT_FALSE(first.EndsWithin(50ms));
    EXPECT_EQ(record.created, 1);
    frame.Stop();
    ASSERT_TRUE(first.EndsWithin(3s));
}

TEST(Frame, ShutdownWaitsForCallsInsideTheControlObject) {
    Record record;
    Behaviour behaviour;
    behaviour.receiveTakes = 400ms;
    TestDefinition definition(record, behaviour);
    Frame frame(definition);
    frame.Init({});
    StartThread start(frame);
    const char data[] = "slow";
    auto receiver = std::async(std::launch::async, [&] { frame.ReceiveMsg("u", data, 4); });
    const auto inside = [&] {
        const auto events = record.Events();
        return std::find(events.begin(), events.end(), "receive-begin") != events.end();
    };
    while (!inside()) std::this_thread::sleep_for(5ms);  // inside OnPeerMessage

    frame.Stop();  // the echo's Put ends on the stop; the call then leaves
    ASSERT_TRUE(start.EndsWithin(5s));
    receiver.get();
    const auto events = record.Events();
    const auto at = [&](const std::string& e) {
        return std::find(events.begin(), events.end(), e) - events.begin();
    };
    EXPECT_LT(at("receive-end"), at("shutdown"));
    EXPECT_LT(at("shutdown"), at("destroyed"));
}

TEST(Frame, RunsAgainAfterANewInit) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    for (int run = 0; run < 3; ++run) {
        frame.Init({run, 0, 0, 0});
        StartThread start(frame);
        const char data[] = "again";
        frame.ReceiveMsg("u", data, 5);
        std::vector<char> buffer(16);
        ASSERT_EQ(Pull(frame, buffer), 5);
        frame.Stop();
        frame.Stop();  // a second Stop changes nothing
        ASSERT_TRUE(start.EndsWithin(3s));
    }
    EXPECT_EQ(record.created, 3);
    EXPECT_EQ(record.alive, 0);
}

TEST(Frame, RefusesBadArgumentsWithoutTouchingThem) {
    Record record;
    TestDefinition definition(record);
    Frame frame(definition);
    frame.Init({});
    StartThread start(frame);
    const char data[] = "ok";
    frame.ReceiveMsg(nullptr, data, 2);  // null sender: an empty text
    frame.ReceiveMsg("u", nullptr, 5);   // no data behind a length: dropped
    frame.ReceiveMsg("u", data, -1);     // negative length: dropped
    frame.DispatchMsg(1, nullptr, 3);
    frame.DispatchMsg(2, nullptr, 0);  // no data at all is fine
    std::vector<char> buffer(16);
    ASSERT_EQ(Pull(frame, buffer), 2);
    frame.Stop();
    ASSERT_TRUE(start.EndsWithin(3s));
    ASSERT_EQ(record.received.size(), 1u);
    EXPECT_EQ(record.received[0].first, "");
    ASSERT_EQ(record.dispatched.size(), 1u);
    EXPECT_EQ(record.dispatched[0].first, 2);
}

}  // namespace
}  // namespace plugin
