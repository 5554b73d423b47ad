#include "console/shell/command_line.h"

#include <algorithm>
#include <cctype>

#include "platform/codepage.h"

namespace console {
namespace {

std::string Unquoted(const std::string& entry) {
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
        return entry.substr(1, entry.size() - 2);
    }
    return entry;
}

}  // namespace

std::optional<CommandLine> ParseQuotedArgs(const std::vector<std::string>& argv) {
    CommandLine line;
    const std::size_t count = argv.size();
    if (count >= 2 && count <= 6) return std::nullopt;
    if (count <= 1) {
        if (count == 1) line.recordingPath = Unquoted(argv[0]);
        line.arguments[5] = "Standalone";
        line.arguments[6] = "en";
        return line;
    }
    for (std::size_t i = 0; i < 7; ++i) {
        // Wire texts travel in Windows-1252; one that cannot be represented is refused.
        auto text = platform::Utf8ToCp1252(Unquoted(argv[i]));
        if (!text) return std::nullopt;
        line.arguments[i] = std::move(*text);
    }
    return line;
}

SessionMode ParseSessionMode(const std::string* modeWord, const std::string* options) {
    SessionMode result;
    if (modeWord) {
        result.modeSet = true;
        static constexpr struct {
            std::string_view word;
            int mode;
        } kWords[] = {{"Standalone", 7}, {"Hide", 6},   {"Test", 5},   {"Host", 1},
                      {"User", 0},       {"yqHost", 3}, {"vkUser", 4}, {"yqUser", 2}};
        const std::string_view text(*modeWord);
        for (const auto& w : kWords) {
            if (text.substr(0, w.word.size()) == w.word) {
                result.mode = w.mode;
                break;
            }
        }
        const auto colon = text.find(':');
        const std::string afterColon =
            colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1));
        if (result.mode == 3) result.queueList = afterColon;
        if (result.mode == 2) result.leadId = afterColon;
    }
    if (options) {
        std::string upper = *options;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        result.oemVariant = upper.find("OEM=4") != std::string::npos ? 4 : 1;
        result.https = upper.find("SSL=TRUE") != std::string::npos;
        result.scheme = result.https ? "https://" : "http://";
        const auto del = upper.find("DEL=");
        if (del != std::string::npos) {
            result.delCharacter = del + 4 < upper.size() ? upper[del + 4] : '=';
        }
    }
    return result;
}

const char* ProfileSectionOf(int startMode) {
    switch (startMode) {
        case 1:
            return "CommandBarsWCH";
        case 2:
        case 4:
            return "CommandBarsRSU";
        case 3:
            return "CommandBarsRSH";
        case 7:
            return "CommandBarsREC";
        default:
            return "CommandBarsWCU";
    }
}

}  // namespace console
