// Hooks, slots and message delivery: callbacks on dispatch threads, windows, plug-in slots,
// the whiteboard forwarder, queue limits and the release of what is not handed over.
#include "session/delivery/hook_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/window_messages.h"
#include "session/tests/connection_test_support.h"

namespace {

using namespace std::chrono_literals;
using conntest::Bytes;
using netsession::ClinkPtr;

struct Got {
    std::uint32_t id;
    std::uint32_t channel;
    std::intptr_t parameter;
    std::thread::id thread;
    _CLINK* link;
};

// A callback hook's consumer: records what arrives and releases it (unless told to keep it).
struct Sink {
    bool wrapped = false;
    std::function<void(const _CLINK*)> beforeRelease;  // may block (a gate)

    static void Callback(void* message, std::intptr_t parameter) {
        reinterpret_cast<Sink*>(parameter)->Take(message, parameter);
    }
    // Nothing of the sink is touched after the last notice: the test may end right then.
    void Take(void* message, std::intptr_t parameter) {
        const bool isWrapped = wrapped;
        const auto before = beforeRelease;
        _CLINK* link =
            isWrapped ? static_cast<CMessage*>(message)->link : static_cast<_CLINK*>(message);
        {
            std::lock_guard lock(mutex);
            got.push_back(
                {link->messageId, link->channel, parameter, std::this_thread::get_id(), link});
        }
        if (before) before(link);
        if (isWrapped) {
            delete static_cast<CMessage*>(message);
        } else {
            xFree(link);
        }
        std::lock_guard lock(mutex);
        ++done;
        arrived.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds within = 3000ms) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, within, [&] { return done >= count; });
    }
    std::vector<std::uint32_t> Ids() {
        std::lock_guard lock(mutex);
        std::vector<std::uint32_t> ids;
        for (const Got& g : got) ids.push_back(g.id);
        return ids;
    }
    _MESSAGE_HOOK Entry(std::uint32_t limit = 0) {
        _MESSAGE_HOOK hook;
        hook.kind = netsession::kHookCallback;
        hook.target = reinterpret_cast<void*>(&Sink::Callback);
        hook.parameter = reinterpret_cast<std::intptr_t>(this);
        hook.wrap = wrapped ? 1 : 0;
        hook.queueLimit = limit;
        return hook;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Got> got;
    std::size_t done = 0;
};

// A gate that holds a consumer until it is opened.
struct Gate {
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> first{true};

    std::function<void(const _CLINK*)> HoldFirst() {
        return [this](const _CLINK*) {
            if (first.exchange(false)) {
                entered.set_value();
                opened.wait();
            }
        };
    }
};

class HookTest : public conntest::ConnectedFixture {
  public:
    // A message the test keeps one reference of, so that its release can be seen.
    _CLINK* Observed(std::uint32_t channel, std::uint32_t id) {
        _CLINK* m = netsession::NewClink(connection.get(), 4, channel, id, 0, nullptr);
        netsession::AddLinkReference(m);
        kept.emplace_back(m);
        return m;
    }
    static int Refs(const _CLINK* m) { return m->references.load(); }

    std::vector<ClinkPtr> kept;
    std::vector<Bytes> bodies;
    std::vector<std::string> senders;
    std::vector<Bytes> headers;
};

TEST_F(HookTest, TheSupervisorEntryIsIgnoredAndEntry13ServesSlot17) {
    Sink control, supervisor, recorder, other;
    hooks[0] = control.Entry();
    hooks[8] = supervisor.Entry();
    hooks[13] = recorder.Entry();
    ::SetHooks(handle, hooks, 1);
    EXPECT_EQ(hooks[8].kind, 0);  // written back into the caller's table

    _CLINK* toSupervisor = Observed(8, 1);
    connection->DeliverToSlot(toSupervisor, 8);
    EXPECT_EQ(Refs(toSupervisor), 1);  // released, nobody got it
    EXPECT_TRUE(supervisor.got.empty());

    _CLINK* toRecorderEngine = Observed(13, 2);
    // Slot 13 itself is the recorder engine's, which passes what it does not record to 17.
    connection->DeliverToSlot(toRecorderEngine, 13);
    EXPECT_EQ(Refs(toRecorderEngine), 1);
    netsession::DeliverToHook(
        *connection, netsession::NewClink(connection.get(), 0, 17, 1101, 0, nullptr), 17, false);
    EXPECT_EQ(recorder.Ids(), (std::vector<std::uint32_t>{2, 1101}));

    // Nothing from the wire reaches netsession's own slots 17 and 18.
    for (int channel : {17, 18, 68, 1000}) {
        _CLINK* m = Observed(channel, 3);
        connection->DeliverToSlot(m, channel);
        EXPECT_EQ(Refs(m), 1) << channel;
    }
    EXPECT_EQ(recorder.got.size(), 2u);

    // UpdateHook for slot 13 changes slot 17.
    other.wrapped = false;
    ::UpdateHook(handle, 13, reinterpret_cast<void*>(&Sink::Callback), netsession::kUpdateTarget);
    EXPECT_EQ(connection->Slots().Hook(17).target, reinterpret_cast<void*>(&Sink::Callback));
    _MESSAGE_HOOK replacement = other.Entry();
    ::UpdateHook(handle, 13, &replacement, netsession::kUpdateEntry);
    netsession::DeliverToHook(
        *connection, netsession::NewClink(connection.get(), 0, 17, 1102, 0, nullptr), 17, false);
    ASSERT_TRUE(other.WaitFor(1));
    EXPECT_EQ(other.Ids(), (std::vector<std::uint32_t>{1102}));
    EXPECT_EQ(recorder.got.size(), 2u);
}

TEST_F(HookTest, MessagesKeepTheirOrderOnTheSlotsDispatchThread) {
    Sink chat;
    chat.wrapped = true;
    hooks[1] = chat.Entry();
    ::SetHooks(handle, hooks, 0);
    constexpr std::uint32_t kCount = 300;
    for (std::uint32_t id = 0; id < kCount; ++id) {
        connection->DeliverToSlot(netsession::NewClink(connection.get(), 0, 1, id, 0, nullptr), 1);
    }
    ASSERT_TRUE(chat.WaitFor(kCount));
    std::vector<std::uint32_t> expected(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) expected[i] = i;
    EXPECT_EQ(chat.Ids(), expected);
    EXPECT_NE(chat.got.front().thread, std::this_thread::get_id());
    EXPECT_EQ(chat.got.front().parameter, reinterpret_cast<std::intptr_t>(&chat));

    // Inline delivery calls the consumer at once on the caller's thread.
    netsession::DeliverToHook(
        *connection, netsession::NewClink(connection.get(), 0, 1, 9999, 0, nullptr), 1, true);
    ASSERT_TRUE(chat.WaitFor(kCount + 1));
    EXPECT_EQ(chat.got.back().id, 9999u);
    EXPECT_EQ(chat.got.back().thread, std::this_thread::get_id());
}

TEST_F(HookTest, AFullQueueIsDroppedAndTheServerToldTheCount) {
    Sink transfer;
    Gate gate;
    transfer.beforeRelease = gate.HoldFirst();
    hooks[7] = transfer.Entry(/*limit=*/100);
    ::SetHooks(handle, hooks, 0);

    connection->DeliverToSlot(netsession::NewClink(connection.get(), 0, 7, 0, 0, nullptr), 7);
    ASSERT_EQ(gate.entered.get_future().wait_for(3s), std::future_status::ready);
    std::vector<_CLINK*> waiting;
    for (std::uint32_t id = 1; id <= 100; ++id) {
        waiting.push_back(Observed(7, id));
        connection->DeliverToSlot(waiting.back(), 7);
    }
    for (_CLINK* m : waiting) EXPECT_EQ(Refs(m), 2);  // queued
    EXPECT_FALSE(peer.HasData(20));

    _CLINK* overflow = Observed(7, 101);
    connection->DeliverToSlot(overflow, 7);
    for (_CLINK* m : waiting) EXPECT_EQ(Refs(m), 1);  // all released
    EXPECT_EQ(Refs(overflow), 1);
    EXPECT_EQ(
        peer.NextFrame(),
        linktest::Frame(6, 4010, linktest::List({"me:7:pc", "0", "7", "100"}), 0x0030, kOwnId));
    EXPECT_FALSE(peer.HasData(20));  // one report

    gate.open.set_value();
    connection->DeliverToSlot(netsession::NewClink(connection.get(), 0, 7, 102, 0, nullptr), 7);
    ASSERT_TRUE(transfer.WaitFor(2));
    EXPECT_EQ(transfer.Ids(), (std::vector<std::uint32_t>{0, 102}));
}

TEST_F(HookTest, TheStopNotifiesTheLinksEndAndReleasesWhatWaits) {
    Sink video;
    Gate gate;
    video.beforeRelease = gate.HoldFirst();
    hooks[10] = video.Entry();
    ::SetHooks(handle, hooks, 0);
    connection->DeliverToSlot(netsession::NewClink(connection.get(), 0, 10, 0, 0, nullptr), 10);
    ASSERT_EQ(gate.entered.get_future().wait_for(3s), std::future_status::ready);
    _CLINK* waiting = Observed(10, 1);
    connection->DeliverToSlot(waiting, 10);

    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        gate.open.set_value();
    });
    const auto start = std::chrono::steady_clock::now();
    netsession::StopDispatchThreads(*connection);
    opener.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    EXPECT_EQ(Refs(waiting), 1);
    // The stop of every slot and then 1002 came inline; what waited in the queue did not.
    EXPECT_EQ(video.Ids(), (std::vector<std::uint32_t>{0, 2002, 1002}));
    // Later deliveries are released.
    _CLINK* late = Observed(10, 2);
    connection->DeliverToSlot(late, 10);
    EXPECT_EQ(Refs(late), 1);
}

TEST_F(HookTest, EveryServedSlotGetsItsOwnReference) {
    Sink a, b, c;
    hooks[0] = a.Entry();
    hooks[1] = b.Entry();
    hooks[16] = c.Entry();
    ::SetHooks(handle, hooks, 1);
    _CLINK* joined = Observed(0, 3000);
    netsession::DeliverToAllHooks(*connection, joined);
    for (Sink* s : {&a, &b, &c}) {
        ASSERT_EQ(s->got.size(), 1u);
        EXPECT_EQ(s->got[0].link, joined);
    }
    EXPECT_EQ(Refs(joined), 2);  // the caller's and the test's

    netsession::NotifyAllHooks(*connection, 1003, false);
    EXPECT_EQ(a.got.back().id, 1003u);
    EXPECT_EQ(b.got.back().channel, 1u);
    EXPECT_EQ(c.got.back().channel, 16u);
    xFree(joined);
}

// A plug-in host that records what its receiver gets.
class RecordingPlugins : public netsession::PluginHostHooks {
  public:
    void Receive(CMessage* message, int slot) override {
        received.push_back({message->link->channel, slot});
        delete message;
    }
    bool Running(int slot) const override {
        return std::find(running.begin(), running.end(), slot) != running.end();
    }
    void SetFileName(int slot, const char* name) override { names[slot] = name ? name : ""; }

    std::vector<std::pair<std::uint32_t, int>> received;
    std::vector<int> running;
    std::map<int, std::string> names;
};

TEST_F(HookTest, WhiteboardMessagesGoToTheScreenSharingHostWhileItRunsElseToTheViewer) {
    auto plugins = std::make_unique<RecordingPlugins>();
    RecordingPlugins* host = plugins.get();
    connection->SetPlugins(std::move(plugins));
    hooks[15].kind = netsession::kHookCallback;  // no target: the forwarder
    hooks[7].kind = netsession::kHookPlugin;
    hooks[7].target = const_cast<char*>("Ftxuser.dll");
    ::SetHooks(handle, hooks, 1);
    EXPECT_EQ(host->names[7], "Ftxuser.dll");

    auto whiteboard = [&](std::uint32_t id) {
        connection->DeliverToSlot(netsession::NewClink(connection.get(), 2, 15, id, 0, nullptr),
                                  15);
    };
    host->running = {3, 4};
    whiteboard(0);
    host->running = {3};
    whiteboard(0);
    host->running = {};
    whiteboard(0);
    host->running = {4};
    whiteboard(5);  // not a data message: stays on channel 15
    connection->DeliverToSlot(netsession::NewClink(connection.get(), 2, 7, 0, 0, nullptr), 7);
    EXPECT_EQ(host->received, (std::vector<std::pair<std::uint32_t, int>>{
                                  {4, 15}, {3, 15}, {15, 15}, {15, 15}, {7, 7}}));
}

// A window on a thread of its own that answers the delivery message as told.
class WindowOwner {
  public:
    explicit WindowOwner(platform::LRESULT answer) : answer_(answer) {
        std::promise<platform::WindowHandle> created;
        thread_ = std::thread([&] {
            created.set_value(platform::CreateMessageWindow(
                [this](platform::WindowHandle, std::uint32_t msg, platform::WPARAM w,
                       platform::LPARAM l) -> platform::LRESULT {
                    if (msg != netsession::kHookWindowMessage) return 0;
                    std::lock_guard lock(mutex_);
                    received_.push_back({reinterpret_cast<_CLINK*>(w), l});
                    arrived_.notify_all();
                    return answer_;
                }));
            platform::RunMessageLoop();
        });
        window = created.get_future().get();
    }
    ~WindowOwner() { Stop(); }
    void Stop() {
        if (!thread_.joinable()) return;
        platform::PostMessage(window, platform::WM_QUIT, 0, 0);
        thread_.join();
    }
    std::vector<std::pair<_CLINK*, platform::LPARAM>> WaitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, 3s, [&] { return received_.size() >= n; });
        return received_;
    }

    platform::WindowHandle window{};

  private:
    platform::LRESULT answer_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::pair<_CLINK*, platform::LPARAM>> received_;
};

TEST_F(HookTest, AWindowGetsTheMessageAndOwnsItUnlessItRefuses) {
    WindowOwner keeps(0);
    WindowOwner refuses(1);
    _MESSAGE_HOOK entry;
    entry.kind = netsession::kHookWindow;
    entry.parameter = 77;

    entry.target = platform::WindowHandleToPointer(keeps.window);
    ::UpdateHook(handle, 1, &entry, netsession::kUpdateEntry);
    _CLINK* posted = Observed(1, 3);
    netsession::DeliverToHook(*connection, posted, 1, false);
    auto got = keeps.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(posted, platform::LPARAM{77}));
    EXPECT_EQ(Refs(posted), 2);  // the window owns one
    xFree(posted);

    _CLINK* sentKept = Observed(1, 4);
    netsession::DeliverToHook(*connection, sentKept, 1, true);
    EXPECT_EQ(keeps.WaitFor(2).size(), 2u);
    EXPECT_EQ(Refs(sentKept), 2);  // answered 0: the window owns it
    xFree(sentKept);

    entry.target = platform::WindowHandleToPointer(refuses.window);
    ::UpdateHook(handle, 1, &entry, netsession::kUpdateEntry);
    _CLINK* sentRefused = Observed(1, 5);
    netsession::DeliverToHook(*connection, sentRefused, 1, true);
    EXPECT_EQ(refuses.WaitFor(1).size(), 1u);
    EXPECT_EQ(Refs(sentRefused), 1);  // answered 1: released by netsession

    // A window whose thread has ended: the handle is stale, the post fails.
    refuses.Stop();
    for (bool inlineCall : {false, true}) {
        _CLINK* stale = Observed(1, 6);
        netsession::DeliverToHook(*connection, stale, 1, inlineCall);
        EXPECT_EQ(Refs(stale), 1);
    }
}

TEST_F(HookTest, AWrappedMessageForAWindowThatGoesBeforeHandlingItIsReleased) {
    std::vector<platform::WPARAM> handled;
    const auto window = platform::CreateMessageWindow([&](platform::WindowHandle, std::uint32_t msg,
                                                          platform::WPARAM w,
                                                          platform::LPARAM) -> platform::LRESULT {
        if (msg == netsession::kHookWindowMessage) handled.push_back(w);
        return 0;
    });
    _MESSAGE_HOOK entry;
    entry.kind = netsession::kHookWindow;
    entry.wrap = 1;
    entry.target = platform::WindowHandleToPointer(window);
    ::UpdateHook(handle, 14, &entry, netsession::kUpdateEntry);

    _CLINK* queued = Observed(14, 3);
    netsession::DeliverToHook(*connection, queued, 14, false);  // posted to this thread
    EXPECT_EQ(Refs(queued), 2);
    ASSERT_TRUE(platform::DestroyWindow(window));
    platform::PumpMessages(0);
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(Refs(queued), 1);  // the wrapper was deleted, its reference dropped
}

TEST_F(HookTest, ALocalMessageCarriesABuiltMessageOrZerosAndTheAskedSharer) {
    Sink viewer;
    viewer.beforeRelease = [&](const _CLINK* m) {
        std::lock_guard lock(viewer.mutex);
        bodies.emplace_back(m->body, m->body + m->length);
        senders.emplace_back(m->sender ? m->sender : "");
        headers.emplace_back(m->header, m->header + (m->header != m->body ? 16 : 0));
    };
    hooks[3] = viewer.Entry();
    ::SetHooks(handle, hooks, 1);

    ASSERT_EQ(netsession::PostLocalMessage(*connection, 3, 1500, -1, {}, 6, false), 0);
    connection->ScreenShare().SetCurrentSharer("ann:2:b");
    const Bytes built = linktest::Frame(3, 0, Bytes{7, 8, 9}, 0, 5);
    ASSERT_EQ(netsession::PostLocalMessage(*connection, 3, 1501, 3, built, built.size(), false), 0);
    EXPECT_EQ(netsession::PostLocalMessage(*connection, 3, 1501, 3, Bytes(15, 0), 15, false),
              platform::kErrorInvalidParameter);
    ASSERT_EQ(viewer.Ids(), (std::vector<std::uint32_t>{1500, 1501}));
    EXPECT_EQ(bodies, (std::vector<Bytes>{Bytes(6, 0), Bytes{7, 8, 9}}));
    EXPECT_EQ(senders, (std::vector<std::string>{"", "ann:2:b"}));
    EXPECT_EQ(headers[1], Bytes(built.begin(), built.begin() + 16));
}

TEST(AttendeeList, OneRecordPerUserWithHostsFirst) {
    netsession::AttendeeList list;
    list.Add(conntest::Attendee(nullptr, "u1", "User"));
    list.Add(conntest::Attendee(nullptr, "h1", "Host"));
    list.Add(conntest::Attendee(nullptr, "u2", "User", "10"));
    list.Add(conntest::Attendee(nullptr, "u1", "User", "01"));  // replaces the first u1
    std::vector<std::string> order;
    for (const auto& record : list.Snapshot()) order.push_back(GetString(record.get(), 0));
    EXPECT_EQ(order, (std::vector<std::string>{"h1", "u2", "u1"}));
    EXPECT_EQ(list.HostUserId(), "h1");
    EXPECT_TRUE(list.CapabilityAllows("u2", 0));
    EXPECT_FALSE(list.CapabilityAllows("u2", 1));
    EXPECT_TRUE(list.CapabilityAllows("u2", 5));      // shorter string: passes
    EXPECT_TRUE(list.CapabilityAllows("nobody", 1));  // not listed: passes
    EXPECT_NE(list.Remove("h1"), nullptr);
    EXPECT_EQ(list.HostUserId(), "");
    EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
