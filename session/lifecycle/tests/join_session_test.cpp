// Joining a session and the control channel, against the loopback server over real sockets.
#include <gtest/gtest.h>

#include <cstring>

#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/wire/cast128.h"
#include "session/wire/message_ids.h"
#include "testserver/wire.h"

namespace jointest {
namespace {

namespace nl = netsession;
using testserver::MessageFilter;

class JoinTest : public SessionTest {
  protected:
    // A conference host and an attendee in session "S-42".
    void JoinBoth(int hostType = SESSION_CONFERENCE_HOST,
                  int userType = SESSION_CONFERENCE_ATTENDEE) {
        ASSERT_EQ(host.Join(port, "S-42", "hal", hostType), 0);
        ASSERT_EQ(user.Join(port, "S-42", "uma", userType), 0);
        // Each knows both.
        for (Participant* seer : {&host, &user}) {
            for (Participant* seen : {&host, &user}) {
                ASSERT_TRUE(seer->slots[0].WaitFor([&](const Seen& s) {
                    return s.id == nl::kMsgAttendeeJoined && s.strings.at(0) == seen->UserId();
                }));
            }
        }
    }
    void SendFrom(std::uint16_t to, std::uint16_t sender, std::uint16_t channel, std::uint16_t id,
                  testserver::Bytes body) {
        testserver::OutgoingMessage message;
        message.channel = channel;
        message.messageId = id;
        message.connectionId = sender;
        message.body = std::move(body);
        ASSERT_TRUE(server->SendMessage(to, message));
    }

    Participant host;
    Participant user;
};

TEST_F(JoinTest, JoinsWithSessionInformationAndAttendeesHostsFirst) {
    JoinBoth();
    const auto join =
        server->WaitForMessage(MessageFilter().From(host.Id()).OnChannel(6).Id(nl::kMsgJoin), 2s);
    ASSERT_TRUE(join);
    ASSERT_EQ(join->strings.size(), 20u);
    EXPECT_EQ(join->String(0), "S-42");
    EXPECT_EQ(join->String(1), "Vistaro");
    EXPECT_EQ(join->String(2), "hal");
    EXPECT_EQ(join->String(3), "Host");
    EXPECT_EQ(join->String(8), "Disable");
    // Slots 0-7, 9-12, 14, 16 have hooks; 4 also sets position 6, 10 also position 11.
    EXPECT_EQ(join->String(19), "11111111111111101");

    EXPECT_EQ(user.slots[0].CountId(nl::kMsgSessionJoined), 1u);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(::GetInfo(user.handle, CONN_INFO_QUEUE_STATE)), 1001);
    const auto server_user = server->Attendee(user.Id());
    ASSERT_TRUE(server_user);
    EXPECT_STREQ(::GetProperty(user.handle, 0), server_user->userId.c_str());
    EXPECT_STREQ(::GetProperty(user.handle, 17), server->WebBase().c_str());
    EXPECT_EQ(::GetProperty(user.handle, 50), nullptr);
    EXPECT_STREQ(static_cast<const char*>(::GetInfo(user.handle, CONN_INFO_HOST)),
                 host.UserId().c_str());
    EXPECT_STREQ(static_cast<const char*>(::GetInfo(user.handle, CONN_INFO_TRANSPORT)), "TCP");

    auto* info = static_cast<CMessage*>(::GetInfo(user.handle, CONN_INFO_SESSION));
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(GetString(info->link, 0), server_user->userId.c_str());
    delete info;

    // The attendee list: the host first, each with its sender connection from its user id.
    const auto list = user.connection->Attendees().Snapshot();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(GetString(list[0].get(), 33), "Host");
    EXPECT_EQ(list[0]->senderConnection, host.Id());
    EXPECT_EQ(list[1]->senderConnection, user.Id());
    // The host, in a conference, welcomes the attendee.
    EXPECT_TRUE(server->WaitForMessage(MessageFilter().From(host.Id()).Id(nl::kMsgRelay), 2s));
}

TEST_F(JoinTest, AttendeeRecordChangeReplacesTheRecord) {
    JoinBoth();
    auto record = server->Attendee(user.Id());
    ASSERT_TRUE(record);
    record->strings[25] = "Renamed";
    ASSERT_TRUE(server->SendStrings(host.Id(), 8, nl::kMsgAttendeeChanged, record->strings));
    ASSERT_TRUE(host.slots[0].WaitForId(nl::kMsgAttendeeChanged));
    const auto list = host.connection->Attendees().Snapshot();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(GetString(list[1].get(), 25), "Renamed");
    EXPECT_EQ(list[1]->senderConnection, user.Id());

    // Removal takes it out of the list and reaches every hook.
    user.Leave();
    ASSERT_TRUE(host.slots[1].WaitForId(nl::kMsgAttendeeRemoved));
    EXPECT_EQ(host.connection->Attendees().Count(), 1u);
}

TEST_F(JoinTest, ControlChannelRouting) {
    JoinBoth();
    const std::uint16_t to = user.Id();
    const std::uint16_t fromHost = host.Id();
    const std::uint16_t fromUser = user.Id();
    using testserver::PackStrings;
    const testserver::Bytes slot5On = {5, 0, 1, 0};
    struct Case {
        const char* what;
        std::uint16_t sender;
        std::uint16_t channel;
        std::uint16_t id;
        testserver::Bytes body;
        int slot;  // the slot that gets it; -1: nobody
        std::uint32_t deliveredId;
        std::uint32_t deliveredChannel;
    };
    const Case cases[] = {
        {"answer", fromUser, 0, 3007, PackStrings({"u", "Yes"}), 0, 3007, 0},
        {"alert", 0, 0, 3008, {'h', 'i', 0}, 0, 3008, 0},
        {"welcome is released", fromHost, 0, 3002, {}, -1, 0, 0},
        {"an id below 2000 is released", 0, 0, 1500, {}, -1, 0, 0},
        {"feature switch from the host", fromHost, 8, 3009, slot5On, 5, 3009, 0},
        {"feature switch from a user", fromUser, 8, 3009, slot5On, -1, 0, 0},
        {"feature switch from the server", 0, 8, 3009, slot5On, 5, 3009, 0},
        {"start answer takes its slot", fromUser, 0, 3010, {4, 0, 0, 0}, 0, 3010, 4},
        {"reboot request from the host", fromHost, 8, 3015, PackStrings({"http://a/", "w"}), 0,
         3015, nl::kRebootSlot},
        {"reboot request from a user", fromUser, 8, 3015, PackStrings({"http://a/", "w"}), -1, 0,
         0},
        {"start of slot 7 from the server", 0, 0, 2001, {7, 0, 1, 0}, 7, 2001, 7},
        {"start of slot 7 from a user", fromUser, 0, 2001, {7, 0, 1, 0}, -1, 0, 0},
        {"stop of slot 7", fromUser, 0, 2002, {7, 0, 1, 0}, 7, 2002, 7},
        {"start of a slot out of range", 0, 0, 2001, {40, 0, 1, 0}, -1, 0, 0},
        {"start by name for the chat slot", fromHost, 0, 3011,
         PackStrings({"ChatApplet", "Start", ".", "Enable"}), -1, 0, 0},
        {"start by name from a user", fromUser, 0, 3011,
         PackStrings({"VideoApplet", "Start", ".", "Enable"}), -1, 0, 0},
        {"stop by name", fromHost, 0, 3011, PackStrings({"VideoApplet", "Stop", ".", "Enable"}), 10,
         2002, 10},
        {"lock session never reaches the console", 0, 0, 4014, PackStrings({"LockSession", "Lock"}),
         -1, 0, 0},
        {"queue flushed", 0, 0, 4010, PackStrings({"u", "0", "1", "3"}), 0, 4010, 0},
        {"to the control hook", 0, 0, 4015, {}, 0, 4015, 0},
        {"queue list", 0, 8, 4024, PackStrings({"a"}), 0, 4024, 0},
        {"queue join with one string", 0, 0, 4020, PackStrings({"a"}), -1, 0, 0},
        {"queue join with two strings", 0, 0, 4020, PackStrings({"a", "b"}), 0, 4020, 0},
        {"queue entries with one string", 0, 8, 4025, PackStrings({"a"}), -1, 0, 0},
        {"an unknown id", 0, 0, 4999, {}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        for (auto& slot : user.slots) slot.Clear();
        SendFrom(to, c.sender, c.channel, c.id, c.body);
        // A sentinel behind it: once it is in, the case's message has been routed.
        SendFrom(to, 0, 0, nl::kMsgAlert, {'e', 'n', 'd', 0});
        ASSERT_TRUE(user.slots[0].WaitFor([](const Seen& s) {
            return s.id == nl::kMsgAlert && s.strings.empty() && s.channel == 0;
        })) << c.what;
        if (c.slot >= 0) {
            const auto seen = user.slots[c.slot].WaitForId(c.deliveredId, 2s);
            ASSERT_TRUE(seen) << c.what;
            EXPECT_EQ(seen->channel, c.deliveredChannel) << c.what;
        }
        std::this_thread::sleep_for(20ms);  // other slots' threads
        std::size_t others = 0;
        for (int slot = 0; slot < 17; ++slot) {
            for (const Seen& s : user.slots[slot].All()) {
                const bool sentinel = slot == 0 && s.id == nl::kMsgAlert;
                const bool expected = slot == c.slot && s.id == c.deliveredId;
                const bool chatter = s.id == nl::kMsgAttendeeJoined;
                if (!sentinel && !expected && !chatter) ++others;
            }
        }
        EXPECT_EQ(others, 0u) << c.what;
    }
}

TEST_F(JoinTest, SupportUserIsAskedBeforeAStartAndTheAnswerGoesBack) {
    ASSERT_EQ(host.Join(port, "S-9", "tech", SESSION_SUPPORT_HOST), 0);
    // The user's file-transfer hook asks for consent (notice bits clear) and video does not.
    user.hooks[10].noticeBits = nl::kHookNoticeNoConsent;
    ASSERT_EQ(user.Join(port, "S-9", "cust", SESSION_SUPPORT_USER), 0);
    ASSERT_TRUE(host.slots[0].WaitFor(
        [&](const Seen& s) { return s.id == 3000 && s.strings.at(0) == user.UserId(); }));
    ASSERT_TRUE(user.slots[0].WaitFor(
        [&](const Seen& s) { return s.id == 3000 && s.strings.at(0) == host.UserId(); }));
    const std::string target = user.UserId();
    ASSERT_EQ(::Send(host.handle, nl::kSlotFileTransfer, nl::kSendStartForUser,
                     const_cast<char*>(target.c_str()), 0),
              0);
    const auto request = user.slots[0].WaitForId(nl::kMsgStartSlot);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->channel, nl::kSlotFileTransfer);
    EXPECT_EQ(user.slots[7].CountId(nl::kMsgStartSlot), 0u);

    // A slot whose hook does not ask goes straight to the slot.
    const testserver::Bytes video =
        testserver::PackStrings({"VideoApplet", "Start", ".", "Enable"});
    SendFrom(user.Id(), host.Id(), 0, nl::kMsgStartByName, video);
    EXPECT_TRUE(user.slots[10].WaitForId(nl::kMsgStartSlot));

    // Consent: code 7 answers 3010 with the slot and 1.
    ASSERT_EQ(::Send(user.handle, nl::kSlotFileTransfer, nl::kSendAccept, nullptr, 0), 0);
    EXPECT_TRUE(server->WaitForMessage(MessageFilter()
                                           .From(user.Id())
                                           .Id(nl::kMsgStartAnswer)
                                           .Where([](const testserver::ReceivedMessage& m) {
                                               return m.body.size() >= 4 && m.body[0] == 7 &&
                                                      m.body[2] == 1;
                                           }),
                                       2s));
}

TEST_F(JoinTest, CipherSwitchMakesTheServerSeeEncipheredMessages) {
    JoinBoth();
    ASSERT_EQ(::Send(host.handle, 6, nl::kSendCipher, nullptr, 1), 0);
    ASSERT_TRUE(server->WaitUntil([&] { return server->SessionCipherOn("S-42"); }, 2s));
    // The switch arrives as 4014 "Cipher" "Enable" and is released after use.
    for (int i = 0; i < 200 && !user.connection->CipherOn(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(user.connection->CipherOn());
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(::GetInfo(user.handle, CONN_INFO_CIPHER)), 1);
    const std::uint64_t after = server->LastSequence();
    ASSERT_EQ(::Send(user.handle, 1, nl::kSendChatLine, const_cast<char*>("secret line"), 0), 0);
    const auto line =
        server->WaitForMessage(MessageFilter().From(user.Id()).Id(3).After(after), 2s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->flags & 0x1000, 0);
    EXPECT_EQ(line->String(3), "secret line");
    // The host reads it in clear.
    const auto got = host.slots[1].WaitFor([](const Seen& s) {
        return s.id == 3 && s.strings.size() == 4 && s.strings[3] == "secret line";
    });
    EXPECT_TRUE(got);
}

TEST_F(JoinTest, TransferControlHandsTheHostRoleOver) {
    JoinBoth(SESSION_SUPPORT_HOST, SESSION_CONFERENCE_ATTENDEE);
    const std::string target = user.UserId();
    ASSERT_EQ(::Send(host.handle, 0, nl::kSendHandOverHost, const_cast<char*>(target.c_str()), 0),
              0);
    const auto changed = user.slots[0].WaitForId(nl::kMsgRoleChanged);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->strings.at(0), "Host");
    EXPECT_EQ(changed->strings.at(1), "TransferControl");
    EXPECT_TRUE(user.connection->IsHost());
    EXPECT_FALSE(host.connection->IsHost());
    EXPECT_TRUE(server->WaitForMessage(MessageFilter()
                                           .From(user.Id())
                                           .Id(nl::kMsgSessionControl)
                                           .WithString(0, "TransferControl")
                                           .WithString(1, "Host")
                                           .WithString(2, target),
                                       2s));
    ASSERT_TRUE(server->WaitUntil(
        [&] {
            const auto a = server->Attendee(user.Id());
            return a && a->role == "Host";
        },
        2s));

    // The former host takes the role back, although it is no host at that moment.
    ASSERT_TRUE(host.slots[0].WaitFor([&](const Seen& s) {
        return s.id == nl::kMsgAttendeeChanged && s.strings.at(0) == target &&
               s.strings.at(33) == "Host";
    }));
    ASSERT_EQ(::Send(host.handle, 0, nl::kSendTakeBackHost, nullptr, 0), 0);
    const auto back = user.slots[0].WaitFor(
        [](const Seen& s) { return s.id == nl::kMsgRoleChanged && s.strings.at(0) == "User"; });
    ASSERT_TRUE(back);
    EXPECT_FALSE(user.connection->IsHost());
    EXPECT_TRUE(host.connection->IsHost());
}

TEST_F(JoinTest, RoleChangeFromAUserIsDropped) {
    JoinBoth();
    const testserver::Bytes body =
        testserver::PackStrings({"Host", "TransferControl", user.UserId(), "UnLock"});
    SendFrom(user.Id(), user.Id(), 8, nl::kMsgRoleOrPage, body);
    SendFrom(user.Id(), 0, 0, nl::kMsgAlert, {'e', 'n', 'd', 0});
    ASSERT_TRUE(user.slots[0].WaitForId(nl::kMsgAlert));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(user.slots[0].CountId(nl::kMsgRoleChanged), 0u);
    EXPECT_FALSE(user.connection->IsHost());
    // A page from a user does not close the session either.
    SendFrom(user.Id(), user.Id(), 8, nl::kMsgRoleOrPage, testserver::PackStrings({"_top", "x"}));
    SendFrom(user.Id(), 0, 0, nl::kMsgAlert, {'e', 'n', 'd', 0});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(user.connection->Closing());
}

TEST_F(JoinTest, TransferSessionRejoinsTheNamedSessionOrTheOwnOne) {
    JoinBoth();
    // A named session; then an empty name and a missing one, which mean the session of
    // Connect's parameters.
    const struct {
        std::vector<std::string> strings;
        const char* joined;
    } cases[] = {
        {{"TransferSession", "S-43"}, "S-43"},
        {{"TransferSession", ""}, "S-42"},
        {{"TransferSession", "S-44"}, "S-44"},
        {{"TransferSession"}, "S-42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        user.slots[0].Clear();
        const std::uint64_t after = server->LastSequence();
        ASSERT_TRUE(server->SendStrings(user.Id(), 0, nl::kMsgSessionControl, c.strings));
        ASSERT_TRUE(user.slots[0].WaitForId(nl::kMsgSessionReset));
        const auto leave = server->WaitForMessage(
            MessageFilter().From(user.Id()).Id(nl::kMsgLeave).After(after), 2s);
        ASSERT_TRUE(leave);
        const auto rejoin = server->WaitForMessage(
            MessageFilter().From(user.Id()).Id(nl::kMsgJoin).After(leave->sequence), 2s);
        ASSERT_TRUE(rejoin);
        EXPECT_EQ(rejoin->String(0), c.joined);
        EXPECT_EQ(rejoin->String(3), "User");
        EXPECT_TRUE(server->WaitUntil(
            [&] {
                const auto a = server->Attendee(user.Id());
                return a && a->sessionId == c.joined;
            },
            2s));
    }
}

TEST_F(JoinTest, StopAllReachesEveryServedSlotInline) {
    JoinBoth();
    ASSERT_TRUE(server->SendStrings(user.Id(), 0, nl::kMsgStopAllPlugins, {}));
    // The callbacks of the polls and the documents (and of every other served slot) hear of
    // the stop; the slots without a hook do not.
    for (int slot : {nl::kSlotControl, nl::kSlotChat, nl::kSlotPolling, nl::kSlotDocuments}) {
        const auto stop = user.slots[slot].WaitForId(nl::kMsgStopSlot);
        ASSERT_TRUE(stop) << "slot " << slot;
        EXPECT_EQ(stop->channel, static_cast<std::uint32_t>(slot));
    }
    for (int slot = 0; slot < 17; ++slot) {
        if (user.hooks[slot].kind == nl::kHookNone) continue;
        EXPECT_EQ(user.slots[slot].CountId(nl::kMsgStopSlot), 1u) << "slot " << slot;
    }
    // The host was not told to stop.
    EXPECT_EQ(host.slots[nl::kSlotPolling].CountId(nl::kMsgStopSlot), 0u);
}

TEST_F(JoinTest, PageDuringTheJoinAnswers1226) {
    server->SetRefuseJoins(true);
    EXPECT_EQ(user.Join(port, "S-42", "uma", SESSION_CONFERENCE_ATTENDEE), 1226);
    const auto page = user.slots[0].WaitForId(nl::kMsgRoleOrPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->strings.at(0), "_top");
}

TEST_F(JoinTest, JoinWithoutAnswerTimesOut) {
    user.Create(port, "S-42", "uma");
    ASSERT_EQ(::Connect(user.handle, nullptr), 0);
    ASSERT_TRUE(server->SetStalled(user.Id(), true));
    EXPECT_EQ(::JoinSession(user.handle, nullptr, SESSION_CONFERENCE_ATTENDEE, 1), 258);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(::GetInfo(user.handle, CONN_INFO_QUEUE_STATE)), 1000);
}

TEST_F(JoinTest, TimeProbeIsEchoedAndTimedOnTheHost) {
    JoinBoth();
    const std::string target = user.UserId();
    ASSERT_EQ(::Send(host.handle, 6, nl::kSendTimeProbe, const_cast<char*>(target.c_str()), 0), 0);
    const auto echo = host.slots[0].WaitForId(nl::kMsgTimeProbe);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->sender, host.UserId());
    EXPECT_GE(echo->time, 0);
    EXPECT_LT(echo->time, 5000);
}

}  // namespace
}  // namespace jointest
