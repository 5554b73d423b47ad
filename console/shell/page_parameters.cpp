#include "console/shell/page_parameters.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace console {
namespace {

// The value of the parameter `name` ("ct=" ...), or nothing.
std::optional<std::string_view> Value(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
        if (at != 0 && text[at - 1] != '?' && text[at - 1] != '&') continue;
        std::string_view value = text.substr(at + name.size());
        const std::size_t end = value.find_first_of(" \"&");
        return value.substr(0, end);
    }
    return std::nullopt;
}

std::optional<int> Number(std::optional<std::string_view> value) {
    if (!value || value->empty()) return std::nullopt;
    long long number = 0;
    for (const char c : *value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        number = std::min<long long>(number * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(number);
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

PageParameters ReadPageParameters(std::string_view text) {
    PageParameters parameters;
    if (const auto caption = Value(text, "ct=")) {
        parameters.caption = *caption == "Remote" ? std::string("Remote Support")
                                                  : std::string(*caption);
    }
    parameters.width = Number(Value(text, "cw="));
    parameters.height = Number(Value(text, "ch="));
    if (const auto position = Value(text, "cp=")) parameters.position = Upper(*position);
    if (const auto action = Value(text, "do=")) parameters.close = Upper(*action) == "CLOSE";
    return parameters;
}

bool StartsWithSizeParameter(std::string_view text) {
    for (const std::string_view name : {"ct=", "cw=", "ch=", "cp="}) {
        if (text.substr(0, name.size()) == name) return true;
    }
    return false;
}

std::optional<PagePlacement> PlacePage(const PageParameters& parameters, bool withDefaults,
                                       int currentWidth, int currentHeight, bool buttons,
                                       const ScreenArea& screen, int frameWidth,
                                       int frameHeight) {
    std::optional<int> width = parameters.width;
    std::optional<int> height = parameters.height;
    std::optional<std::string> position = parameters.position;
    if (!position && !width && !height) {
        if (!withDefaults) return std::nullopt;
        width = kDefaultPageWidth;
        height = kDefaultPageHeight;
        position = "CR";
    }
    const int band = buttons ? kPageButtonBand : 0;
    PagePlacement placement;
    // The browser's size, at most what the screen's area leaves for it.
    placement.clientWidth =
        std::clamp(width.value_or(currentWidth), 1, std::max(1, screen.width - frameWidth));
    placement.clientHeight = std::clamp(height.value_or(currentHeight), 1,
                                        std::max(1, screen.height - frameHeight - band)) +
                             band;
    if (position) {
        const int windowWidth = placement.clientWidth + frameWidth;
        const int windowHeight = placement.clientHeight + frameHeight;
        int x = 0;
        int y = 0;
        if (*position == "TR") {
            x = screen.width - windowWidth;
        } else if (*position == "BL") {
            y = screen.height - windowHeight;
        } else if (*position == "BR") {
            x = screen.width - windowWidth;
            y = screen.height - windowHeight;
        } else if (*position == "CR") {
            x = screen.width / 2 - windowWidth / 2;
            y = screen.height / 2 - windowHeight / 2;
        }
        placement.x = screen.x + x;
        placement.y = screen.y + y;
    }
    return placement;
}

}  // namespace console
