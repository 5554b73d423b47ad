// What another attendee, or a server, can send an attendee through the loopback server over
// real sockets: sender blocks that name someone else, the recorder's local notices, a batch
// whose entries inflate to megabytes; and a goodbye that must end the link for good.
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "session/lifecycle/tests/join_test_support.h"
#include "testserver/wire.h"

namespace {

using namespace std::chrono_literals;
using testserver::Bytes;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kSenderBlock = 0x0400;
constexpr std::uint16_t kReplayed = 0x0080;
constexpr std::uint16_t kCompressed = 0x0002;
constexpr int kSendBuilt = 12;  // Send code: a whole message as given

Bytes Plain(const testserver::OutgoingMessage& message) {
    return testserver::EncodeMessage(message, testserver::Coding{false, false, nullptr});
}

// A message whose payload starts with a sender block naming `sender`: 16-bit 1, the offset of
// the inner header, the name and its NUL, the inner header, then the body.
Bytes WithSender(std::uint16_t channel, std::uint16_t id, const std::string& sender,
                 std::uint16_t connection = 0, std::uint16_t flags = 0) {
    const std::size_t offset = 4 + sender.size() + 1;
    testserver::OutgoingMessage inner;
    inner.channel = channel;
    inner.messageId = id;
    const Bytes innerHeader = Plain(inner);
    testserver::OutgoingMessage message;
    message.channel = channel;
    message.messageId = id;
    message.connectionId = connection;
    message.flags = static_cast<std::uint16_t>(kSenderBlock | flags);
    message.body = {1, 0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)};
    message.body.insert(message.body.end(), sender.begin(), sender.end());
    message.body.push_back(0);
    message.body.insert(message.body.end(), innerHeader.begin(), innerHeader.end());
    message.body.push_back(0x42);
    return Plain(message);
}

// Sends a whole message through the participant's link, as any attendee can.
int SendBuilt(jointest::Participant& from, int slot, Bytes frame) {
    return ::Send(from.handle, slot, kSendBuilt, frame.data(), static_cast<int>(frame.size()));
}

class HostilePeer : public jointest::SessionTest {
  protected:
    void JoinBoth() {
        ASSERT_EQ(host.Join(port, "S-77", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(user.Join(port, "S-77", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == 3000 && !s.strings.empty() && s.strings[0] == host.UserId();
        }));
    }
    void TearDown() override {
        host.Leave();
        user.Leave();
        SessionTest::TearDown();
    }

    jointest::Participant host;
    jointest::Participant user;
};

TEST_F(HostilePeer, ASenderBlockNamingAnotherAttendeeIsDropped) {
    JoinBoth();
    struct Case {
        const char* name;
        int channel;
        std::uint16_t id;
        std::string sender;
        std::uint16_t flags;
        bool fromServer;
        bool delivered;
    };
    const Case cases[] = {
        {"the sender's own id", 5, 101, host.UserId(), 0, false, true},
        {"video posing as the attendee", 10, 102, user.UserId(), 0, false, false},
        {"voice posing as the attendee", 2, 103, user.UserId(), 0, false, false},
        {"an id without a connection number", 5, 104, "nobody", 0, false, false},
        {"a replayed message", 5, 105, user.UserId() + "*", kReplayed, false, true},
        {"the server's own message", 5, 106, user.UserId(), 0, true, true},
    };
    for (const Case& c : cases) {
        const auto channel = static_cast<std::uint16_t>(c.channel);
        if (c.fromServer) {
            ASSERT_TRUE(server->SendFrame(user.Id(), WithSender(channel, c.id, c.sender, 0, c.flags)))
                << c.name;
        } else {
            ASSERT_EQ(SendBuilt(host, c.channel, WithSender(channel, c.id, c.sender, 0, c.flags)), 0)
                << c.name;
        }
    }
    // A last message on each channel: what came before it has been handled.
    for (int channel : {2, 5, 10}) {
        testserver::OutgoingMessage last;
        last.channel = static_cast<std::uint16_t>(channel);
        last.messageId = 199;
        ASSERT_EQ(SendBuilt(host, channel, Plain(last)), 0);
        ASSERT_TRUE(user.slots[channel].WaitForId(199)) << channel;
    }
    for (const Case& c : cases) {
        const auto seen = user.slots[c.channel].WaitFor(
            [&](const jointest::Seen& s) { return s.id == c.id; }, 0ms);
        EXPECT_EQ(seen.has_value(), c.delivered) << c.name;
        if (seen) EXPECT_EQ(seen->sender, c.sender) << c.name;
    }
}

TEST_F(HostilePeer, TheRecordersLocalNoticesAreNotTakenFromTheWire) {
    // The user's recorder bar (caller entry 13, slot 17).
    user.hooks[13] = user.hooks[12];
    user.hooks[13].parameter = reinterpret_cast<std::intptr_t>(&user.slots[13]);
    JoinBoth();
    for (std::uint16_t id : {1103, 1104, 1106, 1105}) {
        testserver::OutgoingMessage notice;
        notice.channel = 13;
        notice.messageId = id;
        notice.body = {1, 0, 0, 0};
        ASSERT_EQ(SendBuilt(host, 13, Plain(notice)), 0);
    }
    // 1105, a notice the server may send, still passes; it came last.
    ASSERT_TRUE(user.slots[13].WaitForId(1105));
    for (std::uint32_t id : {1103u, 1104u, 1106u}) EXPECT_EQ(user.slots[13].CountId(id), 0u) << id;
}

TEST_F(HostilePeer, ABatchOfHugeEntriesDoesNotHoldUpDisconnect) {
    JoinBoth();
    // Entries that each inflate to 15 MB: the first one small and seen by a hook, so that the
    // batch is known to be under way; the rest go to a slot nobody serves.
    const std::size_t plain = 15'000'000;
    const Bytes zeros(plain, 0);
    uLongf packedLength = compressBound(static_cast<uLong>(plain));
    Bytes packed(packedLength);
    ASSERT_EQ(compress2(packed.data(), &packedLength, zeros.data(), static_cast<uLong>(plain), 9),
              Z_OK);
    packed.resize(packedLength);
    testserver::OutgoingMessage heavy;
    heavy.channel = 15;
    heavy.flags = kCompressed;
    heavy.aux = static_cast<std::uint32_t>(plain);
    heavy.body = packed;
    const Bytes heavyEntry = Plain(heavy);
    testserver::OutgoingMessage first;
    first.channel = 5;
    first.messageId = 77;
    testserver::OutgoingMessage batch;
    batch.channel = 68;
    batch.body = Plain(first);
    batch.aux = 1;
    while (batch.body.size() + heavyEntry.size() < 16'000'000) {
        batch.body.insert(batch.body.end(), heavyEntry.begin(), heavyEntry.end());
        ++batch.aux;
    }
    ASSERT_GT(batch.aux, 500u);  // minutes of inflating, were it all done
    ASSERT_TRUE(server->SendFrame(user.Id(), Plain(batch)));
    ASSERT_TRUE(user.slots[5].WaitForId(77, 20s));

    const auto started = Clock::now();
    user.Leave();
    EXPECT_LT(Clock::now() - started, 5s);
}

TEST_F(HostilePeer, AGoodbyeIsNeverFollowedByAReconnect) {
    jointest::Participant leaving;
    ASSERT_EQ(leaving.Join(port, "S-13", "lee", SESSION_CONFERENCE_HOST), 0);
    const std::uint16_t id = leaving.Id();
    std::shared_ptr<netsession::Connection> record = leaving.connection;
    void* handle = std::exchange(leaving.handle, nullptr);
    leaving.connection.reset();

    // A sender holds the send lock, so the goodbye waits for it; meanwhile the server ends the
    // link, as it does on a goodbye. The leaving side must take that as the end.
    std::unique_lock<std::timed_mutex> sending(record->SendMutex());
    std::thread disconnect([handle] { ::Disconnect(handle, 1); });
    const auto until = Clock::now() + 5s;
    while (!record->Leaving() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(record->Leaving());
    const std::uint64_t before = server->LastSequence();
    ASSERT_TRUE(server->DropConnection(id));
    const auto greeting =
        server->WaitForMessage(testserver::MessageFilter().Id(0xFFFE).After(before), 2s);
    sending.unlock();
    disconnect.join();
    record.reset();
    EXPECT_FALSE(greeting) << "a reconnect after the goodbye";
    EXPECT_TRUE(server->Connections().empty());
}

}  // namespace
