/*
 * Converts between a poll record and the body of a poll message, and between a user's marks and
 * the single answer code. Questions and answers share one body layout, a short prefix followed by
 * a packed string list. Building a question splits its text into lines, and for select types an
 * empty string separates them from the choices. QuestionLineCount and JoinQuestionLines undo that
 * split on the reading side, so both directions must agree on the separator.
 */
#include "session/polls/polls_codec.h"

#include <cstring>

#include "platform/byte_io.h"
#include "session/wire/string_list.h"

namespace netsession {
namespace {

bool Marked(const _POLLING& poll, int index) {
    return poll.marks[index] != 0;
}

// The types without a choice list use two marks, one for each possible answer. An essay would also
// get 2 here, but encoding and decoding both turn essays away first.
int MarkCount(const _POLLING& poll) {
    return IsSelectType(poll.type) ? poll.choiceCount : 2;
}

bool HasMarks(const _POLLING& poll) {
    return poll.marks != nullptr && MarkCount(poll) >= 0;
}

std::optional<std::vector<std::uint8_t>> PollBody(std::uint16_t type, std::uint16_t code,
                                                  const std::vector<std::string>& strings) {
    std::vector<const char*> pointers;
    pointers.reserve(strings.size());
    for (const std::string& s : strings) pointers.push_back(s.c_str());
    // The packer leaves room for the prefix at the front, and the three 16-bit fields are copied
    // over it afterwards.
    auto body = PackStringList(pointers, kPollPrefixSize, 0, /*countAtZero=*/false);
    if (!body) return std::nullopt;
    platform::ByteWriter prefix;
    prefix.PutU16(kPollMagic);
    prefix.PutU16(type);
    prefix.PutU16(code);
    std::copy(prefix.Bytes().begin(), prefix.Bytes().end(), body->begin());
    return body;
}

}  // namespace

bool IsSelectType(int type) {
    return type == kPollSingleSelect || type == kPollMultipleSelect;
}

// The range test relies on the type constants running without gaps from True/False to Essay.
bool IsPollType(int type) {
    return type >= kPollTrueFalse && type <= kPollEssay;
}

// Gives no value for an essay, an unknown type or missing marks. A valid poll with nothing marked
// is different: it yields kPollNoAnswer.
std::optional<int> EncodePollAnswer(const _POLLING& poll) {
    if (!IsPollType(poll.type) || poll.type == kPollEssay || !HasMarks(poll)) {
        return std::nullopt;
    }
    switch (poll.type) {
        case kPollSingleSelect:
            // The first mark wins, and its index is the code. Stopping below kPollNoAnswer keeps
            // an index from being taken for "no answer".
            for (int i = 0; i < poll.choiceCount && i < kPollNoAnswer; ++i) {
                if (Marked(poll, i)) return i;
            }
            return kPollNoAnswer;
        case kPollMultipleSelect: {
            int bits = 0;
            for (int i = 0; i < poll.choiceCount && i < kPollBitmapChoices; ++i) {
                // Choice i becomes bit i, so marks on choices 0 and 2 give 1 + 4 = 5. Choices
                // beyond the bitmap's width are not encoded.
                if (Marked(poll, i)) bits |= 1 << i;
            }
            return bits != 0 ? bits : kPollNoAnswer;
        }
        default:  // True/False, Yes/No
            if (Marked(poll, 0)) return 1;
            if (Marked(poll, 1)) return 2;
            return kPollNoAnswer;
    }
}

std::optional<int> DecodePollAnswer(_POLLING& poll) {
    if (!IsPollType(poll.type) || poll.type == kPollEssay || !HasMarks(poll)) {
        return std::nullopt;
    }
    const int marks = MarkCount(poll);
    // Old marks are cleared before the code is looked at, so a code for "no answer" leaves none
    // set.
    for (int i = 0; i < marks; ++i) poll.marks[i] = 0;
    // The code has 16 bits in the message, so the record's int is cut to the same width: -1 reads
    // as 65535.
    const int code = static_cast<std::uint16_t>(poll.answer);
    if (code == kPollNoAnswer) return code;
    const auto setMark = [&](int index) {
        // The bounds check lets the cases below pass an index taken from the code without testing
        // it against the array themselves.
        if (index >= 0 && index < marks) poll.marks[index] = 1;
    };
    switch (poll.type) {
        case kPollMultipleSelect:
            for (int i = 0; i < kPollBitmapChoices; ++i) {
                if ((code & (1 << i)) != 0) setMark(i);
            }
            break;
        case kPollSingleSelect:
            // With five choices, code 3 marks index 3. With four choices, code 7 falls through to
            // the rule below and marks index 1.
            if (code < poll.choiceCount) {
                setMark(code);
                break;
            }
            // A larger code reads as a True/False code, as far as there are two choices.
            setMark(code == 1 ? 0 : 1);
            break;
        default:
            setMark(code == 1 ? 0 : 1);
            break;
    }
    return code;
}

// Splits at LF and drops one CR before it, so "A\r\n\r\nB" gives "A", " ", "B". The result has at
// least one line, even for an empty question.
std::vector<std::string> QuestionLines(std::string_view question) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = question.find('\n', start);
        std::string line(
            question.substr(start, end == std::string_view::npos ? question.npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An empty line would look like the separator before the choices and cut the question
        // short. The space stays in the text when the lines are joined again.
        if (line.empty()) line = " ";
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::uint8_t>> BuildQuestionBody(const _POLLING& poll) {
    if (!IsPollType(poll.type)) return std::nullopt;
    std::vector<std::string> strings = QuestionLines(poll.question != nullptr ? poll.question : "");
    if (IsSelectType(poll.type)) {
        if (poll.choiceCount < 0 || (poll.choiceCount > 0 && poll.choices == nullptr)) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(poll.choiceCount) > kMaxStringListCount) return std::nullopt;
        // This empty string ends the question's lines. It is added even when there are no choices.
        strings.emplace_back();
        for (int i = 0; i < poll.choiceCount; ++i) {
            // A null choice is sent as an empty string to keep its place, since marks and codes
            // refer to choices by index.
            strings.emplace_back(poll.choices[i] != nullptr ? poll.choices[i] : "");
        }
    }
    const std::uint16_t code =
        poll.type == kPollEssay ? 0 : static_cast<std::uint16_t>(poll.answer);
    return PollBody(static_cast<std::uint16_t>(poll.type), code, strings);
}

std::optional<std::vector<std::uint8_t>> BuildAnswerBody(std::uint16_t type,
                                                         std::span<const std::string> strings) {
    // The code field carries no answer here; the answer itself is in the strings.
    return PollBody(type, kPollNoAnswer, {strings.begin(), strings.end()});
}

// Returns the number of question lines and sets choicesAt to the index just after the separator.
// For a select type with "Q1", "Q2", "", "a", "b" that is 2 and 3. Without a separator, or for
// other types, every string is a line and choicesAt equals count, which leaves no choices.
std::size_t QuestionLineCount(int type, const char* const* strings, std::size_t count,
                              std::size_t& choicesAt) {
    choicesAt = count;
    if (!IsSelectType(type)) return count;
    for (std::size_t i = 0; i < count; ++i) {
        // Only the first empty or null string separates, so an empty choice further on is still a
        // choice.
        if (strings[i] == nullptr || strings[i][0] == '\0') {
            choicesAt = i + 1;
            return i;
        }
    }
    return count;
}

std::string JoinQuestionLines(const char* const* strings, std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        if (i > 0) text += '\n';
        // A null string adds no text but still gets its LF, so the line count is kept.
        if (strings[i] != nullptr) text += strings[i];
    }
    return text;
}

}  // namespace netsession
