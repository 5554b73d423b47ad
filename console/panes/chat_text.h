// The text rules of the keyboard chat, apart from its windows: the style tags a line carries,
// the phrases file, the participants of a private chat and the label that names them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The effects of a line's style tags.
struct ChatStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const ChatStyle&) const = default;
};

// The input text wrapped for sending: in <U> when underline is on, then <I>, then <B>, so
// that the bold pair is outermost.
std::string WrapStyleTags(std::string text, const ChatStyle& style);

// A received line's text without its outer style tags: trimmed of white space at both ends,
// then while it is longer than 7 characters and begins with "<X>" and ends with "</X>" (X the
// same one of B, I, U) that pair comes off and its effect is added. Tags inside stay.
std::string StripStyleTags(std::string_view text, ChatStyle& style);

// The phrases of a phrases file's text: one a line, without the lines that begin with ";"
// and the empty ones; carriage returns, line feeds and form feeds are taken out.
std::vector<std::string> ParsePhrases(std::string_view text);

// A participant list in the order the chat keeps it: ascending, without regard to case,
// by passes over neighbouring pairs until one swaps nothing (equal names keep their order).
std::vector<std::string> SortParticipants(std::vector<std::string> names);

// Two sets of sorted user ids are one when they have the same length and are equal one by one.
bool SameParticipants(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The participants label: "Chatting With: " and the names joined by ", "; while it is wider
// than `width` (as `measure` tells), its last 4 characters are cut and "..." appended. It
// stops when nothing more can be cut, so a label narrower than "..." ends too.
std::string ParticipantsLabel(const std::vector<std::string>& names, int width,
                              const std::function<int(const std::string&)>& measure);

}  // namespace console
