// The polling pane's rules, apart from its widgets: how an answer counts, the texts of the
// results, the exported file, the bars' colours and range, and when the editor's send button
// and the attendee's submit button are enabled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace console {

inline constexpr int kPollTypeTrueFalse = 0;
inline constexpr int kPollTypeYesNo = 1;
inline constexpr int kPollTypeSingleSelect = 2;
inline constexpr int kPollTypeMultipleSelect = 3;
inline constexpr int kPollTypeEssay = 4;
inline constexpr int kPollTypeCount = 5;

bool IsPollSelectType(int type);
bool IsKnownPollType(int type);

// The text with trailing blanks (spaces, tabs, line ends) removed.
std::string TrimRight(std::string text);

// What one answer does to the results.
struct AnswerTally {
    bool counted = false;            // false: dropped (nothing changes)
    std::vector<int> votes;          // choice indexes that get a vote
    std::string details;             // the details line
    std::optional<std::string> essayLine;  // "<name>: <answer>" for an essay
};

// An answer (message 2) of `sender`; `strings` are its strings from 1 on, up to the first
// missing one. Votes go only to choices that exist (choiceCount for the select types, two for
// types 0 and 1).
AnswerTally TallyAnswer(int type, int choiceCount, const std::string& sender,
                        const std::vector<std::string>& strings);

// "(n)" and "(r/max)".
std::string VoteCountText(int votes);
std::string ResponsesText(int responses, int maximum);

// The upper bound of the bars: the other participants when the list has more than one row,
// else the progress bar's default, 100.
int BarMaximum(int attendeeRows);

// A bar's colour as 0x00BBGGRR: the first two and the "Responses" bar have their own; others
// take entry index mod 8 of the table, and the eighth, missing entry is the table's first.
std::uint32_t BarColour(int index, bool responses);

// The bar labels of a question: True/False, Yes/No, the choices, nothing for an essay (the
// "Responses" bar follows all of them).
std::vector<std::string> BarLabels(int type, const std::vector<std::string>& choices);

// The editor's send button.
bool SendButtonEnabled(int type, const std::string& question,
                       const std::vector<std::string>& choiceTexts);
// The attendee's submit button: essays need text, Multiple Select always, else one mark.
bool SubmitEnabled(int type, bool anyChecked, const std::string& essayText);

// The question as the poll record holds it: lone LFs made CR LF when the text has no CR LF.
std::string QuestionWithCrLf(const std::string& text);
// A received question: every LF made CR LF.
std::string ReceivedQuestionText(const std::string& text);

// The exported results file: type line, question, marked-answer line, choices, details.
// `marks` as the answer window reads them: types 0 and 1 one code (1, 2 or 0xFFFF), Single
// Select one index (or 0xFFFF), Multiple Select one 0/1 per choice.
std::string ExportText(int type, const std::string& question, const std::vector<int>& marks,
                       const std::vector<std::string>& choices, const std::string& details);

}  // namespace console
