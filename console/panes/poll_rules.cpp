#include "console/panes/poll_rules.h"

#include <algorithm>

namespace console {
namespace {

constexpr int kNoMark = 0xFFFF;
constexpr int kDefaultBarMaximum = 100;
constexpr std::uint32_t kFirstBarColour = 0x00FF00;
constexpr std::uint32_t kSecondBarColour = 0x0000FF;
constexpr std::uint32_t kResponsesBarColour = 0xFF0000;
constexpr std::uint32_t kBarColours[] = {0x4450BB, 0x9EA956, 0x9E676F, 0x7C45BA,
                                         0x2ED1BD, 0xB442BD, 0xD69929};

const char* TypeLine(int type) {
    switch (type) {
        case kPollTypeTrueFalse: return "True/False Question\r\n";
        case kPollTypeYesNo: return "Yes/No Question\r\n";
        case kPollTypeSingleSelect: return "Multiple Choice Question (Single Selection)\r\n";
        case kPollTypeMultipleSelect: return "Multiple Choice Question (Multiple Selection)\r\n";
        default: return "Essay Question\r\n";
    }
}

}  // namespace

bool IsPollSelectType(int type) {
    return type == kPollTypeSingleSelect || type == kPollTypeMultipleSelect;
}

bool IsKnownPollType(int type) { return type >= 0 && type < kPollTypeCount; }

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

AnswerTally TallyAnswer(int type, int choiceCount, const std::string& sender,
                        const std::vector<std::string>& strings) {
    AnswerTally tally;
    tally.details = sender;
    if (IsPollSelectType(type)) {
        for (std::size_t k = 0; k < strings.size(); ++k) {
            const bool yes = strings[k] != "0";
            tally.details += yes ? ", yes" : ", no";
            if (strings[k] == "1" && static_cast<int>(k) < choiceCount) {
                tally.votes.push_back(static_cast<int>(k));
            }
        }
    } else if (type == kPollTypeTrueFalse || type == kPollTypeYesNo) {
        if (strings.empty()) return tally;  // no answer string: dropped uncounted
        const bool first = strings[0] == "1";
        tally.details += first ? ", yes" : ", no";
        tally.votes.push_back(first ? 0 : 1);
    } else if (type == kPollTypeEssay) {
        const std::string answer = strings.empty() ? std::string() : strings[0];
        tally.essayLine = sender + ": " + answer;
        tally.details += ", " + answer;
    } else {
        return tally;
    }
    tally.counted = true;
    return tally;
}

std::string VoteCountText(int votes) { return "(" + std::to_string(votes) + ")"; }

std::string ResponsesText(int responses, int maximum) {
    return "(" + std::to_string(responses) + "/" + std::to_string(maximum) + ")";
}

int BarMaximum(int attendeeRows) {
    return attendeeRows > 1 ? attendeeRows - 1 : kDefaultBarMaximum;
}

std::uint32_t BarColour(int index, bool responses) {
    if (responses) return kResponsesBarColour;
    if (index == 0) return kFirstBarColour;
    if (index == 1) return kSecondBarColour;
    const int entry = index % 8;
    return entry < 7 ? kBarColours[entry] : kBarColours[0];
}

std::vector<std::string> BarLabels(int type, const std::vector<std::string>& choices) {
    switch (type) {
        case kPollTypeTrueFalse: return {"True", "False"};
        case kPollTypeYesNo: return {"Yes", "No"};
        case kPollTypeSingleSelect:
        case kPollTypeMultipleSelect: return choices;
        default: return {};
    }
}

bool SendButtonEnabled(int type, const std::string& question,
                       const std::vector<std::string>& choiceTexts) {
    if (TrimRight(question).empty()) return false;
    if (type == kPollTypeTrueFalse || type == kPollTypeYesNo || type == kPollTypeEssay) return true;
    if (!IsPollSelectType(type)) return false;
    return std::any_of(choiceTexts.begin(), choiceTexts.end(),
                       [](const std::string& c) { return !c.empty(); });
}

bool SubmitEnabled(int type, bool anyChecked, const std::string& essayText) {
    if (type == kPollTypeEssay) return !TrimRight(essayText).empty();
    if (type == kPollTypeMultipleSelect) return true;
    return anyChecked;
}

std::string QuestionWithCrLf(const std::string& text) {
    if (text.find("\r\n") != std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string ReceivedQuestionText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string ExportText(int type, const std::string& question, const std::vector<int>& marks,
                       const std::vector<std::string>& choices, const std::string& details) {
    std::string text = TypeLine(type);
    text += question;
    if (type == kPollTypeTrueFalse || type == kPollTypeYesNo) {
        const int code = marks.empty() ? kNoMark : marks[0];
        if (code == 1) text += type == kPollTypeTrueFalse ? ", true" : ", yes";
        if (code == 2) text += type == kPollTypeTrueFalse ? ", false" : ", no";
    } else if (type == kPollTypeSingleSelect) {
        const int index = marks.empty() ? kNoMark : marks[0];
        if (index != kNoMark) {
            for (std::size_t i = 0; i < choices.size(); ++i) {
                text += static_cast<int>(i) == index ? ", yes" : ", no";
            }
        }
    } else if (type == kPollTypeMultipleSelect) {
        if (std::any_of(marks.begin(), marks.end(), [](int m) { return m != 0; })) {
            for (std::size_t i = 0; i < choices.size(); ++i) {
                text += i < marks.size() && marks[i] != 0 ? ", yes" : ", no";
            }
        }
    }
    text += "\r\n";
    if (IsPollSelectType(type) && !choices.empty()) {
        for (const std::string& choice : choices) text += ", " + choice;
        text += "\r\n";
    }
    text += details;
    return text;
}

}  // namespace console
