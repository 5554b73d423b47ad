// Sessions over the raw transport: the join answer and attendee records, relaying, the relay
// request, session control, start reports, the speed test, polls, and a session of 200.
#include <algorithm>
#include <thread>

#include "platform/clock.h"
#include "session/wire/cast128.h"
#include "testserver/tests/server_fixture.h"

namespace testserver::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads eight bytes, low byte first: 88 77 66 55 44 33 22 11 gives 0x1122334455667788. There is no
// bounds check, so at + 8 must not exceed the size.
std::uint64_t Le64(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

// A relay request (4001): count, offset of the message, the user ids, the message.
Bytes RelayBody(const std::vector<std::string>& users, const Bytes& message) {
    // The ids are joined first because the message's offset depends on their total length.
    Bytes ids;
    for (const std::string& user : users) {
        ids.insert(ids.end(), user.begin(), user.end());
        ids.push_back(0);
    }
    // The offset counts from the start of the body: four bytes of head plus the ids with their
    // NULs. One id "TU:1:a" takes seven bytes, so the message starts at 11. Both values are cut to
    // 16 bits, so the ids must stay below 65532 bytes in all.
    Bytes body = U16s(
        {static_cast<std::uint16_t>(users.size()), static_cast<std::uint16_t>(4 + ids.size())});
    body.insert(body.end(), ids.begin(), ids.end());
    body.insert(body.end(), message.begin(), message.end());
    return body;
}

// No frame with this channel and id arrives within a short while (others are dropped).
bool Quiet(RawClient& client, std::uint16_t channel, std::uint16_t id,
           std::chrono::milliseconds wait = 300ms) {
    // A passing check takes the whole wait, and the frames dropped meanwhile are gone, so anything
    // still needed must be read before.
    return !client.ReadUntil(channel, id, wait).has_value();
}

TEST_F(ServerTest, TheJoinAnswerCarriesTheSessionInformationThenTheAttendeesHostsFirst) {
    auto alice = Connect();
    const auto join = JoinStrings("123", "alice", "Host");
    ASSERT_TRUE(alice->Send(ScrambledFrame(6, 4004, Strings(join), alice->Id())));
    // ReadFrame takes whatever comes next, so the answer has to be the very first frame, ahead of
    // any attendee record.
    const auto answer = alice->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->channel, 0);
    EXPECT_EQ(answer->id, 4004);
    const auto info = answer->StringList();
    ASSERT_EQ(info.size(), 50u);
    // A user id is "TU:", the connection's number, a colon and the name. Later messages name
    // attendees by this string.
    EXPECT_EQ(info[0], "TU:" + std::to_string(alice->Id()) + ":alice");
    EXPECT_EQ(info[1], "123");
    EXPECT_EQ(info[2], "alice");
    EXPECT_EQ(info[4], "alice");  // the session's owner: strings 2 and 4 agree for its host
    EXPECT_EQ(info[17], server->WebBase());
    EXPECT_EQ(info[17], "http://127.0.0.1:" + std::to_string(port) + "/dovx$/");
    EXPECT_EQ(info[25], "alice");
    EXPECT_EQ(info[28], "Disable");
    // The session key, which the cipher test takes from this same string.
    EXPECT_EQ(info[29].size(), 16u);
    // The strings sent with the join come back unchanged from index 30 on.
    EXPECT_TRUE(std::equal(join.begin(), join.end(), info.begin() + 30));
    const auto own = alice->ReadFrame();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->id, 3000);
    EXPECT_EQ(own->StringList()[0], info[0]);
    // The same position held the 16-character key in the join answer.
    EXPECT_EQ(own->StringList()[29], "");  // the key stays out of records

    std::string bobId, carolId;
    auto bob = Joined("123", "bob", "User", &bobId);
    auto carol = Connect();
    ASSERT_TRUE(
        carol->Send(Frame(6, 4004, Strings(JoinStrings("123", "carol", "Host")), carol->Id())));
    const auto carolInfo = carol->ReadUntil(0, 4004);
    ASSERT_TRUE(carolInfo);
    carolId = carolInfo->StringList()[0];
    // Carol joins as a host too, but the owner stays the one who was there first.
    EXPECT_EQ(carolInfo->StringList()[4], "alice");
    std::vector<std::string> order;
    // Taken one after another without skipping, so both the order and the absence of other frames
    // between the records are checked.
    for (int i = 0; i < 3; ++i) {
        const auto record = carol->ReadFrame();
        ASSERT_TRUE(record);
        ASSERT_EQ(record->id, 3000);
        order.push_back(record->StringList()[0]);
    }
    // Bob joined before Carol but is listed after her, since hosts come first; the two hosts are
    // in the order they joined.
    EXPECT_EQ(order, (std::vector<std::string>{info[0], carolId, bobId}));
    // Attendees already present hear of arrivals in the order of joining, so Bob comes before
    // Carol here.
    for (const std::string& expected : {bobId, carolId}) {
        const auto arrival = alice->ReadUntil(0, 3000);
        ASSERT_TRUE(arrival);
        EXPECT_EQ(arrival->StringList()[0], expected);
    }

    // Message 0xFFFD with no body ends the connection: the server closes it and tells the others
    // with 3004.
    ASSERT_TRUE(bob->Send(Frame(6, 0xFFFD, {}, bob->Id())));
    EXPECT_TRUE(bob->WaitClosed(3s));
    const auto gone = alice->ReadUntil(0, 3004);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->StringList()[0], bobId);
    EXPECT_EQ(server->Attendees("123").size(), 2u);
}

TEST_F(ServerTest, QueueModeJoinHookAndRefusedJoins) {
    server->SetQueueMode(true);
    // The hook gets the answer's strings and may change them before they are sent. String 25
    // otherwise holds the attendee's name.
    server->SetJoinHook([](std::vector<std::string>& info) { info[25] = "Display Name"; });
    auto queued = Connect();
    ASSERT_TRUE(queued->Send(Frame(6, 4004, Strings(JoinStrings("9", "q", "User")), queued->Id())));
    const auto info = queued->ReadUntil(0, 4004);
    ASSERT_TRUE(info);
    // In queue mode this takes the place of the owner's name.
    EXPECT_EQ(info->StringList()[4], "QUEUE");
    EXPECT_EQ(info->StringList()[25], "Display Name");

    server->SetRefuseJoins(true);
    auto refused = Connect();
    ASSERT_TRUE(
        refused->Send(Frame(6, 4004, Strings(JoinStrings("10", "r", "User")), refused->Id())));
    const auto page = refused->ReadFrame();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->channel, 8);
    EXPECT_EQ(page->id, 3012);
    // A refused join gets a page to open in place of the 4004 answer, and the session has no
    // attendee afterwards.
    EXPECT_EQ(page->StringList(),
              (std::vector<std::string>{"_top", server->WebBase() + "Error.asp?type=-1"}));
    EXPECT_TRUE(server->Attendees("10").empty());
}

TEST_F(ServerTest, SlotDataGoesUnchangedToTheOthersWithTheSendersId) {
    auto host = Joined("200", "host", "Host");
    auto user = Joined("200", "user", "User");
    auto other = Joined("200", "other", "User");
    // Takes in the arrival records: the host was present for two later joins, the user for one.
    host->ReadUntil(0, 3000), host->ReadUntil(0, 3000), user->ReadUntil(0, 3000);

    // The connection field is sent as 0, so the sender's id in the received frame must have been
    // put there by the server.
    Bytes sent = Frame(2, 0, Bytes{1, 2, 3, 4, 5}, 0, 0, kBodyScrambled);
    // Only the payload after the 16-byte header is scrambled; the header has to stay readable.
    ScramblePayloadInPlace(std::span(sent).subspan(16));
    ASSERT_TRUE(host->Send(sent));
    for (RawClient* receiver : {user.get(), other.get()}) {
        const auto got = receiver->ReadUntil(2, 0);
        ASSERT_TRUE(got);
        // The raw bytes are compared, so the relayed frame may differ from the sent one in the
        // connection id at offsets 9 and 10 only. The payload must arrive still scrambled as it
        // was sent.
        Bytes expected = sent;
        expected[9] = static_cast<std::uint8_t>(host->Id());
        expected[10] = static_cast<std::uint8_t>(host->Id() >> 8);
        EXPECT_EQ(got->raw, expected);
        EXPECT_EQ(got->payload, (Bytes{1, 2, 3, 4, 5}));
    }
    EXPECT_TRUE(Quiet(*host, 2, 0));

    const auto logged = server->WaitForMessage(MessageFilter().From(host->Id()).OnChannel(2), 2s);
    ASSERT_TRUE(logged);
    // The server's log holds the body unscrambled.
    EXPECT_EQ(logged->body, (Bytes{1, 2, 3, 4, 5}));
}

// The host's file-transfer attendee selection: {10, 0, 0} starts it, a record (u32 8, count,
// user ids) names who is left out of the host's slot-7 data until the next {10, 0, 0}.
TEST_F(ServerTest, TheHostsFileTransferSelectionLeavesOutTheListedUsers) {
    std::string bobId, carolId;
    auto host = Joined("700", "host", "Host");
    auto bob = Joined("700", "bob", "User", &bobId);
    auto carol = Joined("700", "carol", "User", &carolId);
    // Three 32-bit words, low byte first, 12 bytes in all.
    auto words = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        Bytes out;
        for (std::uint32_t v : {a, b, c})
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return out;
    };
    auto selection = [](const std::vector<std::string>& users) {
        // The count is written as a single byte with three zeros behind it, so a list may have at
        // most 255 users.
        Bytes out = {8, 0, 0, 0, static_cast<std::uint8_t>(users.size()), 0, 0, 0};
        for (const auto& u : users) {
            out.insert(out.end(), u.begin(), u.end());
            out.push_back(0);
        }
        return out;
    };
    // Each message is told apart by its third word.
    auto reaches = [&](RawClient& client, std::uint32_t tag) {
        for (;;) {
            // Other slot-7 frames are passed over until the tagged one comes. Two seconds without
            // any such frame count as not reached, so every expected absence costs that long.
            const auto got = client.ReadUntil(7, 0, 2s);
            if (!got) return false;
            if (got->payload == words(1, 65, tag)) return true;
        }
    };
    ASSERT_TRUE(host->Send(Frame(7, 0, words(10, 0, 0))));
    ASSERT_TRUE(host->Send(Frame(7, 0, selection({bobId}))));
    ASSERT_TRUE(host->Send(Frame(7, 0, words(1, 65, 1))));
    // Carol is asked first: once she has the message, the server has relayed it, and Bob's silence
    // means that he was left out.
    EXPECT_TRUE(reaches(*carol, 1));
    EXPECT_FALSE(reaches(*bob, 1));

    // The new start clears the list. With no record behind it nobody is left out, so Bob receives
    // again.
    ASSERT_TRUE(host->Send(Frame(7, 0, words(10, 0, 0))));
    ASSERT_TRUE(host->Send(Frame(7, 0, words(1, 65, 2))));
    EXPECT_TRUE(reaches(*bob, 2));
    EXPECT_TRUE(reaches(*carol, 2));

    // A selection record from a user, and one whose count exceeds what it holds, change nothing.
    ASSERT_TRUE(bob->Send(Frame(7, 0, selection({carolId}))));
    // Byte 4 is the low byte of the count: it claims 200 users where one id follows. This record
    // and Bob's both name Carol, so message 3 reaching her shows that neither took effect.
    Bytes lying = selection({carolId});
    lying[4] = 200;
    ASSERT_TRUE(host->Send(Frame(7, 0, lying)));
    ASSERT_TRUE(host->Send(Frame(7, 0, words(1, 65, 3))));
    EXPECT_TRUE(reaches(*carol, 3));
    EXPECT_TRUE(reaches(*bob, 3));
}

TEST_F(ServerTest, ARelayRequestReachesOnlyTheListedUsersAndNeverCarriesServerMessages) {
    auto host = Joined("300", "host", "Host");
    std::string userId;
    auto user = Joined("300", "user", "User", &userId);
    auto other = Joined("300", "other", "User");

    // A complete frame, header included, is what the relay request carries behind its ids.
    const Bytes answer = Frame(0, 3007, Strings({"x", "Yes"}));
    ASSERT_TRUE(host->Send(
        ScrambledFrame(6, 4001, RelayBody({userId, "TU:999:nobody"}, answer), host->Id())));
    const auto got = user->ReadUntil(0, 3007);
    ASSERT_TRUE(got);
    // The relayed frame is marked with the id of the one who asked for the relay.
    EXPECT_EQ(got->connection, host->Id());
    EXPECT_EQ(got->StringList(), (std::vector<std::string>{"x", "Yes"}));

    // A peer cannot pass server messages off as the server's: a forged attendee record inside a
    // relay request, or sent straight on channel 0, reaches nobody.
    const Bytes forged = Frame(0, 3000, Strings(std::vector<std::string>(50, "fake")));
    ASSERT_TRUE(host->Send(Frame(6, 4001, RelayBody({userId}, forged), host->Id())));
    ASSERT_TRUE(host->Send(forged));
    // Frames of one connection are handled in order, so once the marker arrives, anything the
    // forged messages could have caused would have come before it.
    ASSERT_TRUE(host->Send(Frame(3, 0, Bytes{11, 1}, host->Id())));  // a marker behind them
    for (RawClient* receiver : {user.get(), other.get()}) {
        std::optional<HandFrame> frame;
        do {
            frame = receiver->ReadFrame();
            ASSERT_TRUE(frame);
            // Real attendee records may still be waiting in the stream, so the first string
            // decides and not the id alone.
            EXPECT_FALSE(frame->id == 3000 && frame->StringList()[0] == "fake");
            // The listed user's copy was already read above, so a further one is wrong for both
            // receivers.
            EXPECT_NE(frame->id, 3007) << "the relay went to a user not listed";
        } while (frame->channel != 3);
    }
}

TEST_F(ServerTest, SpeedTestProbesAreAnsweredWithTheServersTime) {
    // Connects without joining: the speed test needs no session.
    auto client = Connect();
    // The third word is the tail's length and the fourth its offset: eight bytes of words and four
    // bytes of short strings put the tail at 12, and 12 + 40 = 52.
    Bytes probe = U16s({2, 1, 40, 12});
    probe.insert(probe.end(), {'?', 0, '?', 0});
    Bytes tail(40, 0);
    for (int i = 0; i < 8; ++i)
        tail[i] = static_cast<std::uint8_t>(0x1122334455667788ULL >> (8 * i));
    probe.insert(probe.end(), tail.begin(), tail.end());
    ASSERT_EQ(probe.size(), 52u);

    // The server's time is bracketed by two readings of the same clock, so no tolerance is needed.
    const std::uint64_t before = platform::NowMs1601();
    ASSERT_TRUE(client->Send(Frame(6, 4003, probe, client->Id())));
    const auto echo = client->ReadFrame();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->id, 3006);
    ASSERT_EQ(echo->payload.size(), 52u);
    EXPECT_EQ(echo->payload[6], 12);  // the tail offset that marks a speed-test answer
    EXPECT_EQ(Le64(echo->payload, 12), 0x1122334455667788ULL);
    // The client's own time comes back at the start of the tail, and the server's is 16 bytes into
    // it, at offset 28 of the payload.
    const std::uint64_t serverTime = Le64(echo->payload, 12 + 16);
    EXPECT_GE(serverTime, before);
    EXPECT_LE(serverTime, platform::NowMs1601());

    ASSERT_TRUE(client->Send(
        Frame(6, 4023, Strings({"10", "0123456789abcdefghijklmnopqrstuvwxyz"}), client->Id())));
    // The first string asks for ten answers. Each must be the next frame, and the check after the
    // loop rules out an eleventh.
    for (int i = 0; i < 10; ++i) {
        const auto done = client->ReadFrame();
        ASSERT_TRUE(done) << i;
        EXPECT_EQ(done->id, 4023);
    }
    EXPECT_TRUE(Quiet(*client, 0, 4023));
}

TEST_F(ServerTest, OnlyAHostSwitchesTheCipherAndEnciphersForEveryone) {
    auto host = Connect();
    ASSERT_TRUE(
        host->Send(Frame(6, 4004, Strings(JoinStrings("400", "host", "Host")), host->Id())));
    const auto info = host->ReadUntil(0, 4004);
    ASSERT_TRUE(info);
    const std::string key = info->StringList()[29];
    auto user = Joined("400", "user", "User");

    ASSERT_TRUE(user->Send(Frame(6, 4014, Strings({"Cipher", "Enable"}), user->Id())));
    // An empty message sent behind the attempt on the same connection. Once the server has logged
    // it, the attempt has been handled too, and the cipher state can be checked.
    ASSERT_TRUE(user->Send(Frame(6, 4002, {}, user->Id())));
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(user->Id()).Id(4002), 2s));
    EXPECT_FALSE(server->SessionCipherOn("400"));

    ASSERT_TRUE(host->Send(Frame(6, 4014, Strings({"Cipher", "Enable"}), host->Id())));
    // The sender gets the notice as well, and it goes out in clear although it announces the
    // cipher.
    for (RawClient* client : {host.get(), user.get()}) {
        const auto notice = client->ReadUntil(0, 4014);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->StringList(), (std::vector<std::string>{"Cipher", "Enable"}));
        EXPECT_EQ(notice->flags & kEnciphered, 0);
    }
    EXPECT_TRUE(server->SessionCipherOn("400"));

    // The host enciphers with the session's key; the server reads it and, now that the host
    // has shown it holds the key, enciphers what it builds for the host.
    netsession::CCast128 cipher(key.data(), static_cast<int>(key.size()));
    Bytes plain = U16s({2, 1, 40, 12});
    plain.insert(plain.end(), {'?', 0, '?', 0});
    plain.resize(52, 0);
    bool padded = false;
    // The first 16 bytes, the header, are left in clear, since the server must read the flags to
    // know that the payload is enciphered.
    Bytes probe = cipher.EncryptBuffer(Frame(6, 4003, plain, host->Id()), 16, &padded);
    ASSERT_TRUE(padded);  // 52 bytes: six blocks and four bytes
    probe[8] |= 0x30;     // flags 0x1000 and 0x2000
    const std::uint32_t length = static_cast<std::uint32_t>(probe.size() - 5);
    // Padding made the frame longer, so the three-byte length at offset 2 is written anew, low
    // byte first. It leaves out the first five bytes, hence the size less 5.
    probe[2] = length & 0xFF, probe[3] = (length >> 8) & 0xFF, probe[4] = length >> 16;
    ASSERT_TRUE(host->Send(probe));
    const auto echo = host->ReadUntil(0, 3006);
    ASSERT_TRUE(echo);
    ASSERT_NE(echo->flags & kEnciphered, 0);
    // Deciphering works in place, so it is done on a copy. The 0x2000 flag says whether padding
    // has to be taken off; the result is the clear length, 52 again.
    Bytes payload = echo->payload;
    const int clear = cipher.DecryptBuffer(payload.data(), static_cast<int>(payload.size()),
                                           (echo->flags & 0x2000) != 0);
    ASSERT_EQ(clear, 52);
    EXPECT_EQ(payload[6], 12);
    const auto logged = server->WaitForMessage(MessageFilter().From(host->Id()).Id(4003), 2s);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->body, plain);
}

TEST_F(ServerTest, TheHostRoleMovesOnlyByHandOverOrTakingItBack) {
    std::string hostId, userId, otherId;
    auto host = Joined("410", "host", "Host", &hostId);
    auto user = Joined("410", "user", "User", &userId);
    auto other = Joined("410", "other", "User", &otherId);

    // Reads the next role notice as user id and new role. Without a notice both are empty, which
    // matches no expected pair.
    auto roleChange = [](RawClient& client) -> std::pair<std::string, std::string> {
        const auto changed = client.ReadUntil(8, 3001);
        if (!changed) return {};
        const auto strings = changed->StringList();
        return {strings[0], strings[33]};
    };
    // A user who was handed nothing cannot make itself a host.
    ASSERT_TRUE(
        other->Send(Frame(6, 4014, Strings({"TransferControl", "Host", otherId}), other->Id())));
    // The refusal sends nothing that could be waited for, so the test waits for the attempt itself
    // before looking at the role.
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(other->Id()).Id(4014), 2s));
    EXPECT_EQ(server->Attendee(other->Id())->role, "User");

    // A hand-over takes two messages: the host gives the role up and names who may have it, then
    // that user claims it. Everyone, the two concerned included, is told of each step.
    ASSERT_TRUE(
        host->Send(Frame(6, 4014, Strings({"TransferControl", "User", userId}), host->Id())));
    for (RawClient* client : {host.get(), user.get(), other.get()})
        EXPECT_EQ(roleChange(*client), std::make_pair(hostId, std::string("User")));
    ASSERT_TRUE(
        user->Send(Frame(6, 4014, Strings({"TransferControl", "Host", userId}), user->Id())));
    for (RawClient* client : {host.get(), user.get(), other.get()})
        EXPECT_EQ(roleChange(*client), std::make_pair(userId, std::string("Host")));
    // The one who joined as the host takes the role back.
    ASSERT_TRUE(
        host->Send(Frame(6, 4014, Strings({"TransferControl", "Host", userId}), host->Id())));
    // The message names userId, yet the notice is about the sender, the original host.
    EXPECT_EQ(roleChange(*other), std::make_pair(hostId, std::string("Host")));
    EXPECT_EQ(server->Attendee(other->Id())->role, "User");
}

TEST_F(ServerTest, StartReportsOfAHostReachTheSlotsAudience) {
    std::string hostId, userId, otherId;
    auto host = Joined("500", "host", "Host", &hostId);
    auto user = Joined("500", "user", "User", &userId);
    auto other = Joined("500", "other", "User", &otherId);

    // A screen-sharing host (slot 4) starts the viewers (slot 3).
    ASSERT_TRUE(host->Send(ScrambledFrame(6, 2001, U16s({4, 1}), host->Id())));
    for (RawClient* client : {user.get(), other.get()}) {
        const auto start = client->ReadUntil(0, 2001);
        ASSERT_TRUE(start);
        // The slot is changed from 4 to 3 on the way, while the second word is passed on as sent.
        EXPECT_EQ(start->payload, U16s({3, 1}));
        EXPECT_EQ(start->connection, host->Id());
    }
    // Leaving a user out of slot 3 (4012), then a stop report; a report with flag 0 is kept.
    Bytes leaveOut = U16s({3, 1});
    leaveOut.insert(leaveOut.end(), userId.begin(), userId.end());
    leaveOut.push_back(0);
    ASSERT_TRUE(host->Send(Frame(6, 4012, leaveOut, host->Id())));
    // The second word is 0, so this report must not be passed on; the last check would see it
    // arrive at the host.
    ASSERT_TRUE(user->Send(Frame(6, 2001, U16s({7, 0}), user->Id())));
    ASSERT_TRUE(host->Send(Frame(6, 2002, U16s({4, 1}), host->Id())));
    const auto stop = other->ReadUntil(0, 2002);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->payload, U16s({3, 1}));
    // The other user has the stop report by now, so it was sent, and this silence comes from the
    // 4012 message.
    EXPECT_TRUE(Quiet(*user, 0, 2002));
    // Covers both the host's own start report, which must not come back to it, and the user's
    // report with flag 0.
    EXPECT_TRUE(Quiet(*host, 0, 2001));
}

TEST_F(ServerTest, PollQuestionsGoToTheUsersAndAnswersToTheHosts) {
    auto host = Joined("600", "host", "Host");
    auto first = Joined("600", "first", "User");
    auto second = Joined("600", "second", "User");

    const Bytes question = Strings({"Is it?", "", "A", "B"}, U16s({400, 2, 0xFFFF}));
    ASSERT_TRUE(host->Send(ScrambledFrame(14, 3, question, host->Id())));
    for (RawClient* user : {first.get(), second.get()}) {
        const auto got = user->ReadUntil(14, 3);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->payload, question);
    }
    // Same channel and id as the question: the sender's role decides where the server sends it.
    const Bytes answer = Strings({"first", "1", "0"}, U16s({400, 2, 0xFFFF}));
    ASSERT_TRUE(first->Send(Frame(14, 3, answer, first->Id())));
    const auto counted = host->ReadUntil(14, 3);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->payload, answer);
    // The host can tell who answered by the connection id.
    EXPECT_EQ(counted->connection, first->Id());
    EXPECT_TRUE(Quiet(*second, 14, 3));

    const Bytes close = U16s({400, 69, 0xFFFF, 0});
    ASSERT_TRUE(host->Send(Frame(14, 3, close, host->Id())));
    for (RawClient* user : {first.get(), second.get()}) {
        // For the first user this must be the next 14/3 frame after the question, so its own
        // answer was not sent back to it either.
        const auto got = user->ReadUntil(14, 3);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->payload, close);
    }
}

TEST_F(ServerTest, AHostTerminatesUsersAndAUserCannot) {
    std::string hostId, userId, otherId;
    auto host = Joined("650", "host", "Host", &hostId);
    auto user = Joined("650", "user", "User", &userId);
    auto other = Joined("650", "other", "User", &otherId);
    // A plain user names the host; the host must still be connected at the end.
    ASSERT_TRUE(other->Send(Frame(6, 4006, Strings({hostId}), other->Id())));
    ASSERT_TRUE(host->Send(Frame(6, 4006, Strings({userId}), host->Id())));
    EXPECT_TRUE(user->WaitClosed(3s));
    const auto gone = other->ReadUntil(0, 3004);
    ASSERT_TRUE(gone);
    // The remaining user is told of a terminated attendee by the same 3004 notice as of one who
    // left.
    EXPECT_EQ(gone->StringList()[0], userId);
    EXPECT_TRUE(server->IsConnected(host->Id()));
}

TEST_F(ServerTest, TwoHundredAttendeesEachReceiveAMessageSentToAll) {
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<RawClient>> clients;
    clients.push_back(Joined("777", "host", "Host"));
    for (int i = 1; i < kClients; ++i)
        clients.push_back(Joined("777", "u" + std::to_string(i), "User"));
    // All must be attendees before the message goes out, since those joining later would not be
    // among its receivers.
    ASSERT_EQ(server->Attendees("777").size(), static_cast<std::size_t>(kClients));

    const Bytes line = Strings({"Mon Jan  1 00:00:00 2024\n", "host", "TU:1:host", "hello all"});
    ASSERT_TRUE(clients[0]->Send(ScrambledFrame(1, 3, line, clients[0]->Id())));
    // Counted instead of asserted one by one, so a failure shows how many of the 199 were reached.
    int received = 0;
    for (int i = 1; i < kClients; ++i) {
        // Attendee records are skipped on the way to the chat line: u1 alone has the arrivals of
        // 198 later users in its stream. The clients are read in turn, each with its own ten
        // seconds.
        const auto got = clients[i]->ReadUntil(1, 3, 10s);
        if (got && got->payload == line && got->connection == clients[0]->Id()) ++received;
    }
    EXPECT_EQ(received, kClients - 1);
}

}  // namespace
}  // namespace testserver::test
