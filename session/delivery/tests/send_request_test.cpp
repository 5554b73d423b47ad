// Send: from (slot, code, data, count) to the bytes a peer receives over a real socket.
#include "session/delivery/send_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/screen_share_requests.h"
#include "session/tests/connection_test_support.h"

namespace {

using conntest::Bytes;
using linktest::Frame;
using linktest::Join;
using linktest::List;
using linktest::Text;

constexpr std::uint16_t kId = conntest::ConnectedFixture::kOwnId;
constexpr std::uint16_t kHeaderOnly = 0x0010;
constexpr std::uint16_t kBoth = 0x0030;

Bytes Z(std::size_t n) {
    return Bytes(n, 0);
}

Bytes U16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

Bytes Ids(std::initializer_list<std::string> ids) {
    Bytes out;
    for (const auto& id : ids) out = Join({out, Text(id), Z(1)});
    return out;
}

Bytes Out(std::uint16_t channel, std::uint16_t id, const Bytes& payload, std::uint16_t flags) {
    return Frame(channel, id, payload, flags, kId);
}

// A 4001 relay to the users, as the server reads it; the enclosed message is plain.
Bytes Relay(std::initializer_list<std::string> users, std::uint16_t channel, std::uint16_t id,
            const Bytes& body) {
    const Bytes ids = Ids(users);
    const Bytes enclosed = Frame(channel, id, body, 0, kId);
    return Out(6, 4001,
               Join({U16(static_cast<std::uint16_t>(users.size())),
                     U16(static_cast<std::uint16_t>(4 + ids.size())), ids, enclosed}),
               kBoth);
}

class SendTest : public conntest::ConnectedFixture {
  public:
    int Send(int slot, int code, const void* data, int count) {
        return ::Send(handle, slot, code, const_cast<void*>(data), count);
    }
};

struct Row {
    const char* name;
    bool host;
    std::function<int(SendTest&)> call;
    std::vector<Bytes> frames;
};

const char* const kAnn[] = {"ann:2:b"};
const char* const kAnnBob[] = {"ann:2:b", "bob:3:c"};
const char* const kTransfer[] = {"ignored", "sess2"};

TEST_F(SendTest, EachCodeSendsItsBytes) {
    const Bytes builtFrame = Frame(5, 77, Text("raw"), 0, 9);
    const Bytes rows14 = [] {
        Bytes row(68, 'x');
        row[14] = 1;
        return Join({U16(1), U16(1), U16(68), U16(16), Ids({"ann:2:b"}), row});
    }();
    const Row rows[] = {
        {"0 data",
         false,
         [](SendTest& t) { return t.Send(7, 0, "abc", 3); },
         {Out(7, 0, Text("abc"), 0)}},
        {"1 data that does not compress",
         false,
         [](SendTest& t) { return t.Send(3, 1, "abcd", 4); },
         {Out(3, 0, Text("abcd"), 0)}},
        {"4 chat activity to everyone",
         false,
         [](SendTest& t) { return t.Send(1, 4, nullptr, 0); },
         {Out(1, 2, List({"", "Me", "me:7:pc", "Enable"}), kBoth)}},
        {"4 chat activity to a user",
         false,
         [](SendTest& t) { return t.Send(1, 4, kAnn, 1); },
         {Relay({"ann:2:b"}, 1, 2, List({"", "Me", "me:7:pc", "Enable"}))}},
        {"5 answer yes to the host",
         false,
         [](SendTest& t) { return t.Send(0, 5, nullptr, 1); },
         {Relay({"host:1:a"}, 0, 3007, List({"me:7:pc", "Yes"}))}},
        {"5 hand",
         false,
         [](SendTest& t) { return t.Send(0, 5, nullptr, 7); },
         {Relay({"host:1:a"}, 0, 3007, List({"me:7:pc", "Hand"}))}},
        {"6 start without notice",
         false,
         [](SendTest& t) { return t.Send(7, 6, nullptr, 0); },
         {Out(6, 2001, Join({U16(7), U16(0)}), kHeaderOnly)}},
        {"8 refuse",
         false,
         [](SendTest& t) { return t.Send(7, 8, nullptr, 0); },
         {Out(0, 3010, Join({U16(7), U16(0)}), kHeaderOnly)}},
        {"9 stop by name everywhere",
         false,
         [](SendTest& t) { return t.Send(7, 9, nullptr, 0); },
         {Relay({"host:1:a", "ann:2:b", "bob:3:c"}, 0, 3011,
                List({"FileTransferApplet", "Stop", "", ""}))}},
        {"10 playback of a server recording",
         false,
         [](SendTest& t) { return t.Send(13, 10, "rec1", 0); },
         {Out(13, 4018, Join({Z(6), List({"rec1", ""})}), kBoth)}},
        {"10 playback stop",
         false,
         [](SendTest& t) { return t.Send(2, 10, nullptr, 0); },
         {Out(6, 4018, Join({U16(2), Z(7)}), kHeaderOnly)}},
        {"11 data with the sender",
         false,
         [](SendTest& t) { return t.Send(2, 11, "xy", 2); },
         {Out(2, 0,
              Join({linktest::SenderBlock("me:7:pc", linktest::Header(2, 0, 2, 0, kId)),
                    Text("xy")}),
              0x0400)}},
        {"12 a built message",
         false,
         [&builtFrame](
             SendTest&
                 t) { return t.Send(0, 12, builtFrame.data(), static_cast<int>(builtFrame.size())); },
         {builtFrame}},
        {"13 server recording command",
         false,
         [](SendTest& t) { return t.Send(6, 13, reinterpret_cast<void*>(3), 0); },
         {Out(6, 4017, Join({U16(3), Z(6)}), kHeaderOnly)}},
        {"15 lock",
         true,
         [](SendTest& t) { return t.Send(0, 15, nullptr, 1); },
         {Out(0, 4014, List({"LockSession", "Lock"}), kBoth)}},
        {"16 cipher off",
         true,
         [](SendTest& t) { return t.Send(0, 16, nullptr, 0); },
         {Out(0, 4014, List({"Cipher", "Disable"}), kBoth)}},
        {"17 clear chat history",
         true,
         [](SendTest& t) { return t.Send(0, 17, nullptr, 0); },
         {Out(0, 4014, List({"ClearChatHistory", "", ""}), kBoth)}},
        {"18 clear answers",
         true,
         [](SendTest& t) { return t.Send(0, 18, kAnn, 1); },
         {Relay({"ann:2:b"}, 0, 3007, List({"me:7:pc", "Clear"}))}},
        {"19 eject",
         true,
         [](SendTest& t) { return t.Send(0, 19, kAnn, 1); },
         {Relay({"ann:2:b"}, 8, 3012, List({"_top", "http://web.example/Error.asp?type=-4"})),
          Out(6, 4006, List({"ann:2:b"}), kBoth)}},
        {"20 allow the polls",
         false,
         [](SendTest& t) { return t.Send(14, 20, kAnn, 1); },
         {Out(6, 4008, rows14, kBoth)}},
        {"21 forbid a slot",
         false,
         [](SendTest& t) { return t.Send(5, 21, kAnnBob, 2); },
         {Out(6, 4012, Join({U16(5), U16(2), Ids({"ann:2:b", "bob:3:c"})}), kBoth)}},
        {"20 allow a slot",
         false,
         [](SendTest& t) { return t.Send(5, 20, kAnn, 1); },
         {Out(6, 4013, Join({U16(5), U16(1), Ids({"ann:2:b"})}), kBoth)}},
        {"22 feature on",
         false,
         [](SendTest& t) { return t.Send(10, 22, kAnn, 1); },
         {Relay({"ann:2:b"}, 8, 3009, Join({U16(10), U16(1)}))}},
        {"27 and 28 send nothing",
         false,
         [](SendTest& t) { return t.Send(7, 27, nullptr, 0) | t.Send(7, 28, nullptr, 0); },
         {}},
        {"32 flushed queue",
         false,
         [](SendTest& t) { return t.Send(7, 32, nullptr, 100); },
         {Out(6, 4010, List({"me:7:pc", "0", "7", "100"}), kBoth)}},
        {"33 transfer the session",
         true,
         [](SendTest& t) { return t.Send(0, 33, kTransfer, 2); },
         {Out(0, 4014, List({"TransferSession", "sess2"}), kBoth)}},
        {"35 start for a user",
         true,
         [](SendTest& t) { return t.Send(9, 35, "ann:2:b", 0); },
         {Relay({"ann:2:b"}, 0, 3011, List({"SalvantoApplet", "Start", ".", "Enable"}))}},
        {"36 end of a poll",
         false,
         [](SendTest& t) { return t.Send(14, 36, nullptr, 0); },
         {Out(14, 3, Join({U16(400), U16(69), U16(0xFFFF), U16(0)}), kHeaderOnly)}},
        {"2001 as a user",
         false,
         [](SendTest& t) { return t.Send(7, 2001, nullptr, 0); },
         {Out(6, 2001, Join({U16(7), U16(0)}), kHeaderOnly)}},
        {"2001 as a host",
         true,
         [](SendTest& t) { return t.Send(7, 2001, nullptr, 0); },
         {Out(6, 2001, Join({U16(7), U16(1)}), kHeaderOnly)}},
        {"2002 of slot 4 as a user",
         false,
         [](SendTest& t) { return t.Send(4, 2002, nullptr, 0); },
         {Out(6, 2002, Join({U16(4), U16(1)}), kHeaderOnly)}},
        {"2001 of the viewer asks for the screen",
         false,
         [](SendTest& t) { return t.Send(3, 2001, nullptr, 0); },
         {Out(3, 0, Bytes{3}, kHeaderOnly)}},
        {"4011",
         false,
         [](SendTest& t) { return t.Send(1, 4011, nullptr, 0); },
         {Out(6, 4011, Join({U16(1), U16(0)}), kHeaderOnly)}},
        {"4011 for the viewer sends nothing",
         false,
         [](SendTest& t) { return t.Send(3, 4011, nullptr, 0); },
         {}},
        {"4005 leave",
         false,
         [](SendTest& t) { return t.Send(6, 4005, "ab", 2); },
         {Out(6, 4005, Text("ab"), kHeaderOnly)}},
        {"4020 join a queue",
         false,
         [](SendTest& t) { return t.Send(6, 4020, "q1, more", 0); },
         {Out(6, 4020, List({"q1, more", "Enable", "Enable"}), kBoth)}},
        {"4020 without data",
         false,
         [](SendTest& t) { return t.Send(6, 4020, nullptr, 0); },
         {Out(6, 4020, List({"ConnectionPoint!", "Enable", "Enable"}), kBoth)}},
        {"an unlisted code is a raw message id",
         false,
         [](SendTest& t) { return t.Send(7, 5123, "zz", 2); },
         {Out(7, 5123, Text("zz"), kHeaderOnly)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Close();
        Open();
        AddUsualAttendees();
        connection->SetHost(row.host);
        ASSERT_EQ(row.call(*this), 0);
        for (const Bytes& expected : row.frames) EXPECT_EQ(peer.NextFrame(), expected);
        EXPECT_FALSE(peer.HasData(20)) << "more was sent";
    }
}

TEST_F(SendTest, HostOnlyCodesAnswer5AndSendNothing) {
    AddUsualAttendees();
    for (int code : {15, 16, 17, 18, 19, 29, 31, 33, 34, 35}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Send(0, code, kAnn, 1), platform::kErrorAccessDenied);
    }
    connection->SetHost(true);
    EXPECT_EQ(Send(5, 35, "ann:2:b", 0), platform::kErrorAccessDenied);  // slots 7, 9, 12 only
    EXPECT_FALSE(peer.HasData(50));
}

TEST_F(SendTest, RequestsForTheHostAnswer1232WithoutOne) {
    AddAttendee("ann:2:b", "User");
    EXPECT_EQ(Send(0, 5, nullptr, 1), platform::kErrorHostUnreachable);
    EXPECT_EQ(Send(0, 30, nullptr, 0), platform::kErrorHostUnreachable);
    EXPECT_FALSE(peer.HasData(50));
}

TEST_F(SendTest, BadArgumentsAnswer87) {
    EXPECT_EQ(Send(7, 0, nullptr, 5), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(7, 0, "abc", -1), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(-1, 0, "abc", 3), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(0x10000, 5123, "abc", 3), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(7, 0x10000, "abc", 3), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(17, 9, nullptr, 0), platform::kErrorInvalidParameter);  // no applet name
    EXPECT_EQ(Send(0, 12, nullptr, 0), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(0, 3, kAnn, 1), platform::kErrorInvalidParameter);  // a line without recipients
    EXPECT_FALSE(peer.HasData(50));
}

// The chat line's first string is the time; the rest is compared as bytes.
void ExpectChatLine(const Bytes& body, const std::string& text) {
    ASSERT_GE(body.size(), 2u + 25u);
    EXPECT_EQ(conntest::Le16(body, 0), 4);
    const std::string time(reinterpret_cast<const char*>(body.data()) + 2);
    EXPECT_EQ(time.size(), 25u);
    EXPECT_EQ(time.back(), '\n');
    const Bytes rest(body.begin() + 2 + 26, body.end());
    EXPECT_EQ(rest, Join({Text("Me"), Z(1), Text("me:7:pc"), Z(1), Text(text), Z(1)}));
}

TEST_F(SendTest, APrivateChatLineToTwoUsersIsOneRelayAndIsEchoedLocally) {
    AddUsualAttendees();
    std::vector<std::string> echoed;
    static std::vector<std::string>* sink = nullptr;
    sink = &echoed;
    _MESSAGE_HOOK chat[17] = {};
    chat[1].kind = netsession::kHookCallback;
    chat[1].target = reinterpret_cast<void*>(+[](void* m, std::intptr_t) {
        auto* link = static_cast<_CLINK*>(m);
        sink->push_back(std::to_string(link->flags & netsession::kClinkPublic) + ":" +
                        (GetString(link, 3) ? GetString(link, 3) : "") + ":" +
                        (link->sender ? link->sender : ""));
        xFree(link);
    });
    ::SetHooks(handle, chat, 1);

    const char* const line[] = {"ann:2:b", "bob:3:c", "hello both"};
    ASSERT_EQ(Send(1, 3, line, 3), 0);
    const Bytes relay = peer.NextFrame();
    ASSERT_GT(relay.size(), 16u);
    EXPECT_EQ(Bytes(relay.begin(), relay.begin() + 16),
              linktest::Header(6, 4001, relay.size() - 16, kBoth, kId));
    const Bytes ids = Ids({"ann:2:b", "bob:3:c"});
    EXPECT_EQ(conntest::Le16(relay, 16), 2);
    EXPECT_EQ(conntest::Le16(relay, 18), 4 + ids.size());
    EXPECT_EQ(Bytes(relay.begin() + 20, relay.begin() + 20 + ids.size()), ids);
    const Bytes enclosed(relay.begin() + 20 + ids.size(), relay.end());
    ASSERT_GT(enclosed.size(), 16u);
    EXPECT_EQ(Bytes(enclosed.begin(), enclosed.begin() + 16),
              linktest::Header(1, 3, enclosed.size() - 16, 0, kId));
    ExpectChatLine(Bytes(enclosed.begin() + 16, enclosed.end()), "hello both");
    EXPECT_FALSE(peer.HasData(20));

    ASSERT_EQ(Send(1, 3, "to all", 0), 0);
    const Bytes open = peer.NextFrame();
    ASSERT_GT(open.size(), 16u);
    EXPECT_EQ(Bytes(open.begin(), open.begin() + 16),
              linktest::Header(1, 3, open.size() - 16, 0x0070, kId));
    ExpectChatLine(Bytes(open.begin() + 16, open.end()), "to all");

    ASSERT_EQ(Send(0, 3, "not echoed", 0), 0);  // slot 0: no local copy
    peer.NextFrame();
    EXPECT_EQ(echoed, (std::vector<std::string>{"0:hello both:me:7:pc", "64:to all:me:7:pc"}));
}

TEST_F(SendTest, TheTimeProbeCarriesTheSendersTime) {
    const std::uint64_t before = platform::NowMs1601();
    ASSERT_EQ(Send(0, 26, "ann:2:b", 0), 0);
    const Bytes frame = peer.NextFrame();
    const Bytes head = Join({U16(2), U16(1), U16(40), U16(24), Ids({"me:7:pc", "ann:2:b"})});
    ASSERT_EQ(frame.size(), 16 + head.size() + 40);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 16),
              linktest::Header(6, 3006, head.size() + 40, kBoth, kId));
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 16 + head.size()), head);
    std::uint64_t sent = 0;
    for (int i = 7; i >= 0; --i) sent = (sent << 8) | frame[16 + head.size() + i];
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, platform::NowMs1601());
    EXPECT_EQ(Bytes(frame.end() - 32, frame.end()), Z(32));
}

TEST_F(SendTest, TheViewersStartSendsNothingWhileTheScreenSharingHostRuns) {
    AddUsualAttendees();
    ASSERT_EQ(Send(4, 2001, nullptr, 0), 0);
    EXPECT_EQ(peer.NextFrame(), Out(6, 2001, Join({U16(4), U16(1)}), kHeaderOnly));
    ASSERT_EQ(Send(3, 2001, nullptr, 0), 0);
    EXPECT_FALSE(peer.HasData(50));
    ASSERT_EQ(Send(4, 2002, nullptr, 0), 0);  // the host stops: the viewer may ask again
    peer.NextFrame();
    ASSERT_EQ(Send(3, 2001, nullptr, 0), 0);
    EXPECT_EQ(peer.NextFrame(), Out(3, 0, Bytes{3}, kHeaderOnly));
}

TEST_F(SendTest, AcceptingAFilteredScreenShareSendsTheAudienceAfterTheStart) {
    AddUsualAttendees();
    AddAttendee("tess:4:d", "User", "", "Tessivo");
    SetSession({{31, "Sightwell"}});
    std::vector<std::uint32_t> slot4;
    static std::vector<std::uint32_t>* seen = nullptr;
    seen = &slot4;
    _MESSAGE_HOOK screen[17] = {};
    screen[4].kind = netsession::kHookCallback;
    screen[4].target = reinterpret_cast<void*>(+[](void* m, std::intptr_t) {
        seen->push_back(static_cast<_CLINK*>(m)->messageId);
        xFree(static_cast<_CLINK*>(m));
    });
    ::SetHooks(handle, screen, 1);

    auto request = conntest::StringMessage(connection.get(), 4, 2001,
                                           {"ViewportApplet", "Start", "Filter", "Enable"});
    ASSERT_EQ(Send(4, 7, request.get(), 0), 0);
    EXPECT_EQ(slot4, (std::vector<std::uint32_t>{2001}));  // started locally
    EXPECT_EQ(peer.NextFrame(), Out(0, 3010, Join({U16(4), U16(1)}), kHeaderOnly));
    EXPECT_EQ(connection->ScreenShare().FilterLevel(), 2);

    // The plug-in reports its start: the start message, then the audience without the host
    // and, at level 2, without the "Tessivo" attendee.
    ASSERT_EQ(Send(4, 2001, nullptr, 0), 0);
    EXPECT_EQ(peer.NextFrame(), Out(6, 2001, Join({U16(4), U16(1)}), kHeaderOnly));
    EXPECT_EQ(peer.NextFrame(),
              Out(6, 4012, Join({U16(3), U16(2), Ids({"ann:2:b", "bob:3:c"})}), kBoth));
    EXPECT_FALSE(peer.HasData(20));

    // A joiner during the filtered mode is forbidden the viewer slot.
    auto joiner = conntest::Attendee(connection.get(), "new:5:e", "User");
    netsession::AddJoinerToFilteredAudience(*connection, joiner.get());
    EXPECT_EQ(peer.NextFrame(), Out(6, 4012, Join({U16(3), U16(1), Ids({"new:5:e"})}), kBoth));
    ASSERT_EQ(Send(4, 2002, nullptr, 0), 0);  // the stop ends the mode
    peer.NextFrame();
    EXPECT_EQ(connection->ScreenShare().FilterLevel(), 0);
}

TEST_F(SendTest, AScreenShareRequestForANewUserWaitsForTheCurrentSharersStop) {
    AddUsualAttendees();
    connection->SetHost(true);
    ASSERT_EQ(Send(0, 31, "ann:2:b", 1), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"ann:2:b"}, 0, 3011, List({"ViewportApplet", "Start", "Filter", "Enable"})));
    // bob cannot share (capability 6 is '0').
    EXPECT_EQ(Send(0, 31, "bob:3:c", 2), platform::kErrorAccessDenied);
    AddAttendee("cid:6:f", "User");  // no capability string: passes
    ASSERT_EQ(Send(0, 31, "cid:6:f", 2), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"ann:2:b"}, 0, 3011, List({"ViewportApplet", "Stop", ".", "Enable"})));
    EXPECT_FALSE(peer.HasData(20));
    // ann's stop arrives: the local viewer stops, and the waiting start goes out.
    ASSERT_EQ(Send(3, 2002, nullptr, 0), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"cid:6:f"}, 0, 3011, List({"ViewportApplet", "Start", ".", "Enable"})));
    EXPECT_EQ(connection->ScreenShare().CurrentSharer(), "cid:6:f");
    // Stopping the current sharer.
    ASSERT_EQ(Send(0, 31, nullptr, 0), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"cid:6:f"}, 0, 3011, List({"ViewportApplet", "Stop", ".", "Enable"})));
}

class RunningPlugins : public netsession::PluginHostHooks {
  public:
    explicit RunningPlugins(std::vector<int> running) : running_(std::move(running)) {}
    bool Running(int slot) const override {
        return std::find(running_.begin(), running_.end(), slot) != running_.end();
    }
    void StopAll(bool wait) override {
        ++stops;
        running_.clear();
    }
    int stops = 0;

  private:
    std::vector<int> running_;
};

TEST_F(SendTest, StartDllStartsLocallyOrWaitsForTheRemoteSharersStop) {
    AddUsualAttendees();
    connection->SetHost(true);
    std::vector<std::pair<int, std::uint32_t>> local;
    static std::vector<std::pair<int, std::uint32_t>>* seen = nullptr;
    seen = &local;
    _MESSAGE_HOOK slots[17] = {};
    for (int slot : {4, 7}) {
        slots[slot].kind = netsession::kHookCallback;
        slots[slot].parameter = slot;
        slots[slot].target = reinterpret_cast<void*>(+[](void* m, std::intptr_t slot) {
            auto* link = static_cast<_CLINK*>(m);
            EXPECT_EQ(link->length, 16);
            seen->emplace_back(static_cast<int>(slot), link->messageId);
            xFree(link);
        });
    }
    ::SetHooks(handle, slots, 1);
    EXPECT_EQ(::StartDll(handle, 7, 1), 0);
    EXPECT_EQ(::StartDll(handle, 7, 0), 0);
    EXPECT_EQ(::StartDll(handle, 17, 1), platform::kErrorInvalidParameter);
    EXPECT_FALSE(peer.HasData(20));

    // ann is asked to share: a local start of slot 4 waits for her stop.
    ASSERT_EQ(Send(0, 31, "ann:2:b", 2), 0);
    peer.NextFrame();
    EXPECT_EQ(::StartDll(handle, 4, 1), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"ann:2:b"}, 0, 3011, List({"ViewportApplet", "Stop", ".", "Enable"})));
    ASSERT_EQ(Send(3, 2002, nullptr, 0), 0);  // her stop arrives
    EXPECT_FALSE(peer.HasData(20));
    EXPECT_EQ(local, (std::vector<std::pair<int, std::uint32_t>>{{7, 2001}, {7, 2002}, {4, 2001}}));
}

TEST_F(SendTest, HandingOverAndTakingBackTheHostRole) {
    AddUsualAttendees();
    auto plugins = std::make_unique<RunningPlugins>(std::vector<int>{4, 2});
    RunningPlugins* observed = plugins.get();
    connection->SetPlugins(std::move(plugins));
    connection->SetHost(true);

    EXPECT_EQ(Send(0, 29, "bob:3:c", 0), platform::kErrorAccessDenied);  // capability 8 is '0'
    EXPECT_TRUE(connection->IsHost());
    ASSERT_EQ(Send(0, 29, "ann:2:b", 0), 0);
    EXPECT_EQ(observed->stops, 1);
    EXPECT_EQ(peer.NextFrame(), Out(6, 4014, List({"TransferControl", "User", "ann:2:b"}), kBoth));
    EXPECT_EQ(peer.NextFrame(), Relay({"ann:2:b"}, 8, 3012,
                                      List({"Host", "TransferControl", "ann:2:b", "UnLock",
                                            "ViewportApplet", "VoiceApplet"})));
    EXPECT_FALSE(connection->IsHost());
    EXPECT_EQ(connection->RoleText(), "User");

    SetSession({{2, "x"}, {4, "y"}});
    EXPECT_EQ(Send(0, 30, nullptr, 0), platform::kErrorAccessDenied);
    SetSession({{2, "same"}, {4, "same"}});
    ASSERT_EQ(Send(0, 30, nullptr, 0), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"host:1:a"}, 8, 3012, List({"User", "TransferControl", "host:1:a"})));
    EXPECT_EQ(peer.NextFrame(), Out(6, 4014, List({"TransferControl", "Host", "host:1:a"}), kBoth));
    EXPECT_TRUE(connection->IsHost());
}

TEST_F(SendTest, TheRebootRequestBuildsTheHelpPageAddress) {
    AddUsualAttendees();
    connection->SetHost(true);
    auto target = conntest::Attendee(connection.get(), "ann:2:b", "User");
    const void* data[] = {target.get(), nullptr, "web.example"};
    ASSERT_EQ(Send(0, 34, data, 0), 0);
    const std::string address =
        "http://web.example/dovx$/brightdesk/gethelp.asp?SID=S-ann:2:b&LID=lead-ann:2:b"
        "&UID=uid-ann:2:b@support.tandelo.example";
    EXPECT_EQ(peer.NextFrame(), Relay({"ann:2:b"}, 8, 3015, List({address, "web.example"})));

    // The session id kept from the first queue request wins; an https base gives https; the
    // values cannot add query fields.
    ASSERT_EQ(Send(6, 4020, "Q7 rest", 0), 0);
    peer.NextFrame();
    SetSession({{17, "https://web.example/"}});
    connection->SetRebootMailDomain("mail.example");
    auto odd = conntest::InfoMessage(connection.get(), 3000,
                                     {{0, "odd:9:z"}, {2, "u&LID=evil"}, {39, "L 1"}});
    const void* oddData[] = {odd.get(), nullptr, "web.example"};
    ASSERT_EQ(Send(0, 34, oddData, 0), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"odd:9:z"}, 8, 3015,
                    List({"https://web.example/dovx$/brightdesk/gethelp.asp?SID=Q7&LID=L%201"
                          "&UID=u%26LID%3Devil@mail.example",
                          "web.example"})));

    // A given address goes as it is.
    const void* given[] = {target.get(), "http://help.example/x", "web.example"};
    ASSERT_EQ(Send(0, 34, given, 0), 0);
    EXPECT_EQ(peer.NextFrame(),
              Relay({"ann:2:b"}, 8, 3015, List({"http://help.example/x", "web.example"})));
}

TEST_F(SendTest, CodesOfOtherEnginesUseTheirHooks) {
    class Reboot : public netsession::RebootHooks {
      public:
        int Accept(_CLINK* request) override {
            accepted = GetString(request, 0);
            return 0;
        }
        std::string accepted;
    };
    auto reboot = std::make_unique<Reboot>();
    Reboot* observed = reboot.get();
    connection->SetReboot(std::move(reboot));
    auto request = conntest::StringMessage(connection.get(), 0, 3015, {"http://h/", "web"});
    EXPECT_EQ(Send(69, 7, request.get(), 0), 0);
    EXPECT_EQ(observed->accepted, "http://h/");
    // Without their engines the document and poll requests are refused.
    connection->SetDocuments(std::make_unique<netsession::DocumentHooks>());
    connection->SetPolls(std::make_unique<netsession::PollHooks>());
    EXPECT_EQ(Send(6, 24, "Public", 1), platform::kErrorInvalidParameter);
    EXPECT_EQ(Send(14, 25, nullptr, 0), platform::kErrorInvalidParameter);
    EXPECT_FALSE(peer.HasData(50));
}

TEST_F(SendTest, AnOfflineConnectionDropsWhatItSends) {
    void* offline = ::Connect(nullptr, nullptr, SESSION_CREATE_ONLY);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(::Send(offline, 7, 0, const_cast<char*>("abc"), 3), 0);
    ::Disconnect(offline, 1);
}

}  // namespace
