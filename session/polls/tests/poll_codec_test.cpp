// Poll answer codes and the bodies of questions and answers.
#include <gtest/gtest.h>

#include <vector>

#include "session/documents/tests/document_test_support.h"
#include "session/polls/polls.h"

namespace {

using doctest::Body;
using doctest::Bytes;

struct CodeCase {
    const char* name;
    int type;
    std::vector<int> marks;    // one per choice (two for types 0 and 1)
    int code;                  // what op 4 gives
    std::vector<int> decoded;  // what op 5 makes of that code
};

_POLLING Record(int type, std::vector<int>& marks) {
    _POLLING poll{};
    poll.type = type;
    poll.choiceCount = type >= 2 && type <= 3 ? static_cast<int>(marks.size()) : 0;
    poll.marks = marks.data();
    return poll;
}

// Encoding and decoding through the exported Polling, as one table.
TEST(PollCodes, EncodeAndDecode) {
    std::vector<int> twenty(20, 0);
    twenty[0] = twenty[17] = 1;
    std::vector<int> twentyDecoded(20, 0);
    twentyDecoded[0] = 1;
    std::vector<int> sixteenAll(16, 1);
    const CodeCase cases[] = {
        {"true", 0, {1, 0}, 1, {1, 0}},
        {"false", 0, {0, 1}, 2, {0, 1}},
        {"both: the first wins", 1, {1, 1}, 1, {1, 0}},
        {"no answer", 1, {0, 0}, 0xFFFF, {0, 0}},
        {"single select", 2, {0, 0, 1, 1}, 2, {0, 0, 1, 0}},
        {"single select, none", 2, {0, 0, 0}, 0xFFFF, {0, 0, 0}},
        {"multiple select", 3, {1, 0, 1, 1}, 0b1101, {1, 0, 1, 1}},
        {"multiple select, none", 3, {0, 0}, 0xFFFF, {0, 0}},
        {"20 choices: beyond the bitmap", 3, twenty, 1, twentyDecoded},
        {"16 choices, all", 3, sixteenAll, 0xFFFF, std::vector<int>(16, 0)},
    };
    static const char* const kParameters[12] = {"127.0.0.1", "80"};
    _MESSAGE_HOOK hooks[17] = {};
    void* handle = ::Connect(kParameters, hooks, SESSION_CREATE_ONLY);
    ASSERT_NE(handle, nullptr);
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> marks = c.marks;
        _POLLING poll = Record(c.type, marks);
        EXPECT_EQ(::Polling(handle, &poll, 4), c.code);
        EXPECT_EQ(poll.answer, c.code);
        std::fill(marks.begin(), marks.end(), 7);
        EXPECT_EQ(::Polling(handle, &poll, 5), c.code);
        EXPECT_EQ(marks, c.decoded);
    }
    ::Disconnect(handle, 1);
}

TEST(PollCodes, DecodingOddCodesAndEssay) {
    static const char* const kParameters[12] = {"127.0.0.1", "80"};
    _MESSAGE_HOOK hooks[17] = {};
    void* handle = ::Connect(kParameters, hooks, SESSION_CREATE_ONLY);
    ASSERT_NE(handle, nullptr);
    struct Case {
        int type;
        int choices;
        int code;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {0, 0, 0, {0, 1}},  // any code but 1 is the second choice
        {1, 0, 7, {0, 1}},
        {2, 3, 1, {0, 1, 0}},
        {2, 3, 9, {0, 1, 0}},        // beyond the choices: read as a type 0 code
        {2, 3, 0x10001, {0, 1, 0}},  // only 16 bits count
        {2, 1, 9, {0}},              // no second choice to mark
        {3, 2, 0b1111, {1, 1}},      // bits beyond the choices are left out
    };
    for (const Case& c : cases) {
        std::vector<int> marks(c.type <= 1 ? 2 : c.choices, 5);
        _POLLING poll{};
        poll.type = c.type;
        poll.choiceCount = c.type <= 1 ? 0 : c.choices;
        poll.marks = marks.data();
        poll.answer = c.code;
        EXPECT_EQ(::Polling(handle, &poll, 5), c.code & 0xFFFF);
        EXPECT_EQ(marks, c.marks) << c.type << " " << c.code;
    }
    std::vector<int> marks(2, 0);
    _POLLING essay{};
    essay.type = 4;
    essay.marks = marks.data();
    EXPECT_EQ(::Polling(handle, &essay, 4), 87);
    EXPECT_EQ(::Polling(handle, &essay, 5), 87);
    _POLLING noMarks{};
    EXPECT_EQ(::Polling(handle, &noMarks, 4), 87);
    EXPECT_EQ(::Polling(handle, &noMarks, 6), 1);
    EXPECT_EQ(::Polling(handle, nullptr, 4), 87);
    ::Disconnect(handle, 1);
    EXPECT_EQ(::Polling(handle, &essay, 4), 6);
}

TEST(PollBodies, QuestionLinesAndChoices) {
    char a[] = "A", b[] = "B";
    char* choices[] = {a, b};
    char question[] = "First line\r\n\r\nthird line";
    _POLLING poll{};
    poll.type = 2;
    poll.question = question;
    poll.choiceCount = 2;
    poll.choices = choices;
    poll.answer = 1;
    const auto body = netsession::BuildQuestionBody(poll);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, Body()
                         .Raw({0x90, 0x01, 2, 0, 1, 0, 6, 0})
                         .Text("First line")
                         .Text(" ")
                         .Text("third line")
                         .Text("")
                         .Text("A")
                         .Text("B")
                         .bytes);

    _POLLING essay{};
    essay.type = 4;
    essay.answer = 3;
    char text[] = "Why?\n";
    essay.question = text;
    EXPECT_EQ(*netsession::BuildQuestionBody(essay),
              Body().Raw({0x90, 0x01, 4, 0, 0, 0, 2, 0}).Text("Why?").Text(" ").bytes);

    _POLLING bad{};
    bad.type = 3;
    bad.choiceCount = 2;  // and no choices
    EXPECT_FALSE(netsession::BuildQuestionBody(bad));
    bad.type = 5;
    bad.choiceCount = 0;
    EXPECT_FALSE(netsession::BuildQuestionBody(bad));
}

}  // namespace
