#include "session/util/list_split.h"

namespace netsession {

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

bool IsSeparator(char c) {
    return IsBlank(c) || c == ',' || c == ';';
}

}  // namespace

std::string_view TrimStart(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    return text.substr(at);
}

std::string_view Trim(std::string_view text) {
    text = TrimStart(text);
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return text.substr(0, end);
}

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> pieces;
    std::string_view rest = Trim(text);
    for (;;) {
        std::size_t cut = 0;
        while (cut < rest.size() && !IsSeparator(rest[cut])) ++cut;
        pieces.emplace_back(rest.substr(0, cut));
        if (cut == rest.size()) break;
        rest = TrimStart(rest.substr(cut + 1));
    }
    return pieces;
}

}  // namespace netsession
