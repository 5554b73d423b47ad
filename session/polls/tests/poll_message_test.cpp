// Poll messages on the wire: the question, answers and the end of a poll as sent, and what
// the receive step makes of questions and answers (and what it refuses).
#include <gtest/gtest.h>

#include "session/documents/tests/document_test_support.h"
#include "session/polls/polls.h"
#include "session/wire/link_decode.h"
#include "session/wire/wire_header.h"

namespace {

using doctest::Body;
using doctest::Bytes;
using doctest::Frame;
using netsession::ClinkPtr;

class PollMessageTest : public doctest::DocumentFixture {
  public:
    // An attendee whose records carry its connection, as the control router keeps them.
    void List(const std::string& id, const std::string& role, std::uint32_t sender) {
        ClinkPtr record = conntest::Attendee(connection.get(), id, role);
        record->senderConnection = sender;
        connection->Attendees().Add(std::move(record));
    }

    // A received poll message from a connection, through the link's decode step; null when the
    // step dropped it.
    ClinkPtr Receive(std::uint16_t from, const Bytes& body, const char* senderBlock = nullptr) {
        Bytes payload;
        std::uint16_t flags = 0;
        if (senderBlock != nullptr) {
            const std::string name = senderBlock;
            payload =
                Body().U16(1).U16(static_cast<std::uint16_t>(4 + name.size() + 1)).Text(name).bytes;
            Bytes inner(16, 0);
            inner[0] = 0x10;
            inner[1] = 0x04;
            payload.insert(payload.end(), inner.begin(), inner.end());
            flags = netsession::kLinkSenderBlock;
        }
        payload.insert(payload.end(), body.begin(), body.end());
        netsession::LINK_HEADER fields;
        fields.length = static_cast<std::uint32_t>(payload.size() + 11);
        fields.channel = 14;
        fields.flags = flags;
        fields.connectionId = from;
        fields.messageId = 3;
        std::uint8_t header[16];
        netsession::WriteLinkHeader(fields, header);
        ClinkPtr m(netsession::NewClink(connection.get(), payload.size(), 14, 3, 0, header));
        std::copy(payload.begin(), payload.end(), m->body);
        if (netsession::DecodeReceivedMessage(*connection, m) != 0) return nullptr;
        return m;
    }
    static std::vector<std::string> Strings(const _CLINK* m) {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < m->count; ++i) {
            const char* s = GetString(m, static_cast<int>(i));
            out.emplace_back(s ? s : "");
        }
        return out;
    }
    // The frame's body behind its sender block, and the block's name.
    static Bytes BehindSenderBlock(const Frame& f, std::string& name) {
        const Bytes payload = f.body();
        const std::size_t block = payload.at(2) | (payload.at(3) << 8);
        name = reinterpret_cast<const char*>(payload.data() + 4);
        return Bytes(payload.begin() + static_cast<std::ptrdiff_t>(block + 16), payload.end());
    }
};

Bytes SelectQuestion() {
    return Body()
        .Raw({0x90, 0x01, 2, 0, 0xFF, 0xFF, 6, 0})
        .Text("First line")
        .Text(" ")
        .Text("third line")
        .Text("")
        .Text("A")
        .Text("B")
        .bytes;
}

TEST_F(PollMessageTest, TheQuestionAnswersAndTheEndAsSent) {
    char question[] = "First line\r\n\r\nthird line";
    char a[] = "A", b[] = "B";
    char* choices[] = {a, b};
    _POLLING poll{};
    poll.type = 2;
    poll.question = question;
    poll.choiceCount = 2;
    poll.choices = choices;
    poll.answer = 0xFFFF;
    ASSERT_EQ(::Polling(handle, &poll, 0), 0);
    auto sent = Next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->channel(), 14);
    EXPECT_EQ(sent->id(), 3);
    EXPECT_EQ(sent->flags() & 0x0030, 0x0030);
    EXPECT_EQ(sent->body(), SelectQuestion());

    // Answers carry the own user id in a sender block and the display name as string 0.
    List("host:1:a", "Host", 1);
    ClinkPtr received = Receive(1, SelectQuestion());
    ASSERT_TRUE(received);
    int marks[] = {0, 1};
    void* selectAnswer[] = {received.get(), marks};
    ASSERT_EQ(::Send(handle, 14, 25, selectAnswer, 2), 0);
    ClinkPtr yesNo = Receive(1, Body().Raw({0x90, 0x01, 1, 0, 1, 0, 1, 0}).Text("Ready?").bytes);
    ASSERT_TRUE(yesNo);
    void* yesAnswer[] = {yesNo.get(), reinterpret_cast<void*>(std::intptr_t{1})};
    ASSERT_EQ(::Send(handle, 14, 25, yesAnswer, 2), 0);
    ClinkPtr essay = Receive(1, Body().Raw({0x90, 0x01, 4, 0, 0, 0, 1, 0}).Text("Why?").bytes);
    ASSERT_TRUE(essay);
    char text[] = "Because.";
    void* essayAnswer[] = {essay.get(), text};
    ASSERT_EQ(::Send(handle, 14, 25, essayAnswer, 2), 0);
    const Bytes expected[] = {
        Body().Raw({0x90, 0x01, 2, 0, 0xFF, 0xFF, 3, 0}).Text("Me").Text("0").Text("1").bytes,
        Body().Raw({0x90, 0x01, 1, 0, 0xFF, 0xFF, 2, 0}).Text("Me").Text("1").bytes,
        Body().Raw({0x90, 0x01, 4, 0, 0xFF, 0xFF, 2, 0}).Text("Me").Text("Because.").bytes,
    };
    for (const Bytes& body : expected) {
        auto answer = Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->channel(), 14);
        EXPECT_EQ(answer->id(), 3);
        EXPECT_EQ(answer->flags() & 0x0430, 0x0410);  // sender block, header scrambled only
        std::string name;
        EXPECT_EQ(BehindSenderBlock(*answer, name), body);
        EXPECT_EQ(name, "me:7:pc");
    }
    void* bad[] = {nullptr, nullptr};
    EXPECT_EQ(::Send(handle, 14, 25, bad, 2), 87);

    ASSERT_EQ(::Send(handle, 14, 36, nullptr, 0), 0);
    auto end = Next();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->body(), Body().Raw({0x90, 0x01, 69, 0, 0xFF, 0xFF, 0, 0}).bytes);
}

TEST_F(PollMessageTest, AnAttendeeTakesQuestionsFromAHostOnly) {
    List("host:1:a", "Host", 1);
    List("ann:2:b", "User", 2);
    ClinkPtr question = Receive(1, SelectQuestion());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->messageId, 3u);
    EXPECT_EQ(Strings(question.get()),
              (std::vector<std::string>{"First line\n \nthird line", "A", "B"}));

    ClinkPtr essay =
        Receive(1, Body().Raw({0x90, 0x01, 4, 0, 0, 0, 2, 0}).Text("One").Text("Two").bytes);
    ASSERT_TRUE(essay);
    EXPECT_EQ(Strings(essay.get()), (std::vector<std::string>{"One\nTwo"}));

    EXPECT_FALSE(Receive(2, SelectQuestion()));  // another user
    EXPECT_FALSE(Receive(9, SelectQuestion()));  // nobody listed
    EXPECT_FALSE(Receive(2, Body().Raw({0x90, 0x01, 69, 0, 0xFF, 0xFF, 0, 0}).bytes));
    ClinkPtr end = Receive(1, Body().Raw({0x90, 0x01, 69, 0, 0xFF, 0xFF, 0, 0}).bytes);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->count, 0u);
}

TEST_F(PollMessageTest, TheHostTakesOneAnswerPerSender) {
    connection->SetHost(true);
    List("ann:2:b", "User", 2);
    List("bob:3:c", "User", 3);
    const auto answer = [](const char* name, const char* choice) {
        return Body().Raw({0x90, 0x01, 1, 0, 0xFF, 0xFF, 2, 0}).Text(name).Text(choice).bytes;
    };
    ClinkPtr first = Receive(2, answer("Ann", "1"), "ann:2:b");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->messageId, 2u);
    EXPECT_STREQ(first->sender, "Ann");
    // The same sender again, also under another display name: not counted.
    EXPECT_FALSE(Receive(2, answer("Ann", "0"), "ann:2:b"));
    EXPECT_FALSE(Receive(2, answer("Somebody else", "0"), "ann:2:b"));
    // A block that names another attendee than the sending one, or no block at all.
    EXPECT_FALSE(Receive(3, answer("Ann", "0"), "ann:2:b"));
    EXPECT_FALSE(Receive(3, answer("Bob", "0")));
    ASSERT_TRUE(Receive(3, answer("Bob", "0"), "bob:3:c"));

    // A new question: everyone may answer again.
    char question[] = "Again?";
    _POLLING poll{};
    poll.type = 1;
    poll.question = question;
    ASSERT_EQ(::Polling(handle, &poll, 0), 0);
    EXPECT_TRUE(Receive(2, answer("Ann", "0"), "ann:2:b"));
}

}  // namespace
