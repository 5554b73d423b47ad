/*
 * Puts style tags around an outgoing chat line, takes them off a received one, and prepares phrase
 * and participant lists for display. The functions keep no state between calls, and results come
 * back by value or through the caller's ChatStyle. Stripping undoes wrapping from the outside in,
 * so both must agree on tag form and letters.
 */
#include "console/panes/chat_text.h"

#include "platform/nocase.h"

namespace console {
namespace {

constexpr std::size_t kShortestTagged = 7;  // a text this long or shorter keeps its tags

// Plain comparisons accept a negative char, for which the standard isspace is undefined.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Points into the caller's style; null for other letters, lower case included, which ends the
// stripping loop.
bool* EffectOf(char letter, ChatStyle& style) {
    switch (letter) {
        case 'B': return &style.bold;
        case 'I': return &style.italic;
        case 'U': return &style.underline;
        default: return nullptr;
    }
}

}  // namespace

std::string WrapStyleTags(std::string text, const ChatStyle& style) {
    auto wrap = [&](bool on, char letter) {
        if (!on) return;
        const std::string tag(1, letter);
        text = "<" + tag + ">" + text + "</" + tag + ">";
    };
    // Each call encloses the previous result: "hi" with underline and bold becomes "<U>hi</U>",
    // then "<B><U>hi</U></B>".
    wrap(style.underline, 'U');
    wrap(style.italic, 'I');
    wrap(style.bold, 'B');
    return text;
}

std::string StripStyleTags(std::string_view text, ChatStyle& style) {
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && IsSpace(text[first])) ++first;
    while (end > first && IsSpace(text[end - 1])) --end;
    std::string_view rest = text.substr(first, end - first);
    // The length test comes first because it keeps the fixed indexes here and the 4-character tail
    // within the text.
    while (rest.size() > kShortestTagged && rest[0] == '<' && rest[2] == '>') {
        const char letter = rest[1];
        bool* effect = EffectOf(letter, style);
        const std::string_view tail = rest.substr(rest.size() - 4);
        if (!effect || tail[0] != '<' || tail[1] != '/' || tail[2] != letter || tail[3] != '>')
            break;
        *effect = true;
        // Drops 3 characters in front and 4 behind; at least 8 were there, so one or more remain.
        // White space uncovered here stays.
        rest = rest.substr(3, rest.size() - 7);
    }
    return std::string(rest);
}

std::vector<std::string> ParsePhrases(std::string_view text) {
    std::vector<std::string> phrases;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string phrase;
        for (char c : text.substr(at, end - at)) {
            if (c != '\r' && c != '\n' && c != '\f') phrase += c;
        }
        // Tested after the removals, so a line holding only a carriage return counts as empty. A
        // space before ";" makes the line a phrase.
        if (!phrase.empty() && phrase[0] != ';') phrases.push_back(std::move(phrase));
        at = end + 1;
    }
    return phrases;
}

std::vector<std::string> SortParticipants(std::vector<std::string> names) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (std::size_t i = 1; i < names.size(); ++i) {
            // The comparison must stay strict: swapping equal names would set swapped on every
            // pass and never finish.
            if (platform::FoldCase(names[i - 1]) > platform::FoldCase(names[i])) {
                std::swap(names[i - 1], names[i]);
                swapped = true;
            }
        }
    }
    return names;
}

bool SameParticipants(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a == b;
}

std::string ParticipantsLabel(const std::vector<std::string>& names, int width,
                              const std::function<int(const std::string&)>& measure) {
    std::string label = "Chatting With: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) label += ", ";
        label += names[i];
    }
    while (measure(label) > width) {
        // Cutting 4 and adding 3 shortens the text by one each time; a text of 3 or fewer
        // characters cannot get shorter.
        if (label.size() <= 3) break;
        label.resize(label.size() - 4);
        label += "...";
    }
    return label;
}

}  // namespace console
