// Polls: the caller's poll record (_POLLING), the one-number answer code and its marks, and the
// bodies of the poll messages (message id 3 on channel 14).
//
// Poll body (little-endian): 400 (2 bytes), question type or 69 for the end of the poll (2),
// answer code (2), string count (2), NUL-terminated strings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The caller's poll record. Pointer fields are pointer-sized; the record is never on the wire.
struct _POLLING {
    int type;         // 0 True/False, 1 Yes/No, 2 Single Select, 3 Multiple Select, 4 Essay
    char* path;       // the poll file (save and load)
    char* question;   // lines separated by CR LF or LF
    int answer;       // the answer code
    int choiceCount;  // select types only
    char** choices;   // select types only
    void* loaded;     // what a load allocates; question and choices point into it
    int* marks;       // one per choice (select types) or two (types 0 and 1)
};

namespace netsession {

inline constexpr int kPollTrueFalse = 0;
inline constexpr int kPollYesNo = 1;
inline constexpr int kPollSingleSelect = 2;
inline constexpr int kPollMultipleSelect = 3;
inline constexpr int kPollEssay = 4;
inline constexpr std::uint16_t kPollEndType = 69;
inline constexpr std::uint16_t kPollMagic = 400;
inline constexpr std::uint16_t kPollNoAnswer = 0xFFFF;
inline constexpr std::uint32_t kPollMessageId = 3;
inline constexpr std::uint32_t kPollAnswerId = 2;  // an answer as the host's hook sees it
inline constexpr std::size_t kPollPrefixSize = 6;  // magic, type, answer code
inline constexpr int kPollBitmapChoices = 16;

bool IsSelectType(int type);
bool IsPollType(int type);

// Op 4: the marks as one code. None for "Essay", an unknown type or a record without the marks
// it needs.
std::optional<int> EncodePollAnswer(const _POLLING& poll);

// Op 5: sets the marks from the record's answer code and returns the code; none as above.
std::optional<int> DecodePollAnswer(_POLLING& poll);

// The question's lines: split at LF, a trailing CR removed, an empty line made a single blank.
std::vector<std::string> QuestionLines(std::string_view question);

// The question message's body (op 0, and the record of a poll file): the lines, then for the
// select types an empty string and the choices. None for an unknown type, a bad choice list
// or more strings than a list holds.
std::optional<std::vector<std::uint8_t>> BuildQuestionBody(const _POLLING& poll);

// An answer's body: string 0 the display name, then the answer strings.
std::optional<std::vector<std::uint8_t>> BuildAnswerBody(std::uint16_t type,
                                                         std::span<const std::string> strings);

// Where the question's lines end among a question's strings: every string for types other than
// the select types, else up to the first empty string. Sets choicesAt to the index of the first
// choice (count when there are none).
std::size_t QuestionLineCount(int type, const char* const* strings, std::size_t count,
                              std::size_t& choicesAt);

// The lines joined with LF.
std::string JoinQuestionLines(const char* const* strings, std::size_t lines);

}  // namespace netsession
