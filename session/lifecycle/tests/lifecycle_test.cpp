// The connection's lifecycle against the loopback server: creation without connecting, the
// off-line connection, the heartbeat and the idle close on an injected clock, the repair of a
// lost link, the goodbye, Cancel and Disconnect.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

#include "platform/reboot.h"
#include "platform/test_variables.h"
#include "platform/tests/temp_dir.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_lifecycle.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/reboot/reboot_support.h"
#include "session/wire/message_ids.h"

namespace jointest {
namespace {

namespace nl = netsession;
using testserver::MessageFilter;

class LifecycleTest : public SessionTest {
  protected:
    Participant host;
    Participant user;
};

TEST_F(LifecycleTest, CreateOnlySendsNothing) {
    user.Create(port, "S-1", "uma");
    EXPECT_EQ(::xGetLastError(user.handle), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server->Connections().empty());
    EXPECT_TRUE(server->Messages().empty());
}

TEST_F(LifecycleTest, NullParametersGiveAnOfflineConnection) {
    void* handle = ::Connect(nullptr, user.hooks.data(), SESSION_OFFLINE_PLAYER);
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(static_cast<const char*>(::GetInfo(handle, CONN_INFO_TRANSPORT)), "Off-Line");
    EXPECT_EQ(::JoinSession(handle, "S", SESSION_CONFERENCE_ATTENDEE, 1), 6);
    EXPECT_EQ(::Connect(handle, user.parameters.data()), 6);
    ::Disconnect(handle, 1);
}

TEST_F(LifecycleTest, HeartbeatEveryPeriodOnTheInjectedClock) {
    auto clock = std::make_shared<platform::ManualWaitClock>();
    ASSERT_EQ(user.Join(port, "S-1", "uma", SESSION_CONFERENCE_ATTENDEE, clock), 0);
    // The heartbeat's waits are the only ones on this clock while the link is up.
    ASSERT_TRUE(clock->WaitForWaitsBegun(1, 5000));
    const auto heartbeats = [&] {
        return server->Messages(MessageFilter().From(user.Id()).Id(nl::kMsgHeartbeat)).size();
    };
    clock->Advance(nl::kHeartbeatPeriodMs - 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heartbeats(), 0u);
    clock->Advance(1);
    ASSERT_TRUE(server->WaitUntil([&] { return heartbeats() == 1; }, 2s));
    ASSERT_TRUE(clock->WaitForWaitsBegun(2, 5000));
    clock->Advance(nl::kHeartbeatPeriodMs);
    ASSERT_TRUE(server->WaitUntil([&] { return heartbeats() == 2; }, 2s));
    // Only the hidden recording client is told to close after a silence.
    ASSERT_TRUE(clock->WaitForWaitsBegun(3, 5000));
    clock->Advance(nl::kHiddenRecorderIdleMs + 1);
    ASSERT_TRUE(server->WaitUntil([&] { return heartbeats() == 3; }, 2s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(user.slots[0].CountId(nl::kMsgCloseConsole), 0u);
}

TEST_F(LifecycleTest, HiddenRecorderIsClosedAfterHalfAnHourOfSilence) {
    auto clock = std::make_shared<platform::ManualWaitClock>();
    ASSERT_EQ(user.Join(port, "S-1", "rec", SESSION_HIDDEN_RECORDER, clock), 0);
    // Everything the join brings has arrived (at clock time 0).
    ASSERT_TRUE(user.slots[0].WaitForId(nl::kMsgAttendeeJoined));
    ASSERT_TRUE(clock->WaitForWaitsBegun(1, 5000));
    clock->Advance(nl::kHiddenRecorderIdleMs);  // exactly the limit: not yet
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(user.Id()).Id(nl::kMsgHeartbeat), 2s));
    ASSERT_TRUE(clock->WaitForWaitsBegun(2, 5000));
    EXPECT_EQ(user.slots[0].CountId(nl::kMsgCloseConsole), 0u);
    clock->Advance(nl::kHeartbeatPeriodMs);
    EXPECT_TRUE(user.slots[0].WaitForId(nl::kMsgCloseConsole));
}

TEST_F(LifecycleTest, LostLinkReconnectsAndResendsTheQueueRequest) {
    // A named queue, and the default queue of a request without data: the same text goes
    // out the first time and again after the reconnect.
    const struct {
        const char* data;
        const char* sent;
    } cases[] = {{"Q-1,extra", "Q-1,extra"}, {nullptr, "ConnectionPoint!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        Participant tech;
        ASSERT_EQ(tech.Join(port, "S-5", "tech", SESSION_SUPPORT_HOST), 0);
        ASSERT_EQ(::Send(tech.handle, 6, nl::kSendJoinQueue, const_cast<char*>(c.data), 0), 0);
        const std::uint16_t first = tech.Id();
        const auto sent =
            server->WaitForMessage(MessageFilter().From(first).Id(nl::kMsgJoinQueue), 5s);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->String(0), c.sent);
        const std::uint64_t before = server->LastSequence();
        ASSERT_TRUE(server->DropConnection(first));

        EXPECT_TRUE(tech.slots[0].WaitForId(nl::kMsgSessionReset));
        EXPECT_TRUE(tech.slots[1].WaitForId(nl::kMsgSessionReset));
        const auto rejoin = server->WaitForMessage(
            MessageFilter()
                .Id(nl::kMsgJoin)
                .After(before)
                .Where([&](const testserver::ReceivedMessage& m) { return m.connection != first; }),
            10s);
        ASSERT_TRUE(rejoin);
        EXPECT_EQ(rejoin->String(0), "S-5");
        EXPECT_EQ(rejoin->String(3), "Host");
        const auto queue = [&](std::uint16_t id) {
            return server->WaitForMessage(
                MessageFilter().From(rejoin->connection).Id(id).After(rejoin->sequence), 5s);
        };
        const auto list = queue(nl::kMsgQueueList);
        const auto join = queue(nl::kMsgJoinQueue);
        const auto entries = queue(nl::kMsgQueueEntries);
        ASSERT_TRUE(list && join && entries);
        EXPECT_LT(list->sequence, join->sequence);
        EXPECT_LT(join->sequence, entries->sequence);
        EXPECT_EQ(join->String(0), c.sent);
        // The session goes on over the new link.
        ASSERT_TRUE(
            tech.slots[0].WaitFor([](const Seen& s) { return s.id == nl::kMsgSessionJoined; }));
        EXPECT_EQ(tech.connection->ConnectionId(), rejoin->connection);
        EXPECT_EQ(tech.slots[0].CountId(nl::kMsgLinkEnded), 0u);
        tech.Leave();
    }
}

TEST_F(LifecycleTest, AnAcceptedRebootInATestRunRestartsNothingAndTheNoticeReachesTheProgram) {
    const std::filesystem::path record = registry / "reboots.log";
    platform::testing::ScopedEnv testRun(platform::kTestVariable, "1");
    platform::testing::ScopedEnv recorded(platform::kRebootRecordVariable, record.string());
    // The restart is refused, as a machine without the right to restart refuses it.
    platform::testing::ScopedEnv refused(platform::kRebootResultVariable, "5");
    platform::testing::ScopedEnv config("XDG_CONFIG_HOME", (registry / "config").string());
    std::vector<std::string> notices;
    NETSESSION_PROMPTS prompts{};
    prompts.context = &notices;
    prompts.showNotice = [](void* context, const char* text, const char* title) {
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(title) + "|" +
                                                                   text);
    };
    ::SetUserPrompts(&prompts);

    ASSERT_EQ(host.Join(port, "S-6", "tech", SESSION_SUPPORT_HOST), 0);
    user.slots[0].Keep(nl::kMsgRebootRequest);
    ASSERT_EQ(user.Join(port, "S-6", "cust", SESSION_SUPPORT_USER), 0);
    ASSERT_TRUE(user.slots[0].WaitFor([&](const Seen& s) {
        return s.id == nl::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
    }));
    testserver::OutgoingMessage reboot;
    reboot.channel = 8;
    reboot.messageId = nl::kMsgRebootRequest;
    reboot.connectionId = host.Id();
    reboot.body = testserver::PackStrings({"http://127.0.0.1/help?SID=6&LID=7", "127.0.0.1"});
    ASSERT_TRUE(server->SendMessage(user.Id(), reboot));
    _CLINK* request = user.slots[0].WaitForKept(nl::kMsgRebootRequest, nl::kRebootSlot);
    ASSERT_NE(request, nullptr);

    EXPECT_EQ(::Send(user.handle, nl::kRebootSlot, nl::kSendAccept, request, 0),
              platform::kErrorAccessDenied);
    ::SetUserPrompts(nullptr);
    // The goodbye went out; the restart was asked of the stand-in only.
    EXPECT_TRUE(server->WaitForMessage(MessageFilter().From(user.Id()).Id(nl::kMsgGoodbye), 5s));
    std::ifstream in(record);
    const std::string recordedText((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    EXPECT_EQ(recordedText, "reboot\n");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::string(nl::kManualRebootTitle) + "|" + nl::kManualRebootText);
}

TEST_F(LifecycleTest, LossBeforeTheJoinBringsNoReset) {
    user.Create(port, "S-1", "uma");
    ASSERT_EQ(::Connect(user.handle, nullptr), 0);
    const std::uint16_t first = user.Id();
    // Connect leaves the session-ready event set; a join that gets no answer clears it.
    ASSERT_TRUE(server->SetStalled(first, true));
    ASSERT_EQ(::JoinSession(user.handle, nullptr, SESSION_CONFERENCE_ATTENDEE, 0), 0);
    ASSERT_TRUE(server->DropConnection(first));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(user.slots[0].CountId(nl::kMsgSessionReset), 0u);
    EXPECT_EQ(server->Connections().size(), 0u);
}

TEST_F(LifecycleTest, GoodbyeOnlyOnce) {
    ASSERT_EQ(user.Join(port, "S-1", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    const std::uint16_t id = user.Id();
    ::Disconnect(user.handle, 0);
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(id).Id(nl::kMsgGoodbye), 2s));
    user.Leave();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->Messages(MessageFilter().From(id).Id(nl::kMsgGoodbye)).size(), 1u);
    // The hooks were told that the link ended.
    EXPECT_EQ(user.slots[0].CountId(nl::kMsgLinkEnded), 1u);
}

// A sender stuck in Send (the peer stopped reading) holds the send mutex: the goodbye waits for
// it only for its bound, and Disconnect still ends.
TEST_F(LifecycleTest, DisconnectGivesUpTheGoodbyeWhenTheSendMutexStaysTaken) {
    ASSERT_EQ(user.Join(port, "S-1", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    const std::uint16_t id = user.Id();
    std::unique_lock stuckSender(user.connection->SendMutex());
    void* handle = std::exchange(user.handle, nullptr);
    const auto started = std::chrono::steady_clock::now();
    auto disconnecting = std::async(std::launch::async, [handle] { ::Disconnect(handle, 1); });
    const bool ended = disconnecting.wait_for(nl::kGoodbyeSendWaitMs * 1ms + 4s) ==
                       std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - started;
    stuckSender.unlock();
    disconnecting.wait();
    ASSERT_TRUE(ended) << "Disconnect waited for the send mutex without a bound";
    EXPECT_GE(took, nl::kGoodbyeSendWaitMs * 1ms - 100ms);
    EXPECT_TRUE(server->Messages(MessageFilter().From(id).Id(nl::kMsgGoodbye)).empty());
}

// A listener that takes connections and never answers the greeting.
struct SilentListener {
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

TEST_F(LifecycleTest, CancelEndsASearchAtOnce) {
    SilentListener silent;
    user.Create(silent.port, "0-1", "uma");  // a session id with 0 skips the saved settings
    std::atomic<int> result{-1};
    const auto started = std::chrono::steady_clock::now();
    std::thread connecting([&] { result = ::Connect(user.handle, nullptr); });
    std::this_thread::sleep_for(200ms);
    ::Cancel(user.handle);
    connecting.join();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_NE(result.load(), 0);
    EXPECT_LT(took, 3s);
}

TEST_F(LifecycleTest, DisconnectFromTheRecordsOwnHookLeavesNothingDangling) {
    ASSERT_EQ(user.Join(port, "S-1", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    std::weak_ptr<nl::Connection> record = user.connection;
    // The control hook destroys the connection from the connection's own dispatch thread.
    static std::atomic<void*> target{nullptr};
    target = user.handle;
    user.connection.reset();
    _MESSAGE_HOOK closing{};
    closing.kind = nl::kHookCallback;
    closing.target = reinterpret_cast<void*>(+[](void* message, std::intptr_t) {
        xFree(static_cast<_CLINK*>(message));
        if (void* handle = target.exchange(nullptr)) ::Disconnect(handle, 1);
    });
    ::UpdateHook(user.handle, 0, &closing, 0);
    ASSERT_TRUE(server->SendStrings(server->Connections().at(0), 0, nl::kMsgToControlHook, {}));
    user.handle = nullptr;
    // The record goes once its last thread has let go.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!record.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(record.expired());
    // The end notices reached the recorders on the receive thread; reading them once under
    // their locks orders those writes before the recorders go with the fixture.
    for (HookRecorder& recorder : user.slots) recorder.All();
}

}  // namespace
}  // namespace jointest
