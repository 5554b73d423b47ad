#include "console/shell/settings_text.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/nocase.h"

namespace console {
namespace {

constexpr std::string_view kTrue = "True";
constexpr std::size_t kColourDigits = 6;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool FlagFromText(std::string_view text) {
    return text.size() >= kTrue.size() &&
           platform::EqualNoCase(text.substr(0, kTrue.size()), kTrue);
}

std::uint32_t NumberFromText(std::string_view text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Beyond 32 bits the number is refused as a whole, not cut.
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t ColourFromText(std::string_view text) {
    if (text.size() != kColourDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; })) {
        return kDefaultBackgroundColour;
    }
    auto pair = [&](std::size_t at) {
        return static_cast<std::uint32_t>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
    };
    const std::uint32_t red = pair(0), green = pair(2), blue = pair(4);
    return blue << 16 | green << 8 | red;
}

}  // namespace console
