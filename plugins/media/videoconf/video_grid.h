// The video dialog's grid: equal tiles, 3 pixels apart and from the edges, each a picture
// near the 176:144 shape under a 20-pixel bar, with the status line (17 pixels) at the bottom
// and, while the hidden-videos list is collapsed with entries, its show button above it.
// Pure functions: the window feeds them its sizes and places what they answer.
#pragma once

#include <optional>
#include <vector>

namespace videoconf {

inline constexpr int kTileGap = 3;
inline constexpr int kTileBar = 20;
inline constexpr int kStatusLineHeight = 17;
// The show button's strip while the hidden-videos list is collapsed with entries.
inline constexpr int kShowButtonStrip = 20;
inline constexpr int kShowButtonLeft = 10;
inline constexpr int kShowButtonTopWithoutPanels = 60;

struct Grid {
    int rows = 0;
    int columns = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    bool operator==(const Grid&) const = default;
};

struct GridInput {
    int clientWidth = 0;
    int clientHeight = 0;
    int shown = 0;  // shown panels, the open hidden-videos list included
    bool fit = true;
    bool docked = false;
    bool listCollapsedWithEntries = false;
    Grid last;  // the previous grid, kept when neither docked, fitting nor alone
};

// The grid for the input; nothing when it cannot be computed (no panel, a client area of
// under 3 pixels either way, no tile of at least one pixel): the caller keeps what it had.
std::optional<Grid> ComputeGrid(const GridInput& input);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct LayoutInput {
    GridInput grid;
    int panels = 0;              // panels in the list (the open hidden-videos list not counted)
    bool listShown = false;      // the hidden-videos list takes the cell after the last panel
    bool statusPicture = false;  // the broadcast-status picture is shown
    bool keepGrid = false;       // place the panels in `previous` without computing a grid
};

struct Layout {
    Grid grid;
    std::vector<Rect> tiles;           // one per panel, in list order
    std::optional<Rect> listTile;      // the hidden-videos list's cell
    std::optional<Rect> statusPicture;
    // Where the show button goes (its top-left) while the list is collapsed with entries.
    std::optional<Rect> showButton;
    Rect statusLine;
    int neededWidth = 0;
    int neededHeight = 0;
};

// Places the panels row by row in the grid (or the broadcast-status picture when no panel is
// shown). `previous` is kept when the grid cannot be computed.
Layout LayOut(const LayoutInput& input, const Grid& previous);

// The broadcast-status picture's size in an area: the full width less 6 at the tile shape,
// or the height less 6 when that is too high.
Rect StatusPictureRect(int width, int height);

}  // namespace videoconf
