// What a server page tells the web page dialog through its address or its status text: the
// caption, the client size, the screen position and "do=close"; and where the dialog goes on
// the screen for them. Plain values, without Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

struct PageParameters {
    std::optional<std::string> caption;   // "ct="; "Remote" reads as "Remote Support"
    std::optional<int> width;             // "cw=", a decimal count of pixels
    std::optional<int> height;            // "ch="
    std::optional<std::string> position;  // "cp=", in upper case: TL, TR, BL, BR, CR
    bool close = false;                   // "do=close"
};

// Reads the parameters from an address or a status text. A parameter counts where its name
// begins the text or follows '?' or '&'; its value runs to the first ' ', '"' or '&' or the
// end. A width or height that is not a plain decimal number counts as absent; one too large
// for an int reads as INT_MAX (the placement clamps it).
PageParameters ReadPageParameters(std::string_view text);

// Whether a status text begins with "ct=", "cw=", "ch=" or "cp=".
bool StartsWithSizeParameter(std::string_view text);

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 640;
    int height = 480;
};

// Where the dialog goes: its client size (the browser's size plus the buttons' band) and,
// when a position was given, the top-left corner of its window.
struct PagePlacement {
    int clientWidth = 0;
    int clientHeight = 0;
    std::optional<int> x;
    std::optional<int> y;
};

inline constexpr int kDefaultPageWidth = 400;
inline constexpr int kDefaultPageHeight = 300;
// The band above the browser that holds the help and preferences buttons.
inline constexpr int kPageButtonBand = 40;

// The placement for the parameters, or nothing when they change nothing. withDefaults: after
// a completed navigation, where a page that names neither size nor position gets 400 x 300,
// centred. The browser's size defaults to its current one; frame is what the window adds
// around its client area (width and height). Sizes are clamped to the screen's area.
std::optional<PagePlacement> PlacePage(const PageParameters& parameters, bool withDefaults,
                                       int currentWidth, int currentHeight, bool buttons,
                                       const ScreenArea& screen, int frameWidth = 0,
                                       int frameHeight = 0);

}  // namespace console
